#include "gpslib/devices/sockparsers/fileparser.h"

#include "gpslib/devices/socketdevice.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/linux/zqos.h"

#include <cstring>
#include <mutex>

int (*FILEPARSER::s_pfnFreeSpace)(const char* szFolder, uint64_t* pBytes) = ZQOSGetFreeSpace;

static const char16_t PART_SUFFIX[] = u".part";

FILEPARSER::FILEPARSER(CSOCKETDEVICE* pDevice)
    : ISOCKPARSER("FILE PARSER", SOCKPARSER_FILE, pDevice), block_file(nullptr), m_nRequestMode(0),
      m_bFirstSeen(false), m_nDeclared(0), m_nReceived(0)
{
    memset(m_szLocalName, 0, sizeof(m_szLocalName));
    memset(m_szRemoteName, 0, sizeof(m_szRemoteName));
    memset(m_szPartName, 0, sizeof(m_szPartName));
}

FILEPARSER::~FILEPARSER()
{
    DiscardPartial();
    delete block_file;
}

// A file that did not arrive whole goes; the file it was to replace stays.
void FILEPARSER::DiscardPartial()
{
    if (!m_szPartName[0])
        return;
    if (block_file && block_file->m_nMode == file_templatetype::MODE_WRITE) {
        delete block_file;
        block_file = nullptr;
    }
    file_basictype::DeleteConfined(m_szPartName);
    m_szPartName[0] = 0;
}

void FILEPARSER::SetTransfer(uint32_t nMode, const char16_t* pLocal, const char16_t* pRemote,
                             file_templatetype* pFile)
{
    if (block_file != pFile)
        delete block_file;
    block_file = pFile;
    m_nMode = int32_t(nMode);
    m_nRequestMode = nMode;
    m_nSendMode = nMode;
    if (pLocal)
        ZQStrCpyNW(m_szLocalName, FILE_NAME_CHARS, pLocal);
    if (pRemote)
        ZQStrCpyNW(m_szRemoteName, FILE_NAME_CHARS, pRemote);
}

bool FILEPARSER::IsCancelled()
{
    std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
    return m_bError != 0;
}

// A transfer this side will not carry out: the peer learns it at once.
int FILEPARSER::Refuse()
{
    DiscardPartial();
    if (!IsCancelled())
        SendCancel();
    return 0;
}

// ---- Sending ---------------------------------------------------------------------------------

int FILEPARSER::GetFirstPacket(ISOCKPACKET* pPacket)
{
    PreparePacket(pPacket);
    pPacket->hdr.flags = F_PKT_DATA;
    uint32_t nMode = m_nSendMode;
    pPacket->hdr.mode = nMode;
    uint32_t aWords[3] = {0, 0, 0};
    if ((nMode & FILE_SEND) && block_file) {
        block_file->Begin();
        aWords[0] = block_file->GetFileSize();
        aWords[1] = block_file->GetKind();
        aWords[2] = block_file->GetReserved();
    }
    memcpy(pPacket->data, m_szLocalName, FILEPARSER_NAME_BYTES);
    memcpy(pPacket->data + FILEPARSER_NAME_BYTES, m_szRemoteName, FILEPARSER_NAME_BYTES);
    memcpy(pPacket->data + 2 * FILEPARSER_NAME_BYTES, aWords, sizeof(aWords));
    pPacket->hdr.datasize = FILEPARSER_FIRST_SIZE;
    if (nMode & FILE_COMMANDS)
        pPacket->hdr.flags |= F_PKT_LAST | F_PKT_COMMAND;
    return 1;
}

int FILEPARSER::GetNextPacket(ISOCKPACKET* pPacket)
{
    PreparePacket(pPacket);
    pPacket->hdr.flags = F_PKT_MORE;
    // Once the transfer is cancelled the rest of the file would only be dropped.
    pPacket->hdr.mode = m_nSendMode;
    if (!(m_nSendMode & FILE_SEND) || !block_file || IsCancelled())
        return 0;
    if (!block_file->GetChunk(&pPacket->hdr.subflags, pPacket->data, &pPacket->hdr.datasize))
        return 0;
    if (pPacket->hdr.subflags & F_FILE_END)
        pPacket->hdr.flags |= F_PKT_LAST;
    return 1;
}

int FILEPARSER::OnDataSent()
{
    uint32_t nMode = m_nSendMode;
    if ((nMode & FILE_SEND) && !(nMode & FILE_COMMANDS) && block_file)
        block_file->End();
    return 1;
}

int FILEPARSER::SendEnd(ISOCKPACKET* pPacket)
{
    // A transfer this side cancelled is over; an END would find the peer's parser gone.
    if (IsCancelled() && !m_bInitiator)
        return 0;
    return ISOCKPARSER::SendEnd(pPacket);
}

int FILEPARSER::OnEnd(ISOCKPACKET* pPacket)
{
    // The sender's END follows its last chunk: a file received is complete now, or never.
    if (IsReceiving() && !IsCancelled() && !Complete())
        Refuse();
    // Only the move this side asked for deletes its file, whatever mode the peer echoes, and
    // only a file that went over whole.
    if (m_bInitiator && (m_nRequestMode & FILE_MOVE) && (m_nRequestMode & FILE_SEND) &&
        !IsCancelled())
        file_basictype::DeleteConfined(m_szLocalName);
    return ISOCKPARSER::OnEnd(pPacket);
}

