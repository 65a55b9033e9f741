/*
 * Serves plain host files: names are resolved by ZQFileOpen, a whole file is read into a buffer
 * handed to the caller, and writes go through ZQWriteFileAtomic. For reading in pieces, Open puts
 * the FILE and its measured size into a ZQFILESTREAM, Read advances the position there, and Close
 * releases both.
 */
#include "lumora/base/filesys/zqstorefs.h"

#include "lumora/base/filesys/zqpath.h"

#include <new>

// The size of an open file, or -1 when it cannot be had or does not fit an int.
static int64_t SizeOf(FILE* pFile)
{
    if (fseek(pFile, 0, SEEK_END) != 0)
        return -1;
    long nSize = ftell(pFile);
    // The bound lets both callers narrow the size to 32 bits: 0x7FFFFFFF passes, one more gives
    // -1. The seek back is needed because they read from the start.
    if (nSize < 0 || nSize > 0x7FFFFFFF || fseek(pFile, 0, SEEK_SET) != 0)
        return -1;
    return nSize;
}

int ZQSTOREFS::ReadFile(const char16_t* pName, BYTE** ppData, int* pSize)
{
    ZQASSERT(pName);
    ZQASSERT(pName[0]);
    ZQASSERT(ppData);
    ZQASSERT(pSize);
    FILE* pFile = ZQFileOpen(pName, "rb");
    if (!pFile)
        return ZQFS_FAILED;
    int64_t nSize = SizeOf(pFile);
    // An empty file is not delivered: the search goes on to the archives.
    BYTE* pData = nSize > 0 ? ZQAllocFileBuffer(nSize) : nullptr;
    // As one item of nSize bytes, fread gives 1 only for a complete read, so a shortened file
    // fails instead of delivering a partly filled buffer.
    bool bRead = pData && fread(pData, size_t(nSize), 1, pFile) == 1;
    fclose(pFile);
    if (!bRead) {
        delete[] pData;
        return ZQFS_FAILED;
    }
    *ppData = pData;
    *pSize = int(nSize);
    return ZQFS_OK;
}

int ZQSTOREFS::WriteFile(const char16_t* pName, const void* pData, int nSize)
{
    ZQASSERT(pName);
    ZQASSERT(pData);
    if (nSize < 0)
        return ZQFS_FAILED;
    return ZQWriteFileAtomic(pName, pData, size_t(nSize)) ? ZQFS_OK : ZQFS_FAILED;
}

int ZQSTOREFS::Unmount()
{
    return ZQFS_OK;
}

int ZQSTOREFS::Open(const char16_t* pName, ZQFILESTREAM** ppStream)
{
    ZQASSERT(pName);
    ZQASSERT(pName[0]);
    ZQASSERT(ppStream);
    *ppStream = nullptr;
    FILE* pFile = ZQFileOpen(pName, "rb");
    if (!pFile)
        return ZQFS_FAILED;
    int64_t nSize = SizeOf(pFile);
    // Size 0 passes here, unlike in ReadFile: an empty file gives a stream whose reads return 0.
    ZQFILESTREAM* pStream = nSize >= 0 ? new (std::nothrow) ZQFILESTREAM() : nullptr;
    if (!pStream) {
        fclose(pFile);
        return ZQFS_FAILED;
    }
    pStream->nSize = int32_t(nSize);
    pStream->pFile = pFile;
    *ppStream = pStream;
    return ZQFS_OK;
}

int ZQSTOREFS::Read(ZQFILESTREAM* pStream, void* pData, unsigned nCount)
{
    ZQASSERT(pStream);
    ZQASSERT(pData);
    // With nSize 10 and nPosition 8, a request for 5 bytes is cut to 2.
    unsigned nLeft = unsigned(pStream->nSize - pStream->nPosition);
    if (nCount > nLeft)
        nCount = nLeft;
    if (!pStream->pFile || nCount == 0)
        return 0;
    int nRead = int(fread(pData, 1, nCount, pStream->pFile));
    pStream->nPosition += nRead;
    return nRead;
}

int ZQSTOREFS::Close(ZQFILESTREAM* pStream)
{
    ZQASSERT(pStream);
    if (pStream->pFile)
        fclose(pStream->pFile);
    delete pStream;
    return ZQFS_OK;
}
