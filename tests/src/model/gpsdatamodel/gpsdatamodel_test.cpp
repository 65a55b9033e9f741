// The GPS data model on a screen with the satellite view's widgets: the signal bars and the
// sky plot, the texts with and without a fix, the activity indicator, the attachment of the
// view, and what it tells the main screen.
#include "src/model/gpsdatamodel/gpsdatamodel.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{

// The main screen: its screen is the test's, and it notes what it is told.
struct FAKEMAINVIEW : GPSMAINVIEW {
    ZQUISCREEN* GetGpsScreen() override { return pScreen; }
    bool IsCurrentScreen() override { return bCurrent; }
    void NoteGpsStateChanged() override { sNotes += "state "; }
    void NoteClockChange() override { sNotes += "clock "; }
    void NoteGpsChange() override { sNotes += "gps "; }
    void NoteFixAcquired() override { sNotes += "fix "; }
    void UpdateGpsStatusText() override { sNotes += "text "; }
    void RunScript(const char* szName) override { sNotes += std::string(szName) + " "; }
    void SetVariable(const char* szName, int n) override
    {
        sNotes += std::string(szName) + "=" + std::to_string(n) + " ";
    }
    ZQUISCREEN* pScreen = nullptr;
    bool bCurrent = true;
    // Every note ends in a space, so one string comparison checks which calls came, how often and
    // in what order.
    std::string sNotes;
};

// The satellite view's widgets, all but those named in sLeftOut, and the main screen's texts.
std::string Widgets(const std::string& sLeftOut = "")
{
    std::string s;
    // A name equal to sLeftOut is skipped for whatever kind of widget it is. The empty default
    // matches no name, so everything is written.
    auto add = [&](const std::string& sKind, const std::string& sName) {
        if (sName != sLeftOut)
            s += "    <" + sKind + " " + sName + " X=0 Y=0>\n";
    };
    // The names count from 1 while the data arrays count from 0: channel 0 of the satellite data
    // is checked through l_prn1, spr_prn1, sat1 and l_sat1.
    for (int i = 1; i <= GPS_CHANNELS; i++) {
        add("TEXT", "l_prn" + std::to_string(i));
        add("SPRITE", "spr_prn" + std::to_string(i));
        add("SPRITE", "sat" + std::to_string(i));
        add("TEXT", "l_sat" + std::to_string(i));
    }
    add("SPRITE", "spr_compass");
    add("SPRITE", "spr_settings_gps_progress");
    for (const char* sz :
         {"l_kmph", "l_elevation", "l_accuracy", "l_location1", "l_location2",
          "l_location_mainscreen1", "l_location_mainscreen1a", "l_location_mainscreen1b",
          "l_location_mainscreen2", "l_location_mainscreen2a", "l_location_mainscreen2b",
          "l_location_mainscreen_nosignal"})
        add("TEXT", sz);
    return s;
}

// The poll thread of the indicator's tests: it runs until it is asked to end.
uint32_t PollUntilAsked(GPSCONNECTIONMANAGER* pManager, int)
{
    while (!pManager->IsAbortRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Reported from the thread itself as its last act, once the abort request has ended the loop.
    pManager->PollThreadEnded();
    return 0;
}

// Holds one main screen and at most one model for each test. A test calls Attach, writes into
// Data() directly, calls the model's method and reads the widgets back by name.
class GPSDATAMODEL : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        CreateAppGlobals();
        // The view needs its screen before Attach hands the view to the model.
        view.pScreen = pScreen;
    }
    void TearDown() override
    {
        // The model goes first, while the view it points to, the globals and the screen still
        // exist; the rest is undone in the reverse order of SetUp. The thread procedure is static
        // and would otherwise stay set for the tests that follow.
        pModel.reset();
        GPSCONNECTIONMANAGER::SetPollThreadProc(nullptr);
        DestroyAppGlobals();
        WIDGETTEST::TearDown();
    }
    // Loads the widgets and makes the model, attached to the layer.
    void Attach(const std::string& sLeftOut = "")
    {
        // The widgets must be on the layer before UpdateSatelliteView, because a widget that is
        // not there stops the attachment. The 1 attaches, and a 0 detaches.
        LoadWidgets(Widgets(sLeftOut));
        pModel = std::make_unique<GpsDataModel>(&view);
        pModel->UpdateSatelliteView(1, Lay());
    }
    std::string Text(const char* szName) { return Narrow(W<ZQUI_VECTOR_TEXT>(szName)->pText); }
    GPSDATA& Data() { return pModel->Data; }
    // One satellite in channel 0, and the satellite tick set.
    void Satellite(int nPRN, double dElevation, double dAzimuth, double dSNR, int bUsed)
    {
        GPSSATELLITES& sats = Data().Satellites;
        sats.nChannels = 1;
        sats.nPRN[0] = nPRN;
        sats.dElevation[0] = dElevation;
        sats.dAzimuth[0] = dAzimuth;
        sats.dSNR[0] = dSNR;
        sats.bUsed[0] = uint8_t(bUsed);
        // Any tick but 0 will do here: with tick 0 ShowSatellites treats the data as absent and
        // clears the widgets.
        sats.dwTick = 5;
    }

    FAKEMAINVIEW view;
    std::unique_ptr<GpsDataModel> pModel;
};

