/*
 * Moves a file between disk and packets in two stages: blocks held in memory, and chunks cut from
 * them or gathered into them. When sending, GetChunk pulls a block through the virtual ReadBlock
 * whenever none is held and hands it out piece by piece; when receiving, PutChunk gathers the
 * pieces and has WriteBlock store the finished block. Both directions share mem_block, its size
 * and its position, and a null mem_block means that no block is in progress. Open has to come
 * before the first chunk, because it measures the file to be read or empties the file to be
 * written.
 */
#include "gpslib/installers/installerfile.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

// ---- file_templatetype -----------------------------------------------------------------------

file_templatetype::file_templatetype(const char16_t* pName, int nMode)
    : m_nMode(nMode), m_nBlockSize(0), m_nChunkLimit(FILE_CHUNK_LIMIT), m_nFileSize(0), m_nKind(0),
      m_nReserved(0), mem_block(nullptr), mem_block_size(0), mem_block_ptr(0), m_nFilePos(0)
{
    memset(m_szFileName, 0, sizeof(m_szFileName));
    // A name that does not fit stays empty: cut, it would name another file.
    if (ZQStrCpyNW(m_szFileName, FILE_NAME_CHARS, pName ? pName : u"") >= int(FILE_NAME_CHARS))
        m_szFileName[0] = 0;
}

file_templatetype::~file_templatetype()
{
    FreeBlock();
}

int file_templatetype::Begin()
{
    FreeBlock();
    return 1;
}

int file_templatetype::End()
{
    FreeBlock();
    return 1;
}

int file_templatetype::Open()
{
    return 0;
}

int file_templatetype::ReadBlock()
{
    return 0;
}

int file_templatetype::WriteBlock()
{
    return 0;
}

int file_templatetype::AllocBlock(uint32_t n)
{
    ZQASSERT(mem_block == nullptr);
    // At least one byte is requested, so that a null result can only mean a full heap, even for n
    // = 0.
    mem_block = static_cast<uint8_t*>(ZQMalloc(n ? n : 1));
    mem_block_size = mem_block ? n : 0;
    return mem_block != nullptr;
}

int file_templatetype::GrowBlock(uint32_t n)
{
    ZQASSERT(mem_block != nullptr);
    // The result goes through a local pointer: when the heap is full the old block is still valid
    // and still owned by mem_block. mem_block_ptr is an offset, so it survives a move of the
    // block.
    auto* pGrown = static_cast<uint8_t*>(ZQRealloc(mem_block, mem_block_size + n));
    if (!pGrown)
        return 0;
    mem_block = pGrown;
    mem_block_size += n;
    return 1;
}

void file_templatetype::FreeBlock()
{
    ZQFree(mem_block);
    mem_block = nullptr;
    mem_block_ptr = 0;
    mem_block_size = 0;
}

int file_templatetype::GetChunk(uint32_t* pFlag, void* pBuff, uint32_t* pSize)
{
    *pFlag = 0;
    if (!mem_block) {
        if (!ReadBlock())
            return 0;
        *pFlag |= F_BLOCK_BEGIN;
    }
    uint32_t n = mem_block_size - mem_block_ptr;
    if (n > m_nChunkLimit)
        n = m_nChunkLimit;
    *pFlag |= F_BLOCK_DATA;
    memcpy(pBuff, mem_block + mem_block_ptr, n);
    *pSize = n;
    mem_block_ptr += n;
    // For a plain file of 200000 bytes the first block (130880) leaves as four chunks of 32720,
    // the second (69120) as 32720, 32720 and 3680. Their flags are 3, 2, 2, 6 and then 3, 2, 14,
    // the last one carrying F_FILE_END because ReadBlock has already moved m_nFilePos to the
    // file's length.
    if (mem_block_ptr >= mem_block_size) {
        *pFlag |= F_BLOCK_END;
        FreeBlock();
        if (!HasMore())
            *pFlag |= F_FILE_END;
    }
    return 1;
}

int file_templatetype::PutChunk(uint32_t nFlag, const void* pBuff, uint32_t nSize)
{
    if (nSize == 0)
        return 0;
    // The chunks of a block come in order: the first opens it, the others extend it.
    bool bOpens = (nFlag & F_BLOCK_BEGIN) != 0;
    // Equal means out of order: either a first chunk while a block is still open, or a later chunk
    // with no block to extend.
    if (bOpens == (mem_block != nullptr))
        return 0;
    if (mem_block) {
        if (mem_block_size + nSize > FILE_BLOCK_SIZE || !GrowBlock(nSize))
            return 0;
    } else {
        if (nSize > FILE_BLOCK_SIZE || !AllocBlock(nSize))
            return 0;
        mem_block_ptr = 0;
    }
    memcpy(mem_block + mem_block_ptr, pBuff, nSize);
    mem_block_ptr += nSize;
    // Until F_BLOCK_END arrives the bytes exist only in memory; WriteBlock also releases the
    // block, which lets the next F_BLOCK_BEGIN in.
    if ((nFlag & F_BLOCK_END) && !WriteBlock())
        return 0;
    return 1;
}

// ---- file_basictype --------------------------------------------------------------------------

file_basictype::file_basictype(const char16_t* pName, int nMode)
    : file_templatetype(pName, nMode), m_pFile(nullptr)
{
    m_nKind = 1;
    m_nBlockSize = FILE_BLOCK_SIZE;
}

file_basictype::~file_basictype()
{
    CloseHandle();
}

