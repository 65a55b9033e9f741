// The socket device's connection: settings, client and server starts, the server thread, the
// partner look-up, stopping, and the reports.
//
//   idle --StartServer--> listening --accepted--> listening and connected --ended--> listening
//   idle --Connect------> connected --peer closed, read failed, Disconnect--> idle
//
// The server thread owns the listening socket and the receive thread the connected one:
// each closes its own on its way out, others only shut them down to wake it. The listening
// socket stays open while a client is served, one at a time: the next one waits in the
// backlog and is accepted when the connection before it ends.
#include "gpslib/devices/socketdevice.h"

#include "gpslib/devices/mainthreadcall.h"

#include "gpslib/devices/sockparsers/sockparser.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/installers/mapmanager.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"

#include <cstdlib>
#include <cstring>

CSOCKETDEVICE theSocketDevice;

static const char16_t* const SERVER_TITLE = u"Syncronization server";
static const char16_t* const PARTNERS_KEY = u"SOFTWARE\\Microsoft\\Windows CE Services\\Partners";
static const uint32_t CABLE_ADDRESS = 0x6537A8C0;    // 192.168.55.101: the device on the cable
static const uint32_t CABLE_DESKTOP = 0x6437A8C0;    // 192.168.55.100: the desktop beyond it
static const uint32_t LOOPBACK_ADDRESS = 0x0100007F; // 127.0.0.1
static const int JOIN_SECONDS = 62;
static const uint32_t IDLE_TIMEOUT_MS = 30000;

CDEVICE::CDEVICE(const char* szName, int16_t nKind) : m_nKind(nKind)
{
    memset(m_szName, 0, sizeof(m_szName));
    strncpy(m_szName, szName, sizeof(m_szName) - 1);
    memset(m_szMessage, 0, sizeof(m_szMessage));
}

static void Widen(const char* szText, char16_t* pOut, size_t nCapacity)
{
    ZQOSUtf8ToWide(szText, pOut, nCapacity);
}

static void Narrow(const char16_t* pText, char* szOut, size_t nCapacity)
{
    ZQOSWideToUtf8(pText, szOut, nCapacity);
}

int CSOCKETDEVICE::JoinThread(ZQOSTHREAD& hThread)
{
    if (!hThread)
        return 1;
    for (int i = 0; i < JOIN_SECONDS; i++) {
        if (ZQOSWaitThread(hThread, 1000)) {
            ZQOSCloseThread(hThread);
            hThread = nullptr;
            return 1;
        }
    }
    return 0;
}

CSOCKETDEVICE::CSOCKETDEVICE()
    : CDEVICE("SOCKET", 5), m_nStatus(SOCKDEVICE_IDLE), m_nWsaStarted(0),
      m_nRole(SOCKDEVICE_ROLE_NONE), m_hSockServer(nullptr), m_hSock(nullptr),
      m_hThreadServer(nullptr), m_hThreadRecv(nullptr), m_hThreadSend(nullptr), m_nAddr(0),
      m_nAddrPort(0), m_lSendParsers(0), m_lRecvParsers(0), m_nSocketUsers(0),
      m_bServerRunning(false), m_bRecvRunning(false), m_bSendRunning(false), m_bStopServer(false),
      m_bLinkDown(false), m_nIdleTimeout(IDLE_TIMEOUT_MS), m_nSilence(0), m_nPort(SOCKDEVICE_PORT)
{
    memset(m_szLocalAddr, 0, sizeof(m_szLocalAddr));
    memset(m_szLocalPort, 0, sizeof(m_szLocalPort));
    memset(m_szAddr, 0, sizeof(m_szAddr));
    memset(m_szPort, 0, sizeof(m_szPort));
    strcpy(m_szListenAddress, "127.0.0.1");
    strcpy(m_szDesktopHost, "zerv-desktop");
    Init();
}

CSOCKETDEVICE::~CSOCKETDEVICE()
{
    SOCKMAINBLOCK block; // the link's threads get no main-thread step while they are joined
    Close();
    JoinThread(m_hThreadServer);
    JoinThread(m_hThreadRecv);
    JoinThread(m_hThreadSend);
}

// ---- Settings ------------------------------------------------------------------------------

