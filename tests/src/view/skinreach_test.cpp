// Every command of the main screen, the map, the start-language screen, the directions layer
// and the route-info layer is sent by some script of the shipped skin, and every setting of the
// application state is named by some screen: a command no screen sends, or a setting no screen
// shows or sets, is one no user can reach. The command tables are read as the program resolves
// names, every shipped description file (upright, on its side, the common one and the colour
// themes) is read as the source tree holds it, comments left out, and each name must stand
// there as a whole word. The few commands and settings no screen needs stand below, each with
// its reason; a name listed there that a screen names after all fails too, so that the lists
// only shrink.
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "src/view/directionslayer.h"
#include "src/view/langview.h"
#include "src/view/mainview.h"
#include "src/view/routeinfolayer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

struct UNSENT {
    const char* szName;
    const char* szReason;
};

// clang-format off
const UNSENT aNoScreen[] = {
    // Sent by the program, never by a script.
    {"EVENT_STATECHANGED", "the event a widget sends its owner when its state changed"},
    {"CALLBACK_AUTODETECT", "the script runner's poll of a running receiver detection"},
    // No effect on this platform.
    {"SET_ROTATE_MODE", "a valid name without effect"},
    {"UPDATE_PROGRAM", "no program update on this platform"},
    {"QUERY_UPDATE_AVAILABLE", "no program update is offered on this platform"},
    {"ADD_KEYBOARD_FEATURE", "no effect beyond the dictionary look-up on this platform"},
    {"IVT_BLUETOOTH_CLICK", "a Bluetooth phone stack this port cannot have"},
    {"IVT_BLUETOOTH_DOCALL", "a Bluetooth phone stack this port cannot have"},
    {"BACKLIGHT_BRITNESS_CHANGED", "calls the settings' empty hook: no effect on this platform"},
    {"FINDPATH_FAST", "does nothing: the route type comes from vRouteType"},
    {"FINDPATH_SHORT", "does nothing: the route type comes from vRouteType"},
    {"SET_GROUPZOOMLEVEL", "does nothing and answers 0"},
    {"ASK_AUTOREPLAN_TO", "no effect"},
    {"HOTSPOT_GETLABEL", "no effect beyond the check of its arguments"},
    {"HOTSPOT_SETLABEL", "no effect beyond the check of its arguments"},
    // Aids for the skin's author.
    {"DEBUG", "writes a script's text to the debugger output"},
    // Typing aids of devices this port is not.
    {"ADD_SIGN", "no screen shows a signed number: coordinates carry their hemisphere letter"},
    {"PHONEKEYINPUT", "fills a table of phone-key letters that nothing reads: a key types one sign"},
    {"ISSPECKEYPRESSED", "the held count of a device's special key, which no key of this port binds"},

    // Not given a screen yet: the screens that need them are still to come.
    {"ATTACHSELECTIONMODEL", "nine empty rows for a page that draws its own choices over them"},

    // Starts nothing: it only writes the dictionary's "xxx" into a text widget, and the sync
    // screen has no main screen to send it to. The synchronisation starts from the desktop
    // companion's command (SIGUSR1 on this platform).
    {"SYNC_START", "a placeholder text; the desktop's command starts the synchronisation"},

    // The directions layer draws the manoeuvre picture and its number where the cockpit's
    // layer puts them by default; the shipped layouts need no other place.
    {"ICON_X", "the shipped cockpits keep the picture at the layer's own place"},
    {"ICON_Y", "the shipped cockpits keep the picture at the layer's own place"},
    {"NUM_X", "the shipped cockpits keep the number at the layer's own place"},
    {"NUM_Y", "the shipped cockpits keep the number at the layer's own place"},
    // The route-info bar takes its colours from the map's colour profile, day and night.
    {"COLOR_LIGHT", "the bar's colours come from the map's colour profile"},
    {"COLOR_DARK", "the bar's colours come from the map's colour profile"},
    {"COLOR_INACTIVE", "the bar's colours come from the map's colour profile"},
    {"COLOR_PROGRESS1", "the search's progress colours are the layer's own"},
    {"COLOR_PROGRESS2", "the search's progress colours are the layer's own"},
};

