#pragma once
// The file objects of the desktop link's file transfers. file_templatetype cuts a file into
// blocks held in memory and the blocks into chunks of one packet each, and on the receiving
// side puts the chunks back into blocks; file_basictype is the plain file under it, opened
// and closed again for every operation, so no handle is held between packets.
//
// Names are relative to the program folder ("\" or "/" between their parts) and stay inside
// it: a name that is absolute, has a drive or a ".." part is never opened, and every folder
// on the way and the file itself are entered without following symbolic links. One thread at
// a time (the link's). Failures answer 0.
#include <cstdint>
#include <cstdio>

// Chunk flags, carried in a packet's subflags.
enum : uint32_t {
    F_BLOCK_BEGIN = 1,
    F_BLOCK_DATA = 2,
    F_BLOCK_END = 4,
    F_FILE_END = 8,
};
enum : uint32_t {
    FILE_CHUNK_LIMIT = 32720,               // one packet's payload
    FILE_BLOCK_SIZE = 4 * FILE_CHUNK_LIMIT, // read from disk per block
    FILE_NAME_CHARS = 256,                  // with the terminator
};

class file_templatetype
{
public:
    enum { MODE_READ = 0, MODE_WRITE = 1 };
    file_templatetype(const char16_t* pName, int nMode);
    virtual ~file_templatetype();
    file_templatetype(const file_templatetype&) = delete;
    file_templatetype& operator=(const file_templatetype&) = delete;

    virtual int Begin();
    virtual int End();
    virtual int Open();
    virtual void Reserved4(int) {}
    virtual void Reserved5(int) {}
    virtual int ReadBlock();
    virtual int WriteBlock();

    int AllocBlock(uint32_t n);
    int GrowBlock(uint32_t n);
    void FreeBlock();
    bool HasMore() const { return m_nFilePos != m_nFileSize; }
    // The next chunk to send into buff (FILE_CHUNK_LIMIT bytes): 1 with its flags and size,
    // 0 when the file has no more.
    int GetChunk(uint32_t* pFlag, void* pBuff, uint32_t* pSize);
    // A received chunk: 1 when it was taken (and its block written at F_BLOCK_END); 0 for an
    // empty chunk, a chunk out of order, a block that would outgrow FILE_BLOCK_SIZE, or a
    // block that could not be written.
    int PutChunk(uint32_t nFlag, const void* pBuff, uint32_t nSize);
    uint32_t GetFileSize() const { return m_nFileSize; }
    uint32_t GetKind() const { return m_nKind; }
    uint32_t GetReserved() const { return m_nReserved; }

    int32_t m_nMode;                        // MODE_READ (sending side) or MODE_WRITE
    uint32_t m_nBlockSize;                  // bytes read per block; 0 in the template
    uint32_t m_nChunkLimit;                 // FILE_CHUNK_LIMIT
    char16_t m_szFileName[FILE_NAME_CHARS]; // relative to the program folder
    uint32_t m_nFileSize;                   // the sending side's file length
    uint32_t m_nKind;                       // sent to the peer; 1 for a plain file
    uint32_t m_nReserved;                   // 0
    uint8_t* mem_block;                     // the block in memory, or null
    uint32_t mem_block_size;                // bytes in mem_block
    uint32_t mem_block_ptr;                 // bytes handed out or filled
    uint32_t m_nFilePos;                    // bytes of the file read or written
};

class file_basictype : public file_templatetype
{
public:
    file_basictype(const char16_t* pName, int nMode);
    ~file_basictype() override;

    // file_templatetype overrides
    int Begin() override;
    int End() override;
    int Open() override;
    int ReadBlock() override;
    int WriteBlock() override;

    virtual int AfterRead() { return 1; }
    virtual int BeforeWrite() { return 1; }

    // The name as a path below the program folder, or false when it would leave it.
    static bool ConfinedPath(const char16_t* pName, char* szOut, size_t nCapacity);
    // Opens or deletes a file named as above; null or 0 when the name is refused.
    static FILE* OpenConfined(const char16_t* pName, const char* szMode);
    static int DeleteConfined(const char16_t* pName);
    // The length of a file named as above as the disk has it, or -1.
    static int64_t SizeConfined(const char16_t* pName);
    // Puts the file pFrom in the place of pTo, synced to the disk first; 0 when refused.
    static int ReplaceConfined(const char16_t* pFrom, const char16_t* pTo);

private:
    void CloseHandle();
    FILE* m_pFile; // only during one operation
};
