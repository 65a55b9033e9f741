// The SiRF chain beside gpsd's decoder, in one run: ten megabytes of the frames of gpsd's
// SiRF logs (third_party/gpsd) written by a feeder thread into a pseudo-terminal's master;
// on the slave, opened as the GPS port, the poll thread cuts them into frames and queues
// them, and this thread (the main thread's part) drains the queue through ProcessPacket.
// The peer, gpsdecode -j, decodes the same bytes from a file. Seven rounds of the two
// alternate; medians, the spread of the round ratios (fastest, slowest), and the time per
// frame.
//
// The poll thread's waits (a millisecond between packets, a tenth of a second when a frame
// is not all there yet) pace a receiver at its line speed, which leaves the main thread
// ample time to drain the queue. Here they only yield, and wait while the queue is full, so
// that what is measured is the reading and decoding, and no packet is dropped.
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/sirfprotocol.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

const size_t STREAM_BYTES = 10 << 20;

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

double SecondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

GPSDRIVER* pBenchDriver = nullptr;

void YieldInsteadOfSleep(uint32_t)
{
    std::this_thread::yield();
    GPSDRIVER* p = pBenchDriver;
    while (p && p->IsThreadRunning() && !p->IsAbortRequested() &&
           (p->nWriteIndex.load() + 1) % GPS_QUEUE_PACKETS == p->nReadIndex.load())
        std::this_thread::yield();
}

// A log's bytes after its "#" header.
std::string LogBytes(const char* szName)
{
    std::string s;
    std::string sPath = std::string(ZQ_SOURCE_DIR "/third_party/gpsd/") + szName;
    if (FILE* f = fopen(sPath.c_str(), "rb")) {
        char a[4096];
        for (size_t n; (n = fread(a, 1, sizeof(a), f)) > 0;)
            s.append(a, n);
        fclose(f);
    }
    size_t n = 0;
    while (n < s.size() && s[n] == '#') {
        size_t nEnd = s.find('\n', n);
        n = nEnd == std::string::npos ? s.size() : nEnd + 1;
    }
    return s.substr(n);
}

// The whole frames of a byte stream, each with its start and end.
std::vector<std::string> CutFrames(const std::string& s)
{
    std::vector<std::string> a;
    for (size_t n = 0; n + 8 <= s.size();) {
        size_t nLength = size_t(uint8_t(s[n + 2])) << 8 | uint8_t(s[n + 3]);
        if (uint8_t(s[n]) != 0xA0 || uint8_t(s[n + 1]) != 0xA2 || nLength == 0 ||
            n + 8 + nLength > s.size() || uint8_t(s[n + 6 + nLength]) != 0xB0 ||
            uint8_t(s[n + 7 + nLength]) != 0xB3) {
            n++;
            continue;
        }
        a.push_back(s.substr(n, nLength + 8));
        n += nLength + 8;
    }
    return a;
}

// Writes the stream into the master while taking away what the port writes back (the
// receiver's initialisation and the clock polls), so that neither side ever blocks.
void Feed(int fdMaster, const std::string& s, std::atomic<bool>* pDone)
{
    size_t nDone = 0;
    while (nDone < s.size()) {
        pollfd p = {fdMaster, POLLIN | POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        if (p.revents & POLLIN) {
            char a[256];
            if (read(fdMaster, a, sizeof(a)) < 0)
                break;
        }
        if (p.revents & POLLOUT) {
            ssize_t n = write(fdMaster, s.data() + nDone, std::min<size_t>(s.size() - nDone, 4096));
            if (n > 0)
                nDone += size_t(n);
        }
    }
    *pDone = true;
}

} // namespace

