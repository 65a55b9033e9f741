/*
 * Synchronises one table of the user database with the peer in a single two-way transfer. The
 * initiator's BEGIN carries a list of its rows; the responder compares it with its own, deletes
 * its outdated rows and returns the list with its decisions as flags. The initiator applies them
 * and sends its remaining rows, and after its END the responder queues the same parser to send its
 * own rows back. Rows travel as header and blob chunks gathered in mem_hdr and mem_data, which
 * serve both directions because the two sides take turns. Database work goes through
 * SockRunOnMain.
 */
#include "gpslib/devices/sockparsers/dbparser.h"

#include "gpslib/devices/mainthreadcall.h"
#include "gpslib/devices/socketdevice.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>
#include <memory>
#include <mutex>

// Assembles the little-endian word byte by byte, so p needs no alignment: bytes 01 02 00 00 give
// 513. PutWord is the inverse.
static uint32_t GetWord(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static void PutWord(uint8_t* p, uint32_t n)
{
    p[0] = uint8_t(n);
    p[1] = uint8_t(n >> 8);
    p[2] = uint8_t(n >> 16);
    p[3] = uint8_t(n >> 24);
}

DBPARSER::DBPARSER(CSOCKETDEVICE* pDevice)
    : ISOCKPARSER("DATABASE PARSER", SOCKPARSER_DATABASE, pDevice), m_nHdrPos(0), m_nHdrSize(0),
      m_nDataPos(0), m_nDataSize(0), nTRA_cur(-1), m_bHdrPending(0), m_bDataPending(0),
      m_bFailed(0), m_nStored(0), m_nSkipped(0)
{
    memset(m_szTable, 0, sizeof(m_szTable));
    strcpy(m_szTable, szTracksTable);
}

DBPARSER::~DBPARSER() = default;

// The name need not be terminated, since the length is given and the zeroed copy supplies the
// terminator. It is checked in the copy, so a refused name leaves the current table, by default
// szTracksTable, in place.
int DBPARSER::SetTableName(const char* szName, int nLength)
{
    char szCopy[sizeof(m_szTable)] = {};
    if (!szName || nLength <= 0 || nLength >= int(sizeof(szCopy)))
        return 0;
    memcpy(szCopy, szName, size_t(nLength));
    if (!IsPlainTableName(szCopy))
        return 0;
    memcpy(m_szTable, szCopy, sizeof(m_szTable));
    return 1;
}

void DBPARSER::FreeBuffers()
{
    // Swapping with an empty vector releases the memory, which clear() would keep. With both
    // pending flags at 0, FillChunk takes the next call as the start of a new row.
    std::vector<uint8_t>().swap(mem_hdr);
    std::vector<uint8_t>().swap(mem_data);
    m_nHdrPos = m_nHdrSize = m_nDataPos = m_nDataSize = 0;
    m_bHdrPending = m_bDataPending = 0;
}

// ---- Lists ---------------------------------------------------------------------------------

int DBPARSER::BuildLocalList()
{
    m_loc_list.clear();
    // A missing table counts as an empty list and not as a failure, so the peer's rows can still
    // come in; StoreRecord creates the table when the first one is stored.
    if (!theUserDB.TableExists(m_szTable))
        return 1;
    listof<SQLRECORD> lRows;
    if (theUserDB.SelectHeaders(m_szTable, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0) != 0)
        return 0;
    for (int i = 0; i < lRows.GetCount(); i++) {
        SQLRECORD* pRow = lRows[i];
        DBSYNCREC rec = {uint32_t(pRow->nF1), uint32_t(pRow->nF2), pRow->nRowId, SYNC_SEND};
        std::unique_ptr<TRACKRECORD> pTrack(new TRACKRECORD(nullptr));
        // A row marked deleted stays in the list, so that its nF2 can still outdate the peer's
        // copy, but SYNC_DELETE keeps NextToSend from choosing it.
        if (pTrack->ReadHeader(pRow) && pTrack->bDeleted)
            rec.nFlags |= SYNC_DELETE;
        m_loc_list.push_back(rec);
    }
    return 1;
}

static void DeleteMarked(const char* szTable, const std::vector<DBSYNCREC>& lList)
{
    for (const DBSYNCREC& rec : lList)
        if (rec.nFlags & SYNC_DELETE)
            theUserDB.Delete(szTable, rec.nRowId);
}

// Rows pair up by nF1, and the higher nF2 wins. With local (7, 100) and remote (7, 120), the local
// row is marked for deletion and the remote one stays to be sent; with the values exchanged, so
// are the roles. Equal pairs are in step and neither travels. A row without a partner keeps its
// flags, so a live one is sent. If the winner is itself marked deleted, both copies go and nothing
// is sent.
void DBPARSER::CompareLists()
{
    for (DBSYNCREC& L : m_loc_list) {
        for (DBSYNCREC& R : m_rem_list) {
            if (L.nF1 != R.nF1)
                continue;
            if (L.nF2 == R.nF2) {
                L.nFlags = (L.nFlags | SYNC_INSTEP) & ~uint32_t(SYNC_SEND);
                R.nFlags = (R.nFlags | SYNC_INSTEP) & ~uint32_t(SYNC_SEND);
            } else if (L.nF2 < R.nF2) {
                L.nFlags = (L.nFlags | SYNC_INSTEP | SYNC_DELETE) & ~uint32_t(SYNC_SEND);
                R.nFlags |= SYNC_SEND;
            } else {
                L.nFlags |= SYNC_SEND;
                R.nFlags = (R.nFlags | SYNC_INSTEP | SYNC_DELETE) & ~uint32_t(SYNC_SEND);
            }
        }
    }
    // Outdated local rows go now, before their newer versions arrive; the flags left in m_rem_list
    // are the answer that SendBegin returns to the initiator.
    DeleteMarked(m_szTable, m_loc_list);
}

int DBPARSER::ParseList(const uint8_t* pData, uint32_t nSize, std::vector<DBSYNCREC>& lList)
{
    lList.clear();
    if (nSize < 4)
        return 0;
    uint32_t nCount = GetWord(pData);
    // The count comes from the peer, so it is bounded before anything is reserved or read. The
    // 64-bit product cannot wrap round and pass the size test. Bytes after the last record are
    // ignored.
    if (nCount > DBSYNC_MAX_RECORDS || 4 + uint64_t(nCount) * DBSYNC_RECORD_BYTES > nSize)
        return 0;
    lList.reserve(nCount);
    for (uint32_t i = 0; i < nCount; i++) {
        const uint8_t* p = pData + 4 + i * DBSYNC_RECORD_BYTES;
        lList.push_back({GetWord(p + 4), GetWord(p + 8), int32_t(GetWord(p)), GetWord(p + 12)});
    }
    return 1;
}

// Each record goes out as nRowId, nF1, nF2, nFlags, the order ParseList reads and not that of the
// structure. There is no size check here: the initiator tests its count beforehand, and the
// responder's list was bounded by ParseList.
void DBPARSER::WriteList(const std::vector<DBSYNCREC>& lList, ISOCKPACKET* pPacket)
{
    PutWord(pPacket->data, uint32_t(lList.size()));
    uint8_t* p = pPacket->data + 4;
    for (const DBSYNCREC& rec : lList) {
        PutWord(p, uint32_t(rec.nRowId));
        PutWord(p + 4, rec.nF1);
        PutWord(p + 8, rec.nF2);
        PutWord(p + 12, rec.nFlags);
        p += DBSYNC_RECORD_BYTES;
    }
    pPacket->hdr.datasize = uint32_t(4 + lList.size() * DBSYNC_RECORD_BYTES);
}

void DBPARSER::Fail()
{
    std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
    // The flag is set before the CANCEL and tested first, so repeated failures send one CANCEL
    // from here. The lock is recursive, which lets SendEnd call this while holding it.
    if (m_bFailed)
        return;
    m_bFailed = 1;
    SendCancel();
}

// ---- Control packets -----------------------------------------------------------------------

int DBPARSER::SendBegin(ISOCKPACKET* pPacket)
{
    std::unique_ptr<ISOCKPACKET> pOwn;
    if (!pPacket) {
        pOwn.reset(new ISOCKPACKET);
        pPacket = pOwn.get();
    }
    PreparePacket(pPacket);
    if (m_bInitiator) {
        int nBuilt = 0;
        if (!SockRunOnMain([&] { nBuilt = BuildLocalList(); }) || !nBuilt ||
            m_loc_list.size() > size_t(DBSYNC_MAX_RECORDS)) {
            // Nothing has gone out yet: the transfer fails before it starts.
            std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
            // With m_bError set, a waiting RunAndWait returns 0. The 0 returned here also makes
            // RunSend fail whatever else is queued.
            m_bFailed = m_bError = m_bAck = 1;
            return 0;
        }
        WriteList(m_loc_list, pPacket);
        return ISOCKPARSER::SendBegin(pPacket);
    }
    if (m_bFailed) {
        // The initiator's list was refused: answer with a CANCEL, not an empty list.
        SendCancel();
        return 0;
    }
    // The initiator gets its own list back, in the same order and with only the flags changed; its
    // OnBegin depends on that to match entries by index.
    WriteList(m_rem_list, pPacket);
    return ISOCKPARSER::SendBegin(pPacket);
}

// Runs on the receive thread under the device's lock, which WaitStarted also takes. The
// initiator's send thread therefore cannot go on to choose rows until the returned flags are in
// place.
int DBPARSER::OnBegin(ISOCKPACKET* pPacket)
{
    ISOCKPARSER::OnBegin(pPacket);
    std::vector<DBSYNCREC> lList;
    int bParsed = ParseList(pPacket->data, pPacket->hdr.datasize, lList);
    if (!m_bInitiator) {
        if (!bParsed) {
            m_bFailed = 1; // SendBegin answers with the CANCEL
            return 0;
        }
        m_rem_list.swap(lList);
        int nBuilt = 0;
        if (!SockRunOnMain([&] {
                nBuilt = BuildLocalList();
                if (nBuilt)
                    CompareLists();
            }) ||
            !nBuilt) {
            m_bFailed = 1; // SendBegin answers with the CANCEL
            return 0;
        }
        return 1;
    }
    // The responder's decisions over our own list: only the flags are taken, and every record
    // must still name the row it was sent for, so an answer can delete nothing but our rows.
    if (!bParsed || lList.size() != m_loc_list.size()) {
        Fail();
        return 0;
    }
    for (size_t i = 0; i < lList.size(); i++) {
        if (lList[i].nF1 != m_loc_list[i].nF1 || lList[i].nRowId != m_loc_list[i].nRowId) {
            Fail();
            return 0;
        }
    }
    // The flags are copied in a second pass, so a mismatch at a later record leaves the whole list
    // as it was.
    for (size_t i = 0; i < lList.size(); i++)
        m_loc_list[i].nFlags = lList[i].nFlags;
    if (!SockRunOnMain([&] { DeleteMarked(m_szTable, m_loc_list); })) {
        Fail();
        return 0;
    }
    return 1;
}

int DBPARSER::SendEnd(ISOCKPACKET* pPacket)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
        FreeBuffers();
        // An error raised elsewhere has sent no CANCEL from this parser yet, so Fail sends it;
        // after an earlier Fail nothing more goes out.
        if (m_bFailed || m_bError) {
            if (!m_bFailed)
                Fail();
            return 0;
        }
        if (m_bInitiator) {
            // The responder's rows follow as a reply transfer of their own.
            m_bKeep = 1;
            // Registration and m_bKeep must precede the END: the dispatch finds the reply's parser
            // in the receive list, and SendOneParser reads m_bKeep after SendEnd to skip the
            // acknowledgement wait.
            m_pDevice->AddRecvParser(this);
        }
    }
    return ISOCKPARSER::SendEnd(pPacket);
}

