// The socket device's transfer engine: the send queue and the receive list, the send thread
// that runs the initiator's side of each queued transfer, the receive thread that reads every
// packet and dispatches it to its parser (which answers from that thread), and the waits of
// the requests.
//
// Lifetimes: a parser in the send queue belongs to the send thread until it leaves the queue;
// the receive thread finishes only parsers that are not queued. The dispatch runs under the
// device's lock, so no other thread finishes or deletes a parser in the middle of it. The
// receive thread's end closes the connection: it stops the send thread (every wait of the
// send thread ends early once the link is down), then finishes every parser left.
#include "gpslib/devices/socketdevice.h"

#include "gpslib/devices/mainthreadcall.h"
#include "gpslib/devices/sockparsers/charmessageparser.h"
#include "gpslib/devices/sockparsers/sockparser.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqerror.h"

#include <cstring>
#include <memory>

static const char16_t* const DISPATCH_TITLE = u"SOCKET ERROR: ProcessReceivedData()";
// The waits poll in short steps, so that an answer is seen soon after it came.
static const uint32_t WAIT_STEP_MS = 10;
static const int BEGIN_WAIT_STEPS = 600; // the responder answers BEGIN within 6 s
static const int ACK_WAIT_STEPS = 1000;  // the acknowledging END comes within 10 s

// ---- The lists -----------------------------------------------------------------------------

int CSOCKETDEVICE::SendParser(ISOCKPARSER* pParser)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (IsConnected()) {
            pParser->m_bInitiator = 1;
            AddSendParser(pParser);
            return 1;
        }
    }
    if (pParser->m_bAutoDelete)
        delete pParser;
    Box(u"Disconnected...!", u"SOCKET INFO");
    return 0;
}

void CSOCKETDEVICE::AddSendParser(ISOCKPARSER* pParser)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_lSendParsers.Add(pParser);
    StartSendThread();
}

void CSOCKETDEVICE::StartSendThread()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_bSendRunning || !IsConnected())
        return;
    if (m_hThreadSend) {
        ZQOSCloseThread(m_hThreadSend); // the ended thread of an earlier queue
        m_hThreadSend = nullptr;
    }
    m_bSendRunning = true;
    m_hThreadSend = ZQOSCreateThread(SendThread, this, nullptr);
    if (!m_hThreadSend)
        m_bSendRunning = false;
}

void CSOCKETDEVICE::RemoveSendParser(ISOCKPARSER* pParser)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_lSendParsers.RemoveItem(pParser);
}

void CSOCKETDEVICE::RemoveRecvParser(ISOCKPARSER* pParser)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_lRecvParsers.RemoveItem(pParser);
}

void CSOCKETDEVICE::AddRecvParser(ISOCKPARSER* pParser)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!IsRecvParser(pParser))
        m_lRecvParsers.Add(pParser);
}

ISOCKPARSER* CSOCKETDEVICE::FindRecvParser(uint32_t nType, uint32_t nId)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (int i = 0; i < m_lRecvParsers.GetCount(); i++) {
        ISOCKPARSER* p = m_lRecvParsers[i];
        if (uint32_t(uint16_t(p->m_nType)) == nType && uint32_t(p->m_nId) == nId)
            return p;
    }
    return nullptr;
}

static bool ListHolds(const listof<ISOCKPARSER>& list, ISOCKPARSER* pParser)
{
    for (int i = 0; i < list.GetCount(); i++) {
        if (list[i] == pParser)
            return true;
    }
    return false;
}

bool CSOCKETDEVICE::IsSendParser(ISOCKPARSER* pParser)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return ListHolds(m_lSendParsers, pParser);
}

bool CSOCKETDEVICE::IsRecvParser(ISOCKPARSER* pParser)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return ListHolds(m_lRecvParsers, pParser);
}

// ---- Sending -------------------------------------------------------------------------------

int CSOCKETDEVICE::SendPacket(ISOCKPARSER* pParser, ISOCKPACKET* pPacket)
{
    ZQOSSleep(1);
    ZQOSSOCKET hSocket;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        pPacket->hdr.packetnum = uint32_t(pParser->m_nSent++);
        hSocket = m_bLinkDown ? nullptr : m_hSock.load();
        if (!hSocket)
            return 0;
        m_nSocketUsers++; // the receive thread closes the socket only once this is 0
    }
    if (pPacket->hdr.datasize > ISOCK_MAX_PACKET) {
        m_nSocketUsers--;
        return 0;
    }
    ISockSeal(pPacket);
    int nSize = int(ISockWireSize(pPacket));
    int nSent;
    {
        std::lock_guard<std::mutex> sendLock(m_sendLock);
        nSent = ZQOSSendSocket(hSocket, pPacket, nSize);
    }
    m_nSocketUsers--;
    if (nSent == nSize)
        return 1;
    if (nSent > 0)
        Box(u"Error send data packer (size not ok)!", u"SOCKET SEND ERROR!");
    return 0;
}

