// The settings screens: the GPS receiver, units and clock, display and device values, and the
// voice-guidance test.
#include "src/view/mainview.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appservices.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/gpsportlist.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/modules/zqui/vector_objects/zquivectorselection.h"
#include "lumora/modules/zqui/vector_objects/zquivectorslider.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/shell/zqmachine.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"
#include "src/sound/soundsystem.h"
#include "src/view/programclock.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Answers the commands that the settings scripts send by number. InvokeSettingsCommands sorts an
// id into one of three handlers, for the GPS receiver, for units and the clock, and for display,
// sound and device values; any other id is left to the caller. The handlers read their arguments
// from ZQUIARGS and often give a result back by writing into those same arguments. Receiver
// detection spans several calls: its start registers the calling script, and CallbackAutodetect
// shows the progress until the connection's state changes, then runs the closing script. The unit
// commands tolerate missing arguments, while many of the others assert theirs.
enum {
    CMD_SETGPSMODE = 60001,
    CMD_GPS_AUTODETECT = 60012,
    CMD_GPS_AUTODETECT_CANCEL = 60013,
    CMD_GPS_CONNECT = 60014,
    CMD_GPS_DISCONNECT = 60015,
    CMD_GPS_SETPARAMS = 60016,
    CMD_GPS_BEGINSTATUSINFO = 60017,
    CMD_GPS_ENDSTATUSINFO = 60018,
    CMD_CALLBACK_AUTODETECT = 60019,
    CMD_GPS_ATTACHMODELS = 60073,
    CMD_THEME_ISNIGHT = 60080,
    CMD_THEME_SETNIGHT = 60081,
    CMD_THEME_SETDAYLIGHT = 60082,
    CMD_SETLANDSCAPE = 60083,
    CMD_GETLANDSCAPE = 60084,
    // The two GPS ids must stay neighbours, and so must the two battery ids: SettingsDeviceCommand
    // subtracts the first id of a pair to get the array index, so 60096 - 60095 gives slot 1.
    CMD_SETGPSICON = 60095,
    CMD_SETGPSSIMPLESTATUS = 60096,
    CMD_SETBATTERYICON = 60097,
    CMD_SETBATTERYSIMPLESTATUS = 60098,
    CMD_APPLYSETTINGS = 60109,
    CMD_QUICK_MUTE = 60112,
    CMD_SET_OSVOLUME = 60151,
    CMD_SYNC_TO_GPSTIME = 60153,
    CMD_INC_TIME_HOUR = 60154,
    CMD_DEC_TIME_HOUR = 60155,
    CMD_INC_TIME_MINUTE = 60156,
    CMD_DEC_TIME_MINUTE = 60157,
    CMD_TODAYPLUGIN_QUERY_STATE = 60162,
    CMD_TODAYPLUGIN_SET_STATE = 60163,
    CMD_AUTORUN_QUERY_STATE = 60164,
    CMD_AUTORUN_SET_STATE = 60165,
    CMD_CHECK_COCKPITINFO_WINDOW = 60186,
    CMD_SETFORMATTED_UNIT_TEXT = 60187,
    CMD_SPEEDUNIT_FROM_USER_SETTINGS = 60188,
    CMD_SPEEDUNIT_TO_USER_SETTINGS = 60189,
    CMD_DISTUNIT_TO_FORMATTEDSTR = 60190,
    CMD_GET_POSSIBLE_VALIES_DISTANCE = 60191,
    CMD_GET_POSSIBLE_VALIES_SPEED = 60192,
    CMD_GET_POSSIBLE_VALIES_ZOOM = 60193,
    CMD_CONVERT_DISTANCE_TO_USERUNITS = 60194,
    CMD_CONVERT_USERUNITS_TO_DISTANCE = 60195,
    CMD_GETACTIVE_USERUNITS_TYPE = 60196,
    CMD_CHECK_MIN_MAX_RULE = 60197,
    CMD_BACKLIGHT_BRITNESS_CHANGED = 60201,
    CMD_TIME_TO_FOMATTEDSTR = 60202,
    CMD_INITBACKLIGHTBALUES = 60203,
    CMD_CALIBRATE_SCREEN = 60208,
    CMD_ISSPECKEYPRESSED = 60210,
    CMD_IVT_BLUETOOTH_CLICK = 60211,
    CMD_IVT_BLUETOOTH_DOCALL = 60212,
};

// The hardware-key feature a device-model screen reads as its special key.
const int SPECIAL_KEY_FEATURE = 14;
// The rows of a port or speed list as one "text|id|" string; the lists are short, and a
// longer text is cut at a row's end.
const size_t ATTACH_TEXT_CHARS = 2048;

// The conversions of the unit system, integer arithmetic over 64 bits, truncated.
int ScaleUnits(int n, int64_t nMul, int64_t nDiv)
{
    // The product is formed in 64 bits, because a speed of 400 times 6213712 is already beyond a
    // 32-bit int. The division truncates: 100 km/h gives 62 mph, and 62 mph gives 99 km/h, so a
    // value converted there and back can come out one lower.
    return int(int64_t(n) * nMul / nDiv);
}

// An argument's integer; 0 for a missing argument or another kind (the unit commands check
// nothing, and a wrong kind must not end the program).
int SettingsInt(ZQUIARGS& args, int i)
{
    if (i >= args.GetCount() || !args[i]->isInteger())
        return 0;
    return args[i]->GetInteger();
}

