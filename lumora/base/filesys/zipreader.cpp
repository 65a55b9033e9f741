/*
 * Opens zip archives for reading: it finds the end record near the file's end, loads the whole
 * central directory into memory and indexes the names, so that entries are looked up without going
 * back to the file. One entry at a time is current, chosen by walking or by name, and its decoded
 * header feeds the calls that describe or open it. An open member holds its own copies of sizes
 * and positions, so changing the current entry does not disturb reading. Positions recorded in the
 * archive need nBytesInFront added before a seek. A member must be opened before it is read, and
 * one handle has at most one open.
 */
#include "lumora/base/filesys/zipreader.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <zlib.h>

// Record sizes and signatures of the zip format (PKWARE APPNOTE, section 4.3).
static const uint32_t END_RECORD_SIZE = 22;
// Fixed part only; the name, extra field and comment follow it, with their lengths inside it.
static const uint32_t CENTRAL_HEADER_SIZE = 46;
static const uint32_t LOCAL_HEADER_SIZE = 30;
static const uint32_t END_SIGNATURE = 0x06054B50;
static const uint32_t CENTRAL_SIGNATURE = 0x02014B50;
static const uint32_t LOCAL_SIGNATURE = 0x04034B50;
static const uint32_t END_SEARCH_LIMIT = 0xFFFF; // the comment is at most 65535 bytes
static const uint32_t SEARCH_WINDOW = 1024;      // plus 4 bytes of overlap

// One name of the lookup table, filled by BuildIndex in directory order. szName points into
// ZIPFILE::pNames and lives as long as the archive.
struct ZIPINDEXENTRY {
    const char* szName; // in the name pool: zero-terminated, "/" separators, at most 256 bytes
    uint32_t nEntry;
    uint32_t nHeaderOffset; // as recorded (relative to the directory offset's origin)
};

// The reading state of an open member. It is allocated zeroed, which FreeMember and inflateInit2
// both rely on.
struct ZIPMEMBER {
    BYTE* pBuffer;          // ZIP_READ_BLOCK bytes
    z_stream stream;        // next_in/avail_in also track the buffered bytes when stored
    // As recorded, without nBytesInFront; Refill adds that when it seeks.
    uint32_t nNextPosition; // archive position of the next compressed byte
    int bInflateStarted;
    uint32_t nLocalExtraOffset; // archive position of the local extra field
    uint32_t nLocalExtraSize;
    uint32_t nLocalExtraRead; // stays 0
    uint32_t nCrc;            // not computed
    uint32_t nExpectedCrc;
    // Bytes not yet fetched from the file; those waiting in pBuffer are already subtracted.
    uint32_t nCompressedLeft;
    // Counts down from the declared size and caps each read, so it cannot drop below zero.
    uint32_t nUncompressedLeft;
    uint32_t nDelivered;
    FILE* pFile; // the archive's
    uint32_t nMethod;
    uint32_t nBytesInFront;
};

// An open archive. ZipOpen creates it zeroed, so FreeArchive can release it at any stage of a
// failed open.
struct ZIPFILE {
    FILE* pFile;
    uint32_t nEntries;
    uint32_t nCommentSize;
    uint32_t nBytesInFront;
    uint32_t nCurrentEntry;
    uint32_t nCurrentPosition; // the current entry's header offset as recorded
    // Set only while info and nCurrentPosition describe a checked entry; calls that use the
    // current entry test it first.
    int bCurrentValid;
    // True file position of the end record, unlike nDirectoryOffset, which is as recorded.
    uint32_t nEndPosition;
    uint32_t nDirectorySize;
    uint32_t nDirectoryOffset;
    ZIPFILEINFO info;
    uint32_t nLocalHeaderOffset;
    ZIPMEMBER* pMember;
    ZIPINDEXENTRY* pIndex;
    BYTE* pDirectory; // directory size + 1 bytes, exactly as in the archive
    char* pNames;     // all index names, one block
    int32_t nIndexCount;
};