void CSOCKETDEVICE::LoadSettings()
{
    if (!theSysIni)
        return;
    SetListenAddress(theSysIni->GetString(m_szListenAddress, "listen", "desktoplink", 0, 0));
    int nPort = theSysIni->GetInt(m_nPort, "port", "desktoplink", 0, 0);
    if (nPort > 0 && nPort < 65536)
        SetPort(uint16_t(nPort));
    SetDesktopHost(theSysIni->GetString(m_szDesktopHost, "host", "desktoplink", 0, 0));
    int nSeconds = theSysIni->GetInt(int(m_nIdleTimeout / 1000), "timeout", "desktoplink", 0, 0);
    if (nSeconds > 0 && nSeconds <= 24 * 3600)
        SetIdleTimeout(uint32_t(nSeconds) * 1000);
}

void CSOCKETDEVICE::SetListenAddress(const char* szAddress)
{
    uint32_t nAddress;
    if (szAddress != m_szListenAddress && ZQOSParseIPv4(szAddress, &nAddress))
        ZQOSFormatIPv4(nAddress, m_szListenAddress, sizeof(m_szListenAddress));
}

void CSOCKETDEVICE::SetPort(uint16_t nPort)
{
    m_nPort = nPort;
}

void CSOCKETDEVICE::SetDesktopHost(const char* szHost)
{
    if (szHost != m_szDesktopHost) {
        strncpy(m_szDesktopHost, szHost, sizeof(m_szDesktopHost) - 1);
        m_szDesktopHost[sizeof(m_szDesktopHost) - 1] = 0;
    }
}

// ---- CDEVICE operations --------------------------------------------------------------------

int CSOCKETDEVICE::Init()
{
    // The system's sockets need no start here; the flag says that this object did its part.
    m_nWsaStarted = 1;
    return 1;
}

int CSOCKETDEVICE::Open()
{
    if (m_nRole == SOCKDEVICE_ROLE_NONE)
        return 0;
    Close();
    return Start();
}

int CSOCKETDEVICE::Close()
{
    StopServer();
    Disconnect();
    return 1;
}

int CSOCKETDEVICE::SetConfig(const void* pConfig)
{
    const auto* pCfg = static_cast<const SOCKDEVICE_CFG*>(pConfig);
    m_nRole = pCfg->nRole;
    ZQStrCpyNW(m_szAddr, 256, pCfg->szAddr);
    ZQStrCpyNW(m_szPort, 16, pCfg->szPort);
    return 1;
}

void* CSOCKETDEVICE::GetConfig()
{
    auto* pCfg = new SOCKDEVICE_CFG;
    if (!pCfg)
        return nullptr;
    memset(pCfg, 0, sizeof(*pCfg));
    pCfg->nRole = m_nRole;
    ZQStrCpyNW(pCfg->szAddr, 256, m_szAddr);
    ZQStrCpyNW(pCfg->szPort, 22, m_szPort);
    return pCfg;
}

// ---- Starting ------------------------------------------------------------------------------

int CSOCKETDEVICE::Start()
{
    Close();
    if (m_nRole != SOCKDEVICE_ROLE_SERVER && Connect())
        return 1;
    StartServer();
    return 1;
}

int CSOCKETDEVICE::StartAs(int nRole)
{
    m_nRole = nRole;
    Start();
    return m_nRole == nRole ? 1 : 0;
}

int CSOCKETDEVICE::StartServer()
{
    m_nRole = SOCKDEVICE_ROLE_SERVER;
    GetLocalAddress(m_szLocalAddr, m_szLocalPort);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_bServerRunning)
        return 1;
    if (m_hThreadServer) {
        ZQOSCloseThread(m_hThreadServer); // an ended thread's handle
        m_hThreadServer = nullptr;
    }
    m_bStopServer = false;
    m_bServerRunning = true;
    m_hThreadServer = ZQOSCreateThread(ServerThread, this, nullptr);
    if (!m_hThreadServer)
        m_bServerRunning = false;
    return 1;
}

uint32_t CSOCKETDEVICE::ServerThread(void* pParam)
{
    static_cast<CSOCKETDEVICE*>(pParam)->RunServer();
    return 0;
}

