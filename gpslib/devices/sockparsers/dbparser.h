#pragma once
// DBPARSER: one table of the user database (the recorded tracks) brought into step on the
// device and the desktop. The initiator sends the list of its rows in its BEGIN; the responder
// matches it against its own rows by F1, keeps the copy with the larger F2 (unsigned), deletes
// its older copies, and answers with the list carrying its decisions; the initiator deletes
// its older copies and sends the rows the responder lacks, then the responder sends back, as
// a reply transfer, the rows the initiator lacks. A row travels as an empty packet with
// F_RECORD, its serialised header in chunks, its DATA blob in chunks, and is stored when the
// next F_RECORD arrives.
//
// The database is the main thread's: every step that reads or changes it runs there
// (SockRunOnMain). Rows come from outside: a list whose count exceeds DBSYNC_MAX_RECORDS or its
// payload, a header or blob past its bound, or an answer that does not match the list sent
// fails the transfer; a row whose header is not a track header is skipped.
#include "gpslib/devices/sockparsers/sockparser.h"

#include <cstdint>
#include <vector>

enum : uint32_t {
    SYNC_INSTEP = 1, // nothing to send
    SYNC_SEND = 2,   // the row is to be sent
    SYNC_DELETE = 8, // the row is to be deleted from its side's table
};

// subflags of the data packets
enum : uint32_t {
    F_HDR_CHUNK = 0x1,
    F_HDR_FIRST = 0x2,
    F_HDR_BYTES = 0x4,
    F_HDR_LAST = 0x8,
    F_DATA_CHUNK = 0x100,
    F_DATA_FIRST = 0x200,
    F_DATA_BYTES = 0x400,
    F_DATA_LAST = 0x800,
    F_RECORD = 0x1000,
};

enum {
    DBSYNC_MAX_RECORDS = 2044, // records of one list: 4 + 16 x 2044 bytes fit one packet
    DBSYNC_MAX_HEADER = 65536, // bytes of a received serialised row header
    DBSYNC_MAX_DATA = 600000,  // bytes of a received DATA blob (a full track is 600,000)
    DBSYNC_RECORD_BYTES = 16,  // one record in a list
};

struct DBSYNCREC {
    uint32_t nF1;    // the key rows are matched by
    uint32_t nF2;    // the version: the larger is newer
    int32_t nRowId;  // ROWID on the side that listed it; -1 in a new record
    uint32_t nFlags; // SYNC_*
};

class DBPARSER : public ISOCKPARSER
{
public:
    explicit DBPARSER(CSOCKETDEVICE* pDevice = nullptr);
    ~DBPARSER() override;

    // A plain table name of at most 63 characters; 0 (the name unchanged) for any other.
    int SetTableName(const char* szName, int nLength);

    // Main thread: this side's rows, every one to be sent, a track marked deleted also to be
    // deleted. 0 when the table cannot be read (a missing table is an empty list).
    int BuildLocalList();
    // Main thread: the decisions over m_loc_list and m_rem_list, then this side's older rows
    // deleted.
    void CompareLists();
    // Reads a list payload into lList; 0 for a count past the bound or past the payload.
    static int ParseList(const uint8_t* pData, uint32_t nSize, std::vector<DBSYNCREC>& lList);
    static void WriteList(const std::vector<DBSYNCREC>& lList, ISOCKPACKET* pPacket);
    // Puts the next part of the current row into the packet (send side).
    void FillChunk(ISOCKPACKET* pPacket);
    // Main thread: reads the row of m_loc_list[nIndex] into the send buffers; 0 when it is gone.
    int LoadRecord(int32_t nIndex);
    // Main thread: inserts the received row; 0 when it was refused or the insert failed.
    int StoreRecord();

    // ISOCKPARSER overrides
    int SendBegin(ISOCKPACKET* pPacket = nullptr) override;
    int OnBegin(ISOCKPACKET* pPacket) override;
    int SendEnd(ISOCKPACKET* pPacket = nullptr) override;
    int OnEnd(ISOCKPACKET* pPacket) override;
    int GetFirstPacket(ISOCKPACKET* pPacket) override;
    int GetNextPacket(ISOCKPACKET* pPacket) override;
    int OnData(ISOCKPACKET* pPacket) override;
    int OnMore(ISOCKPACKET* pPacket) override;

    std::vector<DBSYNCREC> m_loc_list; // this side's rows
    std::vector<DBSYNCREC> m_rem_list; // the peer's rows as received (responder)
    char m_szTable[64];
    std::vector<uint8_t> mem_hdr; // the serialised row header being sent or received
    uint32_t m_nHdrPos, m_nHdrSize;
    std::vector<uint8_t> mem_data; // the row's DATA blob being sent or received
    uint32_t m_nDataPos, m_nDataSize;
    int32_t nTRA_cur;   // index in m_loc_list of the row being sent, -1 for none
    int m_bHdrPending;  // send side: header bytes (or its closing chunk) still to go
    int m_bDataPending; // send side: the same for the blob
    int m_bFailed;      // a protocol or resource error: the transfer is given up
    int m_nStored;      // rows inserted from the peer
    int m_nSkipped;     // received rows refused or not inserted

private:
    int TakeChunk(const ISOCKPACKET* pPacket);
    int NextToSend(int32_t nFrom) const;
    void Fail();
    void FreeBuffers();
};