// Zip numbers are little-endian and may lie at odd addresses, so they are put together byte by
// byte.
static uint16_t ReadU16(const BYTE* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

static uint32_t ReadU32(const BYTE* p)
{
    // Each byte is widened before its shift; p[3] << 24 as a plain int could reach the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Every refusal of a damaged archive passes here: one place to break on.
static int BadArchive(const char* szWhat)
{
    (void)szWhat;
    return ZIP_BAD_ZIPFILE;
}

// Seeks before each read, so callers may share the FILE without caring where the last one left it.
// A short read counts as failure; a read of zero bytes succeeds if the seek does.
static bool ReadAt(FILE* pFile, uint64_t nPosition, void* pBuffer, size_t nSize)
{
    if (fseek(pFile, long(nPosition), SEEK_SET) != 0)
        return false;
    return fread(pBuffer, 1, nSize, pFile) == nSize;
}

// Leaves the file positioned at its end, or gives -1 on failure.
static long FileSize(FILE* pFile)
{
    if (fseek(pFile, 0, SEEK_END) != 0)
        return -1;
    return ftell(pFile);
}

// Searches the last 64 KB backwards in overlapping windows for the end record's signature;
// the hit nearest the end wins. 0 means not found (a file that is only an end record
// has nothing in front of it and is not an archive).
static uint32_t FindEndRecord(FILE* pFile, uint64_t nFileSize)
{
    uint64_t nLimit = nFileSize < END_SEARCH_LIMIT ? nFileSize : END_SEARCH_LIMIT;
    BYTE aWindow[SEARCH_WINDOW + 4];
    uint64_t nBack = 4;
    while (nBack < nLimit) {
        // nBack is the distance of the window's start from the end of the file. For 3000 bytes it
        // takes 1028, 2052 and 3000, so the windows start at 1972, 948 and 0. Neighbours share at
        // least 4 bytes, so a signature that straddles a border is seen whole in one of them.
        nBack = nBack + SEARCH_WINDOW > nLimit ? nLimit : nBack + SEARCH_WINDOW;
        uint64_t nStart = nFileSize - nBack;
        uint64_t nSize =
            nFileSize - nStart < sizeof(aWindow) ? nFileSize - nStart : sizeof(aWindow);
        if (!ReadAt(pFile, nStart, aWindow, size_t(nSize)))
            return 0;
        // Backwards, so that the last signature in the window is met first. The index is signed
        // because the loop ends by going below zero.
        for (int64_t i = int64_t(nSize) - 4; i >= 0; --i) {
            if (ReadU32(aWindow + i) == END_SIGNATURE)
                return uint32_t(nStart + uint64_t(i));
        }
    }
    return 0;
}

// Unpacks the DOS date (high half) and time (low half). Seconds are stored in steps of two and the
// month is made zero-based: 0x306F63C5 gives 2004, month 2 (March), day 15, 12:30:10.
static void BreakDownDosTime(uint32_t v, ZIPDATETIME* pTime)
{
    pTime->nSecond = (v & 31) * 2;
    pTime->nMinute = (v >> 5) & 63;
    pTime->nHour = (v >> 11) & 31;
    pTime->nDay = (v >> 16) & 31;
    pTime->nMonth = ((v >> 21) & 15) - 1;
    pTime->nYear = (v >> 25) + 1980;
}

// The central header at pHeader (its 46 fixed bytes are known to lie in the directory).
static void DecodeCentralHeader(const BYTE* pHeader, ZIPFILEINFO* pInfo, uint32_t* pLocalOffset)
{
    pInfo->nVersion = ReadU16(pHeader + 4);
    pInfo->nVersionNeeded = ReadU16(pHeader + 6);
    pInfo->nFlags = ReadU16(pHeader + 8);
    pInfo->nCompressionMethod = ReadU16(pHeader + 10);
    pInfo->nDosDate = ReadU32(pHeader + 12);
    pInfo->nCrc = ReadU32(pHeader + 16);
    pInfo->nCompressedSize = ReadU32(pHeader + 20);
    pInfo->nUncompressedSize = ReadU32(pHeader + 24);
    pInfo->nNameSize = ReadU16(pHeader + 28);
    pInfo->nExtraSize = ReadU16(pHeader + 30);
    pInfo->nCommentSize = ReadU16(pHeader + 32);
    pInfo->nDiskStart = ReadU16(pHeader + 34);
    pInfo->nInternalAttributes = ReadU16(pHeader + 36);
    pInfo->nExternalAttributes = ReadU32(pHeader + 38);
    *pLocalOffset = ReadU32(pHeader + 42);
    BreakDownDosTime(pInfo->nDosDate, &pInfo->tmDate);
}

// Distance from this entry's central header to the next one; a 10-byte name with no extra field or
// comment gives 56.
static uint32_t EntrySize(const ZIPFILEINFO& info)
{
    return CENTRAL_HEADER_SIZE + info.nNameSize + info.nExtraSize + info.nCommentSize;
}

// Checks that the entry at nOffset (within the directory) has its signature and lies whole
// inside the directory.
static bool EntryFits(const ZIPFILE* pZip, uint64_t nOffset)
{
    // The fixed bytes must be inside before the signature and the three lengths can be read. The
    // sums are 64-bit so that they cannot wrap.
    if (nOffset + CENTRAL_HEADER_SIZE > pZip->nDirectorySize)
        return false;
    const BYTE* pHeader = pZip->pDirectory + nOffset;
    if (ReadU32(pHeader) != CENTRAL_SIGNATURE)
        return false;
    uint64_t nSize = CENTRAL_HEADER_SIZE + uint64_t(ReadU16(pHeader + 28)) + ReadU16(pHeader + 30) +
                     ReadU16(pHeader + 32);
    return nOffset + nSize <= pZip->nDirectorySize;
}

// Makes the entry at the recorded header offset current. Offsets come from the index or
// from walking the directory, both checked at open.
static int GoToFile(ZIPFILE* pZip, uint32_t nEntry, uint32_t nHeaderOffset)
{
    pZip->nCurrentEntry = nEntry;
    pZip->nCurrentPosition = nHeaderOffset;
    // Wraps to a huge value when the header offset lies before the directory; the comparison on
    // the next line comes first and keeps such a value from being used.
    uint64_t nOffset = uint64_t(nHeaderOffset) - pZip->nDirectoryOffset;
    pZip->bCurrentValid = nHeaderOffset >= pZip->nDirectoryOffset && EntryFits(pZip, nOffset);
    // The entry number and position have already changed here, so after a failure there is no
    // current entry until another one is successfully selected.
    if (!pZip->bCurrentValid)
        return BadArchive("entry outside the directory");
    DecodeCentralHeader(pZip->pDirectory + nOffset, &pZip->info, &pZip->nLocalHeaderOffset);
    return ZIP_OK;
}

// Reads the counts and the directory's place from the end record and checks that they agree with
// each other, before memory is allocated from them.
static int ReadEndRecord(ZIPFILE* pZip, uint64_t nFileSize)
{
    BYTE aRecord[END_RECORD_SIZE];
    if (uint64_t(pZip->nEndPosition) + END_RECORD_SIZE > nFileSize)
        return BadArchive("end record cut short");
    if (!ReadAt(pZip->pFile, pZip->nEndPosition, aRecord, sizeof(aRecord)))
        return ZIP_ERRNO;
    uint16_t nDisk = ReadU16(aRecord + 4), nDirectoryDisk = ReadU16(aRecord + 6);
    uint16_t nEntriesHere = ReadU16(aRecord + 8), nEntriesTotal = ReadU16(aRecord + 10);
    pZip->nDirectorySize = ReadU32(aRecord + 12);
    pZip->nDirectoryOffset = ReadU32(aRecord + 16);
    pZip->nCommentSize = ReadU16(aRecord + 20);
    pZip->nEntries = nEntriesHere;
    if (nDisk != 0 || nDirectoryDisk != 0 || nEntriesHere != nEntriesTotal)
        return BadArchive("multi-disk archive or inconsistent counts");
    // Also keeps the subtraction for nBytesInFront below from going under zero.
    if (uint64_t(pZip->nDirectoryOffset) + pZip->nDirectorySize > pZip->nEndPosition)
        return BadArchive("directory runs past the end record");
    // Every entry takes at least its 46 fixed bytes, so 10 entries need a directory of 460 bytes
    // or more.
    if (uint64_t(pZip->nEntries) * CENTRAL_HEADER_SIZE > pZip->nDirectorySize)
        return BadArchive("more entries than the directory can hold");
    // The directory ends where the end record begins, so any gap is data put in front of the
    // archive. With the end record at 5100, a directory offset of 4000 and a size of 600, it is
    // 500, and the directory is read from 4500.
    pZip->nBytesInFront = pZip->nEndPosition - pZip->nDirectoryOffset - pZip->nDirectorySize;
    return ZIP_OK;
}

// Walks the directory once: checks every entry and copies its name (cut to 256 bytes,
// "\" made "/") into one name block that the index points into. The block is sized by the
// names themselves: each copy and its terminator take no more than the entry's header and
// name in the directory, so the directory's size bounds it, however many members there are.
static int BuildIndex(ZIPFILE* pZip)
{
    pZip->pIndex = new (std::nothrow) ZIPINDEXENTRY[pZip->nEntries ? pZip->nEntries : 1];
    pZip->pNames = new (std::nothrow) char[size_t(pZip->nDirectorySize) + 1];
    if (!pZip->pIndex || !pZip->pNames)
        return ZIP_INTERNAL_ERROR;
    char* pName = pZip->pNames;
    uint64_t nOffset = 0;
    for (uint32_t i = 0; i < pZip->nEntries; ++i) {
        // Checked before the header is touched, since nOffset was built from lengths that the
        // previous entry supplied.
        if (!EntryFits(pZip, nOffset))
            return BadArchive("entry outside the directory");
        const BYTE* pHeader = pZip->pDirectory + nOffset;
        uint32_t nNameSize = ReadU16(pHeader + 28);
        uint32_t nCopy = nNameSize < ZIP_NAME_LIMIT ? nNameSize : ZIP_NAME_LIMIT;
        memcpy(pName, pHeader + CENTRAL_HEADER_SIZE, nCopy);
        pName[nCopy] = 0;
        // Works in place and can only shorten the name, so the terminator written above stays
        // within the space reserved by nCopy.
        ZipNormaliseName(pName);
        // The offset fits 32 bits: ReadEndRecord has checked that the directory ends no later than
        // the end record.
        pZip->pIndex[i] = {pName, i, uint32_t(pZip->nDirectoryOffset + nOffset)};
        pName += nCopy + 1;
        // Steps by the full name length, not by nCopy, or a cut name would throw off all the
        // entries after it.
        nOffset += CENTRAL_HEADER_SIZE + uint64_t(nNameSize) + ReadU16(pHeader + 30) +
                   ReadU16(pHeader + 32);
    }
    // Set only after the whole walk has succeeded.
    pZip->nIndexCount = int32_t(pZip->nEntries);
    return ZIP_OK;
}

// Takes a partly built archive too, but does not release an open member; ZipClose does that first.
static void FreeArchive(ZIPFILE* pZip)
{
    if (pZip->pFile)
        fclose(pZip->pFile);
    delete[] pZip->pIndex;
    delete[] pZip->pNames;
    delete[] pZip->pDirectory;
    delete pZip;
}

// Loads the directory in one read. GoToFile and ZipGetCurrentFileInfo later work from this copy.
static int ReadDirectory(ZIPFILE* pZip)
{
    pZip->pDirectory = new (std::nothrow) BYTE[size_t(pZip->nDirectorySize) + 1];
    if (!pZip->pDirectory)
        return ZIP_INTERNAL_ERROR;
    pZip->pDirectory[pZip->nDirectorySize] = 0;
    uint64_t nPosition = uint64_t(pZip->nDirectoryOffset) + pZip->nBytesInFront;
    if (!ReadAt(pZip->pFile, nPosition, pZip->pDirectory, pZip->nDirectorySize))
        return ZIP_ERRNO;
    return ZIP_OK;
}

// Returns null on any failure, with the file closed and all memory released. The steps depend on
// each other: the end record locates the directory, and the index is built from the directory in
// memory. On success the first entry, if there is one, is already current.
ZIPFILE* ZipOpen(const char16_t* pPath)
{
    FILE* pFile = pPath ? ZQFileOpen(pPath, "rb") : nullptr;
    if (!pFile)
        return nullptr;
    ZIPFILE* pZip = new (std::nothrow) ZIPFILE();
    if (!pZip) {
        fclose(pFile);
        return nullptr;
    }
    pZip->pFile = pFile;
    long nFileSize = FileSize(pFile);
    // Positions are kept in 32 bits, so a larger file is refused.
    if (nFileSize < 0 || uint64_t(nFileSize) > 0xFFFFFFFFu) {
        FreeArchive(pZip);
        return nullptr;
    }
    pZip->nEndPosition = FindEndRecord(pFile, uint64_t(nFileSize));
    int nResult = pZip->nEndPosition ? ZIP_OK : BadArchive("no end record");
    if (nResult == ZIP_OK)
        nResult = ReadEndRecord(pZip, uint64_t(nFileSize));
    if (nResult == ZIP_OK)
        nResult = ReadDirectory(pZip);
    if (nResult == ZIP_OK)
        nResult = BuildIndex(pZip);
    if (nResult != ZIP_OK) {
        FreeArchive(pZip);
        return nullptr;
    }
    // The result is ignored on purpose of an archive without entries: it still opens, only with no
    // current entry.
    ZipGoToFirstFile(pZip);
    return pZip;
}

int ZipClose(ZIPFILE* pZip)
{
    if (!pZip)
        return ZIP_PARAM_ERROR;
    if (pZip->pMember)
        ZipCloseCurrentFile(pZip);
    FreeArchive(pZip);
    return ZIP_OK;
}

int ZipGetGlobalInfo(ZIPFILE* pZip, ZIPGLOBALINFO* pInfo)
{
    if (!pZip || !pInfo)
        return ZIP_PARAM_ERROR;
    pInfo->nEntries = pZip->nEntries;
    pInfo->nCommentSize = pZip->nCommentSize;
    return ZIP_OK;
}

// Returns the number of bytes copied, or an error code. The text is terminated only when there is
// room left: a 20-byte comment in a 20-byte buffer has no zero.
int ZipGetGlobalComment(ZIPFILE* pZip, char* pBuffer, uint32_t nSize)
{
    if (!pZip || !pBuffer)
        return ZIP_PARAM_ERROR;
    uint32_t nRead = nSize < pZip->nCommentSize ? nSize : pZip->nCommentSize;
    if (fseek(pZip->pFile, long(pZip->nEndPosition + END_RECORD_SIZE), SEEK_SET) != 0)
        return ZIP_ERRNO;
    // A comment cut short by the end of the file gives what is there.
    nRead = uint32_t(fread(pBuffer, 1, nRead, pZip->pFile));
    if (nRead < nSize)
        pBuffer[nRead] = 0;
    return int(nRead);
}

int ZipGoToFirstFile(ZIPFILE* pZip)
{
    if (!pZip)
        return ZIP_PARAM_ERROR;
    // There is no header to decode, so the current entry is marked as not valid.
    if (pZip->nEntries == 0) {
        pZip->nCurrentEntry = 0;
        pZip->nCurrentPosition = pZip->nDirectoryOffset;
        pZip->bCurrentValid = 0;
        return ZIP_END_OF_LIST;
    }
    return GoToFile(pZip, 0, pZip->nDirectoryOffset);
}

// Needs the current entry's decoded lengths to find the next header. At the last entry it returns
// ZIP_END_OF_LIST and leaves that entry current.
int ZipGoToNextFile(ZIPFILE* pZip)
{
    if (!pZip)
        return ZIP_PARAM_ERROR;
    if (!pZip->bCurrentValid || pZip->nCurrentEntry + 1 >= pZip->nEntries)
        return ZIP_END_OF_LIST;
    return GoToFile(pZip, pZip->nCurrentEntry + 1, pZip->nCurrentPosition + EntrySize(pZip->info));
}

// Low five bits of the first four bytes, zero beyond the end: equal for names that differ
// only in the case of their letters, so it never rejects a name the full compare accepts.
static uint32_t QuickKey(const char* sz)
{
    uint32_t nKey = 0;
    for (int i = 0; i < 4; ++i) {
        BYTE c = sz[0] ? BYTE(*sz++) : 0;
        // "Data" and "dATA" both give 0x01140104. Different characters can share their low bits,
        // such as "1" and "q", so an equal key still needs the full compare.
        nKey |= uint32_t(c & 0x1F) << (8 * i);
    }
    return nKey;
}

// Searches the index from the start, ignoring case and the kind of separator; of several equal
// names the first in the directory wins. When nothing matches, the current entry stays as it was.
int ZipLocateFile(ZIPFILE* pZip, const char* szName)
{
    if (!pZip || !szName || strlen(szName) >= ZIP_NAME_LIMIT)
        return ZIP_PARAM_ERROR;
    char aName[ZIP_NAME_BUFFER];
    // The index holds normalised names, so the wanted name gets the same treatment before its key
    // is taken.
    ZipCopyName(aName, szName);
    uint32_t nKey = QuickKey(aName);
    for (int32_t i = 0; i < pZip->nIndexCount; ++i) {
        const ZIPINDEXENTRY& entry = pZip->pIndex[i];
        if (QuickKey(entry.szName) == nKey && ZipCompareNoCase(entry.szName, aName) == 0)
            return GoToFile(pZip, entry.nEntry, entry.nHeaderOffset);
    }
    return ZIP_END_OF_LIST;
}

// Cuts to the destination's size and adds no terminator; a null or zero-sized destination is
// skipped.
static void CopyLimited(void* pDest, uint32_t nDestSize, const BYTE* pSource, uint32_t nSize)
{
    if (pDest && nDestSize)
        memcpy(pDest, pSource, nSize < nDestSize ? nSize : nDestSize);
}

// Copies out whichever parts of the current entry the caller gives buffers for, all from the
// directory in memory. Texts are cut to their buffers and terminated only if there is room. The
// name has "\" made "/", but runs of separators are kept, unlike in the index.
int ZipGetCurrentFileInfo(ZIPFILE* pZip, ZIPFILEINFO* pInfo, char* szName, uint32_t nNameSize,
                          void* pExtra, uint32_t nExtraSize, char* szComment, uint32_t nCommentSize)
{
    if (!pZip || !pZip->bCurrentValid)
        return ZIP_PARAM_ERROR;
    if (pInfo)
        *pInfo = pZip->info;
    // The name follows the fixed header, then come the extra field and the comment.
    const BYTE* pName =
        pZip->pDirectory + (pZip->nCurrentPosition - pZip->nDirectoryOffset) + CENTRAL_HEADER_SIZE;
    const ZIPFILEINFO& info = pZip->info;
    if (szName && nNameSize) {
        uint32_t nCopy = info.nNameSize < nNameSize ? info.nNameSize : nNameSize;
        memcpy(szName, pName, nCopy);
        if (nCopy < nNameSize)
            szName[nCopy] = 0;
        for (uint32_t i = 0; i < nCopy; ++i)
            szName[i] = szName[i] == '\\' ? '/' : szName[i];
    }
    CopyLimited(pExtra, nExtraSize, pName + info.nNameSize, info.nExtraSize);
    CopyLimited(szComment, nCommentSize, pName + info.nNameSize + info.nExtraSize,
                info.nCommentSize);
    if (szComment && info.nCommentSize < nCommentSize)
        szComment[info.nCommentSize] = 0;
    return ZIP_OK;
}

// Reads the local header to find where the member's data begins: its name and extra field
// need not have the lengths of the central header's (zip writes different extra fields).
static int LocateMemberData(ZIPFILE* pZip, ZIPMEMBER* pMember)
{
    BYTE aHeader[LOCAL_HEADER_SIZE];
    uint64_t nPosition = uint64_t(pZip->nLocalHeaderOffset) + pZip->nBytesInFront;
    if (!ReadAt(pZip->pFile, nPosition, aHeader, sizeof(aHeader)))
        return ZIP_ERRNO;
    if (ReadU32(aHeader) != LOCAL_SIGNATURE)
        return BadArchive("local header signature");
    // These sums use recorded positions, as nDirectoryOffset does, so the check below compares
    // like with like. A local header at 1000 with an 8-byte name and a 4-byte extra field puts the
    // extra field at 1038 and the data at 1042.
    uint64_t nExtra =
        uint64_t(pZip->nLocalHeaderOffset) + LOCAL_HEADER_SIZE + ReadU16(aHeader + 26);
    uint64_t nData = nExtra + ReadU16(aHeader + 28);
    // Member data must end before the directory begins; this also ensures that the positions
    // stored below fit 32 bits.
    if (nData + pZip->info.nCompressedSize > pZip->nDirectoryOffset)
        return BadArchive("member data runs past the archive");
    pMember->nLocalExtraOffset = uint32_t(nExtra);
    pMember->nLocalExtraSize = ReadU16(aHeader + 28);
    pMember->nNextPosition = uint32_t(nData);
    return ZIP_OK;
}

// Handles a member at any stage of opening. inflateEnd comes first because the stream lies inside
// the block freed last.
static void FreeMember(ZIPMEMBER* pMember)
{
    if (pMember->bInflateStarted)
        inflateEnd(&pMember->stream);
    ZQFree(pMember->pBuffer);
    ZQFree(pMember);
}

// Makes the current entry readable from its first byte. A member already open is closed first,
// even if opening the new one then fails. A zlib setup failure is returned as zlib's own code.
int ZipOpenCurrentFile(ZIPFILE* pZip)
{
    if (!pZip || !pZip->bCurrentValid)
        return ZIP_PARAM_ERROR;
    if (pZip->pMember)
        ZipCloseCurrentFile(pZip);
    if (pZip->info.nCompressionMethod != 0 && pZip->info.nCompressionMethod != Z_DEFLATED)
        return BadArchive("compression method");
    // An encrypted member's bytes are ciphertext: refused like a method we cannot read.
    if (pZip->info.nFlags & ZIP_FLAG_ENCRYPTED)
        return BadArchive("encrypted member");
    // The zeroed block also gives z_stream null allocator fields, which make zlib use its default
    // ones, and an empty input.
    ZIPMEMBER* pMember = static_cast<ZIPMEMBER*>(ZQCalloc(1, sizeof(ZIPMEMBER)));
    if (!pMember)
        return ZIP_INTERNAL_ERROR;
    pMember->pBuffer = static_cast<BYTE*>(ZQMalloc(ZIP_READ_BLOCK));
    if (!pMember->pBuffer) {
        FreeMember(pMember);
        return ZIP_INTERNAL_ERROR;
    }
    int nResult = LocateMemberData(pZip, pMember);
    if (nResult != ZIP_OK) {
        FreeMember(pMember);
        return nResult;
    }
    pMember->nExpectedCrc = pZip->info.nCrc;
    pMember->nCompressedLeft = pZip->info.nCompressedSize;
    pMember->nUncompressedLeft = pZip->info.nUncompressedSize;
    pMember->nMethod = pZip->info.nCompressionMethod;
    pMember->pFile = pZip->pFile;
    pMember->nBytesInFront = pZip->nBytesInFront;
    if (pMember->nMethod == Z_DEFLATED) {
        nResult = inflateInit2(&pMember->stream, -MAX_WBITS); // raw deflate, no zlib header
        if (nResult != Z_OK) {
            FreeMember(pMember);
            return nResult;
        }
        pMember->bInflateStarted = 1;
    }
    // Attached only when complete, so a failed open leaves pMember null.
    pZip->pMember = pMember;
    return ZIP_OK;
}

// Replaces the buffer's contents, so it may run only once avail_in is 0. The counters move only
// after a successful read. A member of two and a half blocks takes three calls, the last for half
// a block.
static int Refill(ZIPMEMBER* pMember)
{
    uint32_t nRead =
        pMember->nCompressedLeft < ZIP_READ_BLOCK ? pMember->nCompressedLeft : ZIP_READ_BLOCK;
    uint64_t nPosition = uint64_t(pMember->nNextPosition) + pMember->nBytesInFront;
    if (!ReadAt(pMember->pFile, nPosition, pMember->pBuffer, nRead))
        return ZIP_ERRNO;
    pMember->nNextPosition += nRead;
    pMember->nCompressedLeft -= nRead;
    pMember->stream.next_in = pMember->pBuffer;
    pMember->stream.avail_in = nRead;
    return ZIP_OK;
}

// Delivers up to nCount uncompressed bytes and returns how many, 0 once the declared size has been
// handed out. The loop alternates between refilling the input and copying or inflating it until
// the buffer is full. An error code takes the place of the count, even if this call has already
// written bytes.
int ZipReadCurrentFile(ZIPFILE* pZip, void* pBuffer, uint32_t nCount)
{
    if (!pZip || !pZip->pMember)
        return ZIP_PARAM_ERROR;
    ZIPMEMBER* pMember = pZip->pMember;
    if (!pMember->pBuffer || !pBuffer)
        return ZIP_END_OF_LIST;
    // Neither branch below can now produce more than the declared size, whatever the compressed
    // data holds.
    if (nCount > pMember->nUncompressedLeft)
        nCount = pMember->nUncompressedLeft;
    if (nCount > 0x7FFFFFFF)
        nCount = 0x7FFFFFFF; // the answer is an int
    z_stream& stream = pMember->stream;
    stream.next_out = static_cast<Bytef*>(pBuffer);
    stream.avail_out = nCount;
    uint32_t nDelivered = 0;
    while (stream.avail_out > 0) {
        if (stream.avail_in == 0 && pMember->nCompressedLeft > 0) {
            int nResult = Refill(pMember);
            if (nResult != ZIP_OK)
                return nResult;
        }
        uint32_t nProduced;
        if (pMember->nMethod == 0) {
            // A stored member whose data ends before its declared size ends the read here.
            if (stream.avail_in == 0)
                break;
            nProduced = stream.avail_in < stream.avail_out ? stream.avail_in : stream.avail_out;
            memcpy(stream.next_out, stream.next_in, nProduced);
            stream.next_in += nProduced;
            stream.avail_in -= nProduced;
            stream.next_out += nProduced;
            stream.avail_out -= nProduced;
        } else {
            uLong nBefore = stream.total_out;
            int nResult = inflate(&stream, Z_SYNC_FLUSH);
            // inflate reports no count of its own, so the growth of total_out gives it.
            nProduced = uint32_t(stream.total_out - nBefore);
            pMember->nUncompressedLeft -= nProduced;
            pMember->nDelivered += nProduced;
            nDelivered += nProduced;
            if (nResult == Z_STREAM_END)
                return int(nDelivered);
            // Also ends the loop for a deflate stream that is cut short: with no input left and no
            // progress, inflate returns Z_BUF_ERROR.
            if (nResult != Z_OK)
                return nResult;
            continue;
        }
        pMember->nUncompressedLeft -= nProduced;
        pMember->nDelivered += nProduced;
        nDelivered += nProduced;
    }
    return int(nDelivered);
}

int ZipCloseCurrentFile(ZIPFILE* pZip)
{
    if (!pZip || !pZip->pMember)
        return ZIP_PARAM_ERROR;
    FreeMember(pZip->pMember);
    pZip->pMember = nullptr;
    return ZIP_OK;
}

// Position in the uncompressed data, counted from the member's start.
long ZipTell(ZIPFILE* pZip)
{
    if (!pZip || !pZip->pMember)
        return ZIP_PARAM_ERROR;
    return long(pZip->pMember->nDelivered);
}

// Goes by the declared uncompressed size, so an empty member is at its end as soon as it is
// opened.
int ZipEof(ZIPFILE* pZip)
{
    if (!pZip || !pZip->pMember)
        return ZIP_PARAM_ERROR;
    return pZip->pMember->nUncompressedLeft == 0 ? 1 : 0;
}

// With a null buffer it returns the size of the field, so a caller can ask first and allocate.
// Reading it does not disturb the member's data, because Refill seeks for itself.
int ZipGetLocalExtraField(ZIPFILE* pZip, void* pBuffer, uint32_t nSize)
{
    if (!pZip || !pZip->pMember)
        return ZIP_PARAM_ERROR;
    ZIPMEMBER* pMember = pZip->pMember;
    uint32_t nLeft = pMember->nLocalExtraSize - pMember->nLocalExtraRead;
    if (!pBuffer)
        return int(nLeft);
    uint32_t nRead = nSize < nLeft ? nSize : nLeft;
    if (nRead == 0)
        return 0;
    uint64_t nPosition =
        uint64_t(pMember->nLocalExtraOffset) + pMember->nLocalExtraRead + pMember->nBytesInFront;
    if (!ReadAt(pMember->pFile, nPosition, pBuffer, nRead))
        return ZIP_ERRNO;
    return int(nRead);
}

void ZipNormaliseName(char* szName)
{
    // A run of separators is one: names put together from folder settings ("uicommon/" and
    // "/scheme.ui") find the member the archive stores with one.
    char* pOut = szName;
    // The output never gets ahead of the input, so one buffer serves for both. "a\\b//c" written
    // with two backslashes becomes "a/b/c", and a leading run keeps one separator.
    for (const char* p = szName; *p; ++p) {
        char c = *p == '\\' ? '/' : *p;
        if (c == '/' && pOut > szName && pOut[-1] == '/')
            continue;
        *pOut++ = c;
    }
    *pOut = 0;
}

// pDest must have ZIP_NAME_BUFFER bytes. Longer names are cut, and the zero fill keeps the last
// byte as terminator.
void ZipCopyName(char* pDest, const char* szName)
{
    memset(pDest, 0, ZIP_NAME_BUFFER);
    strncpy(pDest, szName, ZIP_NAME_BUFFER - 1);
    ZipNormaliseName(pDest);
}

// Changes only a to z, independent of the locale; bytes above 127 stay as they are.
static int UpperAscii(int c)
{
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

int ZipCompareNoCase(const char* szA, const char* szB)
{
    return ZQStrICmpA(szA, szB);
}

// Mode 1 respects case and any other value ignores it. Both names are normalised first, so "a\b"
// equals "a/b".
int ZipCompareNames(const char* szA, const char* szB, int nCaseMode)
{
    char aA[ZIP_NAME_BUFFER], aB[ZIP_NAME_BUFFER];
    ZipCopyName(aA, szA);
    ZipCopyName(aB, szB);
    if (nCaseMode == 1) {
        int n = strcmp(aA, aB);
        return n < 0 ? -1 : (n > 0 ? 1 : 0);
    }
    return ZipCompareNoCase(aA, aB);
}

// Compares the first n bytes ignoring case; 0 when equal.
static int CompareStartNoCase(const char* szA, const char* szB, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        int a = UpperAscii(BYTE(szA[i])), b = UpperAscii(BYTE(szB[i]));
        if (a != b)
            return a < b ? -1 : 1;
        // Both strings end here, so they are equal although n was not reached; stopping also
        // avoids reading beyond the terminators.
        if (a == 0)
            return 0;
    }
    return 0;
}

// Returns 0 when szName lies under szFolder at any depth, as a compare does, not 1. The folder is
// given without its final separator, which is added here so that "ui" does not match
// "uicommon/scheme.ui".
int ZipInFolder(const char* szFolder, const char* szName)
{
    // One byte more than a name buffer, for the added separator.
    char aFolder[ZIP_NAME_BUFFER + 1], aName[ZIP_NAME_BUFFER];
    ZipCopyName(aFolder, szFolder);
    ZipCopyName(aName, szName);
    size_t nLength = strlen(aFolder);
    aFolder[nLength++] = '/';
    aFolder[nLength] = 0;
    return CompareStartNoCase(aFolder, aName, nLength);
}

int ZipFindInFolder(ZIPFILE* pZip, const char* szPattern, int nStart, char* szOut,
                    uint32_t nOutSize)
{
    if (!pZip || !szPattern || nStart < 0)
        return -1;
    const char* pStar = strchr(szPattern, '*');
    // The star must come right after a separator; testing for the first position keeps pStar[-1]
    // inside the string.
    if (!pStar || pStar == szPattern || (pStar[-1] != '/' && pStar[-1] != '\\'))
        return -1;
    size_t nFolder = size_t(pStar - szPattern); // the folder with its separator
    const char* szText = pStar + 1;
    char aFolder[ZIP_NAME_BUFFER];
    ZipCopyName(aFolder, szPattern);
    if (nFolder >= ZIP_NAME_BUFFER)
        return -1;
    aFolder[nFolder] = 0;
    for (int32_t i = nStart; i < pZip->nIndexCount; ++i) {
        const char* szName = pZip->pIndex[i].szName;
        if (CompareStartNoCase(aFolder, szName, nFolder) != 0 || strlen(szName) < nFolder)
            continue;
        const char* szRest = szName + nFolder;
        // Passes over the folder's own entry, members of subfolders and names without the text.
        // The text may stand anywhere in the rest and its case counts, while the folder's does
        // not.
        if (!*szRest || strchr(szRest, '/') || !strstr(szRest, szText))
            continue;
        if (szOut && nOutSize) {
            strncpy(szOut, szRest, nOutSize - 1);
            szOut[nOutSize - 1] = 0;
        }
        return i;
    }
    return -1;
}

// Returns a pointer into szPath, not a copy: the whole string when it has no separator, an empty
// one when it ends with a separator.
const char* ZipFileNamePart(const char* szPath)
{
    const char* szPart = szPath;
    for (const char* p = szPath; *p; ++p) {
        if (*p == '/' || *p == '\\')
            szPart = p + 1;
    }
    return szPart;
}
