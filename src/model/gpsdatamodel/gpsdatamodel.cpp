/*
 * Turns the values of the GPS driver into changes of named widgets on the main screen. The single
 * texts and the no-signal notice are looked up at each update, while the satellite view's widgets
 * are looked up once by UpdateSatelliteView and kept in arrays until it detaches. bDisplayAttached
 * guards those arrays: the satellite and activity updates return early without it. Fix, clock and
 * status changes are passed on to pMainView, which may be null.
 */
#include "src/model/gpsdatamodel/gpsdatamodel.h"

#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquiscreen.h"

#include <cmath>

GpsDataModel* pGpsDataModel = nullptr;

// Room for the longest 32-bit number: "-2147483648" has 11 characters, and the terminator makes
// 12.
enum { GPSPRN_TEXT_CHARS = 12 };

GpsDataModel::GpsDataModel(GPSMAINVIEW* pView)
    : apBarLabels(), apSkyLabels(), apBars(), apSkySprites(), pCompass(nullptr), pProgress(nullptr),
      pMainView(pView), nHoldCount(0)
{
}

// ---- The widgets ---------------------------------------------------------------------------

ZQUI_VECTOR_COMMON* GpsDataModel::FindCommon(const char* szName)
{
    // A missing view, a missing screen, an unknown name and a widget of another class all end as
    // null, so callers need a single test.
    ZQUISCREEN* pScreen = pMainView ? pMainView->GetGpsScreen() : nullptr;
    return pScreen ? dynamic_cast<ZQUI_VECTOR_COMMON*>(pScreen->FindWidget(szName)) : nullptr;
}

ZQUI_VECTOR_TEXT* GpsDataModel::FindText(const char* szName)
{
    ZQUISCREEN* pScreen = pMainView ? pMainView->GetGpsScreen() : nullptr;
    return pScreen ? dynamic_cast<ZQUI_VECTOR_TEXT*>(pScreen->FindWidget(szName)) : nullptr;
}

void GpsDataModel::SetText(const char* szName, const char16_t* pText)
{
    if (ZQUI_VECTOR_TEXT* pWidget = FindText(szName)) {
        pWidget->SetTextW(pText ? pText : u"");
        pWidget->ContentChanged();
    }
}

// Without bShown the widget is both emptied and made invisible. Unlike SetText it passes pText on
// as it is, so a shown text must not be null.
void GpsDataModel::SetShownText(const char* szName, const char16_t* pText, bool bShown)
{
    ZQUI_VECTOR_TEXT* pWidget = FindText(szName);
    if (!pWidget)
        return;
    pWidget->SetTextW(bShown ? pText : u"");
    pWidget->ContentChanged();
    pWidget->SetVisible(bShown ? 1 : 0);
}

// Fills the arrays channel by channel and stops at the first widget that is missing. Widget names
// count from 1 and the arrays from 0: channel 0 takes "l_prn1", "spr_prn1", "sat1" and "l_sat1".
bool GpsDataModel::LookUpWidgets()
{
    char szName[32];
    for (int i = 0; i < GPS_CHANNELS; i++) {
        ZQSNPrintfA(szName, sizeof szName, "l_prn%d", i + 1);
        if (!(apBarLabels[i] = FindText(szName)))
            return false;
        ZQSNPrintfA(szName, sizeof szName, "spr_prn%d", i + 1);
        if (!(apBars[i] = FindCommon(szName)))
            return false;
        ZQSNPrintfA(szName, sizeof szName, "sat%d", i + 1);
        if (!(apSkySprites[i] = FindCommon(szName)))
            return false;
        ZQSNPrintfA(szName, sizeof szName, "l_sat%d", i + 1);
        if (!(apSkyLabels[i] = FindText(szName)))
            return false;
    }
    pCompass = FindCommon("spr_compass");
    // Not looked up without the compass, so the one test of pProgress below answers for both.
    pProgress = pCompass ? FindCommon("spr_settings_gps_progress") : nullptr;
    return pProgress != nullptr;
}

