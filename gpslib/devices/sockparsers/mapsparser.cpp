/*
 * Carries one query about the installed maps over a device link, in either role. The asking side
 * stores a request, packs its argument into a single data packet and reads the reply out of the
 * END packet. The answering side keeps what the data packet brought in the same fields and works
 * out its reply in SendEnd. A map list travels differently: its records go as MORE packets, packed
 * by GetNextPacket and collected by OnMore into a list the parser owns until TakeMapList hands it
 * over.
 */
#include "gpslib/devices/sockparsers/mapsparser.h"

#include "gpslib/devices/socketdevice.h"
#include "gpslib/installers/mapmanager.h"
#include "lumora/base/libc/zqstring.h"

#include <cstring>
#include <mutex>

// The installed-map manager that answers, or null while the program has none registered.
static MAPMANAGER* AnsweringManager()
{
    // A service of another type gives null here too, so callers test the result before using it.
    return dynamic_cast<MAPMANAGER*>(GetMapListService());
}

void MapsParserPackRecord(const MAPRECORD& rec, uint8_t* pOut)
{
    uint32_t aWords[12] = {rec.nMapId,
                           uint32_t(rec.nSize),
                           uint32_t(rec.nOffset),
                           uint32_t(rec.nEnd),
                           rec.nVersion,
                           uint32_t(rec.nLevel),
                           rec.nFlags,
                           rec.nColour,
                           uint32_t(rec.ptFirst.x),
                           uint32_t(rec.ptFirst.y),
                           uint32_t(rec.ptSecond.x),
                           uint32_t(rec.ptSecond.y)};
    // The twelve words fill 48 of the 72 bytes; clearing first sends the last 24 as zeros instead
    // of whatever the buffer held.
    memset(pOut, 0, MAPSPARSER_RECORD_SIZE);
    // The words go out in the machine's own byte order, so both ends must share it.
    // MapsParserUnpackRecord mirrors this array index by index, so a change of order has to be
    // made in both.
    memcpy(pOut, aWords, sizeof(aWords));
}

void MapsParserUnpackRecord(const uint8_t* pIn, MAPRECORD* pRec)
{
    uint32_t aWords[12];
    memcpy(aWords, pIn, sizeof(aWords));
    // Fields that do not travel stay zero this way, so MAPRECORD must remain a type that may be
    // cleared bytewise.
    memset(pRec, 0, sizeof(*pRec));
    pRec->nMapId = aWords[0];
    pRec->nSize = int32_t(aWords[1]);
    pRec->nOffset = int32_t(aWords[2]);
    pRec->nEnd = int32_t(aWords[3]);
    pRec->nVersion = aWords[4];
    pRec->nLevel = int32_t(aWords[5]);
    pRec->nFlags = aWords[6];
    pRec->nColour = aWords[7];
    pRec->ptFirst.x = int32_t(aWords[8]);
    pRec->ptFirst.y = int32_t(aWords[9]);
    pRec->ptSecond.x = int32_t(aWords[10]);
    pRec->ptSecond.y = int32_t(aWords[11]);
}

// The device may be null here, but TakeMapList and SendEnd lock through m_pDevice and need one by
// then.
MAPSPARSER::MAPSPARSER(CSOCKETDEVICE* pDevice)
    : ISOCKPARSER("MAPS PARSER", SOCKPARSER_MAPS, pDevice), m_nValue(0), m_nResult(0),
      m_nResult64(0), m_nReserved2(0), pMapListForSend(nullptr), m_nListSent(0)
{
    memset(m_szName, 0, sizeof(m_szName));
    memset(m_szSendName, 0, sizeof(m_szSendName));
}

MAPSPARSER::~MAPSPARSER()
{
    delete pMapListForSend;
}

// Call this before the transfer starts: GetFirstPacket chooses the payload by m_nMode and copies
// from the fields filled here.
void MAPSPARSER::SetRequest(const MAPSREQUEST& request)
{
    m_nMode = int32_t(request.nCode);
    ZQStrCpyNW(m_szName, 256, request.szName);
    ZQStrCpyNW(m_szSendName, 256, request.szSendName);
    m_nValue = request.nValue;
}

