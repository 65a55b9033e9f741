// The NMEA stream reader beside its floor, in one run: one megabyte of gpslim236.log's
// sentences (third_party/gpsd) written by a feeder thread into a pseudo-terminal's master;
// on the slave, opened as the GPS port, ReadPacket cuts them into sentences (one byte a
// read, as the reader asks), and the floor reads the same bytes from the same port in blocks
// of 4,096. Seven rounds of the two alternate; medians, the spread of the round ratios
// (fastest, slowest), and the reader's CPU time per sentence.
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/nmeacontrolprotocol.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

const size_t STREAM_BYTES = 1 << 20;

struct ROUND {
    double dSeconds;    // wall time of the round
    double dCpuSeconds; // the reading thread's CPU time
};

// Counts the calling thread alone, so the feeder's work stays out of the reader's CPU time.
double ThreadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A write may take only part of the data, so it goes on from nDone. A pseudo-terminal buffers
// little and blocks the writer when full, which is why this runs in a thread of its own while the
// caller reads.
void Feed(int fdMaster, const std::string& s)
{
    size_t nDone = 0;
    while (nDone < s.size()) {
        ssize_t n = write(fdMaster, s.data() + nDone, s.size() - nDone);
        if (n <= 0)
            return;
        nDone += size_t(n);
    }
}

// Runs read on the calling thread while the feeder writes. The stream is passed by reference,
// which holds because the feeder is joined before the return.
template <class READ> ROUND RunRound(int fdMaster, const std::string& sStream, READ read)
{
    auto t0 = std::chrono::steady_clock::now();
    double dCpu0 = ThreadCpuSeconds();
    std::thread feeder(Feed, fdMaster, std::cref(sStream));
    read();
    // CPU time is taken as soon as read returns; the wall time is filled in after the join and so
    // includes the feeder's end.
    ROUND r = {0, ThreadCpuSeconds() - dCpu0};
    feeder.join();
    r.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

} // namespace

int main()
{
    const char* szTmp = getenv("TMPDIR");
    std::string sFolder =
        std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/zq_bench_nmeastream_XXXXXX";
    // mkdtemp replaces the X's inside sFolder itself, so the paths built from it below carry the
    // real name.
    if (!mkdtemp(&sFolder[0]))
        return 1;
    ZQSetProgramFolder(sFolder.c_str());
    ZQOSSetProgramPath((sFolder + "/zerv").c_str());
    ZQOSSetSysfsRoot("");

    std::vector<std::string> aLog;
    FILE* f = fopen(ZQ_SOURCE_DIR "/third_party/gpsd/gpslim236.log", "rb");
    char szLine[512];
    // fgets keeps the line ends, and they stay on: the stream needs them to show where a sentence
    // stops.
    while (f && fgets(szLine, sizeof(szLine), f))
        if (szLine[0] == '$')
            aLog.push_back(szLine);
    if (f)
        fclose(f);
    if (aLog.empty()) {
        fprintf(stderr, "third_party/gpsd/gpslim236.log is missing\n");
        return 1;
    }
    std::string sStream;
    size_t nSentences = 0;
    // Only whole sentences are added, so the stream ends on a sentence boundary and nSentences is
    // exact. With sentences of 60 bytes it would stop at 17,476 of them, 1,048,560 bytes.
    while (sStream.size() + aLog[nSentences % aLog.size()].size() <= STREAM_BYTES)
        sStream += aLog[nSentences++ % aLog.size()];

    int fdMaster = -1, fdSlave = -1;
    char szName[256];
    if (openpty(&fdMaster, &fdSlave, szName, nullptr, nullptr) != 0)
        return 1;
    std::string sPath = szName;
    std::u16string sWide(sPath.begin(), sPath.end());
    // Names the slave's device as COM1, the port that SetConnection(1, ...) selects below. The
    // size is in bytes and includes the terminator: "/dev/pts/3" has 10 characters and gives 22.
    ZQOSRegSetValue(ZQOS_HKEY_LOCAL_MACHINE, u"Ports", u"COM1", ZQOS_REG_SZ, sWide.c_str(),
                    uint32_t((sWide.size() + 1) * 2));
    int nResult = 0;
    {
        // The inner scope destroys the driver before the pseudo-terminal's descriptors are closed.
        GPSDRIVER driver;
        driver.Cfg.SetConnection(1, 57600, "NMEA");
        if (!driver.Cfg.Open()) {
            fprintf(stderr, "the pseudo-terminal cannot be opened as the GPS port\n");
            return 1;
        }
        size_t nRead = 0;
        // Stops after exactly nSentences, since the feeder sends nothing more. nSize is set again
        // for each call because it passes the buffer's room in and is open to change by
        // ReadPacket. nRead lives outside so that the round can be checked afterwards.
        auto Reader = [&] {
            uint8_t a[512];
            for (nRead = 0; nRead < nSentences; nRead++) {
                uint32_t nSize = sizeof(a);
                if (!driver.Cfg.NmeaProtocol.ReadPacket(a, &nSize))
                    break;
            }
        };
        size_t nBytes = 0;
        // Reads the driver's own serial handle directly, past the protocol, until every byte of
        // the stream has come. A failed or empty read ends it early and leaves nBytes short.
        auto Floor = [&] {
            uint8_t a[4096];
            for (nBytes = 0; nBytes < sStream.size();) {
                uint32_t n = 0;
                if (!ZQOSReadSerial(driver.Cfg.hSerialPort, a, sizeof(a), &n) || n == 0)
                    break;
                nBytes += n;
            }
        };
        RunRound(fdMaster, sStream, Reader); // warm-up
        std::vector<double> aReader, aFloor, aRatios, aCpu;
        // A short count in either loop sets the exit code to 1, but the figures are still printed.
        for (int r = 0; r < 7; r++) {
            ROUND op = RunRound(fdMaster, sStream, Reader);
            if (nRead != nSentences)
                nResult = 1;
            ROUND floor = RunRound(fdMaster, sStream, Floor);
            if (nBytes != sStream.size())
                nResult = 1;
            aReader.push_back(op.dSeconds);
            aFloor.push_back(floor.dSeconds);
            aRatios.push_back(op.dSeconds / floor.dSeconds);
            aCpu.push_back(op.dCpuSeconds);
        }
        // The spread comes from the ratios of single rounds, while the ratio printed before it
        // divides the two medians, so it need not equal any one round's.
        std::sort(aRatios.begin(), aRatios.end());
        printf("nmea stream: %zu bytes, %zu sentences through a pseudo-terminal\n", sStream.size(),
               nSentences);
        printf("ReadPacket %.1f ms   blocks of 4096 %.1f ms   ratio %.1f (rounds %.1f .. %.1f)\n",
               Median(aReader) * 1e3, Median(aFloor) * 1e3, Median(aReader) / Median(aFloor),
               aRatios.front(), aRatios.back());
        // Seconds are scaled per sentence and per byte: 0.1 s over 1,000,000 bytes would be 100
        // ns/byte.
        printf("ReadPacket CPU %.2f us/sentence (%.0f ns/byte)\n",
               Median(aCpu) * 1e6 / double(nSentences),
               Median(aCpu) * 1e9 / double(sStream.size()));
        if (nResult)
            fprintf(stderr, "a round did not read the whole stream\n");
        driver.Cfg.Close();
    }
    close(fdMaster);
    close(fdSlave);
    std::string sCommand = "rm -rf '" + sFolder + "'";
    if (system(sCommand.c_str()) != 0)
        nResult = 1;
    return nResult;
}