void CSOCKETDEVICE::RunServer()
{
    uint32_t nAddress = LOOPBACK_ADDRESS;
    char szAddress[64];
    Narrow(m_szLocalAddr, szAddress, sizeof(szAddress));
    ZQOSParseIPv4(szAddress, &nAddress);
    int nPort = 0;
    {
        char szPort[16];
        Narrow(m_szLocalPort, szPort, sizeof(szPort));
        nPort = atoi(szPort);
    }
    ZQOSSOCKET hServer = ZQOSCreateSocket();
    if (hServer) {
        if (!ZQOSBindSocket(hServer, nAddress, uint16_t(nPort))) {
            BoxF(SERVER_TITLE,
                 u"Server port:%d is used by another system...!  \n Try use anoter port number",
                 nPort);
        } else if (!ZQOSListenSocket(hServer, 1)) {
            Box(u"Stop listen server", SERVER_TITLE);
        } else {
            {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                m_nAddr = nAddress;
                m_nAddrPort = uint16_t(nPort);
                if (!m_bStopServer)
                    m_hSockServer = hServer;
            }
            ServeClients(hServer);
        }
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_hSockServer = nullptr;
    ZQOSCloseSocket(hServer);
    m_bServerRunning = false;
}

// Clients one after the other until StopServer: while one is connected the next waits in the
// listening socket's backlog, so a client that leaves or is dropped frees the link at once.
void CSOCKETDEVICE::ServeClients(ZQOSSOCKET hServer)
{
    for (;;) {
        bool bBusy;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (m_bStopServer)
                return;
            bBusy = m_hSock || m_bRecvRunning;
        }
        if (bBusy) {
            ZQOSSleep(100);
            continue;
        }
        int nReady = ZQOSPollSocket(hServer, 1000);
        if (nReady == 0)
            continue;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_bStopServer || nReady < 0)
            return;
        ZQOSSOCKET hAccepted = ZQOSAcceptSocket(hServer);
        if (!hAccepted) {
            ZQOSSleep(100); // the caller gave up before its turn, or no descriptor is free
            continue;
        }
        if (m_hSock || m_bRecvRunning) {
            ZQOSCloseSocket(hAccepted); // a client connection came first
            continue;
        }
        m_hSock = hAccepted;
        if (StartRecvThread())
            StartSendThread();
    }
}

int CSOCKETDEVICE::Connect()
{
    char szAddress[256], szPort[16];
    Narrow(m_szAddr, szAddress, sizeof(szAddress));
    Narrow(m_szPort, szPort, sizeof(szPort));
    uint32_t nAddress = 0;
    int nPort = atoi(szPort);
    if (!ZQOSParseIPv4(szAddress, &nAddress) || nPort <= 0 || nPort > 65535)
        return 0;
    {
        // One connection at a time: a second would orphan the first one's receive thread.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_hSock || m_bRecvRunning)
            return 0;
    }
    ZQOSSOCKET hSocket = ZQOSCreateSocket();
    if (!hSocket)
        return 0;
    m_nAddr = nAddress;
    m_nAddrPort = uint16_t(nPort);
    if (!ZQOSConnectSocket(hSocket, nAddress, uint16_t(nPort))) {
        ZQOSCloseSocket(hSocket);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_hSock || m_bRecvRunning) {
        ZQOSCloseSocket(hSocket); // the server accepted one meanwhile
        return 0;
    }
    m_hSock = hSocket;
    if (!StartRecvThread())
        return 0;
    StartSendThread();
    return 1;
}

int CSOCKETDEVICE::ConnectToHost(const char* szName)
{
    char szHost[257];
    strncpy(szHost, szName, 256);
    szHost[256] = 0;
    uint32_t nAddress;
    if (!ZQOSResolveHost(szHost, &nAddress))
        return 0;
    char szAddress[32];
    ZQOSFormatIPv4(nAddress, szAddress, sizeof(szAddress));
    Widen(szAddress, m_szAddr, 256);
    ZQSNPrintfW(m_szPort, 16, u"%d", int(m_nPort));
    return Connect();
}