valuelistof<MAPRECORD>* MAPSPARSER::TakeMapList()
{
    std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
    valuelistof<MAPRECORD>* pList = pMapListForSend;
    // Dropping the pointer under the lock passes ownership on, so the destructor no longer frees
    // the list and a second call returns null.
    pMapListForSend = nullptr;
    return pList;
}

// ---- The asking side -------------------------------------------------------------------------

int MAPSPARSER::GetFirstPacket(ISOCKPACKET* pPacket)
{
    PreparePacket(pPacket);
    pPacket->hdr.flags = F_PKT_DATA | F_PKT_LAST;
    // The whole mode word is compared, so a code with extra bits set carries no argument, whereas
    // the list code is tested as a single bit in GetNextPacket.
    switch (uint32_t(m_nMode)) {
    case MAPSQUERY_MAPSIZE:
    case MAPSQUERY_MAPID:
        memcpy(pPacket->data, &m_nValue, 4);
        pPacket->hdr.datasize = 4;
        break;
    case MAPSQUERY_DELETE:
    case MAPSQUERY_NAME:
        // The size is in bytes and includes the terminator: a name of two characters gives 2 * 2 +
        // 2 = 6.
        pPacket->hdr.datasize = uint32_t(2 * ZQStrLenW(m_szSendName) + 2);
        memcpy(pPacket->data, m_szSendName, pPacket->hdr.datasize);
        break;
    default:
        break;
    }
    return 1;
}

int MAPSPARSER::GetNextPacket(ISOCKPACKET* pPacket)
{
    PreparePacket(pPacket);
    pPacket->hdr.flags = F_PKT_MORE;
    // Returning 0 ends the run of MORE packets, which for every query but a list happens on the
    // first call.
    if (!(uint32_t(m_nMode) & MAPSQUERY_LIST) || !pMapListForSend ||
        m_nListSent >= pMapListForSend->GetCount())
        return 0;
    MapsParserPackRecord(*pMapListForSend->Get(m_nListSent++), pPacket->data);
    pPacket->hdr.datasize = MAPSPARSER_RECORD_SIZE;
    return 1;
}

int MAPSPARSER::SendEnd(ISOCKPACKET* pPacket)
{
    {
        // The lock covers just the error check and is released before the answer is worked out.
        std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
        // A failed transfer ends without an END: the peer's wait runs out.
        if (m_bError) {
            if (pPacket)
                pPacket->hdr.flags |= F_PKT_CANCEL;
            return 0;
        }
    }
    if (m_bInitiator)
        return ISOCKPARSER::SendEnd(pPacket);
    // The answer gets a packet of its own because the caller may pass none.
    ISOCKPACKET* pAnswer = new ISOCKPACKET;
    if (!pAnswer)
        return 0;
    Answer(pAnswer);
    int nResult = ISOCKPARSER::SendEnd(pAnswer);
    delete pAnswer;
    return nResult;
}

// Reads the first words of the answer, within its size.
int MAPSPARSER::OnEnd(ISOCKPACKET* pPacket)
{
    m_nMode = int32_t(pPacket->hdr.mode);
    uint32_t nSize = pPacket->hdr.datasize;
    // A payload too short for its value is ignored, which leaves the result as it was: 0 on a
    // parser that has had no answer yet.
    switch (uint32_t(m_nMode)) {
    case MAPSQUERY_TOTALSIZE:
    case MAPSQUERY_MAPSIZE:
    case MAPSQUERY_MAPID:
    case MAPSQUERY_DELETE:
        if (nSize >= 4)
            memcpy(&m_nResult, pPacket->data, 4);
        break;
    case MAPSQUERY_FREESPACE:
        if (nSize >= 8)
            memcpy(&m_nResult64, pPacket->data, 8);
        break;
    default:
        break;
    }
    return ISOCKPARSER::OnEnd(pPacket);
}

// ---- The answering side ----------------------------------------------------------------------