// Gives the argument itself, not a copy, so a command returns its result by writing through this
// pointer. It is null for a missing argument, which the callers have to test.
ZQUIVAR* SettingsVar(ZQUIARGS& args, int i)
{
    return i < args.GetCount() ? args[i] : nullptr;
}

// Null stands for a missing argument or one that is no object. The text helpers below accept that
// null, since a dynamic_cast of a null pointer gives null again.
ZQUIOBJECT* SettingsObject(ZQUIARGS& args, int i)
{
    return i < args.GetCount() && args[i]->isObject() ? args[i]->oValue : nullptr;
}

// The script variable a selector widget edits; null when it edits none.
ZQUIVAR* ChooserVar(ZQUIOBJECT* pWidget)
{
    if (auto* pSlider = dynamic_cast<ZQUI_VECTOR_SLIDER*>(pWidget))
        return pSlider->pVar;
    if (auto* pSelection = dynamic_cast<ZQUI_VECTOR_SELECTION*>(pWidget))
        return pSelection->pGroupVar;
    return nullptr;
}

// A null widget or one that is no text widget is passed over without an error.
void SettingsText(ZQUIOBJECT* pWidget, const char* szKey)
{
    if (auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(pWidget))
        pText->SetText(szKey);
}

void SettingsTextW(ZQUIOBJECT* pWidget, const char16_t* pText)
{
    if (auto* p = dynamic_cast<ZQUI_VECTOR_TEXT*>(pWidget))
        p->SetTextW(pText);
}

// Metric is the answer as long as there is no application state.
int UserUnitType()
{
    return theState ? theState->GetUnitType() : 1;
}

// The value lists of the settings sliders, in metres or km/h, by unit system (0 miles and
// yards, 1 metric, 2 miles and feet).
const char* const aDistanceLists[3] = {
    "0,92,275,458,1550,3160,8000,12814,24090",
    "0,100,300,500,1000,2000,5000,10000,20000",
    "0,92,305,1530,3150,8000,12814,24090",
};
// Rows are indexed by unit system, as for the distances. Rows 0 and 2 hold the same list, because
// the two mile systems differ in their short distance unit and not in their speed unit.
const char* const aSpeedLists[3] = {
    "5,10,15,20,25,30,35,40,45,50,55,60,70,80,90,100,110,120,130,140,150,170",
    "10,20,30,40,50,60,70,80,90,100,110,120,130,140,150,160,170,180,190,200",
    "5,10,15,20,25,30,35,40,45,50,55,60,70,80,90,100,110,120,130,140,150,170",
};
// Zoom lists by kind 0, 1, 3 and any other.
const char* const aZoomLists[4][3] = {
    {"19,46,95,137,182,275,365,458,548,640,731,822,914",
     "20,50,80,100,200,300,400,500,600,700,800,900,1000",
     "31,91,152,243,304,457,609,914,1219,1530"},
    {"19,95,275,458,914,1371,1602,3218,4828,6437,8000,9656,11265,12814",
     "20,100,250,500,1000,2000,3000,4000,5000,6000,7000,8000,9000,10000",
     "31,91,152,243,304,457,609,914,1219,1530,3150,4828,6437,8000,9656,11265,12814"},
    {"914,1371,1602,3218,4828,6437,8000,9656,11265,12814,24090,32186,48280,64373,80467,96560,"
     "112654,128747",
     "1000,2000,5000,7000,10000,20000,30000,40000,50000,60000,70000,80000,90000,100000",
     "609,914,1219,1530,3150,4828,6437,8000,9656,11265,12814,24090,32186,48280,64373,80467,"
     "96560,112654,128747"},
    {"180,458,914,1371,1602,3218,4828,6437,8000,9656,11265,12814,24090,32186,48280,64373,80467,"
     "96560,112654,128747",
     "200,500,1000,2000,5000,7000,10000,20000,30000,40000,50000,60000,70000,80000,90000,100000",
     "304,457,609,914,1219,1530,3150,4828,6437,8000,9656,11265,12814,24090,32186,48280,64373,"
     "80467,96560,112654,128747"},
};

// Any unit type other than 0 and 2 takes the metric column, which keeps the index inside the three
// columns of the lists.
int UserUnitIndex(int u)
{
    return u == 0 || u == 2 ? u : 1;
}

// A list model's rows as "text|id|" for a chooser's VALUE, cut at a whole row when longer
// than the text may be.
std::string ChooserListText(ZQUILISTMODEL* pModel)
{
    std::string s;
    if (!pModel)
        return s;
    for (int i = 0; i < pModel->GetCount(); i++) {
        std::string sRow;
        // Each UTF-16 unit becomes one byte, and anything outside ASCII becomes a question mark. A
        // null item text ends the loop at once and leaves an empty name in the row.
        for (const char16_t* p = pModel->GetItemText(i); p && *p; p++)
            sRow += char(*p < 128 ? *p : '?');
        sRow += "|" + std::to_string(pModel->GetItemId(i)) + "|";
        // Tested before the row is added, so the text ends with a complete "text|id|" pair. A
        // total of exactly 2048 characters still fits; the first row that would pass it ends the
        // list, even if a later one were shorter.
        if (s.size() + sRow.size() > ATTACH_TEXT_CHARS)
            break;
        s += sRow;
    }
    return s;
}