void CSOCKETDEVICE::FinishParser(ISOCKPARSER*& pParser)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    RemoveSendParser(pParser);
    RemoveRecvParser(pParser);
    pParser->OnFinish();
    if (pParser->m_bAutoDelete) {
        delete pParser;
        pParser = nullptr;
    } else {
        pParser->m_bDone = 1;
    }
}

int CSOCKETDEVICE::WaitDone(ISOCKPARSER* pParser)
{
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (pParser->m_bDone)
                return 1;
            // A parser still in a list belongs to a thread that will finish it as the link
            // winds down; one in neither list waits for nothing.
            bool bHeld = IsSendParser(pParser) || IsRecvParser(pParser);
            if (!IsConnected() && !(bHeld && (m_bSendRunning || m_bRecvRunning))) {
                pParser->m_bError = 1;
                return 0;
            }
        }
        ZQOSSleep(WAIT_STEP_MS);
    }
}

int CSOCKETDEVICE::WAIT_ACK(ISOCKPARSER* pParser)
{
    int nStep = 0;
    for (; nStep < ACK_WAIT_STEPS; nStep++) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (pParser->m_bAck || m_bLinkDown)
                break;
        }
        ZQOSSleep(WAIT_STEP_MS);
    }
    if (nStep == ACK_WAIT_STEPS)
        Box(u"Parser not received ACK! Communication timeot!", u"CSOCKETDEVICE::WAIT_ACK");
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!pParser->m_bAck && m_bLinkDown)
        pParser->m_bError = 1; // the connection ended before the peer acknowledged
    return pParser->m_bError ? 0 : 1;
}

int CSOCKETDEVICE::CancelParser(ISOCKPARSER* pParser)
{
    return pParser->SendCancel();
}

int CSOCKETDEVICE::SendTextMessage(const char16_t* pText)
{
    auto* pParser = new CHARMESSAGEPARSER(this);
    if (!pParser)
        return 0;
    pParser->SetMessage(pText);
    SendParser(pParser);
    return 0;
}

// ---- The send thread -----------------------------------------------------------------------

uint32_t CSOCKETDEVICE::SendThread(void* pParam)
{
    static_cast<CSOCKETDEVICE*>(pParam)->RunSend();
    return 0;
}

int CSOCKETDEVICE::WaitStarted(ISOCKPARSER* pParser)
{
    for (int nStep = 0;; nStep++) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (pParser->m_bStarted)
                return 1;
            if (nStep == BEGIN_WAIT_STEPS || m_bLinkDown || pParser->m_bError)
                return 0;
        }
        ZQOSSleep(WAIT_STEP_MS);
    }
}

// One queued transfer, from BEGIN to END; 0 when it failed (its m_bError is set).
int CSOCKETDEVICE::SendOneParser(ISOCKPARSER* pParser, ISOCKPACKET* pPacket)
{
    int bInitiator;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        bInitiator = pParser->m_bInitiator;
        if (bInitiator)
            pParser->m_bStarted = 0;
    }
    if (bInitiator && (!pParser->SendBegin() || !WaitStarted(pParser)))
        return 0;
    memset(pPacket, 0, sizeof(*pPacket));
    for (int r = pParser->GetFirstPacket(pPacket); r; r = pParser->GetNextPacket(pPacket)) {
        if (!SendPacket(pParser, pPacket)) {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (!pParser->m_bError)
                return 0;
        }
        memset(pPacket, 0, sizeof(ISOCKPACKETHEADER));
    }
    pParser->OnDataSent();
    if (!pParser->SendEnd())
        return 0;
    int bKeep;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        bKeep = pParser->m_bKeep;
    }
    if (bInitiator && !bKeep)
        WAIT_ACK(pParser);
    return 1;
}

