// Tracks and the route menu: the track list and replay, the traffic and itinerary lists, via
// points and the route's own commands.
#include "src/view/mainview.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpslibutils/translatedformat.h"
#include "gpslib/tracking/trackrecord.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/itinerlistmodel.h"
#include "gpslib/visuals/model/tmclistmodel.h"
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "gpslib/visuals/model/tripmodels.h"
#include "gpslib/visuals/uilogic.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/vector_objects/zquivectorscrollbar.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "src/view/directionslayer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

// These command ids arrive from the interface scripts and are answered by a chain of handlers that
// starts in InvokeTrackCommands: the track list first, then the trip editor or the route menu,
// then the view commands. A handler returns -1 for an id it does not know, which passes the id on.
// Commands check their arguments with Require, act through the shared facade, GPS driver and route
// planner, and then refresh the widgets they were handed. Commands that start a route search only
// queue it by raising a busy flag.
enum {
    TRACKING_ATTACHMODEL = 60059,
    TRACKING_DELITEM = 60060,
    TRACKING_CHANGEITEMVISIBILITY = 60061,
    TRACKING_RENAMEITEM = 60062,
    TRACKING_INFO = 60063,
    TRACKING_RECORD = 60064,
    TRACKING_REPLAY = 60065,
    TRACKING_FITTOSCREEN = 60066,
    ADVNAV_MOVEUP = 60076,
    ADVNAV_MOVEDOWN = 60077,
    ADVNAV_RECALC = 60078,
    ADVNAV_OPTIMIZE = 60079,
    SETFLYOVERLAYER = 60085,
    STOPFLYOVER = 60086,
    SKIPNEXTVIAPOINT = 60087,
    BYPASSROUTE = 60088,
    DELETEROUTE = 60093,
    FITROUTETOSCREEN = 60094,
    CHECKRECORDING = 60099,
    STOP_TRACKING = 60100,
    RESETTRACKNAME = 60101,
    ITINER_AVOID = 60103,
    ITINERDETAIL = 60104,
    ITINERDETAILCHANGE = 60105,
    SETGUIDEDISTSCRIPTS = 60107,
    SETGUIDEDISTSPRITE = 60108,
    TRACKING_CHANGEITEMCOLOR = 60111,
    TRACK_IS_PLAYING = 60113,
    START_STOP_ZOOM = 60114,
    START_STOP_TILT = 60115,
    SAYNEXTCOMMAND = 60121,
    UPDATE_DROP_VIAPOINT = 60122,
    GETADDVIAAVAILABILITY = 60127,
    ADV_GPSSET_UPDATETIME = 60161,
    ADV_TRACKDB_MAXSIZE = 60168,
    ADV_TRACKDB_GET_CUR_SIZE = 60169,
    TRACKING_EXPORT = 60198,
    ASK_AUTOREPLAN_TO = 60199,
    TMCLISTMODEL_INIT = 60213,
    TMCLISTMODEL_DONE = 60214,
    TMCLISTMODEL_SHOW = 60215,
};

// A fatal report whose text states the broken rule as the scripts' authors read it.
void Require(bool bHolds, const char16_t* pRule)
{
    // __FILE__ and __LINE__ name this helper and not the caller, so the rule text is what tells
    // one failed check from another. Keep each text specific to its check.
    if (!bHolds)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, pRule, nullptr, nullptr);
}

ZQUI_VECTOR_COMMON* Widget(ZQUIVAR* pArg)
{
    // Gives null when the argument holds no object or an object that is not a vector widget.
    // Callers either test the result or hand it to SetWidgetText, which ignores null.
    return dynamic_cast<ZQUI_VECTOR_COMMON*>(pArg->oValue);
}

ZQUI_MODELBASED_COMMON* ListOf(ZQUIVAR* pArg)
{
    // Unlike Widget, a wrong or missing object here is a broken script and is reported as fatal,
    // so callers use the returned list without a test of their own.
    auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(pArg->oValue);
    Require(pList != nullptr, u"pTable");
    return pList;
}

// A text widget shows the text; other widgets have none to show.
void SetWidgetText(ZQUI_VECTOR_COMMON* pWidget, const char16_t* pText)
{
    // The cast also yields null for a null widget, so callers may pass the result of Widget()
    // straight in.
    if (auto* pTextWidget = dynamic_cast<ZQUI_VECTOR_TEXT*>(pWidget))
        pTextWidget->SetTextW(pText);
}

void SetWidgetKey(ZQUI_VECTOR_COMMON* pWidget, const char* szKey)
{
    // A null key clears the text. The translation is handed to the widget at once because the
    // dictionary's buffer is reused by the next lookup.
    SetWidgetText(pWidget, szKey ? theDictionary.Translate(szKey) : u"");
}

TrackingListModel* TrackModel()
{
    // Null as long as the facade does not exist, and also when the facade has no track model yet.
    return theUILogic ? theUILogic->pTrackingListModel : nullptr;
}

TRACKRECORD* Recording()
{
    // Null means either that there is no driver or that nothing is being recorded; callers treat
    // the two alike. A non-null result therefore also proves that theGPSDriver exists.
    return theGPSDriver ? theGPSDriver->GetRecording() : nullptr;
}

int IsReplaying()
{
    // A non-zero answer implies that theUILogic exists, which is why callers go on to call
    // ReplayTrack on it without another test.
    TrackingListModel* pModel = TrackModel();
    return pModel && pModel->GetReplay() ? 1 : 0;
}