// Settings of the application state that no screen shows or sets.
const UNSENT aNoSetting[] = {
    // Stored with the settings, read by nothing in this program: a switch would change nothing.
    {"nMainRoadness", "read by nothing"},
    {"nShortessness", "read by nothing"},
    {"nSimplificationness", "read by nothing"},
    {"vRouteConfigUser", "read by nothing"},
    {"nRouteSaveThreshold", "read by nothing"},
    {"bRouteSave", "read by nothing"},
    {"vManualRoundAboutSize", "read by nothing"},
    {"vAvoidMenu", "read by nothing"},
    {"vAutoRoundAboutSize", "read by nothing"},
    {"vReplanRule", "read by nothing"},
    {"bVoiceGuidance", "read by nothing: the voice is switched by bNavVoice"},
    {"sVoiceProfile", "read by nothing: the voice pack is chosen on the language page"},
    {"bNavMapLockOnRoad", "read by nothing"},
    {"bNavMapFollow", "read by nothing"},
    {"bNavMapAutoTilt", "read by nothing"},
    {"bBrowseMapLockOnRoad", "read by nothing"},
    {"bBrowseMapFollow", "read by nothing"},
    {"bBrowseMapAutoTilt", "read by nothing"},
    {"sSelectedSkin", "read by nothing: one skin is shipped"},
    {"bShowBatteryStatus", "read by nothing"},
    {"bShowGPSStatus", "read by nothing"},
    {"bAlertIfSoundIsSwitchedOff", "read by nothing"},
    {"sHotSpot1Label", "read by nothing"},
    {"sHotSpot2Label", "read by nothing"},
    {"bHotspotDefined", "read by nothing"},
    {"vmm_searchpoi_within", "read by nothing: the search distance is vDefaultPoiSearchDistance"},
    {"vPanelType1", "read by nothing"},
    {"vPanelType2", "read by nothing"},
    {"vPanelType3", "read by nothing"},
    {"vPanelType4", "read by nothing"},
    {"vPanelType8", "read by nothing"},
    {"vPanelType16", "read by nothing"},
    {"vPanelType32", "read by nothing"},
    {"vPanelType64", "read by nothing"},
    {"vLargeFont", "read by nothing: the font sizes are the skin's"},
    {"vcf_nOverspeedDelayBetweenWarning", "read by nothing: the repeat delay comes from sys.txt"},
    {"vcf_nOverspeedMaxAdd", "read by nothing"},
    {"vcf_nOverspeedMaxAdd2", "read by nothing"},
    {"vAutoPlanning", "read by nothing"},
    {"vFirstStart", "read by nothing"},
    {"bSpeedSpeedWarn", "read by nothing"},
    {"bSpeedcamOnFirstTime", "read by nothing"},
    {"vRememberRoute", "read by nothing: the route is always kept in route.dat"},
    {"vRememberRouteNearDestination", "read by nothing"},
    {"vFadeTransparencyValue", "read by nothing"},
    {"vFadeTransparencyTime", "read by nothing"},
    {"vTrackLimitDBSizeEnable", "read by nothing: the size limit always applies"},

    // The desktop has no backlight brightness: the backlight page chooses only when it is on.
    {"nBacklight", "no backlight brightness to set on this platform"},
    {"vBackLightCustomOff", "no backlight brightness to set on this platform"},
    {"vBackLightCustomValueDay", "no backlight brightness to set on this platform"},
    {"vBackLightCustomValueNight", "no backlight brightness to set on this platform"},

    // Kept by the program itself as the user works the map, the cockpit or the lists.
    {"bSafemode", "follows the vehicle's speed: the main screen sets it"},
    {"nZoomLevel", "the map's scale, kept as the user zooms"},
    {"nRotationAngle", "the map's turn, kept as the user turns it"},
    {"nGPSHeading", "the vehicle's last heading, kept by the map"},
    {"nPerspectivAngleModifier", "the map's tilt, kept as the user tilts it"},
    {"bNavMapView2d3d", "the cockpit map's 2D or 3D, kept by its buttons"},
    {"bNavMapAlign2North", "the cockpit map's north lock, kept by its button"},
    {"bBrowseMapView2d3d", "the browsed map's 2D or 3D, kept by its buttons"},
    {"bBrowseMapAlign2North", "the browsed map's north lock, kept by its button"},
    {"vEULAAccepted", "set by the agreement page's accept"},
    {"nLastTrackColor", "the colour the next track takes, advanced by the track list"},
    {"vColorSchemeDayZip", "set by choosing a colour pack on the packs page"},
    {"vColorSchemeNightZip", "set by choosing a colour pack on the packs page"},
    {"vColorSchemeDayName", "set by choosing a colour pack on the packs page"},
    {"vColorSchemeNightName", "set by choosing a colour pack on the packs page"},
    {"vTrackRecordMode", "set by the receiver while it records a track"},
    {"vAdvSettingTodaySliderState", "the device page's today switch keeps it"},
    {"vDeviceType", "the device model, written at start"},

    // Values of a device or a build that a driver does not choose.
    {"vfGpsActive", "running while minimised: this platform has no minimised run"},
    {"vfVoiceGuidanceActive", "running while minimised: this platform has no minimised run"},
    {"bLowLevelLogging", "the receiver's raw log for a developer"},
    {"nPlannedRouteWeight", "the map matcher's weight of the planned route: a tuning value"},
    {"vUturn_penalty1", "the planner's U-turn cost: a tuning value"},
    {"vUturn_penalty2", "the planner's U-turn cost: a tuning value"},
    {"vUturn_penalty3", "the planner's U-turn cost: a tuning value"},
    {"vGPSPositionToRoad", "the snapping of the fix to the road: a tuning value"},
    {"vcf_nVoiceRarity", "the pause between prompts: a tuning value"},
    {"vcf_bHideRoadAltName", "mirrors bAlternativeRoadNames into the system configuration"},
    {"vMinAutoZoomValue", "the smart zoom's nearest scale: a tuning value"},
    {"vMaxAutoZoomValue", "the smart zoom's farthest scale: a tuning value"},
    {"vMapNorthUpOnAutoZoom", "the smart zoom's north-up scale: a tuning value"},
    {"vVoiceUnitsFormat", "follows the units chosen: the units page sets it with bUnitType"},

    // Not given a screen yet.
    {"bAutoNightMode", "no page yet"},
    {"nSoundVolume", "no page yet"},
    {"nVoiceVolume", "no page yet"},
    {"bSoundEnabled", "no page yet"},
    {"nGeoPosDisplayFormat", "no page yet"},
    {"vDateFormat", "no page yet"},
    {"vTimeFormat", "no page yet"},
    {"vDateDelimiter", "no page yet"},
    {"nTimeOffset", "no page yet"},
    {"bSyncToGPSTime", "no page yet"},
    {"bZoomBarOnOff", "no page yet"},
    {"bPopupInfo", "no page yet"},
    {"nDingDing", "no page yet"},
    {"bMapTextureFill", "no page yet"},
    {"bAlternativeRoadNames", "no page yet"},
    {"vcf_bDynamicVolume", "no page yet"},
    {"vcf_bAutoSet2DOnMap", "no page yet"},
    {"vcf_bAutoSet3DOnCockpit", "no page yet"},
    {"vcf_bRestoreSmartZoom", "no page yet"},
    {"vcf_nAutoFollowTime", "no page yet"},
    {"vTrackAutoSaveEnable", "no page yet"},
    {"vZoomAfterFind", "no page yet"},
};
// clang-format on

