#pragma once
// CSOCKETDEVICE: the device's end of the TCP link to the desktop companion program. It
// listens (on the configured address, loopback unless a setting names another) or connects,
// owns the connected socket and the link's threads: the server thread, which serves one
// client at a time while the next waits its turn, a receive thread per connection that reads
// and dispatches every packet to its parser and sends the answers, and a send thread that
// runs the queued transfers.
//
// theSocketDevice lives for the whole process; tests may make more. Requests come from any
// thread. One recursive lock guards the two parser lists, the parsers' flags, the sockets
// and the thread handles; a second one keeps packets whole on the stream. Threads are never
// killed: shutting the socket down wakes them, and every join is bounded (62 one-second
// waits), the stopping operation answering 0 when one runs out. Operations answer 1 or 0;
// errors are shown in message boxes with fixed texts.
#include "gpslib/devices/device.h"
#include "gpslib/devices/sockpacket.h"
#include "lumora/base/libc/listof.h"
#include "lumora/platform/linux/zqos.h"

#include <atomic>
#include <mutex>

class ISOCKPARSER;
class MAPSPARSER;
struct MAPRECORD;

enum : uint16_t { SOCKDEVICE_PORT = 10001 };

enum {
    SOCKDEVICE_IDLE = 0,
    SOCKDEVICE_LISTENING = 1,
    SOCKDEVICE_CONNECTED = 2,
};
enum { SOCKDEVICE_ROLE_NONE = 0, SOCKDEVICE_ROLE_SERVER = 1, SOCKDEVICE_ROLE_CLIENT = 2 };

// The settings record of SetConfig and GetConfig.
struct SOCKDEVICE_CFG {
    char16_t szAddr[256]; // the desktop's address, dotted
    char16_t szPort[22];  // its port, decimal
    int32_t nRole;        // SOCKDEVICE_ROLE_*
};

class CSOCKETDEVICE : public CDEVICE
{
public:
    CSOCKETDEVICE();
    ~CSOCKETDEVICE() override;

    // ---- Settings ----
    // The listening address and port, the desktop host name and the seconds the desktop may
    // stay silent, from section "desktoplink" of "sys.txt" (keys "listen", "port", "host",
    // "timeout") when the program has one.
    void LoadSettings();
    // A desktop that sends nothing for this long while this side sends nothing either is hung
    // up on, whichever side called (30 s unless set): a server then listens for the next
    // client, and a synchronisation start is no longer held by a desktop that took its call
    // and went quiet.
    void SetIdleTimeout(uint32_t nMilliseconds) { m_nIdleTimeout = nMilliseconds; }
    uint32_t GetIdleTimeout() const { return m_nIdleTimeout; }
    void SetListenAddress(const char* szAddress); // dotted IPv4
    void SetPort(uint16_t nPort);                 // server and client
    void SetDesktopHost(const char* szHost);
    uint16_t GetPort() const { return m_nPort; }
    const char* GetDesktopHost() const { return m_szDesktopHost; }

    // ---- Connection ----
    int Start();
    int StartAs(int nRole);
    int StartServer();
    int Connect();
    int ConnectToHost(const char* szName);
    int ConnectToPartner();
    int ConnectToAddress(uint32_t nAddress); // the dotted parts from the lowest byte up
    int Reconnect();
    int StopServer();
    int Disconnect();
    bool IsListening();
    bool IsConnected();
    int GetStatus() const { return m_nStatus; }
    void SetStatus(int nStatus) { m_nStatus = nStatus; }
    void GetLocalAddress(char16_t* pAddress, char16_t* pPort);
    uint32_t GetLocalIPv4();

    // ---- Reports ----
    void ShowLastError();
    void ShowSocketError(int nCode);
    bool AskRetry();

    // ---- Transfers ----
    int SendParser(ISOCKPARSER* pParser);
    void AddSendParser(ISOCKPARSER* pParser);
    void StartSendThread();
    void RemoveSendParser(ISOCKPARSER* pParser);
    void RemoveRecvParser(ISOCKPARSER* pParser);
    void AddRecvParser(ISOCKPARSER* pParser);
    ISOCKPARSER* FindRecvParser(uint32_t nType, uint32_t nId);
    bool IsSendParser(ISOCKPARSER* pParser);
    bool IsRecvParser(ISOCKPARSER* pParser);
    int SendPacket(ISOCKPARSER* pParser, ISOCKPACKET* pPacket);
    void FinishParser(ISOCKPARSER*& pParser);
    int WaitDone(ISOCKPARSER* pParser);
    int WAIT_ACK(ISOCKPARSER* pParser);
    int CancelParser(ISOCKPARSER* pParser);
    // Reads exactly nLength bytes; nLength, or what the failed read answered (0: closed). With
    // a device, -1 also when the peer stayed silent for the device's time-out.
    static int RecvAll(ZQOSSOCKET hSocket, void* pBuffer, int nLength,
                       CSOCKETDEVICE* pDevice = nullptr);
    // One packet with a good checksum into the buffer: its size; 0 or less when the
    // connection ended (also on a datasize that no packet can have: the stream is lost).
    static int ReadPacket(ZQOSSOCKET hSocket, ISOCKPACKET* pPacket,
                          CSOCKETDEVICE* pDevice = nullptr);
    int ProcessReceivedData(ISOCKPACKET* pPacket);
    int SendTextMessage(const char16_t* pText);

