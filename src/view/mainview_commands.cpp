// The main screen's script vocabulary: every command name with its member id, the lookup that
// falls back to the screen's own members, and the dispatcher. Commands whose work belongs to
// parts of the program still to come resolve already and answer 0, with one warning each, so
// the scripts that call them run.
#include "src/view/mainview.h"

#include "lumora/base/libc/zqformat.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <bitset>

// clang-format off
static const CommandTableEntry aMainViewCommands[] = {
    {"EVENT_STATECHANGED", ZQUI_EVENT_STATECHANGED},
    {"SETGPSMODE", 60001}, {"FINDPATH_FROM", 60002}, {"FINDPATH_TO", 60003},
    {"FINDPATH_CONTINUE", 60004}, {"FINDPATH_AFTER", 60005}, {"FINDPATH_RECALC", 60006},
    {"FINDPATH_FROMLAST", 60007}, {"FINDPATH_CENTERSTART", 60008}, {"FINDPATH_SHORT", 60009},
    {"FINDPATH_FAST", 60010},
    {"FINDPATH_SIMULATE", 60011}, {"GPS_AUTODETECT", 60012}, {"GPS_AUTODETECT_CANCEL", 60013},
    {"GPS_CONNECT", 60014}, {"GPS_DISCONNECT", 60015}, {"GPS_SETPARAMS", 60016},
    {"GPS_BEGINSTATUSINFO", 60017}, {"GPS_ENDSTATUSINFO", 60018},
    {"CALLBACK_AUTODETECT", 60019}, {"SETMAPZOOMLEVEL", 60020},
    {"SHOW_OPTIONAL_ROUTEINFO", 60021}, {"SWITCHSTATEBYINT", 60022}, {"INCVAL", 60023},
    {"DECVAL", 60024}, {"POI_FILL_GROUPTABLE", 60025}, {"POI_SET_BRAND_ID", 60026},
    {"POI_SET_CURRENT", 60027}, {"POI_SET_CURRENT_FROMMAPLIST", 60028},
    {"POI_GET_INFO", 60029}, {"POI_GET_FILTERTEXT", 60030},
    {"POI_DELETE_GROUP", 60031}, {"POI_GET_CURRENT_MYGROUPINFO", 60032},
    {"POI_SET_CURRENT_GROUPICON", 60033}, {"POI_SET_CURRENT_GROUPNAME", 60034},
    {"POI_SET_CURRENT_GROUPZOOM", 60035}, {"POI_CURRENT_MYPOI_DELETE", 60036},
    {"POI_SET_CURRENT_MYPOINAME", 60037}, {"POI_SET_CURRENT_MYPOIICON", 60038},
    {"POI_SET_CURRENT_MYPOIGROUP", 60039}, {"POI_ADD_USER_POI", 60040},
    {"POI_ADD_USER_GROUP", 60041}, {"POI_ADD_SPEEDCAM", 60042},
    {"POI_UPDATE_SPEEDCAM", 60043}, {"POI_GET_SPEEDCAM_PARAMS", 60044},
    {"POI_DELETE_SPEEDCAM", 60045}, {"POI_VISIBILITY", 60046},
    {"POI_GROUP_IS_EDITABLE", 60047}, {"SPEEDWARN_END_SECTION", 60048}, {"SYNC_START", 60049},
    {"SET_ROTATE_MODE", 60050},
    {"ZQD", 60051}, {"FILL_FINDHOUSENUMBER_FIELDS", 60052}, {"FINDCITY_SAVE_CITYDATA", 60053},
    {"ADVNAV_ATTACHMODEL", 60054}, {"ADVNAV_DELITEM", 60055}, {"ADVNAV_NEWITEM", 60056},
    {"SELECTGEOITEM", 60057}, {"ADDSELECTEDITEMTOHISTORY", 60058},
    {"TRACKING_ATTACHMODEL", 60059}, {"TRACKING_DELITEM", 60060},
    {"TRACKING_CHANGEITEMVISIBILITY", 60061}, {"TRACKING_RENAMEITEM", 60062},
    {"TRACKING_INFO", 60063}, {"TRACKING_RECORD", 60064}, {"TRACKING_REPLAY", 60065},
    {"TRACKING_FITTOSCREEN", 60066}, {"HOTSPOT_GETICON", 60067}, {"HOTSPOT_SETICON", 60068},
    {"HOTSPOT_GETDESC", 60069}, {"HOTSPOT_GETLABEL", 60070},
    {"HOTSPOT_SETLABEL", 60071}, {"HOTSPOT_SETFROMSELECTEDITEM", 60072},
    {"GPS_ATTACHMODELS", 60073}, {"HOTSPOTSELECTED", 60074}, {"ADVNAV_MOVEUP", 60076},
    {"ADVNAV_MOVEDOWN", 60077}, {"ADVNAV_RECALC", 60078}, {"ADVNAV_OPTIMIZE", 60079},
    {"THEME_ISNIGHT", 60080},
    {"THEME_SETNIGHT", 60081}, {"THEME_SETDAYLIGHT", 60082}, {"SETLANDSCAPE", 60083},
    {"GETLANDSCAPE", 60084}, {"SETFLYOVERLAYER", 60085}, {"STOPFLYOVER", 60086},
    {"SKIPNEXTVIAPOINT", 60087}, {"BYPASSROUTE", 60088}, {"MESSAGEBOX", 60089},
    {"POIMENU_GETTITLE", 60090},
    {"CHECKFINDRESULTCOUNT", 60091}, {"CHECKFINDFILTER", 60092}, {"DELETEROUTE", 60093},
    {"FITROUTETOSCREEN", 60094}, {"SETGPSICON", 60095}, {"SETGPSSIMPLESTATUS", 60096},
    {"SETBATTERYICON", 60097}, {"SETBATTERYSIMPLESTATUS", 60098}, {"CHECKRECORDING", 60099},
    {"STOP_TRACKING", 60100},
    {"RESETTRACKNAME", 60101}, {"POI_SAVEVISIBILITY", 60102}, {"ITINER_AVOID", 60103},
    {"ITINERDETAIL", 60104}, {"ITINERDETAILCHANGE", 60105}, {"SET_GROUPZOOMLEVEL", 60106},
    {"SETGUIDEDISTSCRIPTS", 60107}, {"SETGUIDEDISTSPRITE", 60108}, {"APPLYSETTINGS", 60109},
    {"PHONEKEYINPUT", 60110},
    {"TRACKING_CHANGEITEMCOLOR", 60111}, {"QUICK_MUTE", 60112}, {"TRACK_IS_PLAYING", 60113},
    {"START_STOP_ZOOM", 60114}, {"START_STOP_TILT", 60115}, {"ABOUT_GETVERSION", 60116},
    {"FACTORY_RESET", 60118}, {"ATTACHSELECTIONMODEL", 60119}, {"SAVESETTINGS", 60120},
    {"SAYNEXTCOMMAND", 60121}, {"UPDATE_DROP_VIAPOINT", 60122}, {"SCROLL_Y", 60123},
    {"SETUP_EULA", 60124}, {"CHECK_EULA_SCROLL", 60125}, {"EXEC_STARTUP_PARAMS", 60126},
    {"GETADDVIAAVAILABILITY", 60127}, {"LANGMODEL_ATTACH", 60128},
    {"LANGMODEL_CLICK_ITEM", 60129}, {"LANGMODEL_GETRESTARTMESSAGE", 60130},
    {"LANGMODEL_SELECT", 60131}, {"LANGMODEL_NOTSELECT", 60132},
    {"ALTLANGMODEL_ATTACH", 60133}, {"VOICEMODEL_ATTACH", 60134},
    {"VOICEMODEL_CLICK_ITEM", 60135}, {"VOICEMODEL_SELECT", 60136},
    {"VOICEMODEL_NOTSELECT", 60137}, {"VOICEMODEL_PLAYTESTVOICE", 60138},
    {"ATTACHCOLORPROFILEMODEL", 60139}, {"SETCOLORPROFILE", 60140},
    {"ATTACHCOUNTRYMODEL", 60141}, {"DROPCOUNTRYMODEL", 60142},
    {"STORE_COUNRYCODE_SELECTED", 60143}, {"FINDCOUNTRY_SAVE_COUNTRYDATA", 60144},
    {"ATTACHCOUNTRYHISTMODEL", 60145}, {"STORE_COUNRYCODE_SELECTED_HISTMODEL", 60146},
    {"EULA_XTML_SCROLL_BEGIN", 60147}, {"EULA_XTML_ACCEPT_OK", 60148},
    {"XHTMLLAYERFITSTOSCREEN", 60149}, {"PLAY_TESTVOICE", 60150},
    {"SET_OSVOLUME", 60151}, {"SAVE_GEO_INPUT", 60152}, {"SYNC_TO_GPSTIME", 60153},
    {"INC_TIME_HOUR", 60154}, {"DEC_TIME_HOUR", 60155}, {"INC_TIME_MINUTE", 60156},
    {"DEC_TIME_MINUTE", 60157}, {"ADVLISTPARAMS_ATTACH_MODEL", 60158},
    {"ADVLISTPARAMS_ONSELECT", 60159}, {"ADVLISTPARAMS_ADDITEM", 60160},
    {"ADV_GPSSET_UPDATETIME", 60161}, {"TODAYPLUGIN_QUERY_STATE", 60162},
    {"TODAYPLUGIN_SET_STATE", 60163}, {"AUTORUN_QUERY_STATE", 60164},
    {"AUTORUN_SET_STATE", 60165}, {"SHOWFILEINFO", 60166}, {"HASFILEINFO", 60167},
    {"ADV_TRACKDB_MAXSIZE", 60168}, {"ADV_TRACKDB_GET_CUR_SIZE", 60169},
    {"LANGUAGE_SET_BUTTON_TEXT", 60170},
    {"USERDB_BACKUP", 60171}, {"ADD_KEYBOARD_FEATURE", 60172}, {"DEBUG", 60173},
    {"SETLATTITUDE_BYCURSOR", 60174}, {"SETLONGITUDE_BYCURSOR", 60175},
    {"RESET_ALL_ADVANCED_SETTINGS", 60176}, {"KEYB_GEO_HACK", 60177}, {"CLEARHISTORY", 60178},
    {"CLEARCITYHISTORY", 60179}, {"SYSCONFIG_SAVE", 60180},
    {"REMOVEALLPINS", 60181}, {"QUERY_UPDATE_AVAILABLE", 60182}, {"UPDATE_PROGRAM", 60183},
    {"GET_INVALID_VERSION_MAP_COUNT", 60184}, {"CHECK_COCKPITINFO_WINDOW", 60186},
    {"SETFORMATTED_UNIT_TEXT", 60187}, {"SPEEDUNIT_FROM_USER_SETTINGS", 60188},
    {"SPEEDUNIT_TO_USER_SETTINGS", 60189}, {"DISTUNIT_TO_FORMATTEDSTR", 60190},
    {"GET_POSSIBLE_VALIES_DISTANCE", 60191}, {"GET_POSSIBLE_VALIES_SPEED", 60192},
    {"GET_POSSIBLE_VALIES_ZOOM", 60193}, {"CONVERT_DISTANCE_TO_USERUNITS", 60194},
    {"CONVERT_USERUNITS_TO_DISTANCE", 60195}, {"GETACTIVE_USERUNITS_TYPE", 60196},
    {"CHECK_MIN_MAX_RULE", 60197}, {"TRACKING_EXPORT", 60198}, {"ASK_AUTOREPLAN_TO", 60199},
    {"USERDB_RESTORE", 60200},
    {"BACKLIGHT_BRITNESS_CHANGED", 60201}, {"TIME_TO_FOMATTEDSTR", 60202},
    {"INITBACKLIGHTBALUES", 60203}, {"CHECK_EULA_TERM_SIGNAL", 60204},
    {"SCROLL_Y_AUTO", 60205}, {"ADD_SIGN", 60206}, {"CLEAR_VOICE_CACHE", 60207},
    {"CALIBRATE_SCREEN", 60208}, {"FILTERPANELS_DB", 60209}, {"ISSPECKEYPRESSED", 60210},
    {"IVT_BLUETOOTH_CLICK", 60211}, {"IVT_BLUETOOTH_DOCALL", 60212},
    {"TMCLISTMODEL_INIT", 60213}, {"TMCLISTMODEL_DONE", 60214}, {"TMCLISTMODEL_SHOW", 60215},
    // The start screen's about page, reached from the main screen's menu.
    {"ABOUT", MainView::CMD_ABOUT},
    // The map information screen's list of the installed maps.
    {"ATTACHMAPLISTMODEL", 62301},
    {nullptr, -1},
};
// clang-format on

