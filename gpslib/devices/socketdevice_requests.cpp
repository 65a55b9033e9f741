// The socket device's requests of the desktop: each builds its parser, queues it and waits
// for the transfer's end, then reads the answer and deletes the parser.
#include "gpslib/devices/socketdevice.h"

#include "gpslib/devices/sockparsers/dbparser.h"
#include "gpslib/devices/sockparsers/fileparser.h"
#include "gpslib/devices/sockparsers/mapsparser.h"
#include "lumora/base/libc/zqstring.h"

#include <cstring>
#include <memory>
#include <mutex>

// Queues a parser this side keeps and waits for its transfer; 1 when it ended without error.
static int RunAndWait(CSOCKETDEVICE* pDevice, ISOCKPARSER* pParser)
{
    pParser->m_bAutoDelete = 0;
    if (!pDevice->SendParser(pParser))
        return 0;
    pDevice->WaitDone(pParser);
    std::lock_guard<std::recursive_mutex> lock(pDevice->Lock());
    return pParser->m_bError ? 0 : 1;
}

int CSOCKETDEVICE::SendFile(const char16_t* pLocal, const char16_t* pRemote)
{
    auto* pParser = new FILEPARSER(this);
    if (!pParser)
        return 0;
    pParser->SetTransfer(FILE_SEND, pLocal, pRemote,
                         new file_basictype(pLocal, file_basictype::MODE_READ));
    int nResult = RunAndWait(this, pParser);
    delete pParser;
    return nResult;
}

int CSOCKETDEVICE::GetFile(const char16_t* pRemote, const char16_t* pLocal)
{
    auto* pParser = new FILEPARSER(this);
    if (!pParser)
        return 0;
    pParser->SetTransfer(FILE_REQUEST, pLocal, pRemote, nullptr);
    // The reply is a transfer of its own, as long as the file: no acknowledgement wait cuts
    // it; the parser waits registered for the reply's END.
    pParser->m_bKeep = 1;
    RunAndWait(this, pParser);
    delete pParser;
    return 0;
}

int CSOCKETDEVICE::DeleteFile(const char16_t* pRemote)
{
    auto* pParser = new FILEPARSER(this);
    if (!pParser)
        return 0;
    pParser->SetTransfer(FILE_DELETE, u"", pRemote, nullptr);
    RunAndWait(this, pParser);
    delete pParser;
    return 0;
}

// ---- Map queries ---------------------------------------------------------------------------

// A finished maps query for the caller to read and delete; null without a connection.
MAPSPARSER* CSOCKETDEVICE::RunMapsQuery(uint32_t nCode, const char16_t* pName, uint32_t nValue)
{
    if (!IsConnected())
        return nullptr;
    auto* pParser = new MAPSPARSER(this);
    if (!pParser)
        return nullptr;
    MAPSREQUEST request = {};
    request.nCode = nCode;
    ZQStrCpyNW(request.szName, 256, pName ? pName : u"");
    ZQStrCpyNW(request.szSendName, 256, pName ? pName : u"");
    request.nValue = nValue;
    pParser->SetRequest(request);
    RunAndWait(this, pParser);
    return pParser;
}

int32_t CSOCKETDEVICE::QueryMapsTotalSize()
{
    std::unique_ptr<MAPSPARSER> p(RunMapsQuery(MAPSQUERY_TOTALSIZE, nullptr, 0));
    return p ? int32_t(p->m_nResult) : 0;
}

uint64_t CSOCKETDEVICE::QueryFreeSpace()
{
    std::unique_ptr<MAPSPARSER> p(RunMapsQuery(MAPSQUERY_FREESPACE, nullptr, 0));
    return p ? p->m_nResult64 : 0;
}

int32_t CSOCKETDEVICE::QueryMapSize(uint32_t nMapId)
{
    std::unique_ptr<MAPSPARSER> p(RunMapsQuery(MAPSQUERY_MAPSIZE, nullptr, nMapId));
    return p ? int32_t(p->m_nResult) : 0;
}

uint32_t CSOCKETDEVICE::QueryMapId(uint32_t nMapId)
{
    std::unique_ptr<MAPSPARSER> p(RunMapsQuery(MAPSQUERY_MAPID, nullptr, nMapId));
    return p ? p->m_nResult : 0;
}

int32_t CSOCKETDEVICE::QueryDeleteMap(const char16_t* pName)
{
    std::unique_ptr<MAPSPARSER> p(RunMapsQuery(MAPSQUERY_DELETE, pName, 0));
    return p ? int32_t(p->m_nResult) : 0;
}

valuelistof<MAPRECORD>* CSOCKETDEVICE::QueryMapList()
{
    std::unique_ptr<MAPSPARSER> p(RunMapsQuery(MAPSQUERY_LIST, nullptr, 0));
    return p && !p->m_bError ? p->TakeMapList() : nullptr;
}

// ---- User database -------------------------------------------------------------------------

int CSOCKETDEVICE::SyncTable(const char* szTable)
{
    auto* pParser = new DBPARSER(this);
    if (!pParser)
        return 0;
    if (szTable && !pParser->SetTableName(szTable, int(strlen(szTable)))) {
        delete pParser;
        return 0;
    }
    int nResult = RunAndWait(this, pParser);
    delete pParser;
    return nResult;
}