TEST_F(GPSDATAMODEL, SignalBarsFollowTheSnrAndTheUsedFlag)
{
    Attach();
    // The expected phases fit 0.4 per unit of SNR, rounded down: 25 gives 10 and 2.4 gives 0.96,
    // so 0. A value of 50 would give 20 but has to stay at 19, the last phase expected here. The
    // alpha depends on the used flag alone, 32 when used and 10 when not.
    struct CASE {
        double dSNR;
        int bUsed;
        int nPhase, nAlpha;
    } aCases[] = {
        {50, 1, 19, 32}, {49.9, 1, 19, 32}, {25, 0, 10, 10}, {0, 1, 0, 32}, {2.4, 1, 0, 32},
    };
    for (const CASE& c : aCases) {
        Satellite(7, 45, 90, c.dSNR, c.bUsed);
        pModel->ShowSatellites(0);
        EXPECT_EQ(W("spr_prn1")->nPhase, c.nPhase) << c.dSNR;
        EXPECT_EQ(W("spr_prn1")->nAlpha, c.nAlpha) << c.dSNR;
        EXPECT_EQ(Text("l_prn1"), "7");
    }
    // An empty channel: no label, phase 0, opaque.
    Satellite(0, 45, 90, 30, 0);
    pModel->ShowSatellites(0);
    EXPECT_EQ(Text("l_prn1"), "");
    EXPECT_EQ(W("spr_prn1")->nPhase, 0);
    EXPECT_EQ(W("spr_prn1")->nAlpha, 32);
}

TEST_F(GPSDATAMODEL, TheSkyPlotPlacesSatellitesByElevationAndAzimuth)
{
    Attach();
    // The offsets from the centre (81, 108) fit 66 times the cosine of the elevation. At 60
    // degrees that is 33, to the right for azimuth 90, so X is 114; at 30 degrees it is 57,
    // downwards for azimuth 180, so Y is 165. An elevation or an azimuth of 0 hides the satellite,
    // even if the other value is good.
    struct CASE {
        double dElevation, dAzimuth;
        int bDouble;
        bool bShown;
        int x, y;
    } aCases[] = {
        {90, 45, 0, true, 81, 108},  {90, 45, 1, true, 162, 216}, {60, 90, 0, true, 114, 108},
        {60, 90, 1, true, 228, 216}, {0, 90, 0, false, 0, 0},     {45, 0, 0, false, 0, 0},
        {30, 180, 0, true, 81, 165},
    };
    for (const CASE& c : aCases) {
        // The flag is a global that outlives the loop. The last case sets it to 0, which leaves
        // the single size for the checks below and the next tests.
        bDouble = c.bDouble;
        Satellite(12, c.dElevation, c.dAzimuth, 40, 1);
        pModel->ShowSatellites(0);
        ZQUI_VECTOR_COMMON* pSat = W("sat1");
        ASSERT_EQ(pSat->IsVisible() != 0, c.bShown) << c.dElevation << " " << c.dAzimuth;
        if (!c.bShown) {
            EXPECT_EQ(Text("l_sat1"), "");
            continue;
        }
        EXPECT_EQ(pSat->X, c.x) << c.dElevation << " " << c.dAzimuth;
        EXPECT_EQ(pSat->Y, c.y);
        EXPECT_EQ(pSat->Z, 10);
        int s = c.bDouble ? 2 : 1;
        // The label's offset doubles with the plot: at the centre its X is 81 - 10 = 71, or 162 -
        // 20 = 142 when doubled. Its larger Z differs from the satellite's, 20 against 10.
        EXPECT_EQ(W("l_sat1")->X, c.x - 10 * s);
        EXPECT_EQ(W("l_sat1")->Y, c.y - 6 * s);
        EXPECT_EQ(W("l_sat1")->Z, 20);
        EXPECT_EQ(Text("l_sat1"), "12");
    }
    // The phase: used 0, heard but not used 3, not heard 1.
    for (auto [dSNR, bUsed, nPhase] : {std::tuple{40.0, 1, 0}, {40.0, 0, 3}, {0.0, 1, 1}}) {
        // An SNR of 0 outweighs the used flag: the third case is marked as used and still expects
        // phase 1.
        Satellite(3, 30, 30, dSNR, bUsed);
        pModel->ShowSatellites(0);
        EXPECT_EQ(W("sat1")->nPhase, nPhase) << dSNR << " " << bUsed;
    }
    // No satellite data at all: everything is cleared.
    Data().Satellites.dwTick = 0;
    pModel->ShowSatellites(0);
    EXPECT_FALSE(W("sat1")->IsVisible());
    EXPECT_EQ(Text("l_prn1"), "");
    EXPECT_EQ(Text("l_sat1"), "");
}

