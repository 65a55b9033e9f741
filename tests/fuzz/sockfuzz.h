#pragma once
// What the desktop link's harnesses share: a byte stream read as packets off a local socket
// pair and dispatched by a device that is never connected (its answers go nowhere), once as
// it came and once with every header fixed up so that the packets pass and meet: a type from
// the harness (or from the header, cut to 0 to 7), an id of 0 to 3, a number of 0 to 3, a size
// cut to what follows, the checksum right. Afterwards every transfer is finished and the
// device's lists must be empty.
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockpacket.h"
#include "lumora/platform/linux/zqos.h"

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

inline void SockFuzzCheck(bool b)
{
    if (!b)
        __builtin_trap();
}

// nType 0: the header's own type, cut to 0 to 7.
inline std::vector<uint8_t> SockFuzzFixedUp(const uint8_t* pData, size_t nSize, uint32_t nType)
{
    std::vector<uint8_t> aOut;
    std::unique_ptr<ISOCKPACKET> pPacket(new ISOCKPACKET);
    size_t nAt = 0;
    while (nAt + ISOCK_HEADER_SIZE <= nSize) {
        memcpy(&pPacket->hdr, pData + nAt, ISOCK_HEADER_SIZE);
        nAt += ISOCK_HEADER_SIZE;
        pPacket->hdr.parsertype = nType ? nType : pPacket->hdr.parsertype % 8;
        pPacket->hdr.parserid %= 4;
        pPacket->hdr.packetnum %= 4;
        size_t nPayload = pPacket->hdr.datasize % (ISOCK_MAX_PACKET + 1);
        if (nPayload > nSize - nAt)
            nPayload = nSize - nAt;
        pPacket->hdr.datasize = uint32_t(nPayload);
        memcpy(pPacket->data, pData + nAt, nPayload);
        nAt += nPayload;
        ISockSeal(pPacket.get());
        const uint8_t* p = reinterpret_cast<const uint8_t*>(pPacket.get());
        aOut.insert(aOut.end(), p, p + ISockWireSize(pPacket.get()));
    }
    return aOut;
}

inline void SockFuzzFeed(CSOCKETDEVICE& device, const uint8_t* pData, size_t nSize)
{
    ZQOSSOCKET hWrite, hRead;
    if (!ZQOSCreateSocketPair(&hWrite, &hRead))
        return;
    std::thread writer([&] {
        ZQOSSendSocket(hWrite, pData, int(nSize));
        ZQOSShutdownSocket(hWrite);
    });
    std::unique_ptr<ISOCKPACKET> pPacket(new ISOCKPACKET);
    memset(pPacket.get(), 0, sizeof(ISOCKPACKET));
    for (;;) {
        int n = CSOCKETDEVICE::ReadPacket(hRead, pPacket.get());
        if (n <= 0)
            break;
        SockFuzzCheck(size_t(n) == ISockWireSize(pPacket.get()) && n <= int(ISOCK_PACKET_SIZE));
        SockFuzzCheck(ISockChecksumMatches(pPacket.get()));
        device.ProcessReceivedData(pPacket.get());
        memset(pPacket.get(), 0, sizeof(ISOCKPACKET));
    }
    ZQOSShutdownSocket(hRead); // a writer still sending gives up
    writer.join();
    ZQOSCloseSocket(hWrite);
    ZQOSCloseSocket(hRead);
    device.FinishAllParsers();
    SockFuzzCheck(device.m_lRecvParsers.GetCount() == 0 && device.m_lSendParsers.GetCount() == 0);
}

// The stream as it came, then fixed up for the type.
inline void SockFuzzStream(CSOCKETDEVICE& device, const uint8_t* pData, size_t nSize,
                           uint32_t nType)
{
    SockFuzzFeed(device, pData, nSize);
    std::vector<uint8_t> aFixed = SockFuzzFixedUp(pData, nSize, nType);
    SockFuzzFeed(device, aFixed.data(), aFixed.size());
}