const CommandTableEntry* MainViewCommandTable()
{
    // The table carries no count. A reader walks it until the entry whose name is null, as the
    // loop in WarnNotYetAvailable does, so that entry has to stay last.
    return aMainViewCommands;
}

// Turns a script's name into the id that Invoke later switches on. The screen's own table is asked
// first, so a name listed there hides a member of the same name in ZQUISCREEN.
int MainView::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aMainViewCommands, szName);
    // -1 means no match, and the table's closing entry carries it too, so no command may use -1 as
    // its id.
    return nId != -1 ? nId : ZQUISCREEN::FindMember(szName);
}

// A command whose work comes with a later part of the program: the script goes on, and the
// debug output names the command once, so a screen that relies on it is found.
static void WarnNotYetAvailable(int nId)
{
    // One flag for each id from CMD_FIRST to CMD_LAST, both included, hence the + 1. Being static,
    // the flags are shared by all MainView objects and last as long as the process, so a second
    // screen does not repeat a warning.
    static std::bitset<MainView::CMD_LAST - MainView::CMD_FIRST + 1> warned;
    // CMD_FIRST maps to bit 0. The bitset's [] does not check its index, and an id below CMD_FIRST
    // would turn into a huge size_t, so callers must test the range first, as Invoke does.
    const int i = nId - MainView::CMD_FIRST;
    if (warned[size_t(i)])
        return;
    warned[size_t(i)] = true;
    // The question mark stays for an id in the range that has no table entry; the numbering has
    // gaps, such as 60075 and 60117.
    const char* szName = "?";
    // The loop runs to the end without a break, so if two names shared an id, the later one would
    // be printed.
    for (const CommandTableEntry* p = aMainViewCommands; p->szName; p++)
        if (p->nId == nId)
            szName = p->szName;
    ZQSTRING sText =
        ZQFormatW(u"Warning: main screen command %S (%d) does nothing yet.\n", szName, nId);
    ZQOSDebugOutput(sText.GetChars());
}

