#pragma once
// What the desktop link's harnesses share: a byte stream read as packets off a local socket
// pair and dispatched by a device that is never connected (its answers go nowhere), once as
// it came and once with every header fixed up so that the packets pass and meet: a type from
// the harness (or from the header, cut to 0 to 7), an id of 0 to 3, a number of 0 to 3, a size
// cut to what follows, the checksum right. Afterwards every transfer is finished and the
// device's lists must be empty. The fixed-up stream then goes over a real loopback
// connection, the device connecting to the peer or the peer to the listening device: the
// device's threads read it, answer through the send side (acknowledgements, answers and the
// transfers the packets start, each from its parser's first packet), run their main-thread
// steps through a main window, and finish everything when the peer closes.
#include "gpslib/devices/mainthreadcall.h"
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockpacket.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/mainloop.h"

#include <atomic>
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

inline LRESULT SockFuzzMainProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (SockMainThreadMessage(nMessage, wParam, lParam))
        return 1;
    return ZQOSDefWindowProc(hWnd, nMessage, wParam, lParam);
}

// The main window the link's threads post their main-thread steps to, made once.
inline void SockFuzzMainWindow()
{
    static const ZQHWND hWnd = [] {
        ZQHWND h = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"main", SockFuzzMainProc, 0, 0);
        ZQSetMainWindow(h);
        return h;
    }();
    (void)hWnd;
    SockMainThreadHere();
}

// The peer's side: sends the bytes, then reads the device's answers until the line has been
// quiet for a moment, and closes.
inline void SockFuzzPeerTalk(ZQOSSOCKET hPeer, const uint8_t* pData, size_t nSize)
{
    std::thread reader([hPeer] {
        uint8_t aAnswer[4096];
        while (ZQOSPollSocket(hPeer, 100) > 0 &&
               ZQOSRecvSocket(hPeer, aAnswer, sizeof aAnswer) > 0) {
        }
    });
    if (nSize)
        ZQOSSendSocket(hPeer, pData, int(nSize));
    reader.join();
    ZQOSShutdownSocket(hPeer);
}

// The bytes over a loopback connection; bListening: the device listens and the peer connects.
inline void SockFuzzConnected(CSOCKETDEVICE& device, const uint8_t* pData, size_t nSize,
                              bool bListening)
{
    SockFuzzMainWindow();
    uint32_t nLoopback = 0;
    ZQOSParseIPv4("127.0.0.1", &nLoopback);
    std::atomic<bool> bPeerDone{false};
    if (bListening) {
        const uint16_t nPort = FreeLoopbackPort();
        if (!nPort)
            return;
        device.SetPort(nPort);
        device.StartServer();
        if (!PumpMainLoop([&] { return device.IsListening(); }, 2000)) {
            device.StopServer();
            return;
        }
        std::thread peer([&] {
            ZQOSSOCKET h = ZQOSCreateSocket();
            if (h && ZQOSConnectSocket(h, nLoopback, nPort))
                SockFuzzPeerTalk(h, pData, nSize);
            ZQOSCloseSocket(h);
            bPeerDone = true;
        });
        PumpMainLoop([&] { return bPeerDone.load() && !device.IsConnected(); }, 5000);
        device.Disconnect();
        device.StopServer();
        peer.join();
    } else {
        ZQOSSOCKET hListen = ZQOSCreateSocket();
        if (!hListen)
            return;
        if (!ZQOSBindSocket(hListen, nLoopback, 0) || !ZQOSListenSocket(hListen, 1)) {
            ZQOSCloseSocket(hListen);
            return;
        }
        device.SetPort(ZQOSGetSocketPort(hListen));
        std::thread peer([&] {
            if (ZQOSPollSocket(hListen, 2000) > 0) {
                ZQOSSOCKET h = ZQOSAcceptSocket(hListen);
                if (h)
                    SockFuzzPeerTalk(h, pData, nSize);
                ZQOSCloseSocket(h);
            }
            bPeerDone = true;
        });
        if (device.ConnectToHost("127.0.0.1"))
            PumpMainLoop([&] { return bPeerDone.load() && !device.IsConnected(); }, 5000);
        else
            PumpMainLoop([&] { return bPeerDone.load(); }, 5000);
        device.Disconnect();
        peer.join();
        ZQOSCloseSocket(hListen);
    }
    device.FinishAllParsers();
    std::lock_guard<std::recursive_mutex> lock(device.Lock());
    SockFuzzCheck(device.m_lRecvParsers.GetCount() == 0 && device.m_lSendParsers.GetCount() == 0);
}

// SockFuzzStream, then the fixed-up stream over a connection the device makes.
inline void SockFuzzStreamAndConnection(CSOCKETDEVICE& device, const uint8_t* pData, size_t nSize,
                                        uint32_t nType)
{
    SockFuzzStream(device, pData, nSize, nType);
    std::vector<uint8_t> aFixed = SockFuzzFixedUp(pData, nSize, nType);
    SockFuzzConnected(device, aFixed.data(), aFixed.size(), false);
}
