/*
 * Reads the members of one zip archive, whole through ReadFile or in pieces through Open, Read and
 * Close. Both ways start with Locate, which makes the member current in pArchive, and then open
 * and read it through that same handle. Because the handle is shared, pMemberOwner records which
 * stream the open member belongs to, and Read and Close compare against it before touching the
 * archive.
 */
#include "lumora/base/filesys/zqzipfs.h"

#include "lumora/base/filesys/zipreader.h"
#include "lumora/base/filesys/zqpath.h"

#include <cstdio>
#include <new>

ZQZIPFS::~ZQZIPFS()
{
    // Owners unmount first; an archive still open here would otherwise never be closed.
    Unmount();
}

int ZQZIPFS::OpenArchive(const char16_t* pName)
{
    ZQASSERT(pName);
    sArchiveName = pName;
    return Reopen();
}

int ZQZIPFS::OpenArchiveA(const char* szName)
{
    ZQASSERT(szName);
    std::u16string sName;
    // Going through BYTE keeps high bytes in 128-255: where char is signed, 0xE9 would otherwise
    // widen to 0xFFE9.
    for (; *szName; ++szName)
        sName += char16_t(BYTE(*szName));
    return OpenArchive(sName.c_str());
}

int ZQZIPFS::Reopen()
{
    Unmount();
    pArchive = ZipOpen(sArchiveName.c_str());
    bUnreadable = false;
    if (!pArchive) {
        // A plain open of the same name tells the two failures apart: if it succeeds, the file
        // exists and only the archive open failed.
        FILE* pFile = ZQFileOpen(sArchiveName.c_str(), "rb");
        bUnreadable = pFile != nullptr;
        if (pFile)
            fclose(pFile);
    }
    return pArchive ? ZQFS_OK : ZQFS_FAILED;
}

int ZQZIPFS::Mount(int)
{
    ZQASSERT2(!sArchiveName.empty(), "The archive has no name to open.", nullptr);
    return Reopen();
}

// Makes the named member current: ZQFS_OK, or ZQFS_NOT_HERE (also for names the archive
// cannot hold and when there is no archive).
int ZQZIPFS::Locate(const char16_t* pName)
{
    if (!pArchive)
        return ZQFS_NOT_HERE;
    char aName[ZIP_NAME_LIMIT];
    int n = 0;
    for (; pName[n]; ++n) {
        // The last slot is kept for the closing zero. A longer name is refused rather than cut,
        // since a cut name could match a different member.
        if (n == int(ZIP_NAME_LIMIT) - 1)
            return ZQFS_NOT_HERE;
        aName[n] = char(BYTE(pName[n])); // names are 8-bit in effect
    }
    aName[n] = 0;
    return ZipLocateFile(pArchive, aName) == ZIP_OK ? ZQFS_OK : ZQFS_NOT_HERE;
}

// Needs an open archive. The stream object survives this; Close is what deletes it.
void ZQZIPFS::EndMember()
{
    ZipCloseCurrentFile(pArchive);
    pMemberOwner = nullptr;
}

int ZQZIPFS::ReadFile(const char16_t* pName, BYTE** ppData, int* pSize)
{
    ZQASSERT(pName);
    ZQASSERT(ppData);
    ZQASSERT(pSize);
    // A name that is not found gives ZQFS_NOT_HERE; every failure after this point gives
    // ZQFS_UNREADABLE, so the caller can tell the two apart.
    if (Locate(pName) != ZQFS_OK)
        return ZQFS_NOT_HERE;
    ZIPFILEINFO info;
    ZipGetCurrentFileInfo(pArchive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    BYTE* pData = ZQAllocFileBuffer(info.nUncompressedSize);
    if (!pData)
        return ZQFS_UNREADABLE;
    pMemberOwner = nullptr; // opening this member ends any stream's member
    bool bRead =
        ZipOpenCurrentFile(pArchive) == ZIP_OK &&
        ZipReadCurrentFile(pArchive, pData, info.nUncompressedSize) == int(info.nUncompressedSize);
    // The close stands first in the expression so that it runs even after a failed read. Its own
    // error also discards the data, even when every byte arrived.
    bRead = ZipCloseCurrentFile(pArchive) == ZIP_OK && bRead;
    if (!bRead) {
        delete[] pData;
        return ZQFS_UNREADABLE;
    }
    *ppData = pData;
    *pSize = int(info.nUncompressedSize);
    return ZQFS_OK;
}

int ZQZIPFS::WriteFile(const char16_t*, const void*, int)
{
    return ZQFS_OK; // archives are read-only; nothing writes through them
}

// Clearing both pointers makes a second call harmless. Streams still open then read 0 bytes, and
// Close deletes them without using the archive.
int ZQZIPFS::Unmount()
{
    if (pArchive)
        ZipClose(pArchive);
    pArchive = nullptr;
    pMemberOwner = nullptr;
    return ZQFS_OK;
}

int ZQZIPFS::Open(const char16_t* pName, ZQFILESTREAM** ppStream)
{
    ZQASSERT(pName);
    ZQASSERT(ppStream);
    *ppStream = nullptr;
    if (Locate(pName) != ZQFS_OK)
        return ZQFS_FAILED;
    ZIPFILEINFO info;
    ZipGetCurrentFileInfo(pArchive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (info.nUncompressedSize > 0x7FFFFFFF)
        return ZQFS_UNREADABLE;
    // Cleared before the open, so an earlier stream is cut off even when opening the new member
    // fails.
    pMemberOwner = nullptr;
    if (ZipOpenCurrentFile(pArchive) != ZIP_OK)
        return ZQFS_UNREADABLE;
    ZQFILESTREAM* pStream = new (std::nothrow) ZQFILESTREAM();
    if (!pStream) {
        EndMember();
        return ZQFS_UNREADABLE;
    }
    pStream->nSize = int32_t(info.nUncompressedSize);
    pMemberOwner = pStream;
    *ppStream = pStream;
    return ZQFS_OK;
}

int ZQZIPFS::Read(ZQFILESTREAM* pStream, void* pData, unsigned nCount)
{
    ZQASSERT(pStream);
    ZQASSERT(pData);
    // A stream whose member was ended by a later open delivers nothing, never another
    // member's bytes.
    if (!pArchive || pStream != pMemberOwner)
        return 0;
    unsigned nLeft = unsigned(pStream->nSize - pStream->nPosition);
    if (nCount > nLeft)
        nCount = nLeft;
    int nRead = nCount ? ZipReadCurrentFile(pArchive, pData, nCount) : 0;
    // A read error looks like the end of data to the caller, and the position stays where it was.
    if (nRead < 0)
        return 0;
    pStream->nPosition += nRead;
    return nRead;
}

int ZQZIPFS::Close(ZQFILESTREAM* pStream)
{
    ZQASSERT(pStream);
    // If opening B displaced stream A, closing A must not end the member that B is still reading.
    if (pArchive && pStream == pMemberOwner)
        EndMember();
    delete pStream;
    return ZQFS_OK;
}

int ZQDATAZIPFS::Mount(int nIndex)
{
    // OpenArchive stores the chosen name, so a later Reopen uses the same archive.
    return OpenArchive(nIndex == 1 ? u"data_local.zip" : u"data.zip");
}
