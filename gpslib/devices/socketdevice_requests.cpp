// The socket device's requests of the desktop: each builds its parser, queues it and waits
// for the transfer's end, then reads the answer and deletes the parser.
#include "gpslib/devices/socketdevice.h"

#include "gpslib/devices/sockparsers/fileparser.h"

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
