/*
 * Carries the state and control packets that every kind of transfer shares, and turns a parser
 * type into a responder object. Outgoing control packets pass through SendControl, which stamps
 * them and hands them to the device; the receiving hooks record the outcome in the parser's flags.
 * BEGIN clears the outcome flags on both sides, END and CANCEL set m_bAck where they arrive, and
 * CANCEL also sets m_bError. The hooks that build or take data answer 0 here, so a kind has to
 * override those it uses.
 */
#include "gpslib/devices/sockparsers/sockparser.h"

#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockparsers/charmessageparser.h"
#include "gpslib/devices/sockparsers/dbparser.h"
#include "gpslib/devices/sockparsers/fileparser.h"
#include "gpslib/devices/sockparsers/mapsparser.h"
#include "gpslib/devices/sockparsers/poicontainerparser.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <random>

int32_t SockParserNewId()
{
    static std::mutex mtx;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mtx);
    return std::uniform_int_distribution<int32_t>(0, 32767)(engine);
}

ISOCKPARSER* CreateSockParser(uint32_t nType, CSOCKETDEVICE* pDevice)
{
    switch (nType) {
    case SOCKPARSER_CHARMESSAGE:
        return new CHARMESSAGEPARSER(pDevice);
    case SOCKPARSER_FILE:
        return new FILEPARSER(pDevice);
    case SOCKPARSER_MAPS:
        return new MAPSPARSER(pDevice);
    case SOCKPARSER_USERPOI:
        return new POICONTAINERPARSER(pDevice);
    case SOCKPARSER_DATABASE:
        return new DBPARSER(pDevice);
    default:
        return nullptr;
    }
}

ISOCKPARSER::ISOCKPARSER(const char* szName, uint32_t nType, CSOCKETDEVICE* pDevice)
    : m_pDevice(pDevice ? pDevice : &theSocketDevice), m_nType(int16_t(nType)),
      m_nId(SockParserNewId()), m_nReserved(0), m_bAutoDelete(1), m_bError(0), m_bAck(0),
      m_bInitiator(0), m_bKeep(0), m_bDone(0), m_bStarted(0), m_nMode(0), m_nSent(0), m_nExpected(0)
{
    memset(m_szName, 0, sizeof(m_szName));
    // Copies at most 31 characters, so the last byte keeps the zero from memset and a longer name
    // is cut but still terminated.
    strncpy(m_szName, szName, sizeof(m_szName) - 1);
}

ISOCKPARSER::~ISOCKPARSER()
{
    // One hold of the lock covers both removals, so no thread that takes the lock finds the parser
    // half removed.
    std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
    m_pDevice->RemoveSendParser(this);
    m_pDevice->RemoveRecvParser(this);
}

void ISOCKPARSER::PreparePacket(ISOCKPACKET* pPacket)
{
    memset(pPacket, 0, sizeof(*pPacket));
    FillHeader(pPacket);
}

void ISOCKPARSER::FillHeader(ISOCKPACKET* pPacket)
{
    // The step through uint16_t prevents sign extension: a type of -1 goes out as 65535, not as
    // 0xFFFFFFFF.
    pPacket->hdr.parsertype = uint32_t(uint16_t(m_nType));
    pPacket->hdr.parserid = uint32_t(m_nId);
    pPacket->hdr.mode = uint32_t(m_nMode);
}

int ISOCKPARSER::OnFinish()
{
    return 0;
}

// A control packet without a buffer of the caller's goes out of one of its own, which only
// needs the header cleared.
int ISOCKPARSER::SendControl(ISOCKPACKET* pPacket, uint32_t nFlags)
{
    std::unique_ptr<ISOCKPACKET> pOwn;
    if (!pPacket) {
        pOwn.reset(new ISOCKPACKET);
        if (!pOwn)
            return 0;
        pPacket = pOwn.get();
        PreparePacket(pPacket);
    }
    // Flags and mode are stamped on either buffer, but a caller's packet must already hold its
    // type and id.
    pPacket->hdr.flags = nFlags;
    pPacket->hdr.mode = uint32_t(m_nMode);
    return m_pDevice->SendPacket(this, pPacket);
}

int ISOCKPARSER::SendBegin(ISOCKPACKET* pPacket)
{
    {
        // Flags are cleared before sending, so an answer that arrives during the send is not wiped
        // out. The block ends first, so this call does not hold the lock across SendPacket.
        std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
        m_bAck = m_bDone = m_bError = 0;
    }
    return SendControl(pPacket, F_PKT_BEGIN);
}

int ISOCKPARSER::OnBegin(ISOCKPACKET* pPacket)
{
    std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
    m_bStarted = 1;
    m_bAck = m_bDone = m_bError = 0;
    // Taking the peer's id makes the headers filled from here on name the same transfer as the
    // peer's packets.
    m_nId = int32_t(pPacket->hdr.parserid);
    m_nMode = int32_t(pPacket->hdr.mode);
    return 1;
}

int ISOCKPARSER::SendEnd(ISOCKPACKET* pPacket)
{
    return SendControl(pPacket, F_PKT_END);
}

int ISOCKPARSER::OnEnd(ISOCKPACKET* pPacket)
{
    std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
    m_nMode = int32_t(pPacket->hdr.mode);
    m_bAck = 1;
    return 1;
}

int ISOCKPARSER::SendCancel(ISOCKPACKET* pPacket)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
        m_bError = m_bAck = 1;
    }
    return SendControl(pPacket, F_PKT_CANCEL);
}

int ISOCKPARSER::OnCancel(ISOCKPACKET*)
{
    std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
    m_bError = m_bAck = 1;
    return 1;
}

int ISOCKPARSER::GetFirstPacket(ISOCKPACKET*)
{
    return 0;
}

int ISOCKPARSER::GetNextPacket(ISOCKPACKET*)
{
    return 0;
}

int ISOCKPARSER::OnDataSent()
{
    return 1;
}

int ISOCKPARSER::OnItem(ISOCKPACKET*)
{
    return 0;
}

int ISOCKPARSER::OnData(ISOCKPACKET*)
{
    return 0;
}

int ISOCKPARSER::OnMore(ISOCKPACKET*)
{
    return 0;
}

int ISOCKPARSER::OnLast()
{
    return 0;
}