// The track list widget's selected row after checking that it shows the facade's track list;
// -1 when nothing is selected.
int TrackSelection(ZQUIVAR* pArg)
{
    ZQUI_MODELBASED_COMMON* pTable = ListOf(pArg);
    TrackingListModel* pTrackingListModel = TrackModel();
    // A row number means something only in the model it was taken from. The rows go on to the
    // facade, so a table that shows another model must be stopped here. Passing this check also
    // proves theUILogic and its track model non-null, and callers rely on that.
    Require(pTrackingListModel && pTable->GetModel() == pTrackingListModel,
            u"(TrackingListModel*)pTable->GetModel() == pTrackingListModel");
    return pTable->GetSelection();
}

// "%d kByte" below a megabyte of kilobytes, "%d MByte" above (whole megabytes).
ZQSTRING LimitText(int nKilobytes)
{
    // The limit is in kilobytes and the division drops the rest: 1024 still reads "1024 kByte",
    // 2047 reads "1 MByte" and 2048 reads "2 MByte".
    if (nKilobytes > 1024)
        return ZQFormatW(GetTranslatedFormat("%d MByte").GetChars(), nKilobytes / 1024);
    return ZQFormatW(GetTranslatedFormat("%d kByte").GetChars(), nKilobytes);
}

// The store's size: tenths of a megabyte above one, else whole kilobytes.
ZQSTRING StoredSizeText(int nBytes)
{
    if (nBytes > 1048576) {
        // The product is formed in 64 bits because ten times the size leaves the int range from
        // about 214 million bytes on. For 1572864 bytes t is 15, which prints as "1.5 MByte";
        // further digits are cut, not rounded.
        int t = int(int64_t(nBytes) * 10 / 1048576);
        return ZQFormatW(GetTranslatedFormat("%d.%d MByte").GetChars(), t / 10, t % 10);
    }
    return ZQFormatW(GetTranslatedFormat("%d kByte").GetChars(), nBytes / 1024);
}

// The trace names the command that queued a new route search, so a drive's log shows which
// button re-planned.
void TraceSearchStarted(const char* szCommand)
{
    ZQOSDebugOutput(ZQFormatW(u"Route search started by %S.\n", szCommand).GetChars());
}

} // namespace

int MainView::TrackingInfo(ZQUIARGS& args)
{
    // All ten arguments are checked before any widget changes, so a wrong call leaves the panel
    // untouched. The count is tested first in the condition, which keeps args[i] from being read
    // past the end. The rule texts are indexed by argument, so the table and the loop bound must
    // stay the same length.
    for (int i = 0; i < 10; i++) {
        static const char16_t* const aRules[10] = {u"args[0]->isObject()", u"args[1]->isObject()",
                                                   u"args[2]->isObject()", u"args[3]->isObject()",
                                                   u"args[4]->isObject()", u"args[5]->isObject()",
                                                   u"args[6]->isObject()", u"args[7]->isObject()",
                                                   u"args[8]->isObject()", u"args[9]->isObject()"};
        Require(i < args.GetCount() && args[i]->isObject(), aRules[i]);
    }
    int nRow = TrackSelection(args[0]);
    if (nRow < 0)
        return ZQUI_OK;
    TRACKINFOTEXTS texts;
    theUILogic->GetTrackInfo(nRow, &texts);
    const char16_t* apTexts[5] = {texts.aStart, texts.aEnd, texts.aDuration, texts.aSpeed,
                                  texts.aLength};
    // The order of apTexts is the order of the script's arguments 1 to 5: start, end, duration,
    // speed, length. Changing one side without the other would put texts into the wrong fields.
    for (int i = 0; i < 5; i++)
        SetWidgetText(Widget(args[i + 1]), apTexts[i]);
    SetWidgetText(Widget(args[6]), TrackModel()->GetItemText(nRow));
    TRACKRECORD* pRecording = Recording();
    // Rows are compared by track object, since the recording has no fixed row number that could be
    // tested.
    bool bRecordingRow = pRecording && TrackModel()->GetTrack(nRow) == pRecording;
    // The widgets in arguments 7 and 9 are greyed while the selected row is the track being
    // recorded, and enabled again for another row. The rename and export commands refuse that same
    // row on their own as well.
    for (int i : {7, 9}) {
        if (ZQUI_VECTOR_COMMON* w = Widget(args[i])) {
            if (bRecordingRow)
                w->Disable();
            else
                w->Enable();
            w->StateChanged();
        }
    }
    return ZQUI_OK;
}

int MainView::TrackingRecord(ZQUIARGS& args)
{
    Require(args.GetCount() >= 1 && args[0]->isInteger(), u"args[0]->isInteger()");
    Require(args.GetCount() >= 4 && args[1]->isObject(), u"args[1]->isObject()");
    ZQUI_VECTOR_COMMON* o = Widget(args[1]);
    Require(o != nullptr, u"o");
    // The two keys are optional: an argument that is not a string becomes null, and SetWidgetKey
    // then shows an empty text.
    const char* szIdle = args[2]->isString() ? args[2]->szValue : nullptr;
    const char* szRecording = args[3]->isString() ? args[3]->szValue : nullptr;
    switch (args[0]->nValue) {
    // Mode 0 only brings the button in line with the driver: phase 1 while a recording runs, phase
    // 0 otherwise, with the matching text. It starts and stops nothing.
    case 0:
        o->nPhase = Recording() ? 1 : 0;
        o->StateChanged();
        SetWidgetKey(o, o->nPhase == 1 ? szRecording : szIdle);
        break;
    case 1:
        if (Recording()) {
            // By the time mode 1 arrives the button must already show the phase that follows the
            // press. With a recording running it has gone from 1 to 0, and this call stops the
            // recording; without one it has gone from 0 to 1, and the call starts it. A button
            // that was not first synchronised by mode 0 fails these checks.
            Require(o->nPhase == 0, u"o->Phase==0");
            theGPSDriver->StopTrackRecording(1);
            SetWidgetKey(o, szIdle);
        } else {
            Require(o->nPhase == 1, u"o->Phase==1");
            if (theGPSDriver) {
                // The state's kind word goes with the recording; its version word may still
                // name the older header, which the recorder no longer writes, so a new track
                // always carries the layout it is written in.
                int nKind = theState ? theState->aTrackValues[1] : TRACK_KIND_DEFAULT;
                theGPSDriver->StartTrackRecording(pMapLayer, TRACK_HEADER_VERSION, nKind);
            }
            SetWidgetKey(o, szRecording);
        }
        break;
    default:
        Require(false, u"FALSE");
    }
    return ZQUI_OK;
}