int DBPARSER::OnEnd(ISOCKPACKET* pPacket)
{
    ISOCKPARSER::OnEnd(pPacket);
    std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
    // A row still held at the peer's END is not complete: it is dropped.
    FreeBuffers();
    // For the initiator this END closes the reply, and the dispatch finishes the parser. For the
    // responder it starts the reply; being queued keeps the dispatch from finishing it. The
    // buffers are freed before queueing because the send thread then loads rows into them.
    if (m_bInitiator || m_bError || m_bFailed)
        return 1;
    m_pDevice->AddSendParser(this); // the reply: this side's rows, then its END
    return 1;
}

// ---- Sending rows --------------------------------------------------------------------------

int DBPARSER::NextToSend(int32_t nFrom) const
{
    // SYNC_SEND is not consulted: a row goes out unless SYNC_INSTEP or SYNC_DELETE holds it back.
    for (size_t i = size_t(nFrom < 0 ? 0 : nFrom); i < m_loc_list.size(); i++)
        if (!(m_loc_list[i].nFlags & (SYNC_INSTEP | SYNC_DELETE)))
            return int(i);
    return -1;
}

int DBPARSER::LoadRecord(int32_t nIndex)
{
    // Each failure leaves the buffers empty and both pending flags at 0, which is how FillChunk's
    // callers recognise a row that could not be read.
    FreeBuffers();
    if (nIndex < 0 || size_t(nIndex) >= m_loc_list.size())
        return 0;
    SQLRECORD* pRow = nullptr;
    if (theUserDB.SelectHeader(m_szTable, &pRow, m_loc_list[size_t(nIndex)].nRowId) != 0 || !pRow)
        return 0;
    std::unique_ptr<SQLRECORD> pOwned(pRow);
    int nLength = 0;
    BYTE* pForm = pRow->SerializeHeader(&nLength);
    if (!pForm)
        return 0;
    mem_hdr.assign(pForm, pForm + nLength);
    ZQFree(pForm);
    BYTE* pData = nullptr;
    int nDataLength = 0;
    int nRead = theUserDB.SelectData(m_szTable, pRow->nRowId, &pData, &nDataLength);
    if (nRead != 0) {
        FreeBuffers(); // gone since its header was read
        return 0;
    }
    // A successful read without data is a row with an empty blob, not an error.
    if (pData) {
        mem_data.assign(pData, pData + nDataLength);
        ZQFree(pData);
    }
    m_nHdrSize = uint32_t(mem_hdr.size());
    m_nDataSize = uint32_t(mem_data.size());
    m_nHdrPos = m_nDataPos = 0;
    // The blob is pending even when empty, so its closing chunk still goes out and clears the
    // flag.
    m_bHdrPending = m_bDataPending = 1;
    return 1;
}