// The chooser takes the rows; its variable takes the selected value unless that is 0.
void AttachChooser(ZQUIOBJECT* pChooser, ZQUILISTMODEL* pModel, int nSelected)
{
    // pChooser must not be null, as it is called without a test. The text variable is created here
    // and has to live until the chooser has taken the rows.
    ZQUIVAR* pText = new ZQUIVAR;
    pText->SetString(ChooserListText(pModel).c_str());
    ZQUIARGS one(0); // borrows the text
    one.Add(pText);
    pChooser->Invoke(nullptr, ZQUI_VALUE, one);
    // The argument list lets go of the borrowed text before the text is released, so that it is
    // not left holding a pointer to a released variable.
    one.Clear();
    pText->Release();
    // The value is set after the rows have been handed over. A selection of 0 means that nothing
    // is configured to show, and the variable keeps what it had.
    if (ZQUIVAR* pVar = ChooserVar(pChooser))
        if (nSelected != 0)
            pVar->SetInteger(nSelected);
    if (auto* pWidget = dynamic_cast<ZQUI_VECTOR_COMMON*>(pChooser))
        pWidget->ContentChanged();
}

// The main screen's description file of the landscape layout ("uil/main_320_240.ui" for the
// bundled portrait one): the folder "basel", the file "uifile" and the sides swapped, as the
// start chooses the layout. A 240 x 240 display keeps its own folder.
std::string LandscapeSkinPath()
{
    // These values hold when there is no ini file and match the defaults given to the ini reads
    // below, so both ways lead to the same path.
    const char* szFolder = "uil/";
    const char* szFile = "main";
    int nWidth = 240, nHeight = 320;
    if (theSysIni) {
        szFolder = theSysIni->GetString("uil/", "basel", "interface", 0, 0);
        szFile = theSysIni->GetString("main", "uifile", "interface", 0, 0);
        nWidth = theSysIni->GetInt(240, "width", "interface", 0, 0);
        nHeight = theSysIni->GetInt(320, "height", "interface", 0, 0);
    }
    // The folder alone is exchanged for a square display; with the other defaults the name then
    // ends in "main_240_240.ui".
    if (nWidth == 240 && nHeight == 240)
        szFolder = theSysIni ? theSysIni->GetString("ui240x240/", "base240x240", "interface", 0, 0)
                             : "ui240x240/";
    // The height is written before the width, which is the swap: a configured 240 by 320 gives
    // "_320_240". A null folder or file name adds nothing to the path.
    return std::string(ZQGetProgramFolderPath()) + (szFolder ? szFolder : "") +
           (szFile ? szFile : "") + "_" + std::to_string(nHeight) + "_" + std::to_string(nWidth) +
           ".ui";
}

} // namespace

// The screen's own connection has precedence over the global driver. The result is null when
// neither exists, so the callers test it before use.
GPSCONNECTIONMANAGER* MainView::GpsConnection() const
{
    return pGpsConnection ? pGpsConnection : theGPSDriver;
}

// True means that the id belongs here and that *pnResult holds the answer; on false *pnResult is
// left untouched. A new command needs its id in one of these case lists as well as in the handler,
// or the handler is not reached.
bool MainView::InvokeSettingsCommands(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args, int* pnResult)
{
    switch (nId) {
    case CMD_SETGPSMODE:
    case CMD_GPS_AUTODETECT:
    case CMD_GPS_AUTODETECT_CANCEL:
    case CMD_GPS_CONNECT:
    case CMD_GPS_DISCONNECT:
    case CMD_GPS_SETPARAMS:
    case CMD_GPS_BEGINSTATUSINFO:
    case CMD_GPS_ENDSTATUSINFO:
    case CMD_CALLBACK_AUTODETECT:
    case CMD_GPS_ATTACHMODELS:
        *pnResult = SettingsGpsCommand(pCaller, nId, args);
        return true;
    case CMD_SETFORMATTED_UNIT_TEXT:
    case CMD_SPEEDUNIT_FROM_USER_SETTINGS:
    case CMD_SPEEDUNIT_TO_USER_SETTINGS:
    case CMD_DISTUNIT_TO_FORMATTEDSTR:
    case CMD_GET_POSSIBLE_VALIES_DISTANCE:
    case CMD_GET_POSSIBLE_VALIES_SPEED:
    case CMD_GET_POSSIBLE_VALIES_ZOOM:
    case CMD_CONVERT_DISTANCE_TO_USERUNITS:
    case CMD_CONVERT_USERUNITS_TO_DISTANCE:
    case CMD_GETACTIVE_USERUNITS_TYPE:
    case CMD_CHECK_MIN_MAX_RULE:
    case CMD_TIME_TO_FOMATTEDSTR:
    case CMD_SYNC_TO_GPSTIME:
    case CMD_INC_TIME_HOUR:
    case CMD_DEC_TIME_HOUR:
    case CMD_INC_TIME_MINUTE:
    case CMD_DEC_TIME_MINUTE:
        *pnResult = SettingsUnitCommand(nId, args);
        return true;
    case CMD_THEME_ISNIGHT:
    case CMD_THEME_SETNIGHT:
    case CMD_THEME_SETDAYLIGHT:
    case CMD_SETLANDSCAPE:
    case CMD_GETLANDSCAPE:
    case CMD_SETGPSICON:
    case CMD_SETGPSSIMPLESTATUS:
    case CMD_SETBATTERYICON:
    case CMD_SETBATTERYSIMPLESTATUS:
    case CMD_APPLYSETTINGS:
    case CMD_QUICK_MUTE:
    case CMD_SET_OSVOLUME:
    case CMD_TODAYPLUGIN_QUERY_STATE:
    case CMD_TODAYPLUGIN_SET_STATE:
    case CMD_AUTORUN_QUERY_STATE:
    case CMD_AUTORUN_SET_STATE:
    case CMD_CHECK_COCKPITINFO_WINDOW:
    case CMD_BACKLIGHT_BRITNESS_CHANGED:
    case CMD_INITBACKLIGHTBALUES:
    case CMD_CALIBRATE_SCREEN:
    case CMD_ISSPECKEYPRESSED:
    case CMD_IVT_BLUETOOTH_CLICK:
    case CMD_IVT_BLUETOOTH_DOCALL:
        *pnResult = SettingsDeviceCommand(pCaller, nId, args);
        return true;
    default:
        return false;
    }
}

