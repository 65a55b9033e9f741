// One fix through the whole main-thread path beside the parser alone, in one run: the
// sentences of each second of gpsd's BU-353-S4 log (third_party/gpsd/bu353s4.log) queued as the
// poll thread queues them, then the main screen's timer step (ProcessQueuedPackets: the
// protocol, the driver's events with speed, heading and the track step, and the GPS data
// model's widget updates of a screen with every widget of the satellite view, then the activity
// indicator); the floor is the same sentences through ProcessPacket of a bare driver, whose
// events do nothing. Seven rounds of the two alternate; medians and the spread (fastest,
// slowest) per fix, and the ratio of the medians.
#include "bench/uibench.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/gpscomm/nmeaprotocol.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/platform/linux/zqos.h"
#include "src/model/gpsdatamodel/gpsdatamodel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

const size_t BENCH_FIXES = 20000;

typedef std::vector<std::string> FIX; // the sentences of one second, a GGA first

std::vector<FIX> LoadFixes(const std::string& sPath)
{
    std::vector<FIX> aLog;
    FILE* f = fopen(sPath.c_str(), "rb");
    char szLine[1024];
    while (f && fgets(szLine, sizeof(szLine), f)) {
        std::string s = szLine;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (s.rfind("$GPGGA", 0) == 0)
            aLog.emplace_back();
        if (!s.empty() && s[0] == '$' && !aLog.empty())
            aLog.back().push_back(s);
    }
    if (f)
        fclose(f);
    std::vector<FIX> a;
    while (!aLog.empty() && a.size() < BENCH_FIXES)
        a.push_back(aLog[a.size() % aLog.size()]);
    return a;
}

class BENCHNMEA : public NMEAPROTOCOL
{
public:
    int GetProtocolId() const override { return GPSPROTOCOL_NMEA; }
    bool ReadPacket(uint8_t*, uint32_t*) override { return false; }
    const char* GetName() const override { return "NMEA"; }
};

// The main screen of the bench: its screen holds the widgets, and it is current.
struct BENCHVIEW : GPSMAINVIEW {
    ZQUISCREEN* GetGpsScreen() override { return pScreen; }
    bool IsCurrentScreen() override { return true; }
    void NoteGpsStateChanged() override {}
    void NoteClockChange() override {}
    void NoteGpsChange() override { nNotes++; }
    void NoteFixAcquired() override {}
    void UpdateGpsStatusText() override {}
    void RunScript(const char*) override {}
    void SetVariable(const char*, int) override {}
    ZQUISCREEN* pScreen = nullptr;
    int nNotes = 0;
};

void AddWidget(UIBENCHSTAGE& stage, const char* szKind, const std::string& sName)
{
    ZQUIOBJECT* w = stage.pLayer->CreateObject(szKind);
    w->SetName(sName.c_str());
    stage.pLayer->AddChild(w);
    stage.pScreen->RegisterWidget(w);
}