int MainView::TrackingReplay(ZQUIARGS& args)
{
    Require(args.GetCount() >= 1 && args[0]->isInteger(), u"args[0]->isInteger()");
    Require(args.GetCount() >= 2 && args[1]->isObject(), u"args[1]->isObject()");
    switch (args[0]->nValue) {
    // Mode 0 refreshes the replay button without touching the replay. Argument 3 is the key for
    // the text when idle and argument 4 the key while a track plays.
    case 0: {
        Require(args.GetCount() >= 3 && args[2]->isObject(), u"args[2]->isObject()");
        Require(args.GetCount() >= 4 && args[3]->isString(), u"args[3]->isString()");
        Require(args.GetCount() >= 5 && args[4]->isString(), u"args[4]->isString()");
        Require(args.GetCount() >= 6 && args[5]->isObject(), u"args[5]->isObject()");
        ZQUI_VECTOR_COMMON* pButton = Widget(args[2]);
        if (!pButton)
            return ZQUI_OK;
        // While a track plays the button stays usable whatever row is selected, because its press
        // then means stop.
        if (IsReplaying()) {
            pButton->Enable();
            SetWidgetKey(pButton, args[4]->szValue);
            return ZQUI_OK;
        }
        ZQUI_MODELBASED_COMMON* pTable = ListOf(args[1]);
        int nRow = pTable->GetSelection();
        TRACKRECORD* pTrack = TrackModel() ? TrackModel()->GetTrack(nRow) : nullptr;
        // Replay needs a selected row with a track and no running recording. Below, a hidden track
        // also greys the button, so it is enabled only for a shown track.
        if (nRow < 0 || !pTrack || Recording()) {
            // Greyed, it still says what it would do: an empty button reads as a blank box.
            SetWidgetKey(pButton, args[3]->szValue);
            pButton->Disable();
        } else {
            SetWidgetKey(pButton, args[3]->szValue);
            if (pTrack->nShown)
                pButton->Enable();
            else
                pButton->Disable();
        }
        pButton->StateChanged();
        return ZQUI_OK;
    }
    case 1: {
        int nRow = TrackSelection(args[1]);
        // The command is a toggle: a running replay is stopped by row -1, whatever row is
        // selected, and only otherwise does the selected row start to play.
        if (IsReplaying()) {
            theUILogic->ReplayTrack(-1);
        } else if (nRow >= 0) {
            // A recording of that very row stops first; the model then plays what is left of
            // it, or nothing when the empty recording went.
            theUILogic->ReplayTrack(nRow);
            // Follow mode is entered only after the replay was asked for, and only if the map does
            // not follow already; the overview is switched off first.
            if (!GetMapViewState().bFollowGps) {
                if (pMapLayer)
                    pMapLayer->SetOverview(0, 0);
                EnterFollowMode();
            }
        }
        return ZQUI_OK;
    }
    default:
        Require(false, u"FALSE");
    }
    return ZQUI_OK;
}

int MainView::TrackingChangeItemColor(ZQUIARGS& args)
{
    Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
    Require(args.GetCount() >= 2 && args[1]->isObject(), u"args[1]->isObject()");
    Require(args.GetCount() >= 3 && args[2]->isInteger(), u"args[2]->isInteger()");
    Require(args.GetCount() >= 4 && args[3]->isObject(), u"args[3]->isObject()");
    int nRow = TrackSelection(args[0]);
    if (nRow < 0)
        return ZQUI_OK;
    // The facade steps the colour by the script's integer and returns the resulting colour, which
    // is what the colour widget gets below.
    int c = theUILogic->StepTrackColor(nRow, args[2]->nValue);
    int bShown = TrackModel()->GetTrack(nRow)->nShown != 0;
    ZQUI_VECTOR_COMMON* pButton = Widget(args[3]);
    // A hidden track is reported to the colour widget as 0 whatever its real colour: a stepped
    // colour of 3 is passed as 3 when the track is shown and as 0 when it is not. The track itself
    // keeps the stepped colour.
    int v = bShown ? c : 0;
    if (pButton) {
        // This is the same rule as in the replay refresh and the visibility command: the button is
        // usable only for a shown track while nothing is recorded. The three places have to agree,
        // or the button would change its state depending on which command ran last.
        if (!Recording() && bShown)
            pButton->Enable();
        else
            pButton->Disable();
        pButton->StateChanged();
    }
    if (ZQUI_VECTOR_COMMON* pColor = Widget(args[1])) {
        ZQUIVAR value;
        value.SetInteger(v);
        pColor->SetValue(&value);
        pColor->StateChanged();
    }
    ListOf(args[0])->ContentChanged();
    if (pMapLayer)
        pMapLayer->Refresh(0);
    return ZQUI_OK;
}