void GpsDataModel::ForgetWidgets()
{
    for (int i = 0; i < GPS_CHANNELS; i++) {
        apBarLabels[i] = apSkyLabels[i] = nullptr;
        apBars[i] = apSkySprites[i] = nullptr;
    }
    pCompass = pProgress = nullptr;
}

void GpsDataModel::UpdateSatelliteView(int bAttach, ZQUILAYER* pUILayer)
{
    if (bAttach) {
        ZQASSERT2(pUILayer, "pUILayer", nullptr);
        pUILayer->ReleaseCacheEntry();
        if (!LookUpWidgets()) {
            // The widgets found so far are never used: the view counts as attached only once
            // every one of them is there.
            if (!bDisplayAttached)
                ForgetWidgets();
            return;
        }
    } else {
        // Detaching works without a layer; only attaching insists on one.
        if (pUILayer)
            pUILayer->AcquireCacheEntry();
        ForgetWidgets();
    }
    // Reached on attaching only after a complete lookup, so a set flag means that every array
    // entry was found.
    bDisplayAttached = bAttach ? 1 : 0;
}

// ---- The activity indicator ----------------------------------------------------------------

void GpsDataModel::SetProgress(int nPhase)
{
    // StateChanged follows each change of a widget's state in this class, as ContentChanged
    // follows each change of a text.
    pProgress->nPhase = nPhase;
    pProgress->StateChanged();
}

// Works as a small state machine whose state is the indicator's own phase. A packet sets the hold
// to 3: the next three calls without one count it down to 0 and the fourth goes back to idle. A
// missing thread or a reconnection does not wait for the hold to run out.
void GpsDataModel::UpdateStatusIcon(int bPacketProcessed)
{
    if (!bDisplayAttached || !pProgress)
        return;
    if (pProgress->nPhase == GPSPROGRESS_DATA) {
        if (nHoldCount > 0)
            nHoldCount--;
        else
            SetProgress(GPSPROGRESS_IDLE);
    }
    // Set only on the change, so later calls without a thread fall through to the tests below.
    // From this phase only a packet or a reconnection leads on; a thread that merely runs again
    // leaves it showing.
    if (!IsThreadRunning() && pProgress->nPhase != GPSPROGRESS_NO_THREAD) {
        SetProgress(GPSPROGRESS_NO_THREAD);
        return;
    }
    if (bPacketProcessed) {
        nHoldCount = GPSPROGRESS_HOLD;
        SetProgress(GPSPROGRESS_DATA);
    } else if (IsReconnecting() && pProgress->nPhase != GPSPROGRESS_RECONNECTING) {
        SetProgress(GPSPROGRESS_RECONNECTING);
    } else if (!IsReconnecting() && pProgress->nPhase == GPSPROGRESS_RECONNECTING) {
        SetProgress(GPSPROGRESS_IDLE);
    }
}

// ---- The main screen -----------------------------------------------------------------------

void GpsDataModel::OnStateChanged()
{
    if (pMainView)
        pMainView->NoteGpsStateChanged();
}

bool GpsDataModel::BeginFixStateUpdate()
{
    // False without a main screen too, not only when another screen is current.
    return pMainView && pMainView->IsCurrentScreen();
}

bool GpsDataModel::BeginSatelliteUpdate()
{
    return pMainView && pMainView->IsCurrentScreen();
}

void GpsDataModel::OnClockUpdate()
{
    if (pMainView)
        pMainView->NoteClockChange();
}

void GpsDataModel::ShowFixStatus(int nStatus)
{
    if (!pMainView)
        return;
    // A status that is neither of the two sends no note, but the text is still refreshed.
    if (nStatus == GPSFIXSTATUS_NO_FIX)
        pMainView->NoteGpsChange();
    else if (nStatus == GPSFIXSTATUS_FIX)
        pMainView->NoteFixAcquired();
    pMainView->UpdateGpsStatusText();
}

void GpsDataModel::ShowFixMode(int)
{
    if (pMainView)
        pMainView->UpdateGpsStatusText();
}

void GpsDataModel::ShowPosition(int)
{
    if (pMainView)
        pMainView->NoteGpsChange();
}

void GpsDataModel::RunMainScreenScript(const char* szName)
{
    if (pMainView)
        pMainView->RunScript(szName);
}

