// The NMEA parser beside its floor and its peer, in one run: haicom-305N.log's sentences
// (third_party/gpsd) repeated to 100,000, each through ProcessPacket; the same sentences only
// cut at their commas with strtod on every field (the floor: no parser reads less); and
// gpsdecode of gpsd 3.22 on the same bytes (the peer, a process of its own, start included).
// Seven rounds of the three alternate; medians and the spread (fastest, slowest) per
// sentence, and the ratios of the medians.
#include "gpslib/gpscomm/gpsdriver.h"
#include "lumora/platform/linux/zqos.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/gpscomm/nmeaprotocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

const size_t BENCH_SENTENCES = 100000;

// Fills in the base class's virtual methods so that sentences can be handed straight to
// ProcessPacket. ReadPacket returns false because there is no port behind it.
class BENCHNMEA : public NMEAPROTOCOL
{
public:
    int GetProtocolId() const override { return GPSPROTOCOL_NMEA; }
    bool ReadPacket(uint8_t*, uint32_t*) override { return false; }
    const char* GetName() const override { return "NMEA"; }
};

// Swallows trace text, so that printing it does not count in the timings.
void BenchQuiet(const char*) {}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Keeps the lines that begin with '$', without their line ends, and repeats them in order up to
// BENCH_SENTENCES. A missing or empty log gives an empty list, which main detects by its size.
std::vector<std::string> LoadSentences(const std::string& sPath)
{
    std::vector<std::string> aLog;
    FILE* f = fopen(sPath.c_str(), "rb");
    char szLine[1024];
    while (f && fgets(szLine, sizeof(szLine), f)) {
        std::string s = szLine;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (!s.empty() && s[0] == '$')
            aLog.push_back(s);
    }
    if (f)
        fclose(f);
    std::vector<std::string> a;
    // With 3 sentences in the log, entries 0 to 5 take sentences 0, 1, 2, 0, 1, 2. Testing aLog
    // first also keeps the modulo from dividing by zero.
    while (!aLog.empty() && a.size() < BENCH_SENTENCES)
        a.push_back(aLog[a.size() % aLog.size()]);
    return a;
}

// Driver and parser are new in each round, so no round starts from the state another left, and
// they are built before the clock starts.
double RunParser(const std::vector<std::string>& a, double* pSink)
{
    GPSDRIVER driver;
    BENCHNMEA nmea;
    nmea.SetDriver(&driver);
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& s : a)
        nmea.ProcessPacket(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
    double t = Seconds(t0);
    *pSink += driver.Data.Position.dLatitude;
    return t;
}

double RunFloor(const std::vector<std::string>& a, double* pSink)
{
    auto t0 = std::chrono::steady_clock::now();
    double dSum = 0;
    char szCopy[1024];
    for (const std::string& s : a) {
        // Cutting overwrites the commas, so it works on a copy. LoadSentences reads lines through
        // a buffer of the same 1024 bytes, so each sentence fits with its terminator.
        memcpy(szCopy, s.c_str(), s.size() + 1);
        // "$X,12,3" is cut into "$X", "12" and "3", which add 0, 12 and 3; after the last field p
        // becomes null and the loop ends.
        for (char* p = szCopy; p;) {
            char* pComma = strchr(p, ',');
            if (pComma)
                *pComma = 0;
            dSum += strtod(p, nullptr);
            p = pComma ? pComma + 1 : nullptr;
        }
    }
    double t = Seconds(t0);
    *pSink += dSum;
    return t;
}

// The time covers the shell as well as the decoder. The single quotes let either path contain
// spaces.
double RunPeer(const std::string& sInput)
{
    std::string sCommand = std::string("'") + ZQ_GPSDECODE + "' -j < '" + sInput + "' > /dev/null";
    auto t0 = std::chrono::steady_clock::now();
    if (system(sCommand.c_str()) != 0) {
        fprintf(stderr, "%s failed: run make deps\n", ZQ_GPSDECODE);
        exit(1);
    }
    return Seconds(t0);
}

// Takes the rounds by value, so sorting leaves the caller's order alone. A round of 0.05 s over
// 100,000 sentences prints as 0.500 us.
void Report(const char* szName, std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    printf("%-34s %8.3f us/sentence   (%.3f to %.3f)\n", szName,
           a[a.size() / 2] * 1e6 / BENCH_SENTENCES, a.front() * 1e6 / BENCH_SENTENCES,
           a.back() * 1e6 / BENCH_SENTENCES);
}

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

} // namespace

int main()
{
    ZQOSSetSysfsRoot(""); // the driver's port list finds no ports
    GpsSetTraceSink(BenchQuiet);
    std::vector<std::string> a =
        LoadSentences(std::string(ZQ_SOURCE_DIR) + "/third_party/gpsd/haicom-305N.log");
    if (a.size() != BENCH_SENTENCES) {
        fprintf(stderr, "third_party/gpsd/haicom-305N.log is missing\n");
        return 1;
    }
    const char* szTmp = getenv("TMPDIR");
    std::string sInput = std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/zq_bench_nmea_XXXXXX";
    // mkstemp writes the final name into its argument, so it gets a writable copy, with the
    // terminator added by hand.
    std::vector<char> aName(sInput.begin(), sInput.end());
    aName.push_back(0);
    int fd = mkstemp(aName.data());
    if (fd < 0)
        return 1;
    FILE* f = fdopen(fd, "wb");
    // LoadSentences stripped the line ends, so they are put back for the peer, which reads a plain
    // byte stream.
    for (const std::string& s : a)
        fprintf(f, "%s\r\n", s.c_str());
    // Flushes the sentences to disk before the peer opens the file, and closes fd too, since
    // fdopen handed it to f.
    fclose(f);

    double dSink = 0;
    std::vector<double> aOurs, aFloor, aPeer;
    RunParser(a, &dSink); // warm caches
    // Taking turns spreads a slow spell of the machine over all three instead of charging it to
    // one.
    for (int r = 0; r < 7; r++) {
        aOurs.push_back(RunParser(a, &dSink));
        aFloor.push_back(RunFloor(a, &dSink));
        aPeer.push_back(RunPeer(aName.data()));
    }
    unlink(aName.data());
    printf("NMEA parser, %zu sentences of haicom-305N.log, median of 7 rounds (spread):\n",
           BENCH_SENTENCES);
    Report("ProcessPacket", aOurs);
    Report("floor: split at commas + strtod", aFloor);
    Report("peer: gpsdecode -j (process)", aPeer);
    // Printing dSink makes the parsed values count as used, so the compiler cannot drop the work.
    printf("ratio ProcessPacket / floor %.2f   ProcessPacket / gpsdecode %.3f   (sink %g)\n",
           Median(aOurs) / Median(aFloor), Median(aOurs) / Median(aPeer), dSink);
    GpsSetTraceSink(nullptr);
    return 0;
}