void CSOCKETDEVICE::RunSend()
{
    std::unique_ptr<ISOCKPACKET> pPacket(new ISOCKPACKET);
    for (;;) {
        ISOCKPARSER* pParser;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            // Checked and cleared under the lock: a parser queued after this sees the thread
            // gone and starts another.
            if (m_lSendParsers.GetCount() == 0 || !pPacket) {
                m_bSendRunning = false;
                break;
            }
            pParser = m_lSendParsers[0];
            AddRecvParser(pParser);
        }
        if (!SendOneParser(pParser, pPacket.get())) {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            pParser->m_bError = 1;
            while (m_lSendParsers.GetCount() > 0) {
                ISOCKPARSER* p = m_lSendParsers[0];
                p->m_bError = 1;
                FinishParser(p);
            }
            continue;
        }
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // A kept initiator waits registered for the reply transfer, unless the reply's END
        // has already come while it was still queued.
        if (pParser->m_bKeep && !pParser->m_bAck && !m_bLinkDown)
            RemoveSendParser(pParser);
        else
            FinishParser(pParser);
    }
}

// ---- The receive thread --------------------------------------------------------------------

int CSOCKETDEVICE::StartRecvThread()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_hThreadRecv) {
        ZQOSCloseThread(m_hThreadRecv); // an ended connection's thread
        m_hThreadRecv = nullptr;
    }
    m_bLinkDown = false;
    m_nSilence = 0;
    m_bRecvRunning = true;
    m_nStatus = SOCKDEVICE_CONNECTED;
    m_hThreadRecv = ZQOSCreateThread(RecvThread, this, nullptr);
    if (m_hThreadRecv)
        return 1;
    m_bRecvRunning = false;
    ZQOSCloseSocket(m_hSock);
    m_hSock = nullptr;
    return 0;
}

uint32_t CSOCKETDEVICE::RecvThread(void* pParam)
{
    static_cast<CSOCKETDEVICE*>(pParam)->RunRecv();
    return 0;
}

// A peer that has said nothing for the idle time-out, while this side has nothing to send it
// either, holds the link for nobody: a client that connected to the server, and as much a
// desktop that took this side's call.
bool CSOCKETDEVICE::PeerTimedOut(uint32_t nLastHeard)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    uint32_t nSilence = ZQOSGetTickCount() - nLastHeard;
    if (nSilence < m_nIdleTimeout || m_bSendRunning || m_lSendParsers.GetCount() > 0)
        return false;
    m_nSilence = nSilence;
    return true;
}

int CSOCKETDEVICE::RecvAll(ZQOSSOCKET hSocket, void* pBuffer, int nLength, CSOCKETDEVICE* pDevice)
{
    auto* p = static_cast<uint8_t*>(pBuffer);
    int nHave = 0;
    uint32_t nLastHeard = ZQOSGetTickCount();
    while (nHave < nLength) {
        if (pDevice) {
            uint32_t nStep = pDevice->m_nIdleTimeout < 1000 ? pDevice->m_nIdleTimeout : 1000;
            int nReady = ZQOSPollSocket(hSocket, nStep);
            if (nReady < 0)
                return -1;
            if (nReady == 0) {
                if (pDevice->PeerTimedOut(nLastHeard))
                    return -1;
                continue;
            }
        }
        int n = ZQOSRecvSocket(hSocket, p + nHave, nLength - nHave);
        if (n <= 0)
            return n;
        nHave += n;
        nLastHeard = ZQOSGetTickCount();
    }
    return nLength;
}

int CSOCKETDEVICE::ReadPacket(ZQOSSOCKET hSocket, ISOCKPACKET* pPacket, CSOCKETDEVICE* pDevice)
{
    for (;;) {
        int n = RecvAll(hSocket, &pPacket->hdr, ISOCK_HEADER_SIZE, pDevice);
        if (n <= 0)
            return n;
        // A size no packet can have: what follows cannot be told apart from the next header.
        if (pPacket->hdr.datasize > ISOCK_MAX_PACKET)
            return -1;
        if (pPacket->hdr.datasize) {
            n = RecvAll(hSocket, pPacket->data, int(pPacket->hdr.datasize), pDevice);
            if (n <= 0)
                return n;
        }
        if (ISockChecksumMatches(pPacket))
            return int(ISockWireSize(pPacket));
    }
}

