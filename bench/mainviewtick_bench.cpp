// One tick of the main screen's clock chain A with the NMEA block of a second waiting in the GPS
// receive ring (the drain under the buffer operation lock, the parser with the driver's events
// and the GPS data model's display hooks, the noted position taken into the application state
// and handed on), beside the floor: the same sentences through ProcessPacket of a bare driver.
// The sentences of each second of gpsd's BU-353-S4 log (third_party/gpsd/bu353s4.log); the
// screen has no map view and no route, so the tick's own cost is what stands above the floor.
#include "bench/sidebyside.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/gpscomm/nmeaprotocol.h"
#include "lumora/platform/linux/zqos.h"
#include "src/model/gpsdatamodel/gpsdatamodel.h"
#include "src/view/mainview.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

const size_t BENCH_FIXES = 5000;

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
        if (!s.empty() && s[0] == '$' && !aLog.empty() &&
            aLog.back().size() < GPS_QUEUE_PACKETS - 1)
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
    CreateAppGlobals();
    double dSink = 0;
    {
        MainView view(nullptr, nullptr, "main");
        pGpsDataModel = new GpsDataModel(&view);
        pGpsDataModel->Cfg.SetConnection(1, 4800, "NMEA");
        pGpsDataModel->GPSCONNECTIONMANAGER::SetState(GPSSTATE_CONNECTED);
        GpsDataModel& model = *pGpsDataModel;
        auto Ticks = [&] {
            return MicrosecondsOf([&] {
                for (const FIX& fix : a) {
                    for (const std::string& s : fix) {
                        uint32_t n = model.nWriteIndex;
                        memcpy(model.aPackets[n], s.data(), s.size());
                        model.anPacketLengths[n] = uint32_t(s.size());
                        model.nWriteIndex = (n + 1) % GPS_QUEUE_PACKETS;
                    }
                    view.TickA();
                }
            });
        };
        auto Floor = [&] {
            GPSDRIVER driver;
            BENCHNMEA nmea;
            nmea.SetDriver(&driver);
            double t = MicrosecondsOf([&] {
                for (const FIX& fix : a)
                    for (const std::string& s : fix)
                        nmea.ProcessPacket(reinterpret_cast<const uint8_t*>(s.data()),
                                           uint32_t(s.size()));
            });
            dSink += driver.Data.Position.dLatitude;
            return t;
        };
        CompareSideBySide("chain-A tick with a pending block", "ProcessPacket alone", "fix",
                          BENCH_FIXES, Ticks, Floor);
        dSink += theState->ptGpsPosition.x;
        model.GPSCONNECTIONMANAGER::SetState(GPSSTATE_OFFLINE);
        delete pGpsDataModel;
        pGpsDataModel = nullptr;
    }
    DestroyAppGlobals();
    printf("(sink %g)\n", dSink);
    return 0;
}