// Answers the commands of the track list and its settings, and returns -1 for an id that is not
// its own so that the caller can try the next handler. Commands that act on a row end quietly with
// ZQUI_OK when nothing is selected, as that is a normal state and not a script error.
int MainView::InvokeTrackListCommand(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case TRACKING_ATTACHMODEL: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        Require(theUILogic != nullptr, u"theUILogic");
        TrackingListModel* pModel = theUILogic->GetTrackingListModel(0);
        // The facade keeps the model for the whole program: the widget only shows it.
        pModel->bOwnedByWidget = 0;
        ListOf(args[0])->SetModel(pModel);
        return ZQUI_OK;
    }
    case TRACKING_DELITEM: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        int nRow = TrackSelection(args[0]);
        if (nRow < 0)
            return ZQUI_OK;
        // The facade deletes the track first and the table is told afterwards, so that its redraw
        // reads the list without the row.
        theUILogic->DeleteTrack(nRow);
        ListOf(args[0])->ContentChanged();
        return ZQUI_OK;
    }
    case TRACKING_CHANGEITEMVISIBILITY: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        Require(args.GetCount() >= 2 && args[1]->isObject(), u"args[1]->isObject()");
        int nRow = TrackSelection(args[0]);
        if (nRow < 0)
            return ZQUI_OK;
        theUILogic->ToggleTrackVisibility(nRow);
        ListOf(args[0])->ContentChanged();
        if (ZQUI_VECTOR_COMMON* pButton = Widget(args[1])) {
            // The flag is read after the toggle, so the button follows the new visibility: showing
            // a track enables it, hiding one greys it, and a running recording keeps it grey in
            // both cases.
            if (!Recording() && TrackModel()->GetTrack(nRow)->nShown)
                pButton->Enable();
            else
                pButton->Disable();
            pButton->StateChanged();
        }
        if (pMapLayer)
            pMapLayer->Refresh(0);
        return ZQUI_OK;
    }
    case TRACKING_RENAMEITEM: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        Require(args.GetCount() >= 2 && args[1]->isWString(), u"args[1]->isWString()");
        int nRow = TrackSelection(args[0]);
        if (nRow < 0)
            return ZQUI_OK;
        TRACKRECORD* pRecording = Recording();
        // The track being recorded keeps its name until the recording ends; the request is dropped
        // without a message.
        if (pRecording && TrackModel()->GetTrack(nRow) == pRecording)
            return ZQUI_OK;
        theUILogic->RenameTrack(nRow, args[1]->wValue);
        ListOf(args[0])->ContentChanged();
        return ZQUI_OK;
    }
    case TRACKING_INFO:
        return TrackingInfo(args);
    case TRACKING_RECORD:
        return TrackingRecord(args);
    case TRACKING_REPLAY:
        return TrackingReplay(args);
    case TRACKING_FITTOSCREEN: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        int nRow = TrackSelection(args[0]);
        GEOCOORD nw, se;
        // The track is made visible only if it has bounds to zoom to. Whatever the outcome, the
        // command then goes on to the base screen's handler.
        if (nRow >= 0 && TrackModel()->GetTrackBounds(nRow, &nw, &se)) {
            theUILogic->SetTrackVisible(nRow, 1);
            if (pMapLayer)
                pMapLayer->ZoomToRect(nw.gpHorizontal, nw.gpVertical, se.gpHorizontal,
                                      se.gpVertical);
        }
        return ZQUISCREEN::Invoke(pCaller, nId, args);
    }
    case TRACKING_CHANGEITEMCOLOR:
        return TrackingChangeItemColor(args);
    case TRACKING_EXPORT: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        int nRow = TrackSelection(args[0]);
        if (nRow < 0)
            return ZQUI_OK;
        TRACKRECORD* pTrack = TrackModel()->GetTrack(nRow);
        Require(pTrack != nullptr, u"pTrack");
        // A track still being recorded is not exported. This comparison comes after the null check
        // because Recording() is null too when nothing is recorded.
        if (pTrack == Recording())
            return ZQUI_OK;
        // The model holds the screen in a static setting, so it is set just for the length of the
        // export and cleared right after. An early return between the two calls would leave the
        // pointer behind.
        TrackingListModel::SetScreen(this);
        TrackModel()->ExportTrack(nRow);
        TrackingListModel::SetScreen(nullptr);
        return ZQUI_OK;
    }
    case CHECKRECORDING: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        ZQUI_VECTOR_COMMON* pSprite = Widget(args[0]);
        if (!pSprite)
            return ZQUI_OK;
        // The sprite shows phase 0 for a recording and phase 1 for a replay, and is hidden when
        // neither runs. Recording is tested first and wins if both should hold.
        if (Recording()) {
            pSprite->nPhase = 0;
            pSprite->Show();
        } else if (IsReplaying()) {
            pSprite->nPhase = 1;
            pSprite->Show();
        } else {
            pSprite->Hide();
        }
        pSprite->StateChanged();
        return ZQUI_OK;
    }
    case STOP_TRACKING:
        // Both tests are made independently, without an else, so one command ends a recording and
        // a replay alike.
        if (Recording())
            theGPSDriver->StopTrackRecording(1);
        if (IsReplaying())
            theUILogic->ReplayTrack(-1);
        return ZQUISCREEN::Invoke(pCaller, nId, args);
    case RESETTRACKNAME: {
        Require(args.GetCount() == 1, u"args.GetCount() == 1");
        Require(args[0]->isWString(), u"args[0]->isWString()");
        const char16_t* pPrefix = theDictionary.Translate("Track saved at ");
        char16_t* pName = args[0]->wValue;
        size_t n = 0;
        while (pPrefix && pPrefix[n])
            n++;
        // The length test matters: an empty translation would otherwise match every name and wipe
        // it.
        bool bSame = pName != nullptr && n > 0;
        // The comparison stops at the first difference. A name shorter than the prefix differs at
        // its terminating zero, so nothing behind its end is read.
        for (size_t i = 0; bSame && i < n; i++)
            bSame = pName[i] == pPrefix[i];
        // Only the text changes: whoever shows it learns of it at its next refresh.
        if (bSame)
            pName[0] = 0;
        return ZQUISCREEN::Invoke(pCaller, nId, args);
    }
    case TRACK_IS_PLAYING:
        Require(args.GetCount() >= 1 && args[0]->isInteger(), u"args[0]->isInteger()");
        // The answer goes back through the argument itself, which must already hold an integer
        // because only its value is overwritten.
        args[0]->nValue = IsReplaying();
        return ZQUI_OK;
    case ADV_GPSSET_UPDATETIME: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        auto* pBar = dynamic_cast<ZQUI_VECTOR_SCROLLBAR*>(args[0]->oValue);
        Require(pBar != nullptr, u"pScrollBar");
        // The setting lives in a script variable found by name. Renaming it in the scripts alone
        // would turn every move of the scroll bar into a fatal report.
        ZQUIVAR* val = FindVar("vTrackGpsSaveInterval");
        Require(val != nullptr, u"val");
        val->SetInteger(pBar->GetValueOf());
        return ZQUI_OK;
    }
    case ADV_TRACKDB_MAXSIZE: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        Require(args.GetCount() >= 2 && args[1]->isObject(), u"args[1]->isObject()");
        auto* pBar = dynamic_cast<ZQUI_VECTOR_SCROLLBAR*>(args[0]->oValue);
        Require(pBar != nullptr, u"pScrollBar");
        int v = pBar->GetValueOf();
        ZQUIVAR* val = FindVar("vTrackLimitDBSizeValue");
        Require(val != nullptr, u"val");
        // The variable keeps the raw number of kilobytes; only the label beside the bar gets the
        // shortened text, so no precision is lost by the rounding there.
        val->SetInteger(v);
        SetWidgetText(Widget(args[1]), LimitText(v).GetChars());
        return ZQUI_OK;
    }
    case ADV_TRACKDB_GET_CUR_SIZE: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        // Without a track model the size is shown as zero kilobytes rather than left blank.
        int s = TrackModel() ? TrackModel()->GetStoredSize() : 0;
        SetWidgetText(Widget(args[0]), StoredSizeText(s).GetChars());
        return ZQUI_OK;
    }
    default:
        return -1;
    }
}

