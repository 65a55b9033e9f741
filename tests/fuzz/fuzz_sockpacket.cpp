// Bytes from a desktop peer: the device reads them as packets off a local socket pair and
// dispatches each to its parser, once as they came (a bad checksum is dropped) and once with
// the harness fixing every header up (a small type, id and number, a size that fits, the
// checksum right) so that the packets reach every parser type. Whatever arrives, reading
// stays within the packet buffer, and finishing the transfers empties the device's lists.
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockpacket.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{

void CheckLink(bool b)
{
    if (!b)
        __builtin_trap();
}

// Each header gets a type of 0 to 7 (5 and 7 and 0 are unknown), an id of 0 to 3 and a
// number of 0 to 3, so that transfers meet and go on; the size is cut to what follows.
std::vector<uint8_t> FixedUp(const uint8_t* pData, size_t nSize)
{
    std::vector<uint8_t> aOut;
    size_t nAt = 0;
    ISOCKPACKET* pPacket = new ISOCKPACKET;
    while (nAt + ISOCK_HEADER_SIZE <= nSize) {
        memcpy(&pPacket->hdr, pData + nAt, ISOCK_HEADER_SIZE);
        nAt += ISOCK_HEADER_SIZE;
        pPacket->hdr.parsertype %= 8;
        pPacket->hdr.parserid %= 4;
        pPacket->hdr.packetnum %= 4;
        size_t nPayload = pPacket->hdr.datasize % (ISOCK_MAX_PACKET + 1);
        if (nPayload > nSize - nAt)
            nPayload = nSize - nAt;
        pPacket->hdr.datasize = uint32_t(nPayload);
        memcpy(pPacket->data, pData + nAt, nPayload);
        nAt += nPayload;
        ISockSeal(pPacket);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(pPacket);
        aOut.insert(aOut.end(), p, p + ISockWireSize(pPacket));
    }
    delete pPacket;
    return aOut;
}

void Feed(CSOCKETDEVICE& device, const uint8_t* pData, size_t nSize)
{
    ZQOSSOCKET hWrite, hRead;
    if (!ZQOSCreateSocketPair(&hWrite, &hRead))
        return;
    std::thread writer([&] {
        ZQOSSendSocket(hWrite, pData, int(nSize));
        ZQOSShutdownSocket(hWrite);
    });
    std::unique_ptr<ISOCKPACKET> pPacket(new ISOCKPACKET);
    for (;;) {
        memset(pPacket.get(), 0, sizeof(ISOCKPACKET));
        int n = CSOCKETDEVICE::ReadPacket(hRead, pPacket.get());
        if (n <= 0)
            break;
        CheckLink(size_t(n) == ISockWireSize(pPacket.get()) && n <= int(ISOCK_PACKET_SIZE));
        CheckLink(ISockChecksumMatches(pPacket.get()));
        device.ProcessReceivedData(pPacket.get());
    }
    ZQOSShutdownSocket(hRead); // a writer still sending gives up
    writer.join();
    ZQOSCloseSocket(hWrite);
    ZQOSCloseSocket(hRead);
    device.FinishAllParsers();
    CheckLink(device.m_lRecvParsers.GetCount() == 0 && device.m_lSendParsers.GetCount() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    static CSOCKETDEVICE device; // never connected: its answers go nowhere
    Feed(device, pData, nSize);
    std::vector<uint8_t> aFixed = FixedUp(pData, nSize);
    Feed(device, aFixed.data(), aFixed.size());
    return 0;
}
