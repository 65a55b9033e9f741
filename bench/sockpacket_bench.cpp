// The desktop link's receiving side beside its floor, in one run: 100,000 data packets of one
// text transfer (512 payload bytes each) written by a feeder thread into a loopback
// connection; the device reads them with ReadPacket and dispatches each with
// ProcessReceivedData (clearing what the last packet left in the buffer, as the receive
// thread does), and the floor reads the same bytes from the same kind of connection in blocks of
// 64 KB. Then the checksum of a 32 KB packet beside a plain byte sum of the same bytes.
// Seven rounds of each pair alternate; medians and the spread of the round ratios.
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockpacket.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

const int PACKETS = 100000;
const uint32_t PAYLOAD = 512;

typedef std::chrono::steady_clock CLOCK;

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

std::string BuildStream()
{
    std::string s;
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    for (int i = 0; i <= PACKETS; i++) {
        memset(p.get(), 0, sizeof(ISOCKPACKETHEADER));
        p->hdr.parsertype = SOCKPARSER_CHARMESSAGE;
        p->hdr.parserid = 4711;
        p->hdr.packetnum = uint32_t(i);
        p->hdr.flags = i == 0 ? F_PKT_BEGIN : F_PKT_MORE;
        p->hdr.datasize = i == 0 ? 0 : PAYLOAD;
        for (uint32_t k = 0; k < p->hdr.datasize; k++)
            p->data[k] = uint8_t('a' + (i + k) % 26);
        ISockSeal(p.get());
        s.append(reinterpret_cast<const char*>(p.get()), ISockWireSize(p.get()));
    }
    return s;
}

// One loopback connection with the stream fed into it; the reader gets the accepted end.
template <class READ> double RunRound(const std::string& sStream, READ read)
{
    uint32_t nLoopback = 0;
    ZQOSParseIPv4("127.0.0.1", &nLoopback);
    ZQOSSOCKET hListen = ZQOSCreateSocket();
    ZQOSBindSocket(hListen, nLoopback, 0);
    ZQOSListenSocket(hListen, 1);
    uint16_t nPort = ZQOSGetSocketPort(hListen);
    std::thread feeder([&] {
        ZQOSSOCKET h = ZQOSCreateSocket();
        if (ZQOSConnectSocket(h, nLoopback, nPort))
            ZQOSSendSocket(h, sStream.data(), int(sStream.size()));
        ZQOSCloseSocket(h);
    });
    ZQOSSOCKET hSocket = ZQOSAcceptSocket(hListen);
    auto t0 = CLOCK::now();
    read(hSocket);
    double d = std::chrono::duration<double>(CLOCK::now() - t0).count();
    feeder.join();
    ZQOSCloseSocket(hSocket);
    ZQOSCloseSocket(hListen);
    return d;
}

void Report(const char* szOp, const char* szFloor, const char* szUnit, double nOps,
            const std::vector<double>& aOp, const std::vector<double>& aFloor)
{
    std::vector<double> aRatios;
    for (size_t i = 0; i < aOp.size(); i++)
        aRatios.push_back(aOp[i] / aFloor[i]);
    std::sort(aRatios.begin(), aRatios.end());
    printf("%-34s %8.3f us/%s   %-22s %8.3f us/%s   ratio %.2f (rounds %.2f to %.2f)\n", szOp,
           Median(aOp) * 1e6 / nOps, szUnit, szFloor, Median(aFloor) * 1e6 / nOps, szUnit,
           Median(aOp) / Median(aFloor), aRatios.front(), aRatios.back());
}

} // namespace

int main()
{
    ZQOSSetMessageBoxHook([](const char16_t*, const char16_t*, UINT) { return int(ZQID_OK); });
    std::string sStream = BuildStream();
    std::unique_ptr<ISOCKPACKET> pPacket(new ISOCKPACKET);
    std::vector<char> aBlock(65536);
    size_t nRead = 0;
    int nPackets = 0;
    auto ReadDispatch = [&](ZQOSSOCKET h) {
        CSOCKETDEVICE device; // never connected: the BEGIN's answer goes nowhere
        nPackets = 0;
        memset(pPacket.get(), 0, sizeof(ISOCKPACKET));
        for (;;) {
            if (CSOCKETDEVICE::ReadPacket(h, pPacket.get()) <= 0)
                break;
            device.ProcessReceivedData(pPacket.get());
            memset(pPacket.get(), 0, ISockWireSize(pPacket.get()));
            nPackets++;
        }
        device.FinishAllParsers();
    };
    auto ReadRaw = [&](ZQOSSOCKET h) {
        nRead = 0;
        for (int n; (n = ZQOSRecvSocket(h, aBlock.data(), int(aBlock.size()))) > 0;)
            nRead += size_t(n);
    };
    std::vector<double> aOp, aFloor;
    RunRound(sStream, ReadDispatch);
    for (int r = 0; r < 7; r++) {
        aOp.push_back(RunRound(sStream, ReadDispatch));
        aFloor.push_back(RunRound(sStream, ReadRaw));
    }
    if (nPackets != PACKETS + 1 || nRead != sStream.size()) {
        fprintf(stderr, "lost bytes: %d packets, %zu bytes\n", nPackets, nRead);
        return 1;
    }
    Report("ReadPacket + ProcessReceivedData", "raw loopback read", "packet", PACKETS + 1, aOp,
           aFloor);

    // The checksum of full packets beside a plain sum of their bytes.
    for (uint32_t k = 0; k < ISOCK_PACKET_SIZE; k++)
        reinterpret_cast<uint8_t*>(pPacket.get())[k] = uint8_t(k * 31);
    const int SUMS = 2000;
    volatile uint32_t nSink = 0;
    std::vector<double> aSum, aPlain;
    for (int r = 0; r < 7; r++) {
        auto t0 = CLOCK::now();
        for (int i = 0; i < SUMS; i++) {
            pPacket->data[0] = uint8_t(i);
            nSink = nSink + ISockChecksum(pPacket.get(), ISOCK_MAX_PACKET);
        }
        aSum.push_back(std::chrono::duration<double>(CLOCK::now() - t0).count());
        t0 = CLOCK::now();
        const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(pPacket.get());
        for (int i = 0; i < SUMS; i++) {
            pPacket->data[0] = uint8_t(i);
            uint32_t n = 0;
            for (uint32_t k = ISOCK_CHECKSUM_FROM; k < ISOCK_PACKET_SIZE; k++)
                n += pBytes[k];
            nSink = nSink + n;
        }
        aPlain.push_back(std::chrono::duration<double>(CLOCK::now() - t0).count());
    }
    Report("checksum of a 32 KB packet", "plain byte sum", "packet", SUMS, aSum, aPlain);
    return 0;
}
