#pragma once
// ISOCKPARSER: one side of one transfer of the desktop link. The initiator's parser is made by
// a request and queued on its device; the responder's is made by the device's dispatch when
// packet 0 of an unknown transfer arrives. The base carries the transfer's identity and
// state and the control packets (BEGIN, END, CANCEL); each kind overrides the operations that
// build and take its data packets.
//
// The flags are read and written under the device's lock. A parser belongs to whoever
// finishes it: the device deletes an auto-deleting one, a requester that waits deletes its
// own; deletion takes it out of both of the device's lists.
#include "gpslib/devices/sockpacket.h"

#include <cstdint>

class CSOCKETDEVICE;

class ISOCKPARSER
{
public:
    // pDevice null: theSocketDevice.
    ISOCKPARSER(const char* szName, uint32_t nType, CSOCKETDEVICE* pDevice = nullptr);
    virtual ~ISOCKPARSER();
    ISOCKPARSER(const ISOCKPARSER&) = delete;
    ISOCKPARSER& operator=(const ISOCKPARSER&) = delete;

    // Clears the whole packet, then FillHeader.
    void PreparePacket(ISOCKPACKET* pPacket);
    // parsertype, parserid and mode from the parser; the other fields stay.
    void FillHeader(ISOCKPACKET* pPacket);

    // The transfer's end; answers 0.
    virtual int OnFinish();
    // Control packets; a null packet is built in a buffer of the call's own.
    virtual int SendBegin(ISOCKPACKET* pPacket = nullptr);
    virtual int OnBegin(ISOCKPACKET* pPacket);
    virtual int SendEnd(ISOCKPACKET* pPacket = nullptr);
    virtual int OnEnd(ISOCKPACKET* pPacket);
    virtual int SendCancel(ISOCKPACKET* pPacket = nullptr);
    virtual int OnCancel(ISOCKPACKET* pPacket);
    // Data packets: built into the send thread's buffer; 0 when there is none (more).
    virtual int GetFirstPacket(ISOCKPACKET* pPacket);
    virtual int GetNextPacket(ISOCKPACKET* pPacket);
    virtual int OnDataSent();
    // Received data, by flag.
    virtual int OnItem(ISOCKPACKET* pPacket);
    virtual int OnData(ISOCKPACKET* pPacket);
    virtual int OnMore(ISOCKPACKET* pPacket);
    virtual int OnLast();

    CSOCKETDEVICE* m_pDevice; // the device that carries the transfer
    char m_szName[32];        // the kind's display name
    int16_t m_nType;          // sent as parsertype
    int32_t m_nId;            // sent as parserid; 0 to 32767 when chosen here
    int32_t m_nReserved;      // 0
    int m_bAutoDelete;        // finishing deletes the parser
    int m_bError;             // the transfer failed or was cancelled
    int m_bAck;               // the peer's END or a CANCEL arrived (or this side cancelled)
    int m_bInitiator;         // this side started the transfer
    int m_bKeep;              // after its END the initiator waits for a reply transfer
    int m_bDone;              // finished and kept for the waiting requester
    int m_bStarted;           // the peer's BEGIN arrived
    int32_t m_nMode;          // sent as mode
    int32_t m_nSent;          // packets sent; the next packetnum
    int32_t m_nExpected;      // packets accepted from the peer; the packetnum expected next

private:
    int SendControl(ISOCKPACKET* pPacket, uint32_t nFlags);
};

// A fresh transfer id, 0 to 32767 (any thread).
int32_t SockParserNewId();
// The responder for a kind of transfer, on the device; null for a kind this side lacks.
ISOCKPARSER* CreateSockParser(uint32_t nType, CSOCKETDEVICE* pDevice);
