#include "gpslib/devices/sockparsers/fileparser.h"

#include "gpslib/devices/socketdevice.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/linux/zqos.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

int (*FILEPARSER::s_pfnFreeSpace)(const char* szFolder, uint64_t* pBytes) = ZQOSGetFreeSpace;

namespace
{

// Transfers to one file that overlap (a desktop that retries a stalled upload under a new id
// before it cancels the old one) each write a part file of their own: "<name>.part", then
// "<name>.part2" and on. The names held by transfers still running are kept here; no other
// transfer writes, deletes or installs them. Both live on past the static destructors: the
// program-wide device finishes its last transfers in its own.
const int PART_SLOTS = 4;
std::mutex& PartsLock()
{
    static std::mutex* pLock = new std::mutex;
    return *pLock;
}
std::set<std::u16string>& PartsHeld()
{
    static auto* pHeld = new std::set<std::u16string>;
    return *pHeld;
}

// The name with "/" between its parts and no empty or "." part: two spellings of one file
// meet on the same part names.
std::u16string PlainName(const char16_t* pName)
{
    std::u16string sOut, sPart;
    for (const char16_t* p = pName;; p++) {
        if (*p == u'/' || *p == u'\\' || *p == 0) {
            if (!sPart.empty() && sPart != u".")
                sOut += (sOut.empty() ? u"" : u"/") + sPart;
            sPart.clear();
            if (*p == 0)
                return sOut;
        } else {
            sPart += *p;
        }
    }
}

std::u16string PartName(const std::u16string& sTarget, int nSlot)
{
    std::u16string s = sTarget + u".part";
    if (nSlot > 0)
        s += char16_t(u'1' + nSlot);
    return s;
}

} // namespace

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
    ReleasePartName();
}

// The part file is gone or in its target's place: its name is free for the next transfer.
void FILEPARSER::ReleasePartName()
{
    std::lock_guard<std::mutex> lock(PartsLock());
    PartsHeld().erase(m_szPartName);
    m_szPartName[0] = 0;
}

// The first part name of the target that no running transfer holds; the others that none holds
// are what transfers cut by a crash left, and go. False when every name is held.
bool FILEPARSER::TakePartName()
{
    std::u16string sTarget = PlainName(m_szLocalName);
    if (sTarget.empty() || PartName(sTarget, PART_SLOTS - 1).size() >= FILE_NAME_CHARS)
        return false;
    std::lock_guard<std::mutex> lock(PartsLock());
    int nTaken = -1;
    for (int i = 0; i < PART_SLOTS; i++) {
        std::u16string sPart = PartName(sTarget, i);
        if (PartsHeld().count(sPart))
            continue;
        file_basictype::DeleteConfined(sPart.c_str());
        if (nTaken < 0) {
            nTaken = i;
            PartsHeld().insert(sPart);
            ZQStrCpyNW(m_szPartName, FILE_NAME_CHARS, sPart.c_str());
        }
    }
    return nTaken >= 0;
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
// room first. Part files that a transfer cut by a crash left go before the room is measured,
// refused or not.
int FILEPARSER::BeginReceiving(const ISOCKPACKET* pPacket)
{
    memcpy(&m_nDeclared, pPacket->data + 2 * FILEPARSER_NAME_BYTES, sizeof(m_nDeclared));
    if (!TakePartName())
        return Refuse();
    uint64_t nFree = 0;
    if (s_pfnFreeSpace(ZQGetProgramFolderPath(), &nFree) && m_nDeclared > nFree)
        return Refuse();
    block_file = new file_basictype(m_szPartName, file_basictype::MODE_WRITE);
    if (!block_file || !block_file->Begin())
        return Refuse();
    m_nReceived = 0;
    return 1;
}

// Every declared byte on the disk: the file takes its target's place.
int FILEPARSER::Complete()
{
    if (block_file->mem_block || m_nReceived != m_nDeclared ||
        file_basictype::SizeConfined(m_szPartName) != int64_t(m_nDeclared))
        return 0;
    if (!file_basictype::ReplaceConfined(m_szPartName, m_szLocalName))
        return 0;
    ReleasePartName();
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