int CSOCKETDEVICE::ConnectToPartner()
{
    uint32_t aLocal[16];
    int nLocal = ZQOSGetLocalAddresses(aLocal, 16);
    bool bCable = false, bNetwork = false;
    for (int i = 0; i < nLocal; i++) {
        if (aLocal[i] == LOOPBACK_ADDRESS)
            continue;
        if (aLocal[i] == CABLE_ADDRESS)
            bCable = true;
        else
            bNetwork = true;
    }
    uint32_t nCurrent = 0, nType = 0, nSize = 0;
    if (!ZQOSRegGetValue(ZQOS_HKEY_LOCAL_MACHINE, PARTNERS_KEY, u"PCur", &nType, &nCurrent,
                         sizeof(nCurrent), &nSize) ||
        nSize != sizeof(nCurrent)) {
        ZQOSSetLastError(2); // ENOENT: the value is not there
        ShowLastError();
        return 0;
    }
    char16_t szKey[96];
    ZQSNPrintfW(szKey, 96, u"%s\\P%d", PARTNERS_KEY, int(nCurrent));
    char16_t szName[65];
    memset(szName, 0, sizeof(szName));
    if (!ZQOSRegGetValue(ZQOS_HKEY_LOCAL_MACHINE, szKey, u"PName", &nType, szName, 128, &nSize)) {
        ZQOSSetLastError(2);
        ShowLastError();
        return 0;
    }
    if (bNetwork) {
        char szHost[130];
        Narrow(szName, szHost, sizeof(szHost));
        uint32_t nAddress;
        if (ZQOSResolveHost(szHost, &nAddress)) {
            char szAddress[32];
            ZQOSFormatIPv4(nAddress, szAddress, sizeof(szAddress));
            Widen(szAddress, m_szAddr, 256);
            ZQSNPrintfW(m_szPort, 16, u"%d", int(m_nPort));
            return Connect();
        }
    }
    if (bCable) {
        char szAddress[32];
        ZQOSFormatIPv4(CABLE_DESKTOP, szAddress, sizeof(szAddress));
        Widen(szAddress, m_szAddr, 256);
        ZQSNPrintfW(m_szPort, 16, u"%d", int(m_nPort));
        return Connect();
    }
    return 0;
}

int CSOCKETDEVICE::ConnectToAddress(uint32_t nAddress)
{
    if (IsConnected())
        return 1;
    if (nAddress == 0)
        return ConnectToPartner();
    char szAddress[32];
    ZQOSFormatIPv4(nAddress, szAddress, sizeof(szAddress));
    return ConnectToHost(szAddress);
}

int CSOCKETDEVICE::Reconnect()
{
    ZQOSSleep(1000);
    return Connect();
}

// ---- Stopping ------------------------------------------------------------------------------

int CSOCKETDEVICE::StopServer()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_bServerRunning && !m_hSockServer) {
            if (m_hThreadServer) {
                ZQOSCloseThread(m_hThreadServer);
                m_hThreadServer = nullptr;
            }
            return 1;
        }
        m_bStopServer = true;
        ZQOSShutdownSocket(m_hSockServer); // wakes the thread's wait
    }
    return JoinThread(m_hThreadServer);
}

int CSOCKETDEVICE::Disconnect()
{
    // The link's threads may wait for a main-thread step while this waits for them (and for
    // the lock they hold): their steps are given up.
    SOCKMAINBLOCK block;
    ZQOSTHREAD hRecv;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_hSock && !m_bRecvRunning)
            return 1;
        m_bLinkDown = true;
        ZQOSShutdownSocket(m_hSock); // the receive thread's read ends, and it winds down
        hRecv = m_hThreadRecv;
        m_hThreadRecv = nullptr;
    }
    // The receive thread ends the send thread and finishes the parsers on its way out.
    int nResult = JoinThread(hRecv);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!nResult) {
        m_hThreadRecv = hRecv;
        return 0;
    }
    if (m_bSendRunning)
        return 0;
    FinishAllParsers();
    return 1;
}

// ---- Status --------------------------------------------------------------------------------

// The status questions take no lock (the main thread asks them every frame, and a link
// thread may hold the lock while it waits for a step of that same thread).
bool CSOCKETDEVICE::IsListening()
{
    bool bListening = m_hSockServer != nullptr;
    m_nStatus = bListening ? SOCKDEVICE_LISTENING : SOCKDEVICE_IDLE;
    return bListening;
}

bool CSOCKETDEVICE::IsConnected()
{
    if (m_hSock && !m_bLinkDown) {
        m_nStatus = SOCKDEVICE_CONNECTED;
        return true;
    }
    IsListening();
    return false;
}

void CSOCKETDEVICE::GetLocalAddress(char16_t* pAddress, char16_t* pPort)
{
    // The server listens where the settings say, loopback unless they name another address.
    Widen(m_szListenAddress, pAddress, 256);
    ZQSNPrintfW(pPort, 16, u"%d", int(m_nPort));
}