int MAPSPARSER::OnData(ISOCKPACKET* pPacket)
{
    // The mode is kept because Answer, called later from SendEnd, chooses the reply by it.
    m_nMode = int32_t(pPacket->hdr.mode);
    uint32_t nSize = pPacket->hdr.datasize;
    switch (uint32_t(m_nMode)) {
    case MAPSQUERY_TOTALSIZE:
    case MAPSQUERY_FREESPACE:
    case MAPSQUERY_DELETE:
    case MAPSQUERY_NAME: {
        // The name within the payload, cut at the buffer.
        uint32_t nUnits = nSize / 2, i = 0;
        // Units arrive low byte first. The bytes 41 00 42 00 00 00 give "AB": the loop stops at i
        // = 2 and the terminator goes there. An odd last byte is dropped by the division, an empty
        // payload gives an empty name, and at most 255 units are read.
        for (; i < nUnits && i < 255; i++) {
            m_szName[i] = char16_t(pPacket->data[2 * i] | (pPacket->data[2 * i + 1] << 8));
            if (!m_szName[i])
                break;
        }
        m_szName[i < 255 ? i : 255] = 0;
        break;
    }
    case MAPSQUERY_MAPSIZE:
    case MAPSQUERY_MAPID:
        if (nSize >= 4)
            memcpy(&m_nValue, pPacket->data, 4);
        break;
    case MAPSQUERY_LIST:
        // Records of an earlier query must not mix with those OnMore is about to add.
        delete pMapListForSend;
        pMapListForSend = nullptr;
        if (MAPMANAGER* pManager = AnsweringManager()) {
            valuelistof<MAPRECORD>* pList = pManager->GetMapList();
            for (int i = 0; i < pList->GetCount(); i++)
                pList->Get(i)->nFlags = 0;
        }
        break;
    default:
        break;
    }
    return 1;
}

int MAPSPARSER::OnMore(ISOCKPACKET* pPacket)
{
    m_nMode = int32_t(pPacket->hdr.mode);
    // A packet of any other size is skipped but still accepted with 1, so a bad record does not
    // end the transfer.
    if (!(uint32_t(m_nMode) & MAPSQUERY_LIST) || pPacket->hdr.datasize != MAPSPARSER_RECORD_SIZE)
        return 1;
    // The list is created on the first record, which is why TakeMapList returns null when none
    // came.
    if (!pMapListForSend)
        pMapListForSend = new valuelistof<MAPRECORD>;
    if (pMapListForSend) {
        MAPRECORD rec;
        MapsParserUnpackRecord(pPacket->data, &rec);
        pMapListForSend->Add(rec);
    }
    return 1;
}

void MAPSPARSER::Answer(ISOCKPACKET* pPacket)
{
    PreparePacket(pPacket);
    MAPMANAGER* pManager = AnsweringManager();
    // Without a manager the reply is still a full word holding 0, which the asker cannot tell from
    // a real result of 0.
    uint32_t nWord = 0;
    switch (uint32_t(m_nMode)) {
    case MAPSQUERY_TOTALSIZE:
        nWord = pManager ? uint32_t(pManager->GetTotalSize()) : 0;
        break;
    case MAPSQUERY_FREESPACE: {
        // Free space needs eight bytes, so this case fills its own payload and skips the four-byte
        // store at the end.
        uint64_t nFree = pManager ? pManager->GetFreeSpace() : 0;
        memcpy(pPacket->data, &nFree, 8);
        pPacket->hdr.datasize = 8;
        return;
    }
    case MAPSQUERY_MAPSIZE:
        nWord = pManager ? uint32_t(pManager->GetMapSize(m_nValue)) : 0;
        break;
    case MAPSQUERY_MAPID:
        nWord = pManager ? pManager->FindMapId(m_nValue) : 0;
        break;
    case MAPSQUERY_DELETE:
        // Only a listed map's own file goes; any other name deletes nothing.
        nWord = pManager ? uint32_t(pManager->DeleteMap(m_szName)) : 0;
        break;
    default:
        return; // code 32, the map list and unknown codes: no payload
    }
    memcpy(pPacket->data, &nWord, 4);
    pPacket->hdr.datasize = 4;
}