void CSOCKETDEVICE::RunRecv()
{
    ZQOSSOCKET hSocket;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        hSocket = m_hSock;
    }
    std::unique_ptr<ISOCKPACKET> pPacket(new ISOCKPACKET);
    if (pPacket)
        memset(pPacket.get(), 0, sizeof(ISOCKPACKET));
    while (pPacket) {
        if (ReadPacket(hSocket, pPacket.get(), this) <= 0)
            break;
        ProcessReceivedData(pPacket.get());
        // Every read starts on a clear buffer; only the header and the payload just read
        // can be other than zero.
        memset(pPacket.get(), 0, ISockWireSize(pPacket.get()));
    }
    EndConnection(hSocket);
    uint32_t nSilence;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        nSilence = m_nSilence;
    }
    if (nSilence) {
        // The trace belongs to the main thread.
        SockRunOnMain([nSilence] {
            char16_t szLine[96];
            ZQSNPrintfW(szLine, 96, u"DESKTOP LINK: the desktop was silent for %u ms, hung up",
                        unsigned(nSilence));
            ZQDebugPrint(szLine);
        });
    }
}

// The connection's end, on the receive thread: no packet goes out any more, the send thread
// ends, every parser is finished, and the socket is closed once no sender holds it.
void CSOCKETDEVICE::EndConnection(ZQOSSOCKET hSocket)
{
    ZQOSTHREAD hSend;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_bLinkDown = true;
        ZQOSShutdownSocket(hSocket);
        hSend = m_hThreadSend;
        m_hThreadSend = nullptr;
    }
    int bSendEnded = JoinThread(hSend);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!bSendEnded)
        m_hThreadSend = hSend; // still winding down; it finishes its own queue
    FinishAllParsers();
    m_hSock = nullptr;
    m_nStatus = SOCKDEVICE_IDLE;
    // A sender that read the socket before the link went down is failing its send now.
    while (m_nSocketUsers > 0)
        ZQOSSleep(1);
    ZQOSCloseSocket(hSocket);
    m_bRecvRunning = false;
}

// Transfers still open when the connection ends have failed.
void CSOCKETDEVICE::FinishAllParsers()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (int i = 0; i < m_lRecvParsers.GetCount();) {
        ISOCKPARSER* p = m_lRecvParsers[i];
        if (IsSendParser(p)) {
            i++;
            continue;
        }
        p->m_bError = 1;
        FinishParser(p);
    }
    if (m_bSendRunning)
        return; // the send thread finishes what it holds
    while (m_lSendParsers.GetCount() > 0) {
        ISOCKPARSER* p = m_lSendParsers[0];
        p->m_bError = 1;
        FinishParser(p);
    }
}

// ---- Dispatch ------------------------------------------------------------------------------

int CSOCKETDEVICE::ProcessReceivedData(ISOCKPACKET* pPacket)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const ISOCKPACKETHEADER& hdr = pPacket->hdr;
    ISOCKPARSER* pParser = FindRecvParser(hdr.parsertype, hdr.parserid);
    if (!pParser && hdr.packetnum != 0) {
        Box(u"Received packet!=0, wait parser not found!", DISPATCH_TITLE);
        return -1;
    }
    if (!pParser) {
        pParser = CreateSockParser(hdr.parsertype, this);
        if (!pParser) {
            Box(u"Unsuppordet parser type, ProcessReceivedData()", u"Error");
            return 1;
        }
        pParser->m_nId = int32_t(hdr.parserid);
        AddRecvParser(pParser);
    }
    if (hdr.packetnum != uint32_t(pParser->m_nExpected)) {
        Box(u"Received packet num != waiting packet num!", DISPATCH_TITLE);
        pParser->SendCancel();
        return -1;
    }
    pParser->m_nExpected++;
    if (hdr.flags & F_PKT_BEGIN) {
        pParser->OnBegin(pPacket);
        if (!pParser->m_bInitiator)
            pParser->SendBegin();
        return 0;
    }
    if (hdr.flags & F_PKT_END) {
        pParser->OnEnd(pPacket);
        bool bQueued = IsSendParser(pParser);
        if (!pParser->m_bInitiator && !bQueued) {
            pParser->SendEnd();
            FinishParser(pParser);
        } else if (pParser->m_bKeep && !bQueued) {
            FinishParser(pParser);
        }
        return 0;
    }
    if (hdr.flags & F_PKT_DATA)
        pParser->OnData(pPacket);
    if (hdr.flags & F_PKT_MORE)
        pParser->OnMore(pPacket);
    if (hdr.flags & F_PKT_LAST)
        pParser->OnLast();
    if (hdr.flags & F_PKT_ITEM)
        pParser->OnItem(pPacket);
    if (hdr.flags & F_PKT_CANCEL) {
        pParser->OnCancel(pPacket);
        // A responder that is not sending has nothing left to do: it would linger, holding
        // the transfer's id, until the connection ends.
        if (!pParser->m_bInitiator && !IsSendParser(pParser))
            FinishParser(pParser);
    }
    return 0;
}