// Works in stages: the switch takes the commands handled here, then the command groups are asked
// in turn, then an id left over in the command range gets its warning, and whatever remains goes
// to ZQUISCREEN. A new command must be caught before the range test, or it ends in the warning.
int MainView::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    // Answered here, so the base class does not get this event through this dispatcher.
    case ZQUI_EVENT_STATECHANGED:
        return ZQUI_OK;
    case ZQUI_HIDE:
        // The application lets go of what it must not hold while hidden before the window goes.
        if (theMainViewAppHooks.pfnMinimize)
            theMainViewAppHooks.pfnMinimize();
        // The hook only prepares; the hiding itself and the result are left to the base class.
        return ZQUISCREEN::Invoke(pCaller, nId, args);
    case CMD_ABOUT:
        if (theMainViewAppHooks.pfnShowAbout)
            theMainViewAppHooks.pfnShowAbout();
        return ZQUI_OK;
    // Valid names that have never had an effect.
    case CMD_FINDPATH_SHORT:
    case CMD_FINDPATH_FAST:
    case CMD_SET_ROTATE_MODE:
    case CMD_SET_GROUPZOOMLEVEL:
        // Returning here keeps these names away from the warning further down.
        return ZQUI_OK;
    case CMD_ABOUT_GETVERSION:
        return AboutGetVersion(args);
    case CMD_DEBUG:
        return DebugOutput(args);
    case CMD_SCROLL_Y:
        // The caller is passed on because its script waits for the glide to end. A direction of 0
        // starts no move, yet a running one has been stopped by then. At single resolution the
        // default speed is 5 pixels a step: from 30 to -470 is 500 pixels, so 100 steps.
        return ScrollY(pCaller, args);
    case CMD_SCROLL_Y_AUTO:
        // The step count is the size of the target position, not the distance. With a view from 40
        // to 440 and a page height of 1000, the target is 480 - 1000 = -520, reached in 520 steps.
        return ScrollYAuto(pCaller, args);
    case CMD_SETUP_EULA:
        // The layer's height follows from the dictionary lines: 12 lines of 20 with an extra of 30
        // give 270 at single resolution. Empty lines at the end do not count, but empty ones
        // between texts do.
        return SetupEula(args);
    case CMD_CHECK_EULA_SCROLL:
        // Sets the variable to 1 once the layer is far enough up and otherwise leaves it alone, so
        // the script has to clear it beforehand.
        return CheckEulaScroll(args);
    case CMD_EULA_XTML_SCROLL_BEGIN:
        return EulaScrollBegin(args);
    case CMD_EULA_XTML_ACCEPT_OK:
        // Sets vEULAAccepted before saving the settings; without a state object, only the variable
        // changes.
        return EulaAcceptOk();
    case CMD_XHTMLLAYERFITSTOSCREEN:
        // Keeps 30 pixels of the display free, 60 at double resolution: on a height of 480 a page
        // of 450 fits and one of 451 does not.
        return XhtmlLayerFitsToScreen(args);
    case CMD_CHECK_EULA_TERM_SIGNAL:
        // Unlike the check above, this one compares with the full display height and strictly, so
        // a page of exactly that height gives 0. Without a display the variable stays untouched.
        return CheckEulaTermSignal(args);
    default:
        break;
    }
    // Preset so that a group which takes a command without writing a result still answers ZQUI_OK.
    int nResult = ZQUI_OK;
    // A group returns true when the id was its own, and its answer travels separately in nResult.
    // The first true ends the chain, so the order decides if two groups claim one id.
    if (InvokeUpdateCommands(pCaller, nId, args, &nResult) ||
        InvokeRouteCommands(pCaller, nId, args, &nResult) ||
        InvokeAddressCommands(pCaller, nId, args, &nResult) ||
        InvokePoiCommands(pCaller, nId, args, &nResult) ||
        InvokeTrackCommands(pCaller, nId, args, &nResult) ||
        InvokePackCommands(pCaller, nId, args, &nResult) ||
        InvokeSettingsCommands(pCaller, nId, args, &nResult))
        return nResult;
    // This must come after the groups, or commands they carry out would be reported as doing
    // nothing. The two bounds also keep the index into the warning flags valid.
    if (nId >= CMD_FIRST && nId <= CMD_LAST) {
        WarnNotYetAvailable(nId);
        return ZQUI_OK;
    }
    // The counterpart of the fallback in FindMember: ids that ZQUISCREEN resolved are carried out
    // by it here.
    return ZQUISCREEN::Invoke(pCaller, nId, args);
}