// One part of the current row: the empty packet that opens it (and closes the previous row on
// the receiving side), then the header's chunks, then the blob's.
void DBPARSER::FillChunk(ISOCKPACKET* pPacket)
{
    if (!m_bHdrPending && !m_bDataPending) {
        int nLoaded = 0;
        int32_t nIndex = nTRA_cur;
        if (!SockRunOnMain([&] { nLoaded = LoadRecord(nIndex); }) || !nLoaded)
            return; // gone meanwhile: passed over with an empty packet
        pPacket->hdr.datasize = 0;
        pPacket->hdr.subflags = F_RECORD;
        return;
    }
    // The header goes first, then the blob. A 100-byte header and a 70000-byte blob take one
    // header packet and blob packets of 32720, 32720 and 4560 bytes, after the opening packet. An
    // empty blob takes one packet flagged first and last, without F_DATA_BYTES.
    const bool bHdr = m_bHdrPending != 0;
    const std::vector<uint8_t>& buf = bHdr ? mem_hdr : mem_data;
    uint32_t& nPos = bHdr ? m_nHdrPos : m_nDataPos;
    uint32_t nSize = bHdr ? m_nHdrSize : m_nDataSize;
    uint32_t nFlags = bHdr ? F_HDR_CHUNK : F_DATA_CHUNK;
    if (nPos == 0)
        nFlags |= bHdr ? F_HDR_FIRST : F_DATA_FIRST;
    uint32_t n = nSize - nPos;
    if (n > ISOCK_MAX_PACKET)
        n = ISOCK_MAX_PACKET;
    if (n > 0) {
        memcpy(pPacket->data, buf.data() + nPos, n);
        nFlags |= bHdr ? F_HDR_BYTES : F_DATA_BYTES;
    }
    nPos += n;
    pPacket->hdr.datasize = n;
    if (nPos >= nSize) {
        nFlags |= bHdr ? F_HDR_LAST : F_DATA_LAST;
        if (bHdr) {
            std::vector<uint8_t>().swap(mem_hdr);
            m_nHdrPos = m_nHdrSize = 0;
            m_bHdrPending = 0;
        } else {
            std::vector<uint8_t>().swap(mem_data);
            m_nDataPos = m_nDataSize = 0;
            m_bDataPending = 0;
        }
    }
    pPacket->hdr.subflags = nFlags;
}

