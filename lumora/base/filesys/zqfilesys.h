#pragma once
// The engine's file system: every file the engine reads is offered to an ordered list of
// backends and the first one that has it serves it: index 0 the plain files of the program
// folder, index 1 the data archive "data.zip", then archives other subsystems append at run
// time (and remove again with RemoveItem, unmounting and deleting them themselves).
// theFileSystem is made by the engine start and deleted by the engine stop; main thread
// only. Lookups that find nothing answer a status (or null) and report nothing.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"

#include <cstdio>

// Answers of the backends' operations.
enum {
    ZQFS_OK = 0,
    ZQFS_NOT_HERE = 1,   // the file is not in this backend (archives)
    ZQFS_FAILED = 2,     // cannot be opened or read, or not supported
    ZQFS_UNREADABLE = 3, // present, but it cannot be read whole
};

constexpr int ZQFS_NAME_LENGTH = 256;          // characters of a stream's name, terminator included
constexpr int ZQFS_MAX_WHOLE_FILE = 256 << 20; // bytes: no block of the engine can be larger

// One open file. Made by the backend that opens it and freed by its Close.
struct ZQFILESTREAM {
    int32_t nPosition;                // bytes delivered so far
    int32_t nSize;                    // bytes of the file (a member's uncompressed size)
    int32_t nBackend;                 // index in theFileSystem's list, set by ZQFILESYS::Open
    FILE* pFile;                      // the plain backend's open file; null for members
    char16_t aName[ZQFS_NAME_LENGTH]; // as opened, set by ZQFILESYS::Open
};

// A place that holds files. Whole-file reads hand out a block of size + 2 bytes whose last
// two bytes are 0, so text can be used in place; the caller frees it with delete[]. On any
// answer but ZQFS_OK the caller owns nothing.
class ZQBASEFS
{
public:
    virtual ~ZQBASEFS() = default;

    virtual int Mount(int nIndex);
    virtual int ReadFile(const char16_t* pName, BYTE** ppData, int* pSize);
    virtual int WriteFile(const char16_t* pName, const void* pData, int nSize);
    virtual int Unmount();
    virtual int Open(const char16_t* pName, ZQFILESTREAM** ppStream) = 0;
    // Bytes delivered, never past the stream's size.
    virtual int Read(ZQFILESTREAM* pStream, void* pData, unsigned nCount);
    virtual int Close(ZQFILESTREAM* pStream);
};

class ZQFILESYS
{
public:
    // Mounts the plain files (index 0) and the data archive "data.zip" (index 1); a missing
    // archive leaves a backend that finds nothing. An archive that is there but cannot be
    // opened does too, and is named by GetMountFailure for the engine start to report.
    ZQFILESYS();
    // Unmounts every backend in list order, then deletes them with the list.
    ~ZQFILESYS();
    ZQFILESYS(const ZQFILESYS&) = delete;
    ZQFILESYS& operator=(const ZQFILESYS&) = delete;

    // ZQFS_OK with the first delivery of the backends in order; else ZQFS_NOT_HERE.
    int ReadFile(const char16_t* pName, BYTE** ppData, int* pSize);
    int ReadFileA(const char* szName, BYTE** ppData, int* pSize); // 8-bit name
    // Writes through the backend at that index: ZQFS_OK or ZQFS_FAILED.
    int WriteFile(const char16_t* pName, const void* pData, int nSize, int nBackend);
    // The first backend that opens the file serves the stream; null when none does.
    ZQFILESTREAM* Open(const char16_t* pName);
    int Read(ZQFILESTREAM* pStream, void* pData, unsigned nCount);
    int Close(ZQFILESTREAM* pStream);
    // The archive that is there but could not be mounted, or null.
    const char16_t* GetMountFailure() const { return pMountFailure; }

    listof<ZQBASEFS> lBackends; // owned; asked in this order
    const char16_t* pMountFailure = nullptr;
};

extern ZQFILESYS* theFileSystem;

// Debugging aid: records each distinct name (8-bit, "/" separators, compared ignoring case)
// once in "\filesused.txt".
void ZQLogFileUse(const char16_t* pName);

// Buffered little-endian reader over an open stream (not owned). It refills only when its
// block is used up, so values must be read at multiples of their size from the start.
// Bytes past the end of the stream read as 0.
class ZQFILEREADER
{
public:
    ZQFILEREADER(ZQFILESTREAM* pStream, int nBlockSize);
    ~ZQFILEREADER();
    ZQFILEREADER(const ZQFILEREADER&) = delete;
    ZQFILEREADER& operator=(const ZQFILEREADER&) = delete;

    bool IsValid() const { return pBuffer != nullptr; } // false when the block was not had
    void Rewind();                                      // loads the next block
    void RefillIfEmpty();
    BYTE ReadByte();
    WORD ReadWord();
    DWORD ReadDword();

    ZQFILESTREAM* pStream; // not owned
    BYTE* pBuffer;         // owned; nBlockSize bytes
    int nPosition;         // in the block; nBlockSize = used up
    int nBlockSize;

private:
    const BYTE* Take(int nBytes);
};

// Like ZQFILEREADER, but keeps the unread rest of its block when it refills, so values may
// lie anywhere.
class ZQSTREAMREADER
{
public:
    ZQSTREAMREADER(ZQFILESTREAM* pStream, int nBlockSize);
    ~ZQSTREAMREADER();
    ZQSTREAMREADER(const ZQSTREAMREADER&) = delete;
    ZQSTREAMREADER& operator=(const ZQSTREAMREADER&) = delete;

    bool IsValid() const { return pBuffer != nullptr; }
    // Makes sure n bytes lie in the block from the position on (n at most the block size).
    void Ensure(int n);
    BYTE ReadByte();
    WORD ReadWord();
    DWORD ReadDword();
    void ReadBytes(void* pDest, int n);

    ZQFILESTREAM* pStream; // not owned
    BYTE* pBuffer;         // owned; nBlockSize bytes
    int nPosition;
    int nBlockSize;
};

// Block (new[]) of size + 2 bytes for a whole-file read, the two last set to 0; null when the size
// is negative, above ZQFS_MAX_WHOLE_FILE, or the memory cannot be had. Backends use it.
BYTE* ZQAllocFileBuffer(int64_t nSize);
