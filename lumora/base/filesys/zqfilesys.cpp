/*
 * Routes whole-file reads, streams and writes to an ordered list of backends, and reads
 * little-endian values from streams through a block buffer. Reads and opens try the backends in
 * turn until one answers ZQFS_OK; a stream then carries its backend's index, which later Read and
 * Close calls use. The two buffered readers pull their blocks through theFileSystem, so it must
 * exist while they load. Beside this, a list of used file names is kept in memory and rewritten to
 * disk whenever a new one appears.
 */
#include "lumora/base/filesys/zqfilesys.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/filesys/zqstorefs.h"
#include "lumora/base/filesys/zqzipfs.h"

#include <cstring>
#include <new>

ZQFILESYS* theFileSystem = nullptr;

BYTE* ZQAllocFileBuffer(int64_t nSize)
{
    // The range is checked before the cast, since a negative size would become a huge size_t.
    if (nSize < 0 || nSize > ZQFS_MAX_WHOLE_FILE)
        return nullptr;
    BYTE* pData = new (std::nothrow) BYTE[size_t(nSize) + 2];
    if (pData) {
        // Two zero bytes end 8-bit and 16-bit text alike; an empty file still gets a two-byte
        // block, not null.
        pData[nSize] = 0;
        pData[nSize + 1] = 0;
    }
    return pData;
}

// These defaults let a backend override only what it supports; the rest answers ZQFS_FAILED.
int ZQBASEFS::Mount(int)
{
    return ZQFS_FAILED;
}

int ZQBASEFS::ReadFile(const char16_t*, BYTE**, int*)
{
    return ZQFS_FAILED;
}

int ZQBASEFS::WriteFile(const char16_t*, const void*, int)
{
    return ZQFS_FAILED;
}

int ZQBASEFS::Unmount()
{
    return ZQFS_FAILED;
}

int ZQBASEFS::Read(ZQFILESTREAM*, void*, unsigned)
{
    return 0;
}

int ZQBASEFS::Close(ZQFILESTREAM*)
{
    return ZQFS_FAILED;
}

ZQFILESYS::ZQFILESYS()
{
    ZQBASEFS* pPlain = new (std::nothrow) ZQSTOREFS();
    ZQASSERT2(pPlain != nullptr, "Out of memory.", nullptr);
    pPlain->Mount(0);
    // Added first, so a plain file hides a member of the same name in the archive.
    lBackends.Add(pPlain);
    ZQDATAZIPFS* pData = new (std::nothrow) ZQDATAZIPFS();
    ZQASSERT2(pData != nullptr, "Out of memory.", nullptr);
    // A missing "data.zip" leaves a backend that finds nothing; one that is there but does
    // not open would make every file in it vanish without a word, so it is remembered.
    if (pData->Mount(0) != ZQFS_OK && pData->IsUnreadable())
        pMountFailure = u"data.zip";
    lBackends.Add(pData);
}

ZQFILESYS::~ZQFILESYS()
{
    // Every backend is unmounted before Clear deletes the first one.
    for (int i = 0; i < lBackends.GetCount(); ++i)
        lBackends[i]->Unmount();
    lBackends.Clear();
}

int ZQFILESYS::ReadFile(const char16_t* pName, BYTE** ppData, int* pSize)
{
    ZQASSERT(pName);
    for (int i = 0; i < lBackends.GetCount(); ++i) {
        // Any other answer, even ZQFS_UNREADABLE, moves on to the next backend, so the reason for
        // a failure is not passed on.
        if (lBackends[i]->ReadFile(pName, ppData, pSize) == ZQFS_OK)
            return ZQFS_OK;
    }
    return ZQFS_NOT_HERE;
}

int ZQFILESYS::ReadFileA(const char* szName, BYTE** ppData, int* pSize)
{
    ZQASSERT(szName);
    char16_t aName[260];
    int n = 0;
    for (; szName[n] && n < 259; ++n)
        aName[n] = char16_t(BYTE(szName[n]));
    // Each byte is widened to one unit by its value; the BYTE cast keeps bytes from 0x80 up from
    // being sign-extended.
    aName[n] = 0;
    return ReadFile(aName, ppData, pSize);
}

int ZQFILESYS::WriteFile(const char16_t* pName, const void* pData, int nSize, int nBackend)
{
    if (nBackend >= lBackends.GetCount())
        return ZQFS_FAILED;
    return lBackends[nBackend]->WriteFile(pName, pData, nSize) == ZQFS_OK ? ZQFS_OK : ZQFS_FAILED;
}