// ---- The route menu, the trip editor, the itinerary and the traffic list ----------------------

int MainView::DemoDriveRuns() const
{
    return routeSimulation.bRunning;
}

// A search the command queued: the idle frame steps it, and its failure is told or not.
void MainView::SearchStarted(int bReportErrors)
{
    if (ALGORITHM* pPlanner = GetRoutePlanner())
        pPlanner->SetReportErrors(bReportErrors);
    // The flag is added to the others in bBusy, so work that is already under way keeps its own
    // flags.
    bBusy |= BUSY_ROUTESEARCH;
}

int MainView::TripCommand(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
    ALGORITHM* pPlanner = GetRoutePlanner();
    ZQUI_MODELBASED_COMMON* pTable = ListOf(args[0]);
    // Moving a row uses the table's selection as a waypoint index, which holds only if the table
    // shows the trip model. Optimising takes no row, so any list may send it.
    if (nId != ADVNAV_OPTIMIZE) {
        AdvNavModel* pTripModel = theUILogic ? theUILogic->pTripModel : nullptr;
        Require(pTripModel && static_cast<ZQUILISTMODEL*>(pTripModel) == pTable->GetModel(),
                u"(AdvNavModel*)pTable->GetModel() == pTripModel");
    }
    // Without a planner there are no waypoints to move, but the base screen still gets the
    // command.
    if (!pPlanner)
        return ZQUISCREEN::Invoke(pCaller, nId, args);
    int s = pTable->GetSelection();
    int nCount = pPlanner->GetWaypointCount();
    // The first row cannot go up and the last cannot go down: with four waypoints, rows 1 to 3 can
    // move up and rows 0 to 2 can move down. A selection of -1 fails both tests.
    if (nId == ADVNAV_MOVEUP && s > 0 && s < nCount) {
        // The old result belongs to the old order, so it is cleared before the waypoints change.
        // No search starts here; ADVNAV_RECALC is the command that plans the new order.
        pPlanner->ClearResult();
        pPlanner->MoveWaypoint(s, s - 1);
        // The selection moves along with the waypoint, so repeated presses carry the same point
        // further.
        pTable->SetSelection(s - 1);
        pTable->ContentChanged();
    } else if (nId == ADVNAV_MOVEDOWN && s >= 0 && s < nCount - 1) {
        pPlanner->ClearResult();
        pPlanner->MoveWaypoint(s, s + 1);
        pTable->SetSelection(s + 1);
        pTable->ContentChanged();
    } else if (nId == ADVNAV_OPTIMIZE) {
        pPlanner->ClearResult();
        pPlanner->OptimizeWaypointOrder();
        pTable->ContentChanged();
    }
    return ZQUISCREEN::Invoke(pCaller, nId, args);
}

