// Every command of the main screen and of the map is sent by some script of the shipped skin:
// a command no screen sends is one no user can reach. Both command tables are read as the
// program resolves names, every shipped description file (upright, on its side, the common
// one and the colour themes) is read as the source tree holds it, comments left out, and each
// name must stand there as a whole word. The few commands no screen needs stand below, each
// with its reason; a command listed there that a screen sends after all fails too, so that the
// list only shrinks.
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "src/view/mainview.h"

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
    {"CHECK_COCKPITINFO_WINDOW", "the cockpit's fields are fixed: no info windows to choose"},

    // Starts nothing: it only writes the dictionary's "xxx" into a text widget, and the sync
    // screen has no main screen to send it to. The synchronisation starts from the desktop
    // companion's command (SIGUSR1 on this platform).
    {"SYNC_START", "a placeholder text; the desktop's command starts the synchronisation"},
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
    for (const CommandTableEntry* p : {MainViewCommandTable(), MapMemberTable()})
        for (; p->szName; p++)
            aNames.push_back(p->szName);
    return aNames;
}

} // namespace

TEST(SKINREACH, EveryCommandOfTheScreensIsSentByTheShippedSkin)
{
    const std::set<std::string> aWords = ShippedWords();
    ASSERT_GT(aWords.size(), 100u);
    std::map<std::string, std::string> aExempt;
    for (const UNSENT& u : aNoScreen)
        aExempt[u.szName] = u.szReason;
    const std::vector<std::string> aNames = CommandNames();
    ASSERT_GT(aNames.size(), 250u);
    for (const std::string& sName : aNames) {
        const bool bSent = aWords.count(sName) != 0;
        const bool bExempt = aExempt.count(sName) != 0;
        if (!bSent && !bExempt)
            ADD_FAILURE() << sName << " is sent by no shipped screen";
        if (bSent && bExempt)
            ADD_FAILURE() << sName << " is sent by a shipped screen now: take it off the list";
    }
    // Every name on the list is a command of the tables.
    for (const UNSENT& u : aNoScreen) {
        bool bKnown = false;
        for (const std::string& s : aNames)
            bKnown = bKnown || s == u.szName;
        EXPECT_TRUE(bKnown) << u.szName << " is not a command of the screens";
    }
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