void GpsDataModel::SetMainScreenVar(const char* szName, int nValue)
{
    if (pMainView)
        pMainView->SetVariable(szName, nValue);
}

// ---- Values --------------------------------------------------------------------------------

void GpsDataModel::ShowHeading(double dDegrees)
{
    if (!pCompass)
        return;
    if (HasValidFix()) {
        pCompass->Show();
        // The compass turns against the heading, in 1/65536 degree: heading 90 gives 270 * 65536 =
        // 17694720. Even a full 360 degrees, 23592960, fits an int.
        pCompass->nRotate = int((360 - dDegrees) * 65536);
    } else {
        pCompass->Hide();
    }
    pCompass->StateChanged();
}

void GpsDataModel::ShowSpeed(const char16_t* pText)
{
    ZQASSERT2(pText, "data", nullptr);
    // An empty text replaces the value when the fix is lost, so that an old speed does not stay on
    // the screen.
    SetText("l_kmph", HasValidFix() ? pText : u"");
}

void GpsDataModel::ShowAltitude(const char16_t* pText)
{
    ZQASSERT2(pText, "data", nullptr);
    // Altitude needs a 3D fix; with a 2D one the field is emptied although the position is valid.
    SetText("l_elevation", HasValidFix() && Data.nFixMode == GPSFIXMODE_3D ? pText : u"");
}

void GpsDataModel::ShowHdop(const char16_t* pText)
{
    ZQASSERT2(pText, "data", nullptr);
    SetText("l_accuracy", HasValidFix() && Data.HasHdop() ? pText : u"");
}

void GpsDataModel::ShowLatitude(const char16_t* pWhole, const char16_t* pFirst,
                                const char16_t* pSecond)
{
    ZQASSERT2(pWhole && pFirst && pSecond, "data", nullptr);
    // Asked once, so that all the lines and the notice below agree within one update.
    bool bFix = HasValidFix();
    SetText("l_location1", bFix ? pWhole : u"");
    SetShownText("l_location_mainscreen1", pWhole, bFix);
    SetShownText("l_location_mainscreen1a", pFirst, bFix);
    SetShownText("l_location_mainscreen1b", pSecond, bFix);
    // The notice is the opposite of the coordinate lines. Only the latitude switches it;
    // ShowLongitude leaves it alone, so the two hooks do not both change it.
    if (ZQUI_VECTOR_COMMON* pNoSignal = FindCommon("l_location_mainscreen_nosignal"))
        pNoSignal->SetVisible(bFix ? 0 : 1);
}

void GpsDataModel::ShowLongitude(const char16_t* pWhole, const char16_t* pFirst,
                                 const char16_t* pSecond)
{
    ZQASSERT2(pWhole && pFirst && pSecond, "data", nullptr);
    bool bFix = HasValidFix();
    SetText("l_location2", bFix ? pWhole : u"");
    SetShownText("l_location_mainscreen2", pWhole, bFix);
    SetShownText("l_location_mainscreen2a", pFirst, bFix);
    SetShownText("l_location_mainscreen2b", pSecond, bFix);
}

// ---- Satellites ----------------------------------------------------------------------------

void GpsDataModel::ClearSatellites()
{
    // Uses the widgets without a null test: ShowSatellites, its caller, has checked that the view
    // is attached.
    for (int i = 0; i < GPS_CHANNELS; i++) {
        apBarLabels[i]->SetTextW(u"");
        apBarLabels[i]->ContentChanged();
        apBars[i]->nPhase = 0;
        apBars[i]->StateChanged();
        apSkySprites[i]->Hide();
        apSkySprites[i]->StateChanged();
        apSkyLabels[i]->SetTextW(u"");
        apSkyLabels[i]->ContentChanged();
    }
}

