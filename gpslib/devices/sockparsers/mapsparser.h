#pragma once
// MAPSPARSER: small queries about the installed maps between the device and the desktop. The
// initiator sends the query code as the mode word and its argument in one data packet; the
// responder answers from its installed-map manager in the payload of its END. A map-list
// query (code 256) clears the responder's marks and hands the asker the records that arrived,
// one per 72-byte packet (the three texts do not travel). Unknown codes are answered with an
// END without payload.
#include "gpslib/devices/sockparsers/sockparser.h"
#include "gpslib/geodb/maplist.h"
#include "lumora/base/libc/listof.h"

enum : uint32_t {
    MAPSQUERY_TOTALSIZE = 1,
    MAPSQUERY_FREESPACE = 2,
    MAPSQUERY_MAPSIZE = 4,
    MAPSQUERY_MAPID = 8,
    MAPSQUERY_DELETE = 16,
    MAPSQUERY_NAME = 32,
    MAPSQUERY_LIST = 0x100,
    MAPSPARSER_RECORD_SIZE = 72,
};

struct MAPSREQUEST {
    uint32_t nCode;
    char16_t szName[256];
    char16_t szSendName[256];
    uint32_t nValue;
};

class MAPSPARSER : public ISOCKPARSER
{
public:
    explicit MAPSPARSER(CSOCKETDEVICE* pDevice = nullptr);
    ~MAPSPARSER() override;

    void SetRequest(const MAPSREQUEST& request);
    // The records of a map-list query; the caller owns them (null when none came).
    valuelistof<MAPRECORD>* TakeMapList();

    // ISOCKPARSER overrides
    int SendEnd(ISOCKPACKET* pPacket = nullptr) override;
    int OnEnd(ISOCKPACKET* pPacket) override;
    int GetFirstPacket(ISOCKPACKET* pPacket) override;
    int GetNextPacket(ISOCKPACKET* pPacket) override;
    int OnData(ISOCKPACKET* pPacket) override;
    int OnMore(ISOCKPACKET* pPacket) override;

    uint32_t m_nValue;                       // the map id of codes 4 and 8
    char16_t m_szName[256];                  // the name received, or given by the request
    char16_t m_szSendName[256];              // the name sent
    uint32_t m_nResult;                      // the answer of codes 1, 4, 8 and 16
    uint64_t m_nResult64;                    // the answer of code 2
    uint32_t m_nReserved2;                   // 0
    valuelistof<MAPRECORD>* pMapListForSend; // owned until taken
    int m_nListSent;                         // records of pMapListForSend already sent

private:
    void Answer(ISOCKPACKET* pPacket);
};

// Writes one record as it travels, and reads it back (the texts empty).
void MapsParserPackRecord(const MAPRECORD& rec, uint8_t* pOut);
void MapsParserUnpackRecord(const uint8_t* pIn, MAPRECORD* pRec);