// ---- GPS -----------------------------------------------------------------------------------

int MainView::SettingsGpsCommand(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    GPSCONNECTIONMANAGER* pConnection = GpsConnection();
    switch (nId) {
    case CMD_SETGPSMODE: {
        // Needs an integer as the first argument: zero ends following, any other value starts it.
        ZQASSERT2(args.GetCount() > 0 && args[0]->isInteger(), "args[0]->isInteger()", nullptr);
        int v = args[0]->GetInteger();
        // Reduced to 0 or 1 because the position code compares this flag with exactly 1; a 2
        // stored here would stop the map from following.
        GetMapViewState().bFollowGps = v ? 1 : 0;
        if (v) {
            EnterFollowMode();
            // While the demo drive runs it supplies the shown position, so the live fix is not
            // brought forward.
            if (!routeSimulation.bRunning) {
                if (pGpsDataModel)
                    pGpsDataModel->OnStateChanged();
                // May mark the driver's present fix as changed, so that the next ProcessPosition
                // hands it on and the map need not wait for the vehicle to move.
                NoteGpsChange();
            }
        }
        // Runs for switching off as well as on, after the flag has its new value.
        if (pMapLayer)
            pMapLayer->SetupFollowMode();
        return ZQUI_OK;
    }
    case CMD_GPS_AUTODETECT: {
        ZQASSERT2(args.GetCount() > 0 && args[0]->isObject(), "args[0]->isObject()", nullptr);
        // A detection under way keeps its own waiting script; a second one changes nothing.
        if (!pConnection || pConnection->GetState() == GPSSTATE_AUTODETECTING)
            return ZQUI_OK;
        // Kept for the whole detection, because CallbackAutodetect writes the port and speed being
        // tried into this widget. It is cleared when the detection ends.
        pGpsMessageText = args[0]->oValue;
        pConnection->StartAutodetect();
        pAutodetectScript = ZQUICallingScript(pCaller);
        // Ties the calling script to the callback command. CallbackAutodetect undoes this with the
        // same script, object and id, so the three have to match there.
        if (pAutodetectScript)
            Registersubprocess(pAutodetectScript, this, CMD_CALLBACK_AUTODETECT);
        return ZQUI_OK;
    }
    case CMD_CALLBACK_AUTODETECT:
        return CallbackAutodetect();
    // Does no more than stop the detection. The registration, the kept widget and the closing
    // script are dealt with in CallbackAutodetect once it finds the state changed.
    case CMD_GPS_AUTODETECT_CANCEL:
        if (pConnection)
            pConnection->StopAutodetect();
        return ZQUI_OK;
    case CMD_GPS_CONNECT:
        if (pConnection)
            pConnection->Start(0);
        return ZQUI_OK;
    case CMD_GPS_DISCONNECT:
        if (pConnection)
            pConnection->Stop();
        return ZQUI_OK;
    case CMD_GPS_SETPARAMS: {
        ZQASSERT2(args.GetCount() > 0 && args[0]->isObject(), "args[0]->isObject()", nullptr);
        ZQASSERT2(args.GetCount() > 1 && args[1]->isObject(), "args[1]->isObject()", nullptr);
        ZQASSERT2(args.GetCount() > 2 && args[2]->isString(), "args[2]->isString()", nullptr);
        // The chosen port and speed are read from the variables that the two chooser widgets edit.
        // If either widget edits none, the connection stays as it is.
        ZQUIVAR* pPort = ChooserVar(args[0]->oValue);
        ZQUIVAR* pSpeed = ChooserVar(args[1]->oValue);
        if (!pPort || !pSpeed || !pConnection)
            return ZQUI_OK;
        pConnection->SetConnection(APPSTATE::IntegerOf(pPort), APPSTATE::IntegerOf(pSpeed),
                                   args[2]->szValue, 1);
        return ZQUI_OK;
    }
    case CMD_GPS_BEGINSTATUSINFO: {
        ZQASSERT2(args.GetCount() > 0 && args[0]->isObject(), "args[0]->isObject()", nullptr);
        // The second argument, the status icon, is optional; without it the icon set earlier stays
        // in use.
        if (args.GetCount() > 1) {
            ZQASSERT2(args[1]->isObject(), "args[1]->isObject()", nullptr);
            pGpsStatusIcon = args[1]->oValue;
            // Forgets what was last shown, so a newly attached icon is filled even when the
            // receiver's state has not changed since.
            nLastGpsShown = -2;
            nGpsLevelShown = -1; // the update shows the level again
        }
        if (pGpsDataModel) {
            pGpsDataModel->UpdateSatelliteView(1, dynamic_cast<ZQUILAYER*>(args[0]->oValue));
            // Comes after the satellite view has been switched on, so that the view is there when
            // the model reports the present state.
            pGpsDataModel->OnStateChanged();
        }
        return ZQUI_OK;
    }
    case CMD_GPS_ENDSTATUSINFO:
        ZQASSERT2(args.GetCount() > 0 && args[0]->isObject(), "args[0]->isObject()", nullptr);
        // Drops the icon before the view is switched off, so later updates no longer write to a
        // widget of the page being left.
        pGpsStatusIcon = nullptr;
        if (pGpsDataModel)
            pGpsDataModel->UpdateSatelliteView(0, dynamic_cast<ZQUILAYER*>(args[0]->oValue));
        return ZQUI_OK;
    case CMD_GPS_ATTACHMODELS: {
        ZQASSERT2(args.GetCount() > 0 && args[0]->isObject(), "args[0]->isObject()", nullptr);
        ZQASSERT2(args.GetCount() > 1 && args[1]->isObject(), "args[1]->isObject()", nullptr);
        if (!pConnection)
            return ZQUI_OK;
        // Each chooser gets the list together with the configured value; a configured 0 leaves the
        // chooser's variable alone, as AttachChooser describes.
        AttachChooser(args[0]->oValue, pConnection->GetPortList(), pConnection->Cfg.nPort);
        AttachChooser(args[1]->oValue, pConnection->GetBaudList(), pConnection->Cfg.nSpeed);
        // The third argument is optional and receives the protocol's name; without a protocol it
        // keeps its content.
        if (GPSPROTOCOL* pProtocol = pConnection->Cfg.GetProtocol())
            if (args.GetCount() > 2)
                args[2]->SetString(pProtocol->GetName());
        return ZQUI_OK;
    }
    default:
        return ZQUI_OK;
    }
}