TEST_F(GPSDATAMODEL, WithoutAFixTheValuesAreEmptyAndNoSignalIsShown)
{
    Attach();
    // Hidden by hand first, so that finding it visible below proves that OnPosition showed it.
    W("l_location_mainscreen_nosignal")->Hide();
    // Real values are in place although there is no fix, so the empty texts can only come from the
    // fix state and not from empty data.
    Data().Position.dAltitude = 500;
    Data().Position.hdop.Set(1.5);
    Data().Position.dLatitude = 48;
    pModel->OnPosition();
    for (const char* sz : {"l_kmph", "l_elevation", "l_accuracy", "l_location1",
                           "l_location_mainscreen1", "l_location_mainscreen2b"})
        EXPECT_EQ(Text(sz), "") << sz;
    EXPECT_TRUE(W("l_location_mainscreen_nosignal")->IsVisible());
    EXPECT_FALSE(W("l_location_mainscreen1a")->IsVisible());
    EXPECT_FALSE(W("spr_compass")->IsVisible());
    // A 3D fix: every value; a 2D fix: no altitude.
    Data().SetFixState(GPSFIXMODE_3D, GPSFIXSTATUS_FIX);
    Data().Position.dwTick = 10;
    pModel->OnPosition();
    EXPECT_NE(Text("l_kmph"), "");
    EXPECT_EQ(Text("l_elevation"), " 500 m");
    EXPECT_EQ(Text("l_accuracy"), " 1.50");
    EXPECT_NE(Text("l_location1"), "");
    EXPECT_EQ(Text("l_location_mainscreen1"), Text("l_location1"));
    // The main screen has the location twice, once whole and once split over two widgets; the
    // parts joined must give the whole, with nothing lost or repeated at the split.
    EXPECT_EQ(Text("l_location_mainscreen1a") + Text("l_location_mainscreen1b"),
              Text("l_location1"));
    EXPECT_FALSE(W("l_location_mainscreen_nosignal")->IsVisible());
    EXPECT_TRUE(W("l_location_mainscreen2a")->IsVisible());
    EXPECT_TRUE(W("spr_compass")->IsVisible());
    // The altitude of 500 is still in the data, so the empty elevation text follows from the 2D
    // mode alone.
    Data().SetFixState(GPSFIXMODE_2D, GPSFIXSTATUS_FIX);
    pModel->OnPosition();
    EXPECT_EQ(Text("l_elevation"), "");
    EXPECT_EQ(Text("l_accuracy"), " 1.50");
    // An unknown hdop is no accuracy.
    Data().Position.hdop.Set(0);
    pModel->OnPosition();
    EXPECT_EQ(Text("l_accuracy"), "");
}

TEST_F(GPSDATAMODEL, TheCompassTurnsAgainstTheHeading)
{
    Attach();
    Data().SetFixState(GPSFIXMODE_3D, GPSFIXSTATUS_FIX);
    pModel->ShowHeading(90);
    EXPECT_TRUE(W("spr_compass")->IsVisible());
    // The angle is in 65536ths of a degree, and the sprite turns by 360 - 90 = 270 degrees for a
    // heading of 90.
    EXPECT_EQ(W("spr_compass")->nRotate, 270 * 65536);
}

