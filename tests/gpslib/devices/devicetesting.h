#pragma once
// What the desktop link's tests share: boxes recorded from every thread, a port of the test's
// own on 127.0.0.1, a sleeper that lets the link's long waits pass at once, a raw peer that
// speaks packets through the device's own sealing, and the independent Python peer.
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockparsers/sockparser.h"
#include "tests/tools/mainloop.h" // FreeLoopbackPort

#include <mutex>
#include <string>
#include <vector>

struct RECORDEDBOX {
    std::string sText;  // UTF-8
    std::string sTitle; // UTF-8
};

// Records every message box from the moment it is made until it goes.
class BOXRECORDER
{
public:
    BOXRECORDER();
    ~BOXRECORDER();
    std::vector<RECORDEDBOX> Boxes();
    // Whether a box with the title has been shown (the text too, when given).
    bool Has(const char* szTitle, const char* szText = nullptr);
    // Waits up to 10 s for such a box.
    bool WaitFor(const char* szTitle, const char* szText = nullptr);
};

// While it lives, the link's waiting steps (10 ms and more) pass at once; every sleep is
// counted.
class FASTSLEEPER
{
public:
    FASTSLEEPER();
    ~FASTSLEEPER();
    int Count(uint32_t nMilliseconds); // sleeps of this length so far
};

// The desktop's end of one connection, listening on a port of its own; the device connects
// to it as a client.
class RAWPEER
{
public:
    RAWPEER();
    ~RAWPEER();
    uint16_t Port() const { return nPort; }
    // Connects the device to this peer and accepts; true when both ends are up.
    bool Connect(CSOCKETDEVICE& device);
    // Sends one packet of the given fields, sealed.
    bool Send(uint32_t nType, uint32_t nId, uint32_t nNum, uint32_t nFlags,
              const void* pPayload = nullptr, uint32_t nSize = 0, uint32_t nMode = 0);
    bool SendRaw(const void* pData, int nSize);
    // The next packet from the device (up to 10 s); false when the connection ended.
    bool Read(ISOCKPACKET* pPacket);
    void Close();

    ZQOSSOCKET hListen = nullptr;
    ZQOSSOCKET hSocket = nullptr;
    uint16_t nPort = 0;
};

// Runs the Python peer with the arguments; its standard output, and its exit status.
struct PEERRUN {
    std::string sOutput;
    int nStatus = -1;
};
PEERRUN RunPythonPeer(const std::string& sArguments);
std::string PythonPeerPath();

// Waits up to 30 s for the condition.
bool WaitUntil(bool (*pfnCondition)(void*), void* pContext);
template <class F> bool WaitFor(F condition)
{
    return WaitUntil([](void* p) { return (*static_cast<F*>(p))(); }, &condition);
}