void file_basictype::CloseHandle()
{
    if (m_pFile)
        fclose(m_pFile);
    m_pFile = nullptr;
}

bool file_basictype::ConfinedPath(const char16_t* pName, char* szOut, size_t nCapacity)
{
    char16_t szName[FILE_NAME_CHARS];
    if (!pName || ZQStrCpyNW(szName, FILE_NAME_CHARS, pName) >= int(FILE_NAME_CHARS))
        return false;
    for (char16_t* p = szName; *p; p++) {
        if (*p == u'\\')
            *p = u'/';
    }
    if (!ZQIsConfinedName(szName))
        return false;
    // The callers' buffers hold 4 * 256 bytes, while 255 UTF-16 units need at most 765 bytes in
    // UTF-8.
    return ZQOSWideToUtf8(szName, szOut, nCapacity) + 1 < nCapacity;
}

FILE* file_basictype::OpenConfined(const char16_t* pName, const char* szMode)
{
    char szPath[4 * FILE_NAME_CHARS];
    if (!ConfinedPath(pName, szPath, sizeof(szPath)))
        return nullptr;
    return ZQOSOpenBelow(ZQGetProgramFolderPath(), szPath, szMode);
}

int file_basictype::DeleteConfined(const char16_t* pName)
{
    char szPath[4 * FILE_NAME_CHARS];
    if (!ConfinedPath(pName, szPath, sizeof(szPath)))
        return 0;
    return ZQOSDeleteBelow(ZQGetProgramFolderPath(), szPath);
}

int64_t file_basictype::SizeConfined(const char16_t* pName)
{
    FILE* pFile = OpenConfined(pName, "rb");
    if (!pFile)
        return -1;
    // An empty file gives 0, so -1 stays reserved for a file that cannot be opened or measured.
    int64_t nLength = (fseek(pFile, 0, SEEK_END) == 0) ? int64_t(ftell(pFile)) : -1;
    fclose(pFile);
    return nLength;
}

int file_basictype::ReplaceConfined(const char16_t* pFrom, const char16_t* pTo)
{
    char szFrom[4 * FILE_NAME_CHARS], szTo[4 * FILE_NAME_CHARS];
    if (!ConfinedPath(pFrom, szFrom, sizeof(szFrom)) || !ConfinedPath(pTo, szTo, sizeof(szTo)))
        return 0;
    return ZQOSReplaceBelow(ZQGetProgramFolderPath(), szFrom, szTo);
}

int file_basictype::Begin()
{
    return Open();
}

int file_basictype::End()
{
    // A block whose F_BLOCK_END never came is dropped here without being written.
    FreeBlock();
    return 1;
}

int file_basictype::Open()
{
    if (m_pFile) {
        CloseHandle();
        m_nFilePos = m_nFileSize = 0;
    }
    FreeBlock();
    m_nFilePos = m_nFileSize = 0;
    if (m_nMode == MODE_WRITE) {
        // Creates the file or cuts it to nothing, then closes it. WriteBlock opens with "ab", so
        // without this step new blocks would land behind the old content.
        m_pFile = OpenConfined(m_szFileName, "wb");
        if (!m_pFile)
            return 0;
        CloseHandle();
        return 1;
    }
    m_pFile = OpenConfined(m_szFileName, "rb");
    if (!m_pFile)
        return 0;
    // Files travel with 32-bit sizes; a longer one is refused rather than cut.
    long nLength = (fseek(m_pFile, 0, SEEK_END) == 0) ? ftell(m_pFile) : -1;
    CloseHandle();
    if (nLength < 0 || uint64_t(nLength) > 0xFFFFFFFFu)
        return 0;
    m_nFileSize = uint32_t(nLength);
    return 1;
}

int file_basictype::ReadBlock()
{
    if (mem_block)
        return 0;
    m_pFile = OpenConfined(m_szFileName, "rb");
    if (!m_pFile)
        return 0;
    uint32_t n = m_nFileSize - m_nFilePos;
    // Nothing left to read also answers 0, which is how GetChunk learns that the file is finished;
    // an empty file therefore yields no chunk at all.
    if (n == 0 || fseek(m_pFile, long(m_nFilePos), SEEK_SET) != 0) {
        CloseHandle();
        return 0;
    }
    if (n > m_nBlockSize)
        n = m_nBlockSize;
    if (!AllocBlock(n)) {
        CloseHandle();
        return 0;
    }
    mem_block_ptr = 0;
    // The length was taken in Open, so a file that has shrunk since then comes up short here and
    // the block is discarded whole.
    if (fread(mem_block, 1, n, m_pFile) != n) {
        FreeBlock();
        CloseHandle();
        return 0;
    }
    m_nFilePos += n;
    CloseHandle();
    return AfterRead();
}

int file_basictype::WriteBlock()
{
    int nResult = 0;
    if (BeforeWrite()) {
        m_pFile = OpenConfined(m_szFileName, "ab");
        if (m_pFile) {
            nResult = fwrite(mem_block, 1, mem_block_size, m_pFile) == mem_block_size ? 1 : 0;
            // Buffered bytes may reach the disk only at the close, so a failing fclose counts as a
            // failed write.
            nResult = (fclose(m_pFile) == 0) ? nResult : 0;
            m_pFile = nullptr;
            if (nResult)
                m_nFilePos += mem_block_size;
        }
    }
    // Released on failure too, and only after mem_block_size has been added to m_nFilePos, because
    // FreeBlock sets it to 0.
    FreeBlock();
    return nResult;
}
