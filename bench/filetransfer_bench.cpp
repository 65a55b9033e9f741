// A 20 MB file sent by the Python desktop peer to the device over loopback (the device's
// server, receive thread, file parser and file objects writing it below the program folder)
// beside the floor: the same peer sending the same bytes alone into a raw loopback connection
// that this program writes into a file. Both sides start the same interpreter, so its start
// is in both. Three rounds of each alternate; medians and the spread of the round ratios.
#include "gpslib/devices/socketdevice.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/mainloop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

typedef std::chrono::steady_clock CLOCK;
const size_t FILE_BYTES = 20u << 20;

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

long SizeOf(const std::string& s)
{
    struct stat st;
    return stat(s.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

int RunPeer(const std::string& sArguments)
{
    std::string sCommand = "python3 " ZQ_SOURCE_DIR "/tests/tools/desktoppeer.py " + sArguments;
    return system(sCommand.c_str());
}

double DeviceRound(const std::string& sFolder, const std::string& sSource)
{
    CSOCKETDEVICE device;
    uint16_t nPort = FreeLoopbackPort();
    device.SetPort(nPort);
    device.StartServer();
    while (!device.IsListening())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto t0 = CLOCK::now();
    int nStatus = RunPeer("send-file " + std::to_string(nPort) + " " + sSource + " received.bin");
    double d = std::chrono::duration<double>(CLOCK::now() - t0).count();
    if (nStatus != 0 || SizeOf(sFolder + "/received.bin") != long(FILE_BYTES)) {
        fprintf(stderr, "the transfer failed\n");
        exit(1);
    }
    remove((sFolder + "/received.bin").c_str());
    return d;
}

double RawRound(const std::string& sFolder, const std::string& sSource)
{
    uint32_t nLoopback = 0;
    ZQOSParseIPv4("127.0.0.1", &nLoopback);
    ZQOSSOCKET hListen = ZQOSCreateSocket();
    ZQOSBindSocket(hListen, nLoopback, 0);
    ZQOSListenSocket(hListen, 1);
    uint16_t nPort = ZQOSGetSocketPort(hListen);
    size_t nWritten = 0;
    std::thread reader([&] {
        ZQOSSOCKET h = ZQOSAcceptSocket(hListen);
        FILE* pOut = fopen((sFolder + "/raw.bin").c_str(), "wb");
        std::vector<char> aBlock(65536);
        for (int n; (n = ZQOSRecvSocket(h, aBlock.data(), int(aBlock.size()))) > 0;)
            nWritten += fwrite(aBlock.data(), 1, size_t(n), pOut);
        fclose(pOut);
        ZQOSCloseSocket(h);
    });
    auto t0 = CLOCK::now();
    RunPeer("raw-send " + std::to_string(nPort) + " " + sSource);
    reader.join();
    double d = std::chrono::duration<double>(CLOCK::now() - t0).count();
    ZQOSCloseSocket(hListen);
    if (nWritten != FILE_BYTES) {
        fprintf(stderr, "the raw copy lost bytes\n");
        exit(1);
    }
    remove((sFolder + "/raw.bin").c_str());
    return d;
}

} // namespace

int main()
{
    ZQOSSetMessageBoxHook([](const char16_t*, const char16_t*, UINT) { return int(ZQID_OK); });
    const char* szTmp = getenv("TMPDIR");
    std::string sFolder = std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/zq_bench_file_XXXXXX";
    if (!mkdtemp(&sFolder[0]))
        return 1;
    ZQSetProgramFolder(sFolder.c_str());
    std::string sSource = sFolder + "/source.bin";
    {
        FILE* p = fopen(sSource.c_str(), "wb");
        for (size_t i = 0; i < FILE_BYTES; i++)
            fputc(int((i * 2654435761u) >> 24), p);
        fclose(p);
    }
    std::vector<double> aDevice, aRaw, aRatios;
    for (int r = 0; r < 3; r++) {
        aDevice.push_back(DeviceRound(sFolder, sSource));
        aRaw.push_back(RawRound(sFolder, sSource));
        aRatios.push_back(aDevice.back() / aRaw.back());
    }
    std::sort(aRatios.begin(), aRatios.end());
    printf("20 MB file, peer to device %8.3f s   raw loopback into a file %8.3f s   ratio %.2f "
           "(rounds %.2f to %.2f)\n",
           Median(aDevice), Median(aRaw), Median(aDevice) / Median(aRaw), aRatios.front(),
           aRatios.back());
    remove(sSource.c_str());
    rmdir(sFolder.c_str());
    return 0;
}