int DBPARSER::GetFirstPacket(ISOCKPACKET* pPacket)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
        if (m_bFailed || m_bError)
            return 0;
    }
    PreparePacket(pPacket);
    pPacket->hdr.flags = F_PKT_DATA;
    FreeBuffers();
    nTRA_cur = NextToSend(0);
    // With no row to send, the transfer goes straight to its END.
    if (nTRA_cur < 0)
        return 0;
    FillChunk(pPacket);
    if (m_bHdrPending || m_bDataPending)
        return 1;
    // The row could not be read: the next one follows, or this packet ends the rows.
    m_loc_list[size_t(nTRA_cur)].nFlags =
        (m_loc_list[size_t(nTRA_cur)].nFlags | SYNC_INSTEP) & ~uint32_t(SYNC_SEND);
    nTRA_cur = NextToSend(nTRA_cur + 1);
    if (nTRA_cur < 0) {
        pPacket->hdr.subflags |= F_RECORD;
        pPacket->hdr.flags |= F_PKT_LAST;
    }
    return 1;
}

int DBPARSER::GetNextPacket(ISOCKPACKET* pPacket)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
        if (m_bFailed || m_bError)
            return 0;
    }
    if (nTRA_cur < 0)
        return 0;
    PreparePacket(pPacket);
    pPacket->hdr.flags = F_PKT_MORE;
    FillChunk(pPacket);
    if (m_bHdrPending || m_bDataPending)
        return 1;
    // Reached when the row's last chunk is in the packet, and also when the next row could not be
    // read. Either way the row is marked in step so it is not chosen again. If no row follows,
    // F_RECORD on this packet closes the last row sent.
    DBSYNCREC& rec = m_loc_list[size_t(nTRA_cur)];
    rec.nFlags = (rec.nFlags | SYNC_INSTEP) & ~uint32_t(SYNC_SEND);
    nTRA_cur = NextToSend(nTRA_cur + 1);
    if (nTRA_cur < 0) {
        pPacket->hdr.subflags |= F_RECORD;
        pPacket->hdr.flags |= F_PKT_LAST;
    }
    return 1;
}