TEST_F(GPSDATAMODEL, TheIndicatorHoldsTheDataPhaseForThreeTicks)
{
    // Set before Start, so that the model runs this harmless loop as its poll thread. It lives
    // until Stop, which keeps phase 3 away from the checks in between.
    GPSCONNECTIONMANAGER::SetPollThreadProc(PollUntilAsked);
    Attach();
    pModel->Cfg.SetConnection(1, 4800, "NMEA");
    ASSERT_TRUE(pModel->Start(0));
    ZQUI_VECTOR_COMMON* pIndicator = W("spr_settings_gps_progress");
    pModel->UpdateStatusIcon(1);
    EXPECT_EQ(pIndicator->nPhase, 1);
    std::vector<int> aPhases;
    for (int i = 0; i < 5; i++) {
        pModel->UpdateStatusIcon(0);
        aPhases.push_back(pIndicator->nPhase);
    }
    // The tick with the packet set phase 1 already. The next three ticks without one keep it, and
    // the fourth falls back to 0.
    EXPECT_EQ(aPhases, (std::vector<int>{1, 1, 1, 0, 0}));
    // Reconnecting: phase 2, and back to 0 when it ends.
    pModel->bReconnecting = 1;
    pModel->UpdateStatusIcon(0);
    EXPECT_EQ(pIndicator->nPhase, 2);
    pModel->bReconnecting = 0;
    pModel->UpdateStatusIcon(0);
    EXPECT_EQ(pIndicator->nPhase, 0);
    // No poll thread: phase 3, even with a packet.
    pModel->Stop();
    pModel->UpdateStatusIcon(1);
    EXPECT_EQ(pIndicator->nPhase, 3);
}

TEST_F(GPSDATAMODEL, AMissingWidgetStopsTheAttachmentAndKeepsTheFlag)
{
    // One satellite sprite, one bar label and the indicator, so the attachment breaks off at
    // different widgets.
    for (const char* szLeftOut : {"sat7", "l_prn12", "spr_settings_gps_progress"}) {
        LoadWidgets(Widgets(szLeftOut));
        // A model of its own for each pass, so that the flag starts from 0 and not from what the
        // last pass left.
        GpsDataModel model(&view);
        model.UpdateSatelliteView(1, Lay());
        EXPECT_EQ(model.bDisplayAttached, 0) << szLeftOut;
        EXPECT_EQ(model.pProgress, nullptr);
        model.bDisplayAttached = 1; // attached before: it stays so
        model.UpdateSatelliteView(1, Lay());
        // A failed attachment leaves the flag as it found it, 0 above and 1 here; only the call
        // with 0 clears it.
        EXPECT_EQ(model.bDisplayAttached, 1) << szLeftOut;
        model.UpdateSatelliteView(0, Lay());
        EXPECT_EQ(model.bDisplayAttached, 0);
        Lay()->AcquireCacheEntry(); // the failed attachments released it twice
        Lay()->AcquireCacheEntry();
        pScreen->Deactivate();
    }
}

TEST_F(GPSDATAMODEL, TheMainScreenHearsOfStatusFixAndPosition)
{
    Attach();
    pModel->ShowFixStatus(0);
    pModel->ShowFixStatus(1);
    pModel->ShowFixMode(2);
    pModel->ShowPosition(0);
    pModel->OnStateChanged();
    pModel->OnClockUpdate();
    // In order: status 0 gives "gps text", status 1 "fix text", the mode "text", the position
    // "gps", and the last two calls "state" and "clock".
    EXPECT_EQ(view.sNotes, "gps text fix text text gps state clock ");
    // The fix and satellite events go to the widgets only while the main screen is current.
    view.sNotes.clear();
    view.bCurrent = false;
    Data().SetFixState(GPSFIXMODE_3D, GPSFIXSTATUS_FIX);
    pModel->OnFixState();
    EXPECT_EQ(view.sNotes, "");
    view.bCurrent = true;
    pModel->OnFixState();
    // The same event that left no note a moment ago now passes on the status and the mode,
    // followed by the clock.
    EXPECT_EQ(view.sNotes, "fix text text clock ");
}

} // namespace