// The whole route in view, where nothing covers it: the map's screens lay the compass and the
// scale bar over its top left, a column of buttons down its right side (a fifth of its width)
// and a row along its bottom (a tenth of its height), and the flags stand above their points.
// The route is fitted into the rest and centred there; the cursor's popup closes.
void MainView::FitRouteToScreen()
{
    ALGORITHM* pPlanner = GetRoutePlanner();
    GEOCOORD gcMin, gcMax;
    if (!pPlanner || !pMapLayer || !pPlanner->GetRouteBounds(&gcMin, &gcMax))
        return;
    ZQMAPLAYER* m = pMapLayer;
    const int W = m->ZQVECTORLAYER::nW, H = m->ZQVECTORLAYER::nH;
    if (W <= 0 || H <= 0)
        return;
    // Pixel distances are doubled on a double resolution screen so that the margins keep their
    // proportion to the drawn controls.
    const int k = IsDoubleResolution() ? 2 : 1;
    const int nFlag = 24 * k; // a flag's height above its point, and a margin
    int nTop = m->nCompassY + 20 * k;
    // The top margin clears whichever reaches lower, the compass or the zoom control, and the
    // latter counts only while it is shown.
    if (m->bZoomControlShow)
        nTop = std::max(nTop, m->nZoomControlY + 16 * k);
    const int left = 6 * k, right = W - W / 5 - 6 * k;
    // The top edge never goes below half the height. On a 480 by 800 map with the compass at 60
    // and no zoom control, the free part runs from 6 to 378 across and from 104 to 722 down.
    const int top = std::min(nTop + nFlag, H / 2), bottom = H - H * 9 / 100 - 6 * k;
    // If less than a quarter of the width or height stays free, the map is left as it is. This
    // also keeps the divisors below positive.
    if (right - left < W / 4 || bottom - top < H / 4)
        return;
    // The map zooms to a rectangle that spans 1/1.2 of its width or height: the route's
    // rectangle grows about its centre so that the route spans the free part at most.
    const double fx = W / 1.2 / (right - left), fy = H / 1.2 / (bottom - top);
    // The sums and differences are formed in double, since two 32-bit coordinates can leave the
    // integer range when added or subtracted.
    const double cx = (double(gcMin.gpHorizontal) + gcMax.gpHorizontal) / 2;
    const double cy = (double(gcMin.gpVertical) + gcMax.gpVertical) / 2;
    const double hx = (double(gcMax.gpHorizontal) - gcMin.gpHorizontal) / 2 * fx;
    const double hy = (double(gcMax.gpVertical) - gcMin.gpVertical) / 2 * fy;
    // A grown rectangle can reach past the 32-bit range, and converting such a double to an
    // integer is undefined, so the value is limited first.
    auto clamp32 = [](double v) {
        return int32_t(std::max(double(INT32_MIN), std::min(double(INT32_MAX), v)));
    };
    m->ZoomToRect(clamp32(cx - hx), clamp32(cy + hy), clamp32(cx + hx), clamp32(cy - hy));
    // The route's centre, now at the map's centre, moves to the free part's centre: the map
    // centres on the point that stands as far from the map's centre the other way.
    ZQPOINT gcCentre{0, 0};
    int bOverHorizon = 0;
    // On the 480 by 800 example the free part's centre is (192, 413) and the map's is (240, 400).
    // The point asked for is (288, 387); centring on it shifts the picture 48 pixels left and 13
    // down, which brings the route's centre to (192, 413).
    m->ScreenPointToGeo(W - (left + right) / 2, H - (top + bottom) / 2, &gcCentre, &bOverHorizon);
    // A point over the horizon has no usable position on the map, so the route then stays at the
    // map's centre, zoomed but not shifted.
    if (!bOverHorizon) {
        m->SetCenter(gcCentre.x, gcCentre.y, 1);
        m->Refresh(0);
    }
    m->CloseCursorInfo();
}

// The route menu's answer when a button has nothing to act on: a box in the window with the
// text of the dictionary key, so that a tap is never met by silence.
void MainView::TellRouteMenu(const char* szKey)
{
    // The dictionary answers in a buffer that the next lookup reuses.
    std::u16string sText = theDictionary.Translate(szKey);
    std::u16string sTitle = theDictionary.Translate("Route menu");
    ZQOSMessageBox(ZQGetMainWindow(), sText.c_str(), sTitle.c_str(), 0);
}