// ---- Receiving -------------------------------------------------------------------------------

// Whether this side writes a file; a responder that sends one back only reads its own, which
// its send thread holds.
bool FILEPARSER::IsReceiving() const
{
    return block_file && block_file->m_nMode == file_templatetype::MODE_WRITE;
}

// A name of the first packet: within its 512-byte field, terminated there.
static bool TakeName(const uint8_t* pField, char16_t* pOut)
{
    for (uint32_t i = 0; i < FILE_NAME_CHARS; i++) {
        pOut[i] = char16_t(pField[2 * i] | (pField[2 * i + 1] << 8));
        if (pOut[i] == 0)
            return true;
    }
    pOut[0] = 0;
    return false;
}

int FILEPARSER::OnData(ISOCKPACKET* pPacket)
{
    if (m_bFirstSeen || pPacket->hdr.datasize < FILEPARSER_FIRST_SIZE)
        return Refuse();
    m_bFirstSeen = true;
    m_nMode = int32_t(pPacket->hdr.mode);
    if (!TakeName(pPacket->data + FILEPARSER_NAME_BYTES, m_szLocalName) ||
        !TakeName(pPacket->data, m_szRemoteName))
        return Refuse();
    uint32_t nMode = uint32_t(m_nMode);
    char szCheck[4 * FILE_NAME_CHARS];
    bool bConfined = file_basictype::ConfinedPath(m_szLocalName, szCheck, sizeof(szCheck));
    if (nMode & FILE_DELETE) {
        // A file that could not be deleted (missing, or reached through a link) is refused, so
        // the requester learns that it is still there.
        if (!bConfined || !file_basictype::DeleteConfined(m_szLocalName))
            return Refuse();
        return 1;
    }
    if (nMode & FILE_REQUEST)
        return bConfined ? RequestReply() : Refuse();
    if (nMode & FILE_SEND) {
        if (!bConfined || block_file)
            return Refuse();
        return BeginReceiving(pPacket);
    }
    return 1;
}

// The file is written beside its target, with the declared size checked against the disk's
// room first. A file of that name is what a transfer cut by a crash left: it goes before the
// room is measured, refused or not.
int FILEPARSER::BeginReceiving(const ISOCKPACKET* pPacket)
{
    memcpy(&m_nDeclared, pPacket->data + 2 * FILEPARSER_NAME_BYTES, sizeof(m_nDeclared));
    size_t nName = size_t(ZQStrLenW(m_szLocalName));
    if (nName + size_t(ZQStrLenW(PART_SUFFIX)) >= FILE_NAME_CHARS)
        return Refuse();
    ZQStrCpyNW(m_szPartName, FILE_NAME_CHARS, m_szLocalName);
    ZQStrCpyNW(m_szPartName + nName, FILE_NAME_CHARS - nName, PART_SUFFIX);
    file_basictype::DeleteConfined(m_szPartName);
    uint64_t nFree = 0;
    if (s_pfnFreeSpace(ZQGetProgramFolderPath(), &nFree) && m_nDeclared > nFree)
        return Refuse();
    block_file = new file_basictype(m_szPartName, file_basictype::MODE_WRITE);
    if (!block_file || !block_file->Begin())
        return Refuse();
    m_nReceived = 0;
    return 1;
}

// Every declared byte written: the file takes its target's place.
int FILEPARSER::Complete()
{
    if (block_file->mem_block || block_file->m_nFilePos != m_nDeclared ||
        m_nReceived != m_nDeclared)
        return 0;
    if (!file_basictype::ReplaceConfined(m_szPartName, m_szLocalName))
        return 0;
    m_szPartName[0] = 0;
    delete block_file;
    block_file = nullptr;
    return 1;
}

int FILEPARSER::OnMore(ISOCKPACKET* pPacket)
{
    m_nMode = int32_t(pPacket->hdr.mode);
    if (!(uint32_t(m_nMode) & FILE_SEND) || !IsReceiving() || IsCancelled())
        return 1;
    m_nReceived += pPacket->hdr.datasize;
    if (pPacket->hdr.datasize > ISOCK_MAX_PACKET || m_nReceived > m_nDeclared ||
        !block_file->PutChunk(pPacket->hdr.subflags, pPacket->data, pPacket->hdr.datasize))
        Refuse();
    return 1;
}

int FILEPARSER::OnLast()
{
    if ((uint32_t(m_nMode) & FILE_SEND) && IsReceiving())
        block_file->End();
    return 1;
}

// The requested file goes back as a transfer of this responder's own, sent after the
// initiator's END.
int FILEPARSER::RequestReply()
{
    auto* pFile = new file_basictype(m_szLocalName, file_basictype::MODE_READ);
    if (!pFile || !pFile->Begin()) {
        delete pFile;
        return Refuse(); // nothing to send back: the requester learns it at once
    }
    char16_t szRequested[FILE_NAME_CHARS], szBack[FILE_NAME_CHARS];
    ZQStrCpyNW(szRequested, FILE_NAME_CHARS, m_szLocalName);
    ZQStrCpyNW(szBack, FILE_NAME_CHARS, m_szRemoteName);
    SetTransfer(FILE_SEND, szRequested, szBack, pFile);
    m_nRequestMode = 0; // a reply never moves
    m_pDevice->AddSendParser(this);
    return 1;
}
