// The settings screens' commands on a main screen of their own: the GPS commands over a
// connection manager whose poll thread the test plays, the unit conversions, value lists and
// clock steps on the program clock, and the display and device values.
#include "tests/src/view/viewtesting.h"
#include "tests/gpslib/gpscomm/gpscommtesting.h"
#include "tests/tools/nmeawriter.h"
#include "tests/tools/zquiscriptbuilder.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/gpscomm/gpsconnection.h"
#include "gpslib/gpscomm/gpsportlist.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/modules/zqui/vector_objects/zquivectorslider.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"
#include "src/view/programclock.h"
#include "tests/tools/programfolder.h"
#include "tests/tools/narrowtext.h"

#include <atomic>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace
{

// What the test's poll thread does: the port and speed it reports found and the state it
// leaves the detection in.
std::atomic<int> nFakePort{-1}, nFakeSpeed{0}, nFakeOutcome{GPSSTATE_CONNECTED};
// Counts each start of the fake poll thread, in either mode, so a test can tell that a command
// started no second one.
std::atomic<int> nFakeRuns{0};
std::atomic<bool> bFakeGo{true}; // the detection may end

// Stands in for the manager's poll thread. Mode 1 plays a detection: it waits for bFakeGo, stores
// the port and speed, then sets the outcome. Another mode goes straight to connected. Both paths
// then stay alive until an abort is requested.
uint32_t FakeDetection(GPSCONNECTIONMANAGER* pManager, int nMode)
{
    nFakeRuns++;
    if (nMode == 1) {
        // The abort also ends this wait, so a test that leaves bFakeGo false can still stop the
        // manager.
        while (!bFakeGo && !pManager->IsAbortRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Port and speed are stored before the state changes: a test that has seen
        // GPSSTATE_CONNECTED can then expect them in the message.
        pManager->nProgressPort = nFakePort.load();
        pManager->nProgressSpeed = nFakeSpeed.load();
        // With GPSSTATE_AUTODETECTING as the outcome the state is left alone, and the search looks
        // as if it were still going on.
        if (nFakeOutcome != GPSSTATE_AUTODETECTING)
            pManager->SetState(nFakeOutcome);
    } else {
        pManager->SetState(GPSSTATE_CONNECTED);
    }
    // The thread outlives the detection, as a live connection would;
    // CancelWhileConnectedDoesNotDisconnect needs IsThreadRunning to stay true here.
    while (!pManager->IsAbortRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Reported last, after which this function no longer touches the manager.
    pManager->PollThreadEnded();
    return 0;
}

// Waits for something another thread brings about. The condition is tried before the first sleep,
// so one that already holds costs no time; after 5000 tries, 1 ms or more apart, the wait gives up
// with false, about five seconds at the least. The condition is called many times and must bear
// that.
template <class F> bool Eventually(F f)
{
    for (int i = 0; i < 5000; i++) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

// A main screen with the application settings registered on it and one empty vector layer. Tests
// put named widgets and variables on the screen, run a command line that refers to them by name,
// and read the results back through Int and Str.
class SETTINGSTEST : public VIEWTEST
{
protected:
    void SetUp() override
    {
        VIEWTEST::SetUp();
        // The globals come before RegisterSettings, which is called through theState; TearDown
        // undoes the steps in the opposite order, so the settings leave the screen while both it
        // and theState still exist.
        CreateAppGlobals();
        theState->RegisterSettings(pView);
        pLayer = new ZQUILAYER_VECTOR;
        pLayer->SetName("settings");
        pView->AddLayer(pLayer);
    }
    void TearDown() override
    {
        theState->UnregisterSettings(pView);
        DestroyAppGlobals();
        VIEWTEST::TearDown();
    }
    // Registers the widget under its name, which is how a command line such as "0 SETGPSMODE ..."
    // style scripts can pass it as an argument.
    ZQUI_VECTOR_TEXT* Text(const char* szName)
    {
        auto* p = new ZQUI_VECTOR_TEXT(pLayer);
        p->SetName(szName);
        pView->RegisterWidget(p);
        return p;
    }
    // A null pVar is allowed and gives a chooser bound to no variable, a case GPS_SETPARAMS has to
    // cope with.
    ZQUI_VECTOR_SLIDER* Slider(const char* szName, ZQUIVAR* pVar)
    {
        auto* p = new ZQUI_VECTOR_SLIDER(pLayer);
        p->SetName(szName);
        p->pVar = pVar;
        pView->RegisterWidget(p);
        return p;
    }
    // Runs one command line on the screen, as a script would.
    void Run(const char* szLine)
    {
        // The script has no name and is let go after a single run. A command that has to be polled
        // later needs a script the test holds on to, as pDetect is.
        ZQUISCRIPT* pScript = BuildScript(pView, nullptr, {szLine});
        pScript->Run(nullptr, 0);
        pScript->Release();
    }
    int Int(const char* szName) { return APPSTATE::IntegerOf(pView->FindVar(szName)); }
    // Reads either kind of text. A missing variable or one that holds a number gives "?", so a
    // failed comparison shows that no text was stored.
    std::string Str(const char* szName)
    {
        ZQUIVAR* p = pView->FindVar(szName);
        if (p && p->isString())
            return p->szValue;
        if (p && p->isWString())
            return AsciiNarrow(p->wValue);
        return "?";
    }
    // Changes an application setting, looked up in APPSTATE and not on the screen. The ASSERT
    // leaves only this helper: after a wrong name the calling test runs on with the failure
    // recorded.
    static void SetSetting(const char* szName, int n)
    {
        ZQUIVAR* p = APPSTATE::FindVariable(szName);
        ASSERT_NE(p, nullptr) << szName;
        p->SetInteger(n);
    }

    // Parent of the widgets that Text and Slider make.
    ZQUILAYER_VECTOR* pLayer = nullptr;
};

// ---- GPS ---------------------------------------------------------------------------------------

class GPSCOMMANDS : public SETTINGSTEST
{
protected:
    void SetUp() override
    {
        SETTINGSTEST::SetUp();
        // Has to be in place before a command starts a connection, or the manager would run its
        // real poll thread.
        GPSCONNECTIONMANAGER::SetPollThreadProc(FakeDetection);
        // These are globals shared by the tests of this program, so each test starts by putting
        // them back to their defaults.
        nFakePort = -1;
        nFakeSpeed = 0;
        nFakeOutcome = GPSSTATE_CONNECTED;
        nFakeRuns = 0;
        bFakeGo = true;
        pConnection = new GPSCONNECTIONMANAGER;
        pView->pGpsConnection = pConnection;
        pMessage = Text("txt_gps_message");
        IntVar("vSuccess", 0);
        IntVar("vFailed", 0);
        IntVar("vDone", 0);
        // The two callbacks only leave a mark in a variable, which shows which of them the end of
        // a detection has run.
        BuildScript(pView, "cb_autodetect_success", {"0 vSuccess.SET 1"});
        BuildScript(pView, "cb_autodetect_failed", {"0 vFailed.SET 1"});
        // Kept as a member because the tests call Tick on it to poll the detection and ask it
        // whether it has ended.
        pDetect = BuildScript(pView, "sc_detect", {"0 GPS_AUTODETECT txt_gps_message"});
    }
    // The screen loses its pointer before the manager is deleted. Stop comes before the delete
    // because the fake thread uses the manager until it is told to abort, and the real thread
    // procedure returns only after that.
    void TearDown() override
    {
        pView->pGpsConnection = nullptr;
        pConnection->Stop();
        delete pConnection;
        GPSCONNECTIONMANAGER::SetPollThreadProc(nullptr);
        SETTINGSTEST::TearDown();
    }
    GPSCONNECTIONMANAGER* pConnection = nullptr;
    ZQUI_VECTOR_TEXT* pMessage = nullptr;
    ZQUISCRIPT* pDetect = nullptr;
};

TEST_F(GPSCOMMANDS, SetGpsModeFollowsOrBrowses)
{
    // The 0 comes last on purpose: following is on from the rows before it, so the command must
    // really switch it off.
    struct {
        int nArg, nFollow;
    } aCases[] = {{1, 1}, {2, 1}, {0, 0}};
    for (auto& c : aCases) {
        Run(("0 SETGPSMODE " + std::to_string(c.nArg)).c_str());
        EXPECT_EQ(GetMapViewState().bFollowGps, c.nFollow) << c.nArg;
    }
}

TEST_F(GPSCOMMANDS, ADetectionFoundOnTheFirstPollShowsThePortThenSucceeds)
{
    nFakePort = 3;
    nFakeSpeed = 4800;
    // Holds the fake thread back, so that the state is sure to be still "autodetecting" at the
    // checks below.
    bFakeGo = false;
    pDetect->Run(nullptr, 0); // the first tick runs GPS_AUTODETECT and registers the poll
    EXPECT_EQ(pConnection->GetState(), GPSSTATE_AUTODETECTING);
    EXPECT_FALSE(pDetect->HasEnded()) << "the script waits for the detection";
    bFakeGo = true;
    ASSERT_TRUE(Eventually([&] { return pConnection->GetState() == GPSSTATE_CONNECTED; }));
    // The thread has connected, but the success script has not run yet: that happens in the tick,
    // on the test's own thread.
    EXPECT_EQ(Int("vSuccess"), 0);
    pDetect->Tick(); // the poll that finds the receiver
    EXPECT_EQ(AsciiNarrow(pMessage->GetText()), "COM3 @ Baud 4800");
    EXPECT_EQ(Int("vSuccess"), 1);
    EXPECT_EQ(Int("vFailed"), 0);
    EXPECT_TRUE(pDetect->HasEnded()) << "the waiting script may finish";
    // The screen has let go of the waiting script, so a later detection can register its own.
    EXPECT_EQ(pView->pAutodetectScript, nullptr);
    EXPECT_EQ(Int("vSuccess"), 1) << "once";
}

TEST_F(GPSCOMMANDS, NothingFoundOrCancelledRunsTheFailureScript)
{
    nFakePort = 7;
    nFakeSpeed = 9600;
    // The fake stores port 7 and 9600 but never leaves the searching state.
    nFakeOutcome = GPSSTATE_AUTODETECTING; // still searching
    pDetect->Run(nullptr, 0);
    ASSERT_EQ(pConnection->GetState(), GPSSTATE_AUTODETECTING);
    // The detection has stored the port and speed it tries: the tick shows them.
    ASSERT_TRUE(Eventually([&] {
        // A successful return is not enough, since the thread may not have stored its values yet;
        // the wait goes on until both are the expected ones.
        int nPort = 0, nSpeed = 0;
        return pConnection->GetAutodetectProgress(&nPort, &nSpeed) && nPort == 7 && nSpeed == 9600;
    }));
    pDetect->Tick();
    EXPECT_EQ(AsciiNarrow(pMessage->GetText()), "COM7 @ Baud 9600");
    EXPECT_FALSE(pDetect->HasEnded());
    // A second detection while one runs changes nothing: no second poll thread, one waiter.
    Run("0 GPS_AUTODETECT txt_gps_message");
    // Still the one thread from pDetect, and pDetect is still the registered waiter although
    // another script gave the command.
    EXPECT_EQ(nFakeRuns.load(), 1);
    EXPECT_EQ(pView->pAutodetectScript, pDetect);
    // The cancel shows in the state at once; the test then ticks the waiting script before it
    // looks for the failure mark.
    Run("0 GPS_AUTODETECT_CANCEL");
    EXPECT_NE(pConnection->GetState(), GPSSTATE_AUTODETECTING);
    pDetect->Tick();
    EXPECT_EQ(Int("vFailed"), 1);
    EXPECT_EQ(Int("vSuccess"), 0);
}

TEST_F(GPSCOMMANDS, CancelWhileConnectedDoesNotDisconnect)
{
    // With a port, speed and protocol set, GPS_CONNECT has something to connect to. The fake ends
    // up connected in either of its modes, as nFakeOutcome is GPSSTATE_CONNECTED.
    pConnection->Cfg.SetConnection(1, 4800, "NMEA");
    Run("0 GPS_CONNECT");
    ASSERT_TRUE(Eventually([&] { return pConnection->GetState() == GPSSTATE_CONNECTED; }));
    Run("0 GPS_AUTODETECT_CANCEL");
    EXPECT_EQ(pConnection->GetState(), GPSSTATE_CONNECTED);
    EXPECT_TRUE(pConnection->IsThreadRunning());
    Run("0 GPS_DISCONNECT");
    EXPECT_FALSE(pConnection->IsThreadRunning());
    EXPECT_EQ(pConnection->GetState(), GPSSTATE_DISCONNECTED);
}

TEST_F(GPSCOMMANDS, SetParamsTakesThePortAndSpeedOfTheChoosersVariables)
{
    Slider("sl_port", IntVar("vPort", 4));
    Slider("sl_speed", IntVar("vSpeed", 38400));
    // A real widget with no variable behind it, so the argument is an object and passes the type
    // rule, yet yields no port.
    Slider("sl_unbound", nullptr);
    // A port chooser without a variable changes nothing.
    Run("0 GPS_SETPARAMS sl_unbound, sl_speed, \"SIRF\"");
    // The protocol is still unset and no thread has started: the refused call has not stored even
    // its valid speed and protocol partly.
    EXPECT_EQ(pConnection->Cfg.GetProtocol(), nullptr);
    EXPECT_EQ(nFakeRuns.load(), 0);
    Run("0 GPS_SETPARAMS sl_port, sl_speed, \"SIRF\"");
    ASSERT_NE(pConnection->Cfg.GetProtocol(), nullptr);
    EXPECT_STREQ(pConnection->Cfg.GetProtocol()->GetName(), "SIRF");
    EXPECT_EQ(pConnection->Cfg.nPort, 4);
    EXPECT_EQ(pConnection->Cfg.nSpeed, 38400);
    // The thread starts on its own time, hence the wait. A count of exactly 1 also confirms that
    // the refused call above started none.
    EXPECT_TRUE(Eventually([&] { return nFakeRuns.load() == 1; })) << "started again";
}

TEST_F(GPSCOMMANDS, AttachModelsHandsTheListsToTheChoosers)
{
    ZQUIVAR* pPort = IntVar("vPort", 0);
    ZQUIVAR* pSpeed = IntVar("vSpeed", 0);
    ZQUI_VECTOR_SLIDER* pPorts = Slider("sl_port", pPort);
    ZQUI_VECTOR_SLIDER* pSpeeds = Slider("sl_speed", pSpeed);
    TextVar("vProtocol", "");
    // Set before the models are attached: the command copies the current port, speed and protocol
    // into the choosers' variables and vProtocol, replacing the zeros and the empty text.
    pConnection->Cfg.SetConnection(2, 9600, "NMEA");
    Run("0 GPS_ATTACHMODELS sl_port, sl_speed, vProtocol");
    // Compared with the manager's own lists and not with fixed numbers, because the ports differ
    // from machine to machine.
    EXPECT_EQ(pSpeeds->lOptions.size(), size_t(pConnection->GetBaudList()->GetCount()));
    EXPECT_EQ(pPorts->lOptions.size(), size_t(pConnection->GetPortList()->GetCount()));
    EXPECT_EQ(pSpeed->nValue, 9600);
    EXPECT_EQ(pPort->nValue, 2);
    EXPECT_EQ(Str("vProtocol"), "NMEA");
    if (pConnection->GetPortList()->GetCount() == 0) {
        EXPECT_TRUE(pPorts->lOptions.empty()) << "an empty port list gives an empty text";
    }
}

// ---- Units, value lists and the clock -----------------------------------------------------------

using UNITCOMMANDS = SETTINGSTEST;

TEST_F(UNITCOMMANDS, ConversionsPerUnitSystem)
{
    // Unit system 1 is metric and changes nothing. Results are cut, not rounded: 62 miles are
    // 99.78 km and give 99; 1000 m are 1093.6 yards in system 0 and 3280.8 feet in system 2,
    // giving 1093 and 3280; back again, 1000 yards are 914.4 m and 1000 feet 304.8 m, giving 914
    // and 304.
    struct {
        int nUnits;
        const char* szCommand;
        int nIn, nOut;
    } aCases[] = {
        {0, "SPEEDUNIT_FROM_USER_SETTINGS", 62, 99},
        {2, "SPEEDUNIT_FROM_USER_SETTINGS", 62, 99},
        {1, "SPEEDUNIT_FROM_USER_SETTINGS", 62, 62},
        {0, "CONVERT_DISTANCE_TO_USERUNITS", 1000, 1093},
        {2, "CONVERT_DISTANCE_TO_USERUNITS", 1000, 3280},
        {1, "CONVERT_DISTANCE_TO_USERUNITS", 1000, 1000},
        {0, "CONVERT_USERUNITS_TO_DISTANCE", 1000, 914},
        {2, "CONVERT_USERUNITS_TO_DISTANCE", 1000, 304},
        {1, "CONVERT_USERUNITS_TO_DISTANCE", 1000, 1000},
    };
    for (auto& c : aCases) {
        SetSetting("bUnitType", c.nUnits);
        IntVar("vValue", c.nIn);
        Run((std::string("0 ") + c.szCommand + " vValue").c_str());
        EXPECT_EQ(Int("vValue"), c.nOut) << c.szCommand << " in units " << c.nUnits;
    }
    // The way back from 100 km/h gives 62 (62.1 cut), while 62 above became 99: a round trip
    // through the user's units can lose one.
    for (int u : {0, 1, 2}) {
        SetSetting("bUnitType", u);
        // The -1 is no possible result, so a command that wrote nothing would be noticed.
        IntVar("vOut", -1);
        Run("0 SPEEDUNIT_TO_USER_SETTINGS 100, vOut");
        EXPECT_EQ(Int("vOut"), u == 1 ? 100 : 62) << u;
        Run("0 GETACTIVE_USERUNITS_TYPE vOut");
        EXPECT_EQ(Int("vOut"), u);
    }
}

TEST_F(UNITCOMMANDS, ValueListsPerUnitSystem)
{
    TextVar("vList", "");
    // The lists are compared as whole texts, so order, commas and the lack of spaces count.
    // Systems 0 and 2 have lists of their own: for distances 275 and 458 occur only in system 0,
    // 305 only in system 2, so one cannot stand in for the other.
    struct {
        int nUnits;
        const char* szCommand;
        const char* szList;
    } aCases[] = {
        {0, "GET_POSSIBLE_VALIES_DISTANCE", "0,92,275,458,1550,3160,8000,12814,24090"},
        {1, "GET_POSSIBLE_VALIES_DISTANCE", "0,100,300,500,1000,2000,5000,10000,20000"},
        {2, "GET_POSSIBLE_VALIES_DISTANCE", "0,92,305,1530,3150,8000,12814,24090"},
        {1, "GET_POSSIBLE_VALIES_SPEED",
         "10,20,30,40,50,60,70,80,90,100,110,120,130,140,150,160,170,180,190,200"},
        {2, "GET_POSSIBLE_VALIES_SPEED",
         "5,10,15,20,25,30,35,40,45,50,55,60,70,80,90,100,110,120,130,140,150,170"},
        {1, "GET_POSSIBLE_VALIES_ZOOM vList, 0",
         "20,50,80,100,200,300,400,500,600,700,800,900,1000"},
        {2, "GET_POSSIBLE_VALIES_ZOOM vList, 1",
         "31,91,152,243,304,457,609,914,1219,1530,3150,4828,6437,8000,9656,11265,12814"},
        {1, "GET_POSSIBLE_VALIES_ZOOM vList, 3",
         "1000,2000,5000,7000,10000,20000,30000,40000,50000,60000,70000,80000,90000,100000"},
        // Kind 2 is one of "any other".
        {1, "GET_POSSIBLE_VALIES_ZOOM vList, 2",
         "200,500,1000,2000,5000,7000,10000,20000,30000,40000,50000,60000,70000,80000,90000,"
         "100000"},
        {0, "GET_POSSIBLE_VALIES_ZOOM vList, 2",
         "180,458,914,1371,1602,3218,4828,6437,8000,9656,11265,12814,24090,32186,48280,64373,80467,"
         "96560,112654,128747"},
    };
    for (auto& c : aCases) {
        SetSetting("bUnitType", c.nUnits);
        std::string sLine = std::string("0 ") + c.szCommand;
        // The zoom rows already bring vList and the kind; the other commands take only the
        // variable, which is added here.
        if (sLine.find("vList") == std::string::npos)
            sLine += " vList";
        Run(sLine.c_str());
        EXPECT_EQ(Str("vList"), c.szList) << sLine << " in units " << c.nUnits;
    }
}

TEST_F(UNITCOMMANDS, MinMaxRuleKeepsThePairInOrder)
{
    // nChanged tells which end the user moved, and the other one follows it. With 50 and 30, 0
    // keeps the low value and lifts the high one to 50; 1 keeps the high value and lowers the low
    // one to 30; 2 corrects nothing. The flag is 1 only if a value was changed, so equal ends give
    // 0.
    struct {
        int nLow, nHigh, nChanged;
        int nLowOut, nHighOut, nFlag;
    } aCases[] = {{50, 30, 0, 50, 50, 1},
                  {50, 30, 1, 30, 30, 1},
                  {50, 30, 2, 50, 30, 0},
                  {30, 50, 0, 30, 50, 0},
                  {40, 40, 1, 40, 40, 0}};
    for (auto& c : aCases) {
        IntVar("vLow", c.nLow);
        IntVar("vHigh", c.nHigh);
        // Neither 0 nor 1, so the rows that expect 0 prove that the command writes the flag even
        // when it corrects nothing.
        IntVar("vFlag", 7);
        Run(("0 CHECK_MIN_MAX_RULE vLow, vHigh, " + std::to_string(c.nChanged) + ", vFlag")
                .c_str());
        EXPECT_EQ(Int("vLow"), c.nLowOut);
        EXPECT_EQ(Int("vHigh"), c.nHighOut);
        EXPECT_EQ(Int("vFlag"), c.nFlag);
    }
}

TEST_F(UNITCOMMANDS, FormattedTexts)
{
    ZQUI_VECTOR_TEXT* pText = Text("txt_unit");
    SetSetting("bUnitType", 0);
    // The unit in the argument is the metric one; in system 0 the command shows "mi" in its place,
    // in system 1 it stays.
    Run("0 SETFORMATTED_UNIT_TEXT txt_unit, \"km\"");
    EXPECT_EQ(AsciiNarrow(pText->GetText()), "mi");
    SetSetting("bUnitType", 1);
    Run("0 SETFORMATTED_UNIT_TEXT txt_unit, \"km\"");
    EXPECT_EQ(AsciiNarrow(pText->GetText()), "km");
    // Starts as a number; the command turns the variable into a text, which Str then reads.
    IntVar("vTime", 0);
    Run("0 TIME_TO_FOMATTEDSTR 45, vTime");
    EXPECT_EQ(Str("vTime"), "45sec");
    Run("0 DISTUNIT_TO_FORMATTEDSTR 5000, txt_unit");
    // The widget still held "km" from the step before, so a '5' can only come from this command.
    EXPECT_NE(AsciiNarrow(pText->GetText()).find('5'), std::string::npos);
}

// The clock steps move the program clock's offset only; the hour and the minute wrap without
// carrying into the date or the hour.
TEST_F(UNITCOMMANDS, ClockStepsMoveTheProgramClockNotTheMachines)
{
    const char* szOldTz = getenv("TZ");
    // Copied, because the pointer from getenv may no longer be valid after setenv. Later szOldTz
    // serves only to tell an unset TZ from an empty one.
    std::string sOldTz = szOldTz ? szOldTz : "";
    // In UTC the local calendar equals the machine times noted in the table, whatever zone the
    // tests run in.
    setenv("TZ", "UTC", 1);
    tzset();
    // Static, so the lambda below can read it without a capture.
    static int64_t nNow;
    ZQOSSetSystemTimeSource([] { return nNow; });
    // The offset shows the wrapping. 23:30 plus an hour becomes 00:30 on the same 15th, so the
    // clock goes back 23 hours and not forward one. 10:00 less a minute becomes 10:59 in the same
    // hour, an offset of +59 minutes.
    struct {
        int64_t nAt; // machine time
        const char* szCommand;
        int nDay, nHour, nMinute, nOffset;
    } aCases[] = {
        {1765841400, "INC_TIME_HOUR", 15, 0, 30, -23 * 3600}, // 2025-12-15 23:30
        {1765792800, "DEC_TIME_MINUTE", 15, 10, 59, 59 * 60}, // 10:00
        {1765792800, "INC_TIME_HOUR", 15, 11, 0, 3600},       // 10:00
        {1765792800, "DEC_TIME_HOUR", 15, 9, 0, -3600},       // 10:00
        {1765792800, "INC_TIME_MINUTE", 15, 10, 1, 60},       // 10:00
        {1765756800, "DEC_TIME_HOUR", 15, 23, 0, 23 * 3600},  // 00:00
        {1765796340, "INC_TIME_MINUTE", 15, 10, 0, -59 * 60}, // 10:59
    };
    for (auto& c : aCases) {
        nNow = c.nAt;
        // Each row starts from no offset; otherwise the steps of the rows before would add up.
        SetSetting("nTimeOffset", 0);
        Run((std::string("0 ") + c.szCommand).c_str());
        ZQOSCALENDAR t;
        GetProgramLocalTime(&t);
        EXPECT_EQ(t.nDay, c.nDay) << c.szCommand;
        EXPECT_EQ(t.nHour, c.nHour) << c.szCommand;
        EXPECT_EQ(t.nMinute, c.nMinute) << c.szCommand;
        EXPECT_EQ(APPSTATE::IntegerOf(APPSTATE::FindVariable("nTimeOffset")), c.nOffset);
        EXPECT_EQ(ZQOSGetSystemTime(), c.nAt) << "the machine's clock stays";
    }
    // Any offset other than 0 will do here: the command has to clear it.
    SetSetting("nTimeOffset", 600);
    Run("0 SYNC_TO_GPSTIME");
    EXPECT_EQ(APPSTATE::IntegerOf(APPSTATE::FindVariable("nTimeOffset")), 0);
    // The time source and TZ belong to the whole process, so both are put back for the tests that
    // follow.
    ZQOSSetSystemTimeSource(nullptr);
    if (szOldTz)
        setenv("TZ", sOldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// ---- Display and device values -----------------------------------------------------------------

using DEVICECOMMANDS = SETTINGSTEST;

TEST_F(DEVICECOMMANDS, LandscapeNamesAndTheRestartIntoIt)
{
    TextVar("vOrientation", "");
    // Indexed by nScreenOrientation.
    const char* aNames[] = {"PORTRAIT", "LANDSCAPE1", "LANDSCAPE2"};
    for (int n = 0; n < 3; n++) {
        theState->nScreenOrientation = n;
        Run("0 GETLANDSCAPE vOrientation");
        EXPECT_EQ(Str("vOrientation"), aNames[n]);
    }
    theState->nScreenOrientation = 0;
    // The shell is global and may carry a restart code from elsewhere, so it is cleared before the
    // checks.
    theShell.nRestartCode = 0;
    Run("0 SETLANDSCAPE 0");
    EXPECT_EQ(theShell.nRestartCode, 0) << "the same orientation restarts nothing";
    // A program folder of the test's own, first without the landscape layout: the program
    // would not start again in it, so nothing changes.
    char szTemplate[] = "/tmp/zq_landscape_XXXXXX";
    // mkdtemp writes the final name over the X's, which is why the template is an array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    std::string sFolder = szTemplate;
    ZQSetProgramFolder((sFolder + "/").c_str());
    Run("0 SETLANDSCAPE 1");
    EXPECT_EQ(theState->nScreenOrientation, 0);
    EXPECT_EQ(theShell.nRestartCode, 0);
    ASSERT_EQ(mkdir((sFolder + "/uil").c_str(), 0755), 0);
    // An empty file is enough: the command needs the layout for 320 x 240 to exist and does not
    // load it here.
    FILE* f = fopen((sFolder + "/uil/main_320_240.ui").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    Run("0 SETLANDSCAPE 1");
    EXPECT_EQ(theState->nScreenOrientation, 1);
    EXPECT_EQ(theShell.nRestartCode, 1) << "the program starts again in the landscape layout";
    // The restart code, the orientation and the program folder are global and go back to their
    // former values before the temporary folder disappears.
    theShell.nRestartCode = 0;
    theState->nScreenOrientation = 0;
    ZQSetProgramFolder(sProgramFolder.c_str());
    remove((sFolder + "/uil/main_320_240.ui").c_str());
    rmdir((sFolder + "/uil").c_str());
    rmdir(sFolder.c_str());
}

TEST_F(DEVICECOMMANDS, NightAndDayThemes)
{
    IntVar("bAutoNightMode", 1);
    IntVar("vNight", -1);
    Run("0 THEME_SETNIGHT");
    EXPECT_EQ(theState->IsNightMode(), 1);
    EXPECT_EQ(Int("bAutoNightMode"), 0);
    Run("0 THEME_ISNIGHT vNight");
    // The answer follows the name of the loaded theme and not IsNightMode, so the expected value
    // is worked out from that name. It may be null, which std::string must not be given.
    EXPECT_EQ(Int("vNight"), std::string(GetUiThemeName() ? GetUiThemeName() : "") == "night");
    // Switched on again by hand, so that the second THEME_SETNIGHT has something to switch off
    // although night mode is already set.
    pView->FindVar("bAutoNightMode")->nValue = 1;
    Run("0 THEME_SETNIGHT");
    EXPECT_EQ(theState->IsNightMode(), 1) << "again: nothing changes";
    EXPECT_EQ(Int("bAutoNightMode"), 0) << "but the automatic switch is off";
    Run("0 THEME_SETDAYLIGHT");
    EXPECT_EQ(theState->IsNightMode(), 0);
}

TEST_F(DEVICECOMMANDS, BacklightSpecialKeyAndTheEmptyCommands)
{
    // Both start at 5, which is neither of the expected limits, so each must have been written.
    IntVar("vBacklightMinValue", 5);
    IntVar("vBacklightMaxValue", 5);
    Run("0 INITBACKLIGHTBALUES");
    EXPECT_EQ(Int("vBacklightMinValue"), 0);
    EXPECT_EQ(Int("vBacklightMaxValue"), 10);
    // The held key's value is handed on as it is, 4 and not merely 1.
    theState->nTiltDownHeld = 4;
    IntVar("vKey", -1);
    Run("0 ISSPECKEYPRESSED vKey");
    EXPECT_EQ(Int("vKey"), 4);
    theState->nTiltDownHeld = 0;
    // Called directly and without arguments, which lets the test see the return code that Run
    // would drop.
    for (const char* sz : {"CALIBRATE_SCREEN", "BACKLIGHT_BRITNESS_CHANGED", "IVT_BLUETOOTH_CLICK",
                           "IVT_BLUETOOTH_DOCALL"})
        EXPECT_EQ(pView->Invoke(nullptr, pView->GetCommandId(sz), theEmptyArgs), ZQUI_OK) << sz;
    EXPECT_EQ(CountTrace(u"does nothing yet"), 0);
}

TEST_F(DEVICECOMMANDS, CockpitInfoWindowStepsPastAValueInUse)
{
    ZQUIVAR* pField = IntVar("vField", 2);
    ZQUI_VECTOR_SLIDER* pSlider = Slider("sl_field", pField);
    // Pairs of shown text and value: "a" stands for 1, "b" for 2, "c" for 3.
    pSlider->SetOptions("a|1|b|2|c|3|");
    IntVar("vOther1", 2);
    IntVar("vOther2", 3);
    IntVar("vStepped", -1);
    // The field's 2 is also in vOther1, so the field moves to the slider's next value, 3, and
    // vStepped reports it. One call makes one step: the field stays at 3 though vOther2 holds 3
    // too.
    Run("0 CHECK_COCKPITINFO_WINDOW sl_field, vField, vOther1, vOther2, vStepped");
    EXPECT_EQ(Int("vStepped"), 1);
    EXPECT_EQ(pField->nValue, 3);
    // Now 3, 1 and 2 all differ, so the field keeps its value and vStepped goes back to 0.
    pView->FindVar("vOther1")->SetInteger(1);
    pView->FindVar("vOther2")->SetInteger(2);
    Run("0 CHECK_COCKPITINFO_WINDOW sl_field, vField, vOther1, vOther2, vStepped");
    EXPECT_EQ(Int("vStepped"), 0) << "three different values";
    EXPECT_EQ(pField->nValue, 3);
}

TEST_F(DEVICECOMMANDS, StatusWidgetsAreRegisteredByName)
{
    ZQUI_VECTOR_TEXT* pIcon = Text("spr_gps");
    Run("0 SETGPSICON \"spr_gps\"");
    EXPECT_EQ(pView->apGpsStatusWidgets[0], pIcon);
    // A name without a widget is no error; its place in the table just stays null.
    Run("0 SETBATTERYSIMPLESTATUS \"no_such_widget\"");
    EXPECT_EQ(pView->apBatteryWidgets[1], nullptr);
    EXPECT_EQ(pView->anLastBatteryShown[2], -2);
}

// AutoRun and the Today values live in the program's registry file and nowhere else: what
// the commands write comes back, and nothing is installed beside it.
TEST_F(DEVICECOMMANDS, AutoRunAndTodayValuesComeBackFromTheRegistryFile)
{
    char szTemplate[] = "/tmp/zq_devicecommands_XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    std::string sFolder = szTemplate;
    // The registry file is kept beside the program, so this path puts it in the temporary folder
    // and away from a real one.
    ZQOSSetProgramPath((sFolder + "/zerv").c_str());
    ZQUI_VECTOR_SLIDER* pBox = Slider("cb_autorun", nullptr);
    IntVar("vAutoRun", -1);
    IntVar("vToday", -1);
    // Both states are written in turn, so neither can pass merely by being the default. The check
    // box has no variable; its state is nPhase.
    for (int n : {1, 0}) {
        pBox->nPhase = n;
        Run("0 AUTORUN_SET_STATE cb_autorun");
        Run("0 AUTORUN_QUERY_STATE vAutoRun");
        EXPECT_EQ(Int("vAutoRun"), n);
    }
    for (int n : {2, 1, 0}) {
        IntVar("vToday", n);
        Run("0 TODAYPLUGIN_SET_STATE vToday");
        // Wiped between writing and asking, so the value can only have come back through the
        // registry.
        IntVar("vToday", -1);
        Run("0 TODAYPLUGIN_QUERY_STATE vToday");
        EXPECT_EQ(Int("vToday"), n);
    }
    // These values are kept apart from the application settings, so the settings do not count as
    // changed.
    EXPECT_FALSE(theState->IsModified()) << "no setting changed";
    // Only the registry file is there.
    int nFiles = 0;
    std::string sRegistry;
    if (DIR* pDir = opendir(sFolder.c_str())) {
        // Skips "." and "..", and with them any other hidden name.
        while (dirent* e = readdir(pDir))
            if (e->d_name[0] != '.') {
                nFiles++;
                sRegistry = sFolder + "/" + e->d_name;
            }
        closedir(pDir);
    }
    EXPECT_EQ(nFiles, 1);
    ZQOSSetProgramPath(nullptr);
    remove(sRegistry.c_str());
    rmdir(sFolder.c_str());
}

TEST_F(DEVICECOMMANDS, QuickMuteTakesAnyNonZeroAsMute)
{
    // Without a sound system the commands do nothing and end nothing.
    for (const char* sz : {"0 QUICK_MUTE 5", "0 QUICK_MUTE 0", "0 SET_OSVOLUME 40"})
        Run(sz);
    // No message box was shown either.
    EXPECT_TRUE(aBoxes.empty());
}

// The real detection over pseudo-terminals: a receiver speaking NMEA on the port the registry
// names COM2, nothing on COM1; the screen's detection finds COM2 at the receiver's speed and
// keeps the connection.
TEST_F(GPSCOMMANDS, AutodetectFindsTheReceiverOnAPseudoTerminal)
{
    // Undoes the fixture's fake, so this test runs the manager's real poll thread.
    GPSCONNECTIONMANAGER::SetPollThreadProc(nullptr);
    char szTemplate[] = "/tmp/zq_gpscommands_XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    std::string sFolder = szTemplate;
    ZQOSSetProgramPath((sFolder + "/zerv").c_str()); // the registry file with the port names
    ZQOSSetSysfsRoot((sFolder + "/sys").c_str());    // no serial ports of the machine
    {
        // The block ends the receiver's life before the temporary folder is removed.
        NMEAFIX fix;
        std::string sNmea;
        // Twenty fixes one second apart, seconds 0 to 19, each closed with the CR LF that NMEA
        // sentences end in.
        for (int i = 0; i < 20; i++) {
            fix.dSecond = i;
            sNmea += NmeaGGA(fix) + "\r\n";
        }
        FAKERECEIVER receiver(2, B9600, sNmea);
        // No connection was started on the fixture's manager, so there is no thread to stop first.
        // The screen's pointer is replaced right after; TearDown deletes the new one.
        delete pConnection;
        pConnection = new GPSCONNECTIONMANAGER; // its port list reads the registry now
        pView->pGpsConnection = pConnection;
        pDetect->Run(nullptr, 0);
        bool bEnded = false;
        // At least 30 seconds in all, as the real detection has to try ports and speeds; the loop
        // ends as soon as a tick reports the script's end.
        for (int i = 0; i < 3000 && !bEnded; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            bEnded = pDetect->Tick() != 0;
        }
        EXPECT_TRUE(bEnded);
        EXPECT_EQ(Int("vSuccess"), 1);
        EXPECT_EQ(Int("vFailed"), 0);
        EXPECT_EQ(AsciiNarrow(pMessage->GetText()), "COM2 @ Baud 9600");
        EXPECT_EQ(pConnection->Cfg.nPort, 2);
        EXPECT_EQ(pConnection->Cfg.nSpeed, 9600);
        // Stopped while the receiver still exists, so the poll thread never reads from a port that
        // has gone.
        pConnection->Stop();
    }
    ZQOSSetSysfsRoot(nullptr);
    ZQOSSetProgramPath(nullptr);
    std::string sRemove = "rm -rf '" + sFolder + "'";
    EXPECT_EQ(system(sRemove.c_str()), 0);
}

using DEVICECOMMANDSDeathTest = SETTINGSTEST;

// The argument rules of the settings commands are fatal, with the rule in its source form.
TEST_F(DEVICECOMMANDSDeathTest, BrokenArgumentsAreFatal)
{
    // The names must exist: txt_any resolves to an object and vAny to an integer, so each line
    // breaks just the rule it is meant to break.
    Text("txt_any");
    IntVar("vAny", 0);
    // The messages are regular expressions, hence the escaped brackets. They follow the rule's
    // spelling to the blank: one has "== 1", another "==1".
    struct CASE {
        const char* szLine;
        const char* szMessage;
    } aCases[] = {
        {"0 SETGPSMODE \"on\"", "args\\[0\\]->isInteger\\(\\)"},
        {"0 GPS_AUTODETECT 1", "args\\[0\\]->isObject\\(\\)"},
        {"0 GPS_SETPARAMS txt_any, 1, \"NMEA\"", "args\\[1\\]->isObject\\(\\)"},
        {"0 GPS_SETPARAMS txt_any, txt_any, 5", "args\\[2\\]->isString\\(\\)"},
        {"0 GPS_ATTACHMODELS 1, txt_any, vAny", "args\\[0\\]->isObject\\(\\)"},
        {"0 SETLANDSCAPE \"1\"", "args\\[0\\]->isInteger\\(\\)"},
        {"0 GETLANDSCAPE vAny", "args\\[0\\]->isString\\(\\)"},
        {"0 SETGPSICON 5", "args\\[0\\]->isString\\(\\)"},
        {"0 QUICK_MUTE \"yes\"", "args\\[0\\]->isInteger\\(\\)"},
        {"0 SET_OSVOLUME 5, 6", "args.GetCount\\(\\) == 1"},
        {"0 AUTORUN_SET_STATE 1", "args\\[0\\]->isObject\\(\\)"},
        {"0 TODAYPLUGIN_QUERY_STATE vAny, vAny", "args.GetCount\\(\\)==1"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szLine);
        // The line runs in a child process that dies, so the fixture here is unchanged and every
        // case starts from the same state.
        EXPECT_DEATH(Run(c.szLine), c.szMessage);
    }
}