int MainView::RouteMenuCommand(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    ALGORITHM* pPlanner = GetRoutePlanner();
    // Skipping and bypassing plan from the stored position, which counts as known only once a GPS
    // fix was seen.
    const int bKnown = theState && theState->bGpsFixSeen;
    const int bRoute = pPlanner && pPlanner->HasStartAndEnd();
    switch (nId) {
    case ADVNAV_RECALC:
        // The demo drive is stopped and the current options are set before the search is queued,
        // so that the new route is planned with them.
        routeSimulation.Stop();
        SetRouteOptions();
        if (pPlanner && pPlanner->Recalculate()) {
            SearchStarted(1);
            TraceSearchStarted("ADVNAV_RECALC");
        } else if (pPlanner && !bRoute) {
            TellRouteMenu("rm_no_route");
        }
        return ZQUISCREEN::Invoke(pCaller, nId, args);
    case UPDATE_DROP_VIAPOINT: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        Require(args.GetCount() >= 2 && args[1]->isObject(), u"args[1]->isObject()");
        // The waypoint count includes start and end, so a via point exists from three on. Of the
        // two widgets below exactly one is made visible.
        int bVia = pPlanner && pPlanner->GetWaypointCount() > 2;
        if (ZQUI_VECTOR_COMMON* w = Widget(args[0]))
            w->SetVisible(bVia);
        if (ZQUI_VECTOR_COMMON* w = Widget(args[1]))
            w->SetVisible(!bVia);
        return ZQUI_OK;
    }
    case GETADDVIAAVAILABILITY:
        Require(args.GetCount() == 1, u"args.GetCount()==1");
        args[0]->SetInteger(pPlanner && pPlanner->HasStartAndEnd() ? 1 : 0);
        return ZQUI_OK;
    case SKIPNEXTVIAPOINT: {
        if (!pPlanner)
            return ZQUI_OK;
        if (!bRoute && !DemoDriveRuns()) {
            TellRouteMenu("rm_no_route");
            return ZQUI_OK;
        }
        // Where nothing can happen the driver is told why: without a via point there is none
        // to skip (from a known position the route is still planned again, without a word).
        const bool bVia = pPlanner->GetWaypointCount() > 2;
        // The via point is removed before the position is checked. Without a known position it is
        // therefore gone from the list, the driver is told that the position is missing, and no
        // new search starts.
        if (bVia)
            pPlanner->RemovePassedWaypoints(1, -1, -1, 0);
        if (!bKnown)
            TellRouteMenu(bVia ? "rm_no_position" : "rm_no_via");
        if (bKnown) {
            REPLANREQUEST request;
            request.gcPos = GEOCOORD(theState->ptStartPosition.x, theState->ptStartPosition.y);
            request.nBypassKm = 0;
            request.nMode = REPLAN_SKIPVIAPOINT;
            if (pPlanner->ReplanFromPosition(request)) {
                SearchStarted(1);
                TraceSearchStarted("SKIPNEXTVIAPOINT");
            }
        }
        return ZQUI_OK;
    }
    case BYPASSROUTE: {
        Require(args.GetCount() >= 1 && args[0]->isInteger(), u"args[0]->isInteger()");
        int nDistance = 0;
        // The distance is read from the text only when the first argument is non-zero; otherwise
        // it stays 0. A missing text is passed on as an empty string.
        if (args[0]->nValue) {
            const char* szText =
                args.GetCount() >= 2 && args[1]->isString() ? args[1]->szValue : "";
            nDistance = AtoiChecked(szText, "bypass dist");
        }
        // At most one box is shown, and a missing route is named before a missing position.
        if (!bRoute && !DemoDriveRuns())
            TellRouteMenu("rm_no_route");
        else if (!bKnown)
            TellRouteMenu("rm_no_position");
        if (pPlanner && bKnown) {
            REPLANREQUEST request;
            request.gcPos = GEOCOORD(theState->ptStartPosition.x, theState->ptStartPosition.y);
            request.nBypassKm = nDistance;
            request.nMode = REPLAN_BYPASS;
            if (pPlanner->ReplanFromPosition(request)) {
                // A bypass is the one search queued here whose failure is not reported to the
                // driver; the other commands pass 1.
                SearchStarted(0);
                TraceSearchStarted("BYPASSROUTE");
            }
        }
        return ZQUI_OK;
    }
    case DELETEROUTE:
        if (!pPlanner || !(pPlanner->HasStartAndEnd() || DemoDriveRuns()))
            return ZQUI_OK;
        // A held tilt-down key turns the command into the itinerary's KML export.
        if (theState && theState->nTiltDownHeld) {
            pPlanner->itiner->ExportKml();
            return ZQUI_OK;
        }
        pPlanner->ClearAll();
        if (pMapLayer)
            pMapLayer->Refresh(0);
        return ZQUI_OK;
    case FITROUTETOSCREEN:
        FitRouteToScreen();
        return ZQUISCREEN::Invoke(pCaller, nId, args);
    case ITINER_AVOID: {
        Require(args.GetCount() >= 1 && args[0]->isInteger(), u"args[0]->isInteger()");
        Require(args.GetCount() >= 2 && args[1]->isString(), u"args[1]->isString()");
        // Unit type 1 passes 1000, and another type or a missing state passes 1609.
        int nUnit = theState && theState->GetUnitType() == 1 ? 1000 : 1609;
        // The planner takes the mode as wide text while the script supplies narrow text, so it is
        // converted here, with null turned into an empty string.
        ZQSTRING sMode = ZQFormatW(u"%S", args[1]->szValue ? args[1]->szValue : "");
        if (pPlanner && pPlanner->AvoidItineraryItem(args[0]->nValue, sMode.GetChars(), nUnit)) {
            SearchStarted(1);
            TraceSearchStarted("ITINER_AVOID");
        }
        return ZQUI_OK;
    }
    case SAYNEXTCOMMAND:
        // Without a route there is no instruction to repeat: the sound alone is easily missed.
        if (!bRoute && !DemoDriveRuns())
            TellRouteMenu("rm_no_route");
        // The instruction is requested even after the box was shown, so the sound is still made.
        if (pDirections)
            pDirections->SayNextInstruction();
        return ZQUI_OK;
    case ASK_AUTOREPLAN_TO:
        return ZQUI_OK;
    default:
        return -1;
    }
}