// ---- Taking rows ---------------------------------------------------------------------------

// 0 when the chunk would carry a buffer past its bound (the transfer fails).
int DBPARSER::TakeChunk(const ISOCKPACKET* pPacket)
{
    uint32_t nSub = pPacket->hdr.subflags;
    uint32_t nSize = pPacket->hdr.datasize;
    if (nSize > ISOCK_MAX_PACKET)
        return 0;
    bool bHdr = (nSub & F_HDR_CHUNK) != 0;
    // A packet with neither chunk flag, such as the one that opens a row, carries nothing to
    // gather.
    if (!bHdr && !(nSub & F_DATA_CHUNK))
        return 1;
    std::vector<uint8_t>& buf = bHdr ? mem_hdr : mem_data;
    size_t nLimit = bHdr ? size_t(DBSYNC_MAX_HEADER) : size_t(DBSYNC_MAX_DATA);
    if (nSub & (bHdr ? F_HDR_FIRST : F_DATA_FIRST))
        buf.clear();
    if ((nSub & (bHdr ? F_HDR_BYTES : F_DATA_BYTES)) && nSize > 0) {
        // The bound applies to the gathered total, not to one chunk; reaching it exactly is
        // allowed.
        if (buf.size() + nSize > nLimit)
            return 0;
        buf.insert(buf.end(), pPacket->data, pPacket->data + nSize);
    }
    m_nHdrSize = uint32_t(mem_hdr.size());
    m_nDataSize = uint32_t(mem_data.size());
    return 1;
}