int main()
{
    const char* szTmp = getenv("TMPDIR");
    std::string sFolder = std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/zq_bench_sirf_XXXXXX";
    if (!mkdtemp(&sFolder[0]))
        return 1;
    ZQSetProgramFolder(sFolder.c_str());
    ZQOSSetProgramPath((sFolder + "/zerv").c_str());
    ZQOSSetSysfsRoot("");
    ZQOSSetSleepSource(YieldInsteadOfSleep);

    std::vector<std::string> aFrames;
    for (const char* szLog : {"bu303-moving.log", "bu303-climbing.log", "bu303-stillfix.log",
                              "bu303b-nofix.log", "ublox-sirf1.log", "sirfstarv.log"}) {
        std::vector<std::string> a = CutFrames(LogBytes(szLog));
        aFrames.insert(aFrames.end(), a.begin(), a.end());
    }
    if (aFrames.empty()) {
        fprintf(stderr, "the SiRF logs of third_party/gpsd are missing\n");
        return 1;
    }
    std::string sStream;
    size_t nFrames = 0;
    while (sStream.size() + aFrames[nFrames % aFrames.size()].size() <= STREAM_BYTES)
        sStream += aFrames[nFrames++ % aFrames.size()];
    std::string sInput = sFolder + "/stream.bin";
    if (FILE* f = fopen(sInput.c_str(), "wb")) {
        fwrite(sStream.data(), 1, sStream.size(), f);
        fclose(f);
    }

    int fdMaster = -1, fdSlave = -1;
    char szName[256];
    if (openpty(&fdMaster, &fdSlave, szName, nullptr, nullptr) != 0)
        return 1;
    fcntl(fdMaster, F_SETFL, fcntl(fdMaster, F_GETFL) | O_NONBLOCK);
    std::string sPath = szName;
    std::u16string sWide(sPath.begin(), sPath.end());
    ZQOSRegSetValue(ZQOS_HKEY_LOCAL_MACHINE, u"Ports", u"COM1", ZQOS_REG_SZ, sWide.c_str(),
                    uint32_t((sWide.size() + 1) * 2));
    int nResult = 0;
    {
        GPSDRIVER driver;
        pBenchDriver = &driver;
        driver.Cfg.SetConnection(1, 57600, "SIRF");
        if (!driver.Start(0)) {
            fprintf(stderr, "the poll thread did not start\n");
            return 1;
        }
        // One round: the stream through the port, the queue and the packet handler.
        auto Ours = [&] {
            auto t0 = std::chrono::steady_clock::now();
            std::atomic<bool> bFed{false};
            std::thread feeder(Feed, fdMaster, std::cref(sStream), &bFed);
            int nDropped0 = driver.GetDroppedPackets();
            size_t nDone = 0;
            auto tLast = std::chrono::steady_clock::now();
            while (nDone + size_t(driver.GetDroppedPackets() - nDropped0) < nFrames) {
                ZQOSEnterLock(driver.hBufferLock);
                uint32_t nRead = driver.nReadIndex.load();
                bool bAny = false;
                while (nRead != driver.nWriteIndex.load(std::memory_order_acquire)) {
                    driver.Cfg.SirfProtocol.ProcessPacket(driver.aPackets[nRead],
                                                          driver.anPacketLengths[nRead]);
                    nRead = (nRead + 1) % GPS_QUEUE_PACKETS;
                    driver.nReadIndex.store(nRead, std::memory_order_release);
                    nDone++;
                    bAny = true;
                }
                ZQOSLeaveLock(driver.hBufferLock);
                if (bAny)
                    tLast = std::chrono::steady_clock::now();
                else
                    std::this_thread::yield();
                // A frame the reader did not take would be waited for for ever.
                if (bFed && (!driver.IsThreadRunning() || SecondsSince(tLast) > 3))
                    break;
            }
            feeder.join();
            if (nDone != nFrames) {
                fprintf(stderr, "a round took %zu of %zu frames\n", nDone, nFrames);
                nResult = 1;
            }
            return SecondsSince(t0);
        };
        std::string sCommand =
            std::string("'") + ZQ_GPSDECODE + "' -j < '" + sInput + "' > /dev/null";
        auto Peer = [&] {
            auto t0 = std::chrono::steady_clock::now();
            if (system(sCommand.c_str()) != 0)
                nResult = 2;
            return SecondsSince(t0);
        };
        Ours(); // warm-up
        std::vector<double> aOurs, aPeer, aRatios;
        for (int r = 0; r < 7; r++) {
            aOurs.push_back(Ours());
            aPeer.push_back(Peer());
            aRatios.push_back(aOurs.back() / aPeer.back());
        }
        std::sort(aRatios.begin(), aRatios.end());
        printf("sirf: %zu bytes, %zu frames through a pseudo-terminal, the queue and "
               "ProcessPacket\n",
               sStream.size(), nFrames);
        printf("ours %.1f ms   gpsdecode -j %.1f ms   ratio %.2f (rounds %.2f .. %.2f)\n",
               Median(aOurs) * 1e3, Median(aPeer) * 1e3, Median(aOurs) / Median(aPeer),
               aRatios.front(), aRatios.back());
        printf("ours %.2f us/frame   gpsdecode %.2f us/frame   dropped %d\n",
               Median(aOurs) * 1e6 / double(nFrames), Median(aPeer) * 1e6 / double(nFrames),
               driver.GetDroppedPackets());
        if (nResult == 1)
            fprintf(stderr, "a round did not queue and decode every frame\n");
        if (nResult == 2)
            fprintf(stderr, "%s failed: run make deps\n", ZQ_GPSDECODE);
        close(fdMaster); // the poll thread's read fails at once: the stop need not wait
        driver.Stop();
        pBenchDriver = nullptr;
    }
    close(fdSlave);
    ZQOSSetSleepSource(nullptr);
    std::string sCommand = "rm -rf '" + sFolder + "'";
    if (system(sCommand.c_str()) != 0)
        nResult = 1;
    return nResult;
}