// Meant to be called again and again while a detection runs. Each call refreshes the progress
// text, and the first call that finds another state than GPSSTATE_AUTODETECTING cleans up and runs
// the success or failure script.
int MainView::CallbackAutodetect()
{
    GPSCONNECTIONMANAGER* pConnection = GpsConnection();
    if (!pConnection)
        return ZQUI_OK;
    int nPort = 0, nSpeed = 0;
    if (pGpsMessageText && pConnection->GetAutodetectProgress(&nPort, &nSpeed)) {
        // Two ints of at most 11 characters each and 11 characters of fixed text come to 33, so 64
        // is enough. Port 3 at 4800 reads "COM3 @ Baud 4800".
        char szText[64];
        snprintf(szText, sizeof szText, "COM%d @ Baud %d", nPort, nSpeed);
        SettingsText(pGpsMessageText, szText);
    }
    int nState = pConnection->GetState();
    // Returns with the registration and both pointers kept, as the next call still needs them.
    if (nState == GPSSTATE_AUTODETECTING)
        return ZQUI_OK;
    if (pAutodetectScript)
        Unregistersubprocess(pAutodetectScript, this, CMD_CALLBACK_AUTODETECT);
    // Both pointers are cleared before the closing script runs. That script may start a new
    // detection, whose own pointers would be lost if the clearing came after it.
    pAutodetectScript = nullptr;
    pGpsMessageText = nullptr;
    // Failure is the default, so a cancelled detection and any end state not named below lead to
    // it.
    const char* szScript = "cb_autodetect_failed";
    // A weak signal counts as success too: the receiver was found, whatever its reception. The
    // settings are saved before the success script runs.
    if (nState == GPSSTATE_CONNECTED || nState == GPSSTATE_WEAK_SIGNAL) {
        pConnection->SaveSettings();
        szScript = "cb_autodetect_success";
    }
    if (ZQUISCRIPT* pScript = FindScript(szScript))
        pScript->Run(nullptr, 0);
    return ZQUI_OK;
}

// ---- Units, value lists and the clock -------------------------------------------------------

void MainView::MoveProgramClock(int nSeconds)
{
    // Moves the program's own offset in seconds and does not set the device's clock. Steps add up:
    // an hour forward and a minute back leave 3540 more than before.
    if (ZQUIVAR* pOffset = APPSTATE::FindVariable("nTimeOffset"))
        pOffset->SetInteger(APPSTATE::IntegerOf(pOffset) + nSeconds);
    bClockChanged = 1;
}