void AddSatelliteView(UIBENCHSTAGE& stage)
{
    for (int i = 1; i <= GPS_CHANNELS; i++) {
        AddWidget(stage, "TEXT", "l_prn" + std::to_string(i));
        AddWidget(stage, "SPRITE", "spr_prn" + std::to_string(i));
        AddWidget(stage, "SPRITE", "sat" + std::to_string(i));
        AddWidget(stage, "TEXT", "l_sat" + std::to_string(i));
    }
    AddWidget(stage, "SPRITE", "spr_compass");
    AddWidget(stage, "SPRITE", "spr_settings_gps_progress");
    for (const char* sz :
         {"l_kmph", "l_elevation", "l_accuracy", "l_location1", "l_location2",
          "l_location_mainscreen1", "l_location_mainscreen1a", "l_location_mainscreen1b",
          "l_location_mainscreen2", "l_location_mainscreen2a", "l_location_mainscreen2b",
          "l_location_mainscreen_nosignal"})
        AddWidget(stage, "TEXT", sz);
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double RunTimerStep(GpsDataModel& model, const std::vector<FIX>& a)
{
    auto t0 = std::chrono::steady_clock::now();
    for (const FIX& fix : a) {
        for (const std::string& s : fix) {
            uint32_t n = model.nWriteIndex;
            memcpy(model.aPackets[n], s.data(), s.size());
            model.anPacketLengths[n] = uint32_t(s.size());
            model.nWriteIndex = (n + 1) % GPS_QUEUE_PACKETS;
        }
        model.UpdateStatusIcon(model.ProcessQueuedPackets() ? 1 : 0);
    }
    return Seconds(t0);
}

double RunFloor(const std::vector<FIX>& a, double* pSink)
{
    GPSDRIVER driver;
    BENCHNMEA nmea;
    nmea.SetDriver(&driver);
    auto t0 = std::chrono::steady_clock::now();
    for (const FIX& fix : a)
        for (const std::string& s : fix)
            nmea.ProcessPacket(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
    double t = Seconds(t0);
    *pSink += driver.Data.Position.dLatitude;
    return t;
}

void Report(const char* szName, std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    printf("%-44s %8.3f us/fix   (%.3f to %.3f)\n", szName, a[a.size() / 2] * 1e6 / BENCH_FIXES,
           a.front() * 1e6 / BENCH_FIXES, a.back() * 1e6 / BENCH_FIXES);
}

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

void BenchQuiet(const char*) {}

} // namespace

int main()
{
    ZQOSSetSysfsRoot(""); // the driver's port list finds no ports
    GpsSetTraceSink(BenchQuiet);
    std::vector<FIX> a = LoadFixes(std::string(ZQ_SOURCE_DIR) + "/third_party/gpsd/bu353s4.log");
    if (a.size() != BENCH_FIXES) {
        fprintf(stderr, "third_party/gpsd/bu353s4.log is missing\n");
        return 1;
    }
    double dSink = 0;
    std::vector<double> aOurs, aFloor;
    {
        UIBENCHSTAGE stage("bench_gpsdriver");
        CreateAppGlobals();
        AddSatelliteView(stage);
        stage.ShowLayer();
        BENCHVIEW view;
        view.pScreen = stage.pScreen;
        GpsDataModel model(&view);
        model.Cfg.SetConnection(1, 4800, "NMEA");
        model.GPSCONNECTIONMANAGER::SetState(GPSSTATE_CONNECTED);
        model.UpdateSatelliteView(1, stage.pLayer);
        if (!model.bDisplayAttached) {
            fprintf(stderr, "the satellite view did not attach\n");
            return 1;
        }
        RunTimerStep(model, a); // warm caches
        for (int r = 0; r < 7; r++) {
            aOurs.push_back(RunTimerStep(model, a));
            aFloor.push_back(RunFloor(a, &dSink));
        }
        dSink += view.nNotes;
        model.GPSCONNECTIONMANAGER::SetState(GPSSTATE_OFFLINE);
        model.UpdateSatelliteView(0, stage.pLayer);
    }
    DestroyAppGlobals();
    size_t nSentences = 0;
    for (const FIX& fix : a)
        nSentences += fix.size();
    printf("GPS driver, %zu fixes of bu353s4.log (%.1f sentences a fix), median of 7 rounds "
           "(spread):\n",
           BENCH_FIXES, double(nSentences) / double(BENCH_FIXES));
    Report("queue, ProcessPacket, events, widgets, icon", aOurs);
    Report("floor: ProcessPacket alone", aFloor);
    printf("ratio timer step / floor %.2f (spread %.2f to %.2f)   (sink %g)\n",
           Median(aOurs) / Median(aFloor),
           *std::min_element(aOurs.begin(), aOurs.end()) /
               *std::max_element(aFloor.begin(), aFloor.end()),
           *std::max_element(aOurs.begin(), aOurs.end()) /
               *std::min_element(aFloor.begin(), aFloor.end()),
           dSink);
    GpsSetTraceSink(nullptr);
    return 0;
}