// The last handler of the chain: itinerary detail, distance display, held zoom and tilt buttons,
// flyover and traffic list. A -1 from here means that no handler of this group knows the id.
int MainView::ViewCommand(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ITINERDETAIL: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        Require(args.GetCount() >= 2 && args[1]->isObject(), u"args[1]->isObject()");
        auto* pModel = dynamic_cast<ITINERLISTMODEL*>(ListOf(args[0])->GetModel());
        if (pModel && Widget(args[1]))
            SetWidgetKey(Widget(args[1]), pModel->GetDetailName());
        return ZQUI_OK;
    }
    case ITINERDETAILCHANGE: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        ZQUI_MODELBASED_COMMON* pList = ListOf(args[0]);
        if (auto* pModel = dynamic_cast<ITINERLISTMODEL*>(pList->GetModel())) {
            pModel->StepDetail();
            // The model's change flag reaches only a list box; a list table keeps the rows it
            // drew until its content changes. Another level is another list: its first row.
            if (pModel->GetCount() > 0)
                pList->SetSelection(0);
            else
                pList->ClearSelection();
            pList->ContentChanged();
        }
        return ZQUI_OK;
    }
    case SETGUIDEDISTSCRIPTS:
        // Two arguments register the scripts and none clears them; another count changes nothing.
        // The members are plain pointers, so the call without arguments is how a screen withdraws
        // its scripts. An object of another kind is stored as null.
        if (args.GetCount() == 2) {
            Require(args[0]->isObject(), u"args[0]->isObject()");
            Require(args[1]->isObject(), u"args[1]->isObject()");
            pGuideDistNearScript = dynamic_cast<ZQUISCRIPT*>(args[0]->oValue);
            pGuideDistFarScript = dynamic_cast<ZQUISCRIPT*>(args[1]->oValue);
        } else if (args.GetCount() == 0) {
            pGuideDistNearScript = nullptr;
            pGuideDistFarScript = nullptr;
        }
        return ZQUI_OK;
    case SETGUIDEDISTSPRITE:
        if (args.GetCount() == 0) {
            pGuideDistSprite = nullptr;
            return ZQUI_OK;
        }
        Require(args[0]->isObject(), u"args[0]->isObject()");
        pGuideDistSprite = Widget(args[0]);
        // The mode comes from the second argument if that is an integer, else from the screen
        // orientation, and is 0 without a state.
        nGuideDistMode = args.GetCount() >= 2 && args[1]->isInteger()
                             ? args[1]->nValue
                             : (theState ? theState->nScreenOrientation : 0);
        return ZQUI_OK;
    case START_STOP_ZOOM:
    case START_STOP_TILT: {
        Require(args.GetCount() >= 1 && args[0]->isInteger(), u"args[0]->isInteger()");
        Require(args.GetCount() >= 2 && args[1]->isInteger(), u"args[1]->isInteger()");
        int bFirst = args[0]->nValue == 0;
        // The reference picks one of four held flags, so press and release share the same code.
        // The arguments (1, 1) with the zoom command set bZoomOutHeld, and (1, 0) clears it.
        int& bHeld = nId == START_STOP_ZOOM ? (bFirst ? bZoomInHeld : bZoomOutHeld)
                                            : (bFirst ? bTiltUpHeld : bTiltDownHeld);
        bHeld = args[1]->nValue;
        // A zoom press makes its first step at once, -1 for the first button and +1 for the
        // second. A release only clears the flag, and tilt only sets or clears its flag here.
        if (nId == START_STOP_ZOOM && bHeld)
            ZoomPressStep(zoomButtonHold, bFirst ? -1 : 1);
        return ZQUI_OK;
    }
    case SETFLYOVERLAYER: {
        Require(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        Require(args.GetCount() >= 2 && args[1]->isObject(), u"args[1]->isObject()");
        // A demo drive and a track replay count alike as flying, and both the layer and the second
        // widget follow that one answer.
        int bFlying = DemoDriveRuns() || IsReplaying();
        if (args[0]->oValue)
            args[0]->oValue->Invoke(this, bFlying ? ZQUI_SHOW : ZQUI_HIDE, theEmptyArgs);
        if (ZQUI_VECTOR_COMMON* w = Widget(args[1]))
            w->SetVisible(bFlying);
        return ZQUI_OK;
    }
    case STOPFLYOVER: {
        int nResult = 0;
        // One call ends one flight, the demo drive before the replay. The optional first argument
        // gets 1 if something was stopped and 0 if nothing was running.
        if (DemoDriveRuns()) {
            routeSimulation.Stop();
            nResult = 1;
        } else if (IsReplaying()) {
            theUILogic->ReplayTrack(-1);
            nResult = 1;
        }
        if (args.GetCount() >= 1)
            args[0]->SetInteger(nResult);
        return ZQUI_OK;
    }
    case TMCLISTMODEL_INIT:
        // Each call makes a new traffic model, unlike the track list, whose single model is kept
        // by the facade. TMCLISTMODEL_DONE detaches it again.
        ListOf(args[0])->SetModel(new TMCLISTMODEL(this));
        return ZQUI_OK;
    case TMCLISTMODEL_DONE:
        ListOf(args[0])->SetModel(nullptr);
        return ZQUI_OK;
    case TMCLISTMODEL_SHOW: {
        ZQUI_MODELBASED_COMMON* pTable = ListOf(args[0]);
        auto* pModel = dynamic_cast<TMCLISTMODEL*>(pTable->GetModel());
        int s = pTable->GetSelection();
        // The selection is checked against the model's present count, so a row beyond the end of
        // the list is not looked up.
        if (pModel && s >= 0 && s < pModel->GetCount()) {
            GEOCOORD gc;
            pModel->GetItemPosition(s, &gc);
            // A position with both coordinates zero is taken as no position, and the map then
            // stays where it is. One non-zero coordinate is enough to move it.
            if ((gc.gpHorizontal != 0 || gc.gpVertical != 0) && pMapLayer) {
                pMapLayer->SetCenter(gc.gpHorizontal, gc.gpVertical, 0);
                pMapLayer->Refresh(0);
            }
        }
        return ZQUISCREEN::Invoke(pCaller, nId, args);
    }
    default:
        return -1;
    }
}

// Reports through its return value whether the id was handled, and writes *pnResult only in that
// case, so the caller's value survives an unknown id.
bool MainView::InvokeTrackCommands(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args, int* pnResult)
{
    int nResult = InvokeTrackListCommand(pCaller, nId, args);
    if (nResult == -1) {
        // These three ids go to TripCommand directly because it checks its arguments before
        // looking at the id; another command sent there would fail those checks instead of being
        // passed on.
        if (nId == ADVNAV_MOVEUP || nId == ADVNAV_MOVEDOWN || nId == ADVNAV_OPTIMIZE)
            nResult = TripCommand(pCaller, nId, args);
        else
            nResult = RouteMenuCommand(pCaller, nId, args);
    }
    if (nResult == -1)
        nResult = ViewCommand(pCaller, nId, args);
    if (nResult == -1)
        return false;
    *pnResult = nResult;
    return true;
}