std::string FileText(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The description files under a folder and its theme folders.
void CollectUiFiles(const std::string& sDir, std::vector<std::string>* pFiles)
{
    DIR* pDir = opendir(sDir.c_str());
    if (!pDir)
        return;
    while (dirent* e = readdir(pDir)) {
        std::string sName = e->d_name;
        if (sName == "." || sName == "..")
            continue;
        std::string sPath = sDir + "/" + sName;
        struct stat st;
        if (stat(sPath.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            CollectUiFiles(sPath, pFiles);
        else if (sName.size() > 3 && sName.compare(sName.size() - 3, 3, ".ui") == 0)
            pFiles->push_back(sPath);
    }
    closedir(pDir);
}

// The words of a description file outside its comments (a line whose first mark is ";").
std::set<std::string> SkinWords(const std::string& sText)
{
    std::set<std::string> aWords;
    size_t nAt = 0;
    while (nAt < sText.size()) {
        size_t nEnd = sText.find('\n', nAt);
        if (nEnd == std::string::npos)
            nEnd = sText.size();
        std::string sLine = sText.substr(nAt, nEnd - nAt);
        nAt = nEnd + 1;
        size_t nFirst = sLine.find_first_not_of(" \t");
        if (nFirst == std::string::npos || sLine[nFirst] == ';')
            continue;
        std::string sWord;
        for (char c : sLine + " ") {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                sWord += c;
            } else if (!sWord.empty()) {
                aWords.insert(sWord);
                sWord.clear();
            }
        }
    }
    return aWords;
}

std::set<std::string> ShippedWords()
{
    std::vector<std::string> aFiles;
    for (const char* sz : {"/data/ui", "/data/uil", "/data/uicommon"})
        CollectUiFiles(std::string(ZQ_SOURCE_DIR) + sz, &aFiles);
    std::set<std::string> aWords;
    for (const std::string& s : aFiles) {
        std::set<std::string> a = SkinWords(FileText(s));
        aWords.insert(a.begin(), a.end());
    }
    return aWords;
}

std::vector<std::string> CommandNames()
{
    std::vector<std::string> aNames;
    for (const CommandTableEntry* p :
         {MainViewCommandTable(), MapMemberTable(), LangViewCommandTable(),
          DirectionsCommandTable(), RouteInfoCommandTable()})
        for (; p->szName; p++)
            aNames.push_back(p->szName);
    return aNames;
}

std::vector<std::string> SettingNames()
{
    std::vector<std::string> aNames;
    for (const APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        aNames.push_back(p->szName);
    return aNames;
}

// Each name is named by the skin or stands on the list, never both; every name on the list is
// one of the names. What was checked goes to the test's record.
template <size_t N>
void CheckNamed(const std::vector<std::string>& aNames, const UNSENT (&aList)[N],
                const char* szWhat)
{
    const std::set<std::string> aWords = ShippedWords();
    ASSERT_GT(aWords.size(), 100u);
    std::map<std::string, std::string> aExempt;
    for (const UNSENT& u : aList)
        aExempt[u.szName] = u.szReason;
    int nNamed = 0;
    for (const std::string& sName : aNames) {
        const bool bNamed = aWords.count(sName) != 0;
        const bool bExempt = aExempt.count(sName) != 0;
        nNamed += bNamed;
        if (!bNamed && !bExempt)
            ADD_FAILURE() << szWhat << " " << sName << " is named by no shipped screen";
        if (bNamed && bExempt)
            ADD_FAILURE() << szWhat << " " << sName
                          << " is named by a shipped screen now: take it off the list";
    }
    for (const UNSENT& u : aList) {
        bool bKnown = false;
        for (const std::string& s : aNames)
            bKnown = bKnown || s == u.szName;
        EXPECT_TRUE(bKnown) << u.szName << " is not a " << szWhat << " of the tables";
    }
    ::testing::Test::RecordProperty(std::string(szWhat) + "_named", nNamed);
    ::testing::Test::RecordProperty(std::string(szWhat) + "_listed", int(N));
}

} // namespace

TEST(SKINREACH, EveryCommandOfTheScreensIsSentByTheShippedSkin)
{
    const std::vector<std::string> aNames = CommandNames();
    ASSERT_GT(aNames.size(), 280u);
    CheckNamed(aNames, aNoScreen, "command");
}

TEST(SKINREACH, EverySettingIsNamedByTheShippedSkin)
{
    const std::vector<std::string> aNames = SettingNames();
    ASSERT_EQ(aNames.size(), 154u);
    CheckNamed(aNames, aNoSetting, "setting");
}

// The reading itself: a name in a comment does not count, a longer name does not hide a shorter
// one inside it, and a name in a script line or a widget's attribute counts.
TEST(SKINREACH, OnlyWholeNamesOutsideCommentsCount)
{
    std::set<std::string> a = SkinWords("; TOGGLENORTHLOCK in a comment\n"
                                        "  0 map.PUTPIN_TOGPS vTmp\n"
                                        "<BUTTON b ONCLICK='START_STOP_TILT 1 1'>\n");
    EXPECT_EQ(a.count("TOGGLENORTHLOCK"), 0u);
    EXPECT_EQ(a.count("PUTPIN"), 0u);
    EXPECT_EQ(a.count("PUTPIN_TOGPS"), 1u);
    EXPECT_EQ(a.count("START_STOP_TILT"), 1u);
}