ZQFILESTREAM* ZQFILESYS::Open(const char16_t* pName)
{
    ZQASSERT(pName);
    for (int i = 0; i < lBackends.GetCount(); ++i) {
        ZQFILESTREAM* pStream = nullptr;
        if (lBackends[i]->Open(pName, &pStream) != ZQFS_OK)
            continue;
        // Read and Close find the backend by this index, so it must keep its place in the list
        // while the stream is open.
        pStream->nBackend = i;
        int n = 0;
        for (; pName[n] && n < ZQFS_NAME_LENGTH - 1; ++n)
            pStream->aName[n] = pName[n];
        pStream->aName[n] = 0;
        return pStream;
    }
    return nullptr;
}

int ZQFILESYS::Read(ZQFILESTREAM* pStream, void* pData, unsigned nCount)
{
    ZQASSERT(pStream);
    return lBackends[pStream->nBackend]->Read(pStream, pData, nCount);
}

int ZQFILESYS::Close(ZQFILESTREAM* pStream)
{
    ZQASSERT(pStream);
    return lBackends[pStream->nBackend]->Close(pStream);
}

// ---- The list of used files --------------------------------------------------------------

namespace
{
struct USEDNAME {
    char* szName;
    ~USEDNAME() { delete[] szName; }
};

// Destroyed at program exit with the names it owns.
struct USEDNAMES {
    listof<USEDNAME> lNames;
    bool bLoaded = false;
};
} // namespace

static USEDNAMES usedNames;

static void AddUsedName(const char* szName)
{
    size_t nLength = strlen(szName);
    USEDNAME* pName = new (std::nothrow) USEDNAME{new (std::nothrow) char[nLength + 1]};
    if (!pName || !pName->szName) {
        // A failed allocation drops the name; the destructor copes with a null szName.
        delete pName;
        return;
    }
    memcpy(pName->szName, szName, nLength + 1);
    usedNames.lNames.Add(pName);
}

static void LoadUsedNames()
{
    // Set before the file is opened, so a missing list is not looked for again on every call.
    usedNames.bLoaded = true;
    FILE* pFile = ZQFileOpen(u"\\filesused.txt", "rt");
    if (!pFile)
        return;
    char aLine[256];
    while (fgets(aLine, sizeof(aLine), pFile)) {
        size_t n = strlen(aLine);
        // Only the line end goes, so a last line without one keeps its last character.
        while (n > 0 && (aLine[n - 1] == '\n' || aLine[n - 1] == '\r'))
            aLine[--n] = 0;
        if (n > 0)
            AddUsedName(aLine);
    }
    fclose(pFile);
}

static void WriteUsedNames()
{
    ZQATOMICFILE file;
    FILE* pFile = file.Open(u"\\filesused.txt", "wt");
    if (!pFile)
        return;
    for (int i = 0; i < usedNames.lNames.GetCount(); ++i)
        fprintf(pFile, "%s\n", usedNames.lNames[i]->szName);
    // The old list is replaced only here, once the new one is complete.
    file.Commit();
}

void ZQLogFileUse(const char16_t* pName)
{
    if (!pName)
        return;
    if (!usedNames.bLoaded)
        LoadUsedNames();
    char aName[ZQFS_NAME_LENGTH];
    int n = 0;
    for (; pName[n] && n < ZQFS_NAME_LENGTH - 1; ++n)
        aName[n] = pName[n] == '\\' ? '/' : char(BYTE(pName[n]));
    aName[n] = 0;
    for (int i = 0; i < usedNames.lNames.GetCount(); ++i) {
        if (ZQStrICmpA(usedNames.lNames[i]->szName, aName) == 0)
            return;
    }
    AddUsedName(aName);
    WriteUsedNames();
}

// ---- Buffered readers --------------------------------------------------------------------

static BYTE* NewBlock(int nBlockSize)
{
    if (nBlockSize <= 0)
        return nullptr;
    BYTE* pBlock = new (std::nothrow) BYTE[size_t(nBlockSize)];
    if (pBlock)
        memset(pBlock, 0, size_t(nBlockSize));
    return pBlock;
}

// Fills pDest with up to nCount bytes of the stream; what the stream no longer has reads as 0.
static void FillFromStream(ZQFILESTREAM* pStream, BYTE* pDest, int nCount)
{
    int nRead = 0;
    if (pStream && theFileSystem)
        nRead = theFileSystem->Read(pStream, pDest, unsigned(nCount));
    // A failed read counts as nothing delivered, so the whole piece is zeroed.
    if (nRead < 0)
        nRead = 0;
    memset(pDest + nRead, 0, size_t(nCount - nRead));
}