void GpsDataModel::ShowBar(int i)
{
    const GPSSATELLITES& sats = Data.Satellites;
    char16_t aPrn[GPSPRN_TEXT_CHARS];
    // PRN 0 marks an empty channel. Its bar is reset to full strength as well, so that the pale
    // look of an unused satellite does not stay behind.
    if (sats.nPRN[i] == 0) {
        apBarLabels[i]->SetTextW(u"");
        apBars[i]->nPhase = 0;
        apBars[i]->nAlpha = GPSBAR_USED_ALPHA;
    } else {
        ZQSNPrintfW(aPrn, GPSPRN_TEXT_CHARS, u"%d", int(sats.nPRN[i]));
        apBarLabels[i]->SetTextW(aPrn);
        // The signal is scaled to the bar's phases in whole numbers: 42 gives 42 * 20 / 50 = 16. A
        // signal of 50 would give 20, one past the end, and is held at 19; a negative one becomes
        // 0.
        int nPhase = int(sats.dSNR[i]) * (GPSBAR_PHASES) / GPSBAR_FULL_SNR;
        if (nPhase >= GPSBAR_PHASES)
            nPhase = GPSBAR_PHASES - 1;
        apBars[i]->nPhase = nPhase < 0 ? 0 : nPhase;
        apBars[i]->nAlpha = sats.bUsed[i] ? GPSBAR_USED_ALPHA : GPSBAR_UNUSED_ALPHA;
    }
    apBarLabels[i]->ContentChanged();
    apBars[i]->StateChanged();
}

// Azimuth clockwise from north, elevation above the horizon: the horizon is the plot's rim,
// the zenith its centre.
void GpsDataModel::ShowSkySatellite(int i, int nScale)
{
    const GPSSATELLITES& sats = Data.Satellites;
    ZQUI_VECTOR_COMMON* pSprite = apSkySprites[i];
    ZQUI_VECTOR_TEXT* pLabel = apSkyLabels[i];
    if (sats.nPRN[i] == 0 || sats.dElevation[i] == 0 || sats.dAzimuth[i] == 0) {
        pSprite->Hide();
        pSprite->StateChanged();
        pLabel->SetTextW(u"");
        pLabel->ContentChanged();
        return;
    }
    // The cosine gives the distance from the centre: at elevation 60, azimuth 90 and scale 1 it is
    // 0.5 * 66 = 33, so the satellite stands at x = 33 + 81 = 114, y = 108.
    double dRadius = cos(sats.dElevation[i] * M_PI / 180) * GPSSKY_RADIUS * nScale;
    double dAzimuth = sats.dAzimuth[i] * M_PI / 180;
    int x = int(sin(dAzimuth) * dRadius) + GPSSKY_CENTRE_X * nScale;
    // Negated because screen y grows downwards while north is up.
    int y = int(-cos(dAzimuth) * dRadius) + GPSSKY_CENTRE_Y * nScale;
    pSprite->Show();
    // Phase 0 is a satellite used in the fix, 3 one that is received but not used, 1 one without a
    // signal, whether marked as used or not.
    pSprite->nPhase = sats.dSNR[i] > 0 ? (sats.bUsed[i] ? 0 : 3) : 1;
    pSprite->SetPos(x, y, GPSSKY_DEPTH);
    pSprite->StateChanged();
    char16_t aPrn[GPSPRN_TEXT_CHARS];
    ZQSNPrintfW(aPrn, GPSPRN_TEXT_CHARS, u"%d", int(sats.nPRN[i]));
    pLabel->SetTextW(aPrn);
    // Just above its satellite, whatever depth it had: a depth grown at every update would
    // sooner or later pass every other layer's.
    pLabel->SetPos(x - 10 * nScale, y - 6 * nScale, GPSSKY_DEPTH + 10);
    pLabel->ContentChanged();
}

void GpsDataModel::ShowSatellites(int)
{
    // The helpers below use the widget arrays unchecked, so nothing may run before the view is
    // attached.
    if (!bDisplayAttached || !pProgress)
        return;
    // A zero tick stands for no satellite data: the whole view is cleared instead of being drawn
    // from the arrays.
    if (Data.Satellites.dwTick == 0) {
        ClearSatellites();
        return;
    }
    // The sky plot's scale: 2 on a VGA display (480 pixels wide or high).
    int nScale = IsDoubleResolution() ? 2 : 1;
    for (int i = 0; i < GPS_CHANNELS; i++)
        ShowBar(i);
    for (int i = 0; i < GPS_CHANNELS; i++)
        ShowSkySatellite(i, nScale);
}