    // Queries of the desktop's installed maps; each waits for its answer and answers 0 at once
    // without a connection. QueryMapList's records belong to the caller (null when none).
    int32_t QueryMapsTotalSize();
    uint64_t QueryFreeSpace();
    int32_t QueryMapSize(uint32_t nMapId);
    uint32_t QueryMapId(uint32_t nMapId);
    int32_t QueryDeleteMap(const char16_t* pName);
    valuelistof<MAPRECORD>* QueryMapList();
    // Brings the user database's table (the tracks) into step with the desktop's and waits for
    // the end; 1 when the synchronisation ended without error.
    int SyncTable(const char* szTable);

    // Every parser of both lists is finished (the connection's end, and test tear-downs).
    void FinishAllParsers();
    // The lock of the lists and the parsers' flags (recursive).
    std::recursive_mutex& Lock() { return m_lock; }

    // ---- CDEVICE overrides ----
    int Open() override;
    int Close() override;
    int Init() override;
    int IsConnected(int) override { return IsConnected() ? 1 : 0; }
    int Reserved4(int) override { return 0; }
    int SetConfig(const void* pConfig) override;
    void* GetConfig() override;
    // File transfers: the local file to the desktop's remote name (1 when it went over), the
    // desktop's file back under the local name, the desktop's file deleted; they wait for the
    // transfer's end.
    int SendFile(const char16_t* pLocal, const char16_t* pRemote) override;
    int GetFile(const char16_t* pRemote, const char16_t* pLocal) override;
    int DeleteFile(const char16_t* pRemote) override;
    int Reserved9(int, int, int, int) override { return 0; }

    // The status and the two sockets are atomic so that the main thread's status questions
    // take no lock: a link thread holds the lock while it waits for a main-thread step.
    std::atomic<int> m_nStatus;            // SOCKDEVICE_IDLE, _LISTENING or _CONNECTED
    int m_nWsaStarted;                     // 1 once Init has run
    int m_nRole;                           // SOCKDEVICE_ROLE_*; any value but 1 is a client
    std::atomic<ZQOSSOCKET> m_hSockServer; // the listening socket; the server thread owns it
    std::atomic<ZQOSSOCKET> m_hSock;       // the connection; the receive thread owns it
    ZQOSTHREAD m_hThreadServer;            // kept until joined
    ZQOSTHREAD m_hThreadRecv;              // kept until joined
    ZQOSTHREAD m_hThreadSend;              // kept until joined
    char16_t m_szLocalAddr[256];           // where the server listens
    char16_t m_szLocalPort[16];
    char16_t m_szAddr[256]; // the desktop, for a client connection
    char16_t m_szPort[16];
    uint32_t m_nAddr;                   // the address last connected to or bound
    uint16_t m_nAddrPort;               // and its port
    listof<ISOCKPARSER> m_lSendParsers; // queued for sending, first in first out; not owned
    listof<ISOCKPARSER> m_lRecvParsers; // receiving packets; not owned

private:
    // Waits for a thread in one-second steps, 62 of them; 1 when it ended (its handle is
    // then closed and cleared).
    static int JoinThread(ZQOSTHREAD& hThread);
    static uint32_t ServerThread(void* pParam);
    static uint32_t RecvThread(void* pParam);
    static uint32_t SendThread(void* pParam);
    void RunServer();
    void ServeClients(ZQOSSOCKET hServer);
    void RunRecv();
    void RunSend();
    int SendOneParser(ISOCKPARSER* pParser, ISOCKPACKET* pPacket);
    MAPSPARSER* RunMapsQuery(uint32_t nCode, const char16_t* pName, uint32_t nValue);
    int WaitStarted(ISOCKPARSER* pParser);
    int StartRecvThread();
    void EndConnection(ZQOSSOCKET hSocket);
    bool PeerTimedOut(uint32_t nLastHeard);
    void Box(const char16_t* pText, const char16_t* pTitle);
    void BoxF(const char16_t* pTitle, const char16_t* pFormat, int nValue);

    std::recursive_mutex m_lock;     // lists, flags, sockets, threads
    std::mutex m_sendLock;           // one packet on the stream at a time
    std::atomic<int> m_nSocketUsers; // senders inside a send on m_hSock
    bool m_bServerRunning;           // guarded by m_lock
    bool m_bRecvRunning;
    bool m_bSendRunning;
    bool m_bStopServer;            // StopServer asked the server thread to end
    std::atomic<bool> m_bLinkDown; // the connection is winding down: waits end early
    uint32_t m_nIdleTimeout;       // ms the peer may stay silent
    uint32_t m_nSilence;           // ms the peer of the connection ending was silent, or 0
    char m_szListenAddress[64];
    uint16_t m_nPort;
    char m_szDesktopHost[256];
};

extern CSOCKETDEVICE theSocketDevice;

// Registers theSocketDevice with the installed-map manager as the desktop partner.
void SocketDeviceRegister();