uint32_t CSOCKETDEVICE::GetLocalIPv4()
{
    uint32_t aLocal[16];
    int nLocal = ZQOSGetLocalAddresses(aLocal, 16);
    for (int i = 0; i < nLocal; i++) {
        if (aLocal[i] != LOOPBACK_ADDRESS)
            return aLocal[i];
    }
    return CABLE_DESKTOP;
}

// ---- Reports -------------------------------------------------------------------------------

void CSOCKETDEVICE::Box(const char16_t* pText, const char16_t* pTitle)
{
    ZQOSMessageBox(ZQGetMainWindow(), pText, pTitle, ZQMB_OK);
}

void CSOCKETDEVICE::BoxF(const char16_t* pTitle, const char16_t* pFormat, int nValue)
{
    char16_t szText[255];
    ZQSNPrintfW(szText, 255, pFormat, nValue);
    Box(szText, pTitle);
}

void CSOCKETDEVICE::ShowLastError()
{
    uint32_t nError = ZQOSGetLastError();
    if (nError == 0)
        return;
    char16_t szText[255];
    Widen(strerror(int(nError)), szText, 255);
    Box(szText, u"Socket error!");
}

struct SOCKETERRORTEXT {
    int nCode;
    const char16_t* pText;
};

static const SOCKETERRORTEXT aSocketErrors[] = {
    {10014, u"\nCode Message - The lpSockAddrLen argument is incorrect. \r\n"},
    {10022, u"\nCode Message - The socket is already bound to an address. \r\n"},
    {10024, u"\nCode Message - No more file descriptors are available. \r\n"},
    {10038, u"\nCode Message - The descriptor is a file, not a socket. \r\n"},
    {10039, u"\nCode Message - A destination address is required. \r\n"},
    {10047, u"\nCode Message - Addresses in the specified family cannot be used with this "
            u"socket. \r\n"},
    {10048, u"\nCode Message - The specified address is already in use. \r\n"},
    {10049, u"\nCode Message - The specified address is not available from the local machine. "
            u"\r\n"},
    {10051, u"\nCode Message - The network cannot be reached from this host at this time. \r\n"},
    {10053, u"\nCode Message - The virtual circuit was aborted due to timeout or other failure. "
            u"\r\n"},
    {10055, u"\nCode Message - No buffer space is available. The socket cannot be connected. "
            u"\r\n"},
    {10056, u"\nCode Message - The socket is already connected. \r\n"},
    {10057, u"\nCode Message - The socket is not connected. \r\n"},
    {10060, u"\nCode Message - The attempt to connect timed out without establishing a "
            u"connection. \r\n"},
    {10061, u"\nCode Message - The attempt to connect was forcefully rejected. \r\n"},
};

void CSOCKETDEVICE::ShowSocketError(int nCode)
{
    if (nCode == 0) {
        ZQStrCpyNW(m_szMessage, 255, u"\nCode Message - Connect attempt Successful");
        return;
    }
    bool bKnown = false;
    for (const SOCKETERRORTEXT& e : aSocketErrors) {
        if (e.nCode == nCode) {
            ZQStrCpyNW(m_szMessage, 255, e.pText);
            bKnown = true;
        }
    }
    if (!bKnown)
        ZQSNPrintfW(m_szMessage, 255, u"Code Message - Connect error: %d", nCode);
    Box(m_szMessage, u"SOCKET ERROR");
}

bool CSOCKETDEVICE::AskRetry()
{
    return ZQOSMessageBox(ZQGetMainWindow(), u"Connection failed! Try to connect?", u"Connection",
                          ZQMB_YESNO) == ZQID_YES;
}

// ---- The desktop partner of the installed-map manager --------------------------------------

namespace
{
class SOCKETMAPPARTNER : public MAPPARTNER
{
public:
    int IsConnected() override { return theSocketDevice.IsConnected() ? 1 : 0; }
    int32_t QueryMapSize(DWORD nMapId) override { return theSocketDevice.QueryMapSize(nMapId); }
};
SOCKETMAPPARTNER theSocketMapPartner;
} // namespace

void SocketDeviceRegister()
{
    SetMapPartner(&theSocketMapPartner);
    SockMainThreadHere(); // the application registers on the thread that runs its loop
}
