/*
 * Gives the tests process-wide hooks and a hand-driven network peer. Message boxes and sleeps
 * reach plain functions that append to static lists under a mutex, because the hooks take no
 * object and may run on any thread. Making a recorder or sleeper empties its list and sets the
 * hook, and its end takes the hook away, so two of one kind must not live at once. The raw peer
 * listens first, lets the device call it, then accepts and exchanges packets.
 */
#include "tests/gpslib/devices/devicetesting.h"

#include "lumora/platform/linux/zqos.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

static std::mutex mtxBoxes;
static std::vector<RECORDEDBOX> vBoxes;

// A null text is recorded as an empty string, so tests can compare without a null check.
static std::string Utf8(const char16_t* pText)
{
    char szOut[4096];
    ZQOSWideToUtf8(pText ? pText : u"", szOut, sizeof(szOut));
    return szOut;
}

static int RecordBox(const char16_t* pText, const char16_t* pTitle, UINT)
{
    std::lock_guard<std::mutex> lock(mtxBoxes);
    vBoxes.push_back({Utf8(pText), Utf8(pTitle)});
    return ZQID_OK;
}

BOXRECORDER::BOXRECORDER()
{
    std::lock_guard<std::mutex> lock(mtxBoxes);
    vBoxes.clear();
    ZQOSSetMessageBoxHook(RecordBox);
}

BOXRECORDER::~BOXRECORDER()
{
    ZQOSSetMessageBoxHook(nullptr);
}

std::vector<RECORDEDBOX> BOXRECORDER::Boxes()
{
    std::lock_guard<std::mutex> lock(mtxBoxes);
    return vBoxes;
}

bool BOXRECORDER::Has(const char* szTitle, const char* szText)
{
    // Boxes() returns a copy, so the lock is already free while the texts are compared and other
    // threads can go on recording.
    for (const RECORDEDBOX& box : Boxes()) {
        if (box.sTitle == szTitle && (!szText || box.sText == szText))
            return true;
    }
    return false;
}

bool BOXRECORDER::WaitFor(const char* szTitle, const char* szText)
{
    // The leading :: is needed: inside the class the member of the same name hides the template.
    return ::WaitFor([&] { return Has(szTitle, szText); });
}

static std::mutex mtxSleeps;
static std::vector<uint32_t> vSleeps;

static void FastSleep(uint32_t nMilliseconds)
{
    {
        // The lock ends with this block, before the wait, so sleeping threads do not hold each
        // other up.
        std::lock_guard<std::mutex> lock(mtxSleeps);
        vSleeps.push_back(nMilliseconds);
    }
    // Short sleeps stay real: 9 ms waits, 10 ms only yields.
    if (nMilliseconds < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
    else
        std::this_thread::yield();
}

FASTSLEEPER::FASTSLEEPER()
{
    std::lock_guard<std::mutex> lock(mtxSleeps);
    vSleeps.clear();
    ZQOSSetSleepSource(FastSleep);
}

FASTSLEEPER::~FASTSLEEPER()
{
    ZQOSSetSleepSource(nullptr);
}

int FASTSLEEPER::Count(uint32_t nMilliseconds)
{
    std::lock_guard<std::mutex> lock(mtxSleeps);
    int n = 0;
    for (uint32_t v : vSleeps)
        n += v == nMilliseconds;
    return n;
}

RAWPEER::RAWPEER()
{
    uint32_t nLoopback = 0;
    ZQOSParseIPv4("127.0.0.1", &nLoopback);
    hListen = ZQOSCreateSocket();
    // Port 0 lets the system pick a free one. If a step fails nPort stays 0, which Connect() takes
    // as failure.
    if (hListen && ZQOSBindSocket(hListen, nLoopback, 0) && ZQOSListenSocket(hListen, 1))
        nPort = ZQOSGetSocketPort(hListen);
}

RAWPEER::~RAWPEER()
{
    Close();
    ZQOSCloseSocket(hListen);
}

bool RAWPEER::Connect(CSOCKETDEVICE& device)
{
    SOCKDEVICE_CFG cfg;
    memset(&cfg, 0, sizeof(cfg));
    ZQOSUtf8ToWide("127.0.0.1", cfg.szAddr, 256);
    char szPort[16];
    snprintf(szPort, sizeof(szPort), "%u", unsigned(nPort));
    ZQOSUtf8ToWide(szPort, cfg.szPort, 22);
    cfg.nRole = SOCKDEVICE_ROLE_CLIENT;
    device.SetConfig(&cfg);
    if (!nPort || !device.Connect())
        return false;
    // The device's call waits in the backlog, so one thread can connect first and accept
    // afterwards.
    if (ZQOSPollSocket(hListen, 10000) != 1)
        return false;
    hSocket = ZQOSAcceptSocket(hListen);
    return hSocket != nullptr;
}

bool RAWPEER::Send(uint32_t nType, uint32_t nId, uint32_t nNum, uint32_t nFlags,
                   const void* pPayload, uint32_t nSize, uint32_t nMode)
{
    // The static buffer is shared by all peers, so only one thread may send at a time, and nSize
    // must fit in its data.
    static ISOCKPACKET packet;
    memset(&packet.hdr, 0, sizeof(packet.hdr));
    packet.hdr.parsertype = nType;
    packet.hdr.parserid = nId;
    packet.hdr.packetnum = nNum;
    packet.hdr.flags = nFlags;
    packet.hdr.datasize = nSize;
    packet.hdr.mode = nMode;
    if (nSize)
        memcpy(packet.data, pPayload, nSize);
    // Sealing comes last, when header and payload are filled in.
    ISockSeal(&packet);
    return SendRaw(&packet, int(ISockWireSize(&packet)));
}

bool RAWPEER::SendRaw(const void* pData, int nSize)
{
    return hSocket && ZQOSSendSocket(hSocket, pData, nSize) == nSize;
}

bool RAWPEER::Read(ISOCKPACKET* pPacket)
{
    if (!hSocket || ZQOSPollSocket(hSocket, 10000) != 1)
        return false;
    return CSOCKETDEVICE::ReadPacket(hSocket, pPacket) > 0;
}

void RAWPEER::Close()
{
    ZQOSCloseSocket(hSocket);
    hSocket = nullptr;
}

std::string PythonPeerPath()
{
    return std::string(ZQ_SOURCE_DIR) + "/tests/tools/desktoppeer.py";
}

PEERRUN RunPythonPeer(const std::string& sArguments)
{
    PEERRUN run;
    std::string sCommand = "python3 " + PythonPeerPath() + " " + sArguments;
    FILE* pPipe = popen(sCommand.c_str(), "r");
    if (!pPipe)
        return run;
    char szLine[4096];
    while (fgets(szLine, sizeof(szLine), pPipe))
        run.sOutput += szLine;
    // This is the wait status, not the exit code: on Linux an exit with 3 arrives as 768, so
    // callers use WEXITSTATUS or compare with 0.
    run.nStatus = pclose(pPipe);
    return run;
}

bool WaitUntil(bool (*pfnCondition)(void*), void* pContext)
{
    // A peer process on a loaded machine (the suites run beside the whole-program pool) may
    // take many seconds over what is quick alone; a condition met returns at once.
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < tEnd) {
        if (pfnCondition(pContext))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look counts a condition that came true during the final sleep.
    return pfnCondition(pContext);
}