// Works on arguments that may be missing or of the wrong kind: a missing target makes a command do
// nothing, and an unreadable number counts as 0. The result is ZQUI_OK in each case, so a script
// cannot tell from it whether anything was written.
int MainView::SettingsUnitCommand(int nId, ZQUIARGS& args)
{
    const int u = UserUnitType();
    const bool bMiles = u == 0 || u == 2;
    ZQUIVAR* p0 = SettingsVar(args, 0);
    ZQUIVAR* p1 = SettingsVar(args, 1);
    switch (nId) {
    case CMD_GETACTIVE_USERUNITS_TYPE:
        if (p0)
            p0->SetInteger(u);
        break;
    // Converts in place from mph to km/h, so 62 becomes 99. In the metric system the value is
    // already right and stays untouched.
    case CMD_SPEEDUNIT_FROM_USER_SETTINGS:
        if (p0 && bMiles)
            p0->SetInteger(ScaleUnits(SettingsInt(args, 0), 10000000, 6213712));
        break;
    // Writes to a second argument, so the metric case has to copy the value; leaving it out would
    // keep an old number in the target.
    case CMD_SPEEDUNIT_TO_USER_SETTINGS:
        if (p1)
            p1->SetInteger(bMiles ? ScaleUnits(SettingsInt(args, 0), 6213712, 10000000)
                                  : SettingsInt(args, 0));
        break;
    // Converts metres in place to yards for type 0 or feet for type 2: 1000 m gives 1093 yards or
    // 3280 feet. Metric values stay as they are.
    case CMD_CONVERT_DISTANCE_TO_USERUNITS:
        if (p0 && u == 0)
            p0->SetInteger(ScaleUnits(SettingsInt(args, 0), 10936, 10000));
        else if (p0 && u == 2)
            p0->SetInteger(ScaleUnits(SettingsInt(args, 0), 10000, 3048));
        break;
    // The inverse of the command above, also truncated: 1093 yards and 3280 feet both come back as
    // 999 m.
    case CMD_CONVERT_USERUNITS_TO_DISTANCE:
        if (p0 && u == 0)
            p0->SetInteger(ScaleUnits(SettingsInt(args, 0), 10000, 10936));
        else if (p0 && u == 2)
            p0->SetInteger(ScaleUnits(SettingsInt(args, 0), 3048, 10000));
        break;
    case CMD_SETFORMATTED_UNIT_TEXT:
        // Argument 0 is the widget and argument 1 the label's key; a key that is no string leaves
        // the widget's text as it was.
        if (p1 && p1->isString())
            SettingsText(SettingsObject(args, 0), GetUnitLabel(p1->szValue));
        break;
    case CMD_DISTUNIT_TO_FORMATTEDSTR: {
        // The formatter fills value and unit separately, and the value alone goes to the widget.
        // Both buffers start zeroed, so they are valid empty strings before the call.
        char16_t szValue[128] = {}, szUnit[FORMAT_TEXT_CHARS] = {};
        FormatDistanceRounded(SettingsInt(args, 0), szValue, szUnit, 0);
        SettingsTextW(SettingsObject(args, 1), szValue);
        break;
    }
    case CMD_TIME_TO_FOMATTEDSTR: {
        char16_t szText[64] = {};
        FormatDuration(SettingsInt(args, 0), szText);
        if (p1)
            p1->SetWString(szText);
        break;
    }
    // The listed metres are chosen to look round once converted: 275 m times 10936 / 10000 shows
    // as 300 yards.
    case CMD_GET_POSSIBLE_VALIES_DISTANCE:
        if (p0)
            p0->SetString(aDistanceLists[UserUnitIndex(u)]);
        break;
    case CMD_GET_POSSIBLE_VALIES_SPEED:
        if (p0)
            p0->SetString(aSpeedLists[UserUnitIndex(u)]);
        break;
    case CMD_GET_POSSIBLE_VALIES_ZOOM: {
        int nKind = SettingsInt(args, 1);
        // Row 2 belongs to kind 3, while kind 2 falls to the last row with all other kinds. A
        // missing second argument reads as 0 and gives row 0.
        int k = nKind == 0 ? 0 : nKind == 1 ? 1 : nKind == 3 ? 2 : 3;
        if (p0)
            p0->SetString(aZoomLists[k][UserUnitIndex(u)]);
        break;
    }
    case CMD_CHECK_MIN_MAX_RULE: {
        ZQUIVAR* p3 = SettingsVar(args, 3);
        // Cleared first, so the flag is 1 afterwards just when one of the limits was moved.
        if (p3)
            p3->SetInteger(0);
        int nLower = SettingsInt(args, 0), nUpper = SettingsInt(args, 1),
            nChanged = SettingsInt(args, 2);
        // The limit the user has just changed wins and the other one is pulled to it. With a lower
        // limit of 500 and an upper of 300, nChanged 0 raises the upper to 500 and nChanged 1 cuts
        // the lower to 300. Equal limits are accepted, and another nChanged value moves neither.
        if (nUpper < nLower && p0 && p1) {
            if (nChanged == 0)
                p1->SetInteger(nLower);
            else if (nChanged == 1)
                p0->SetInteger(nUpper);
            if ((nChanged == 0 || nChanged == 1) && p3)
                p3->SetInteger(1);
        }
        break;
    }
    // Drops the offset set by hand before the driver is asked for the time, as it would otherwise
    // be added to the synchronised clock. Without a driver the offset is reset all the same.
    case CMD_SYNC_TO_GPSTIME:
        if (ZQUIVAR* pOffset = APPSTATE::FindVariable("nTimeOffset"))
            pOffset->SetInteger(0);
        if (theGPSDriver)
            theGPSDriver->RequestTimeSync();
        bClockChanged = 1;
        break;
    // The shown clock's hour or minute steps and wraps without carrying into the date or
    // the hour: the offset moves by the step, or back by the rest of the cycle at a wrap.
    case CMD_INC_TIME_HOUR:
    case CMD_DEC_TIME_HOUR:
    case CMD_INC_TIME_MINUTE:
    case CMD_DEC_TIME_MINUTE: {
        ZQOSCALENDAR now;
        // Read once, so that the wrap test and the step refer to the same moment.
        GetProgramLocalTime(&now);
        int nMove = 0;
        // At 23:40 an hour forward moves the offset by -82800 seconds, which shows 00:40 of the
        // same day. At 10:59 a minute forward moves it by -3540 seconds, which shows 10:00.
        if (nId == CMD_INC_TIME_HOUR)
            nMove = now.nHour == 23 ? -23 * 3600 : 3600;
        else if (nId == CMD_DEC_TIME_HOUR)
            nMove = now.nHour == 0 ? 23 * 3600 : -3600;
        else if (nId == CMD_INC_TIME_MINUTE)
            nMove = now.nMinute == 59 ? -59 * 60 : 60;
        else
            nMove = now.nMinute == 0 ? 59 * 60 : -60;
        MoveProgramClock(nMove);
        break;
    }
    default:
        break;
    }
    return ZQUI_OK;
}