// The position starts at the block's end, so the first read loads the first block; pBuffer is
// initialised before nBlockSize, which depends on it.
ZQFILEREADER::ZQFILEREADER(ZQFILESTREAM* pStream, int nBlockSize)
    : pStream(pStream), pBuffer(NewBlock(nBlockSize)), nPosition(nBlockSize),
      nBlockSize(pBuffer ? nBlockSize : 0)
{
}

ZQFILEREADER::~ZQFILEREADER()
{
    delete[] pBuffer;
}

void ZQFILEREADER::Rewind()
{
    if (!pBuffer)
        return;
    // Reads on from where the stream stands; it does not seek back to the start.
    FillFromStream(pStream, pBuffer, nBlockSize);
    nPosition = 0;
}

void ZQFILEREADER::RefillIfEmpty()
{
    if (nPosition == nBlockSize)
        Rewind();
}

// The next nBytes of the block, loading the next block when this one is used up.
const BYTE* ZQFILEREADER::Take(int nBytes)
{
    // Stands in for a missing block; four bytes cover the largest value, a DWORD.
    static const BYTE aZero[4] = {0, 0, 0, 0};
    if (!pBuffer)
        return aZero;
    RefillIfEmpty();
    // With a block of 8, a byte followed by two DWORDs fails here: the second would span 5 to 9.
    ZQASSERT2(nPosition + nBytes <= nBlockSize, "Values must not straddle a block.", nullptr);
    const BYTE* p = pBuffer + nPosition;
    nPosition += nBytes;
    return p;
}

BYTE ZQFILEREADER::ReadByte()
{
    return *Take(1);
}

WORD ZQFILEREADER::ReadWord()
{
    const BYTE* p = Take(2);
    return WORD(p[0] | (p[1] << 8));
}

DWORD ZQFILEREADER::ReadDword()
{
    const BYTE* p = Take(4);
    // Each byte is widened before shifting, so a top byte of 0x80 or more never shifts into an
    // int's sign bit.
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

ZQSTREAMREADER::ZQSTREAMREADER(ZQFILESTREAM* pStream, int nBlockSize)
    : pStream(pStream), pBuffer(NewBlock(nBlockSize)), nPosition(nBlockSize),
      nBlockSize(pBuffer ? nBlockSize : 0)
{
    // The position equals the block size, so even a request for 0 bytes loads the first block at
    // construction.
    Ensure(0);
}

ZQSTREAMREADER::~ZQSTREAMREADER()
{
    delete[] pBuffer;
}

void ZQSTREAMREADER::Ensure(int n)
{
    // A request that ends exactly at the block's end also refills.
    if (!pBuffer || nPosition + n < nBlockSize)
        return;
    ZQASSERT(n <= nBlockSize);
    int nRest = nBlockSize - nPosition;
    // With a block of 8, position 6 and n = 4, bytes 6 and 7 move to the front and 6 new bytes
    // follow them. The ranges can overlap, hence memmove.
    memmove(pBuffer, pBuffer + nPosition, size_t(nRest));
    FillFromStream(pStream, pBuffer + nRest, nPosition);
    nPosition = 0;
}

BYTE ZQSTREAMREADER::ReadByte()
{
    Ensure(1);
    if (!pBuffer)
        return 0;
    return pBuffer[nPosition++];
}

WORD ZQSTREAMREADER::ReadWord()
{
    BYTE a[2];
    ReadBytes(a, 2);
    return WORD(a[0] | (a[1] << 8));
}

DWORD ZQSTREAMREADER::ReadDword()
{
    BYTE a[4];
    ReadBytes(a, 4);
    return DWORD(a[0]) | (DWORD(a[1]) << 8) | (DWORD(a[2]) << 16) | (DWORD(a[3]) << 24);
}

void ZQSTREAMREADER::ReadBytes(void* pDest, int n)
{
    BYTE* pOut = static_cast<BYTE*>(pDest);
    if (!pBuffer) {
        // A negative count must not reach memset as a huge size.
        memset(pOut, 0, size_t(n > 0 ? n : 0));
        return;
    }
    while (n > 0) {
        // Ensure accepts at most one block, so 20 bytes through a block of 8 go as 8, 8 and 4.
        int nPiece = n < nBlockSize ? n : nBlockSize;
        Ensure(nPiece);
        memcpy(pOut, pBuffer + nPosition, size_t(nPiece));
        nPosition += nPiece;
        pOut += nPiece;
        n -= nPiece;
    }
}