int DBPARSER::StoreRecord()
{
    SQLRECORD row;
    std::vector<uint8_t> aHdr, aData;
    // The bytes move into locals first, so every return leaves the members empty and a refused row
    // cannot run into the next one.
    aHdr.swap(mem_hdr);
    aData.swap(mem_data);
    FreeBuffers();
    if (aHdr.empty() || !row.DeserializeHeader(aHdr.data(), int(aHdr.size())))
        return 0;
    // Only a header the track list can read goes in: it is checked before the insert.
    std::unique_ptr<TRACKRECORD> pTrack(new TRACKRECORD(nullptr));
    if (!pTrack->ReadHeader(&row))
        return 0;
    if (!theUserDB.TableExists(m_szTable) && theUserDB.CreateTable(m_szTable) != 0)
        return 0;
    // The sender's nRowId is not passed on: row ids belong to each side's own table, and nF1 is
    // what pairs rows across them.
    if (theUserDB.Insert(m_szTable, row.nF1, row.nF2, row.pHeader, row.nHeaderLength,
                         aData.empty() ? nullptr : aData.data(), int(aData.size()), nullptr) != 0)
        return 0;
    // Here nRowId is compared with the sender's ids in m_rem_list, which the responder filled in
    // OnBegin.
    for (DBSYNCREC& rec : m_rem_list) {
        if (rec.nRowId == row.nRowId) {
            rec.nFlags = (rec.nFlags | SYNC_INSTEP) & ~uint32_t(SYNC_SEND);
            break;
        }
    }
    return 1;
}

int DBPARSER::OnData(ISOCKPACKET* pPacket)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
        if (m_bFailed || m_bError)
            return 0; // a failed transfer takes nothing more
    }
    if (!TakeChunk(pPacket)) {
        FreeBuffers();
        Fail();
        return 0;
    }
    // F_RECORD closes the row gathered so far, so it is tested after TakeChunk: the final packet
    // carries both the last chunk and this flag. On the packet that opens the first row the
    // buffers are still empty and nothing is stored.
    if ((pPacket->hdr.subflags & F_RECORD) && (!mem_hdr.empty() || !mem_data.empty())) {
        int nStored = 0;
        if (!SockRunOnMain([&] { nStored = StoreRecord(); })) {
            Fail();
            return 0;
        }
        // A refused or failed row does not stop the transfer.
        if (nStored)
            m_nStored++;
        else
            m_nSkipped++;
    }
    return 1;
}

int DBPARSER::OnMore(ISOCKPACKET* pPacket)
{
    // The subflags alone tell where a chunk belongs, so first and later packets are handled alike.
    return OnData(pPacket);
}