// ---- Display, sound and device values ----------------------------------------------------------

int MainView::SettingsDeviceCommand(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case CMD_THEME_ISNIGHT: {
        const char* szTheme = GetUiThemeName();
        // A missing theme name counts as daylight.
        if (ZQUIVAR* p = SettingsVar(args, 0))
            p->SetInteger(szTheme && strcmp(szTheme, "night") == 0 ? 1 : 0);
        break;
    }
    case CMD_THEME_SETNIGHT:
    case CMD_THEME_SETDAYLIGHT:
        if (theState)
            theState->SetNightMode(nId == CMD_THEME_SETNIGHT ? 1 : 0);
        // Redraws the map after the mode has changed, so that it appears in the new colours.
        if (pMapLayer)
            pMapLayer->Refresh(0);
        // Set in place: a listener would switch the colours back at once.
        if (ZQUIVAR* pAuto = FindVar("bAutoNightMode"))
            if (pAuto->isInteger())
                pAuto->nValue = 0;
        break;
    case CMD_SETLANDSCAPE: {
        ZQASSERT2(args.GetCount() > 0 && args[0]->isInteger(), "args[0]->isInteger()", nullptr);
        int n = args[0]->GetInteger();
        // A landscape layout that is not installed would end every later start: the
        // orientation stays until there is one.
        if (n != 0 && !ZQFileExistsA(LandscapeSkinPath().c_str())) {
            // Ends the command before the setting is changed or saved, so the program keeps
            // running in its present layout.
            ZQOSDebugOutput(u"SETLANDSCAPE: no landscape layout is installed.\n");
            break;
        }
        if (theState && n != theState->nScreenOrientation) {
            // The new orientation is stored and saved before the program is told to quit, since
            // the layout is chosen at the start. Asking for the orientation already set does
            // nothing, so it causes no exit.
            theState->nScreenOrientation = n;
            theState->SaveDeviceSettings();
            ZQQuit(1);
        }
        break;
    }
    case CMD_GETLANDSCAPE: {
        ZQASSERT2(args.GetCount() > 0 && args[0]->isString(), "args[0]->isString()", nullptr);
        static const char* const aNames[] = {"PORTRAIT", "LANDSCAPE1", "LANDSCAPE2"};
        int n = theState ? theState->nScreenOrientation : 0;
        // An orientation outside 0 to 2 has no name in the table and leaves the argument's text
        // unchanged.
        if (n >= 0 && n <= 2)
            args[0]->SetString(aNames[n]);
        // Unlike the other commands here this one is passed on to the base screen after the name
        // is written, and the base's result is the answer.
        return ZQUISCREEN::Invoke(pCaller, nId, args);
    }
    case CMD_APPLYSETTINGS:
        // Copies the script's variable into the map's view state; if the variable does not exist,
        // the present setting stays.
        if (ZQUIVAR* pAutoZoom = FindVar("bMapAutoZoom"))
            GetMapViewState().bAutoZoomOn = APPSTATE::IntegerOf(pAutoZoom);
        break;
    case CMD_SETGPSICON:
    case CMD_SETGPSSIMPLESTATUS:
    case CMD_SETBATTERYICON:
    case CMD_SETBATTERYSIMPLESTATUS: {
        ZQASSERT2(args.GetCount() > 0 && args[0]->isString(), "args[0]->isString()", nullptr);
        ZQUIOBJECT* pWidget = FindWidget(args[0]->szValue);
        // Both pairs share this code: the id selects the GPS or the battery array, and its
        // distance from the pair's first id selects the slot, 0 for the icon and 1 for the simple
        // status.
        if (nId == CMD_SETGPSICON || nId == CMD_SETGPSSIMPLESTATUS) {
            apGpsStatusWidgets[nId - CMD_SETGPSICON] = pWidget;
            nLastGpsShown = -2;
            nGpsLevelShown = -1; // the update shows the level again
            // The GPS text is refreshed at once, while the battery branch below merely resets its
            // remembered values.
            UpdateGpsStatusText();
        } else {
            apBatteryWidgets[nId - CMD_SETBATTERYICON] = pWidget;
            // Resetting both arrays makes the remembered levels differ from real ones, so a newly
            // named widget is not skipped because the charge stayed the same.
            for (int& n : anLastBatteryShown)
                n = -2;
            for (int& n : anBatteryShown)
                n = -2;
        }
        break;
    }
    case CMD_QUICK_MUTE:
        ZQASSERT2(args.GetCount() > 0 && args[0]->isInteger(), "args[0]->isInteger()", nullptr);
        if (theSoundSystem)
            theSoundSystem->SetMute(args[0]->GetInteger() != 0 ? 1 : 0);
        break;
    case CMD_SET_OSVOLUME:
        ZQASSERT2(args.GetCount() == 1, "args.GetCount() == 1", nullptr);
        ZQASSERT2(args[0]->isInteger(), "args[0]->isInteger()", nullptr);
        // The machine's mixer is not touched: the value is stored and shown.
        if (theSoundSystem)
            theSoundSystem->SetOsVolume(args[0]->GetInteger());
        break;
    case CMD_TODAYPLUGIN_QUERY_STATE:
    case CMD_TODAYPLUGIN_SET_STATE:
        ZQASSERT2(args.GetCount() == 1, "args.GetCount()==1", nullptr);
        // Setting needs an integer to read; a query accepts any kind of variable, so it is not
        // checked for one.
        if (nId == CMD_TODAYPLUGIN_SET_STATE)
            ZQASSERT2(args[0]->isInteger(), "args[0]->isInteger()", nullptr);
        if (theState)
            theState->SyncTodayPlugin(args[0], nId == CMD_TODAYPLUGIN_SET_STATE ? 1 : 0);
        break;
    case CMD_AUTORUN_QUERY_STATE: {
        ZQASSERT2(args.GetCount() == 1, "args.GetCount()==1", nullptr);
        DWORD nValue = 0;
        // A value that cannot be read counts as 0, so the script sees autorun as off before it was
        // ever stored.
        if (!ZQRegGetDword(u"AutoRun", &nValue))
            nValue = 0;
        args[0]->SetInteger(int(nValue));
        break;
    }
    case CMD_AUTORUN_SET_STATE: {
        ZQASSERT2(args.GetCount() == 1, "args.GetCount()==1", nullptr);
        // Takes the widget itself and stores its phase, whereas the query above writes into a
        // plain variable. An object that is no vector widget stores nothing.
        ZQASSERT2(args[0]->isObject(), "args[0]->isObject()", nullptr);
        // Kept in the program's registry file only: nothing is installed to start it.
        if (auto* pWidget = dynamic_cast<ZQUI_VECTOR_COMMON*>(args[0]->oValue))
            ZQRegSetDword(u"AutoRun", DWORD(pWidget->nPhase));
        break;
    }
    case CMD_CHECK_COCKPITINFO_WINDOW: {
        // An argument may be a variable or a string with a variable's name; a string is looked up,
        // anything else is used as it stands.
        auto Var = [&](int i) -> ZQUIVAR* {
            ZQUIVAR* p = SettingsVar(args, i);
            if (p && p->isString())
                return FindVar(p->szValue);
            return p;
        };
        ZQUIVAR *p1 = Var(1), *p2 = Var(2), *p3 = Var(3), *p4 = Var(4);
        auto Value = [](ZQUIVAR* p) { return p ? APPSTATE::IntegerOf(p) : 0; };
        // Compares the first value with the two others, leaving out those that are missing, so an
        // absent variable does not pass for a 0. With values 5, 3 and 5 the result is 1.
        int bSame = p1 && ((p2 && Value(p1) == Value(p2)) || (p3 && Value(p1) == Value(p3)));
        // Moves the slider on by a single step. The new value is not compared again here, so it
        // may meet the other variable's value.
        if (bSame)
            if (auto* pSlider = dynamic_cast<ZQUI_VECTOR_SLIDER*>(SettingsObject(args, 0)))
                pSlider->Step(SLIDER_PRESSED_NEXT);
        // Reports whether the values were equal before the step, which lets the script decide
        // whether to ask again.
        if (p4)
            p4->SetInteger(bSame);
        break;
    }
    case CMD_INITBACKLIGHTBALUES:
        // Sets the ends of the brightness range to 0 and 10; a variable that the screen does not
        // have is passed over.
        if (ZQUIVAR* p = FindVar("vBacklightMinValue"))
            p->SetInteger(0);
        if (ZQUIVAR* p = FindVar("vBacklightMaxValue"))
            p->SetInteger(10);
        break;
    case CMD_ISSPECKEYPRESSED:
        // On a device-model screen the answer is the held count of the special key. Elsewhere it
        // is the state's tilt-down value, or 0 without a state.
        if (ZQUIVAR* p = SettingsVar(args, 0))
            p->SetInteger(AppIsDeviceModelScreen() ? hwKeys.GetHeldCount(SPECIAL_KEY_FEATURE)
                          : theState               ? theState->nTiltDownHeld
                                                   : 0);
        break;
    case CMD_CALIBRATE_SCREEN:
        if (!theShell.bMonkeyTest)
            ZQDeviceCalibrate();
        break;
    case CMD_BACKLIGHT_BRITNESS_CHANGED:
    case CMD_IVT_BLUETOOTH_CLICK:
    case CMD_IVT_BLUETOOTH_DOCALL:
    default:
        break;
    }
    return ZQUI_OK;
}
