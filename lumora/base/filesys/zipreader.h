#pragma once
// Reader of zip archives that stay open for the whole run: the central directory is read
// once into memory and indexed, lookups never touch the disk, and a member's bytes come
// stored or deflated (zlib raw inflate). An archive has one current entry and at most one
// member open for reading; one thread at a time per archive. Functions answer ZIP_* codes
// (negative zlib codes pass through the member read); ZipOpen answers null on failure.
// A damaged archive is refused at open or its member read fails: nothing reads or writes
// outside its buffers.
#include "lumora/base/tools/zqbase.h"

struct ZIPFILE;

enum {
    ZIP_OK = 0,
    ZIP_ERRNO = -1,           // a seek or read in the archive file failed
    ZIP_END_OF_LIST = -100,   // no such member, no further member, or no read buffer
    ZIP_PARAM_ERROR = -102,   // no archive, no member open, no current entry, name too long
    ZIP_BAD_ZIPFILE = -103,   // inconsistent records, or a member that cannot be decoded
    ZIP_INTERNAL_ERROR = -104 // out of memory while opening a member
};

constexpr uint32_t ZIP_NAME_LIMIT = 256;  // lookups refuse names of this many characters or more
constexpr uint32_t ZIP_NAME_BUFFER = 512; // buffer of ZipCopyName
constexpr uint32_t ZIP_READ_BLOCK = 8192; // bytes of member data read from the file at once
constexpr WORD ZIP_FLAG_ENCRYPTED = 0x1;  // general-purpose flag: the member is encrypted

struct ZIPGLOBALINFO {
    uint32_t nEntries;     // from the end record
    uint32_t nCommentSize; // bytes of the archive comment
};

// Modification time of an entry, broken down from its DOS time stamp.
struct ZIPDATETIME {
    uint32_t nSecond, nMinute, nHour, nDay; // nDay: day of the month, 1-31
    uint32_t nMonth;                        // 0-11
    uint32_t nYear;                         // e.g. 2006
};

// The central header fields of the current entry, in the archive's order and widths.
struct ZIPFILEINFO {
    WORD nVersion;
    WORD nVersionNeeded;
    WORD nFlags;
    WORD nCompressionMethod; // 0 stored, 8 deflated
    DWORD nDosDate;          // time in the low 16 bits, date in the high 16 bits
    DWORD nCrc;
    DWORD nCompressedSize;
    DWORD nUncompressedSize;
    WORD nNameSize;
    WORD nExtraSize;
    WORD nCommentSize;
    WORD nDiskStart;
    WORD nInternalAttributes;
    DWORD nExternalAttributes;
    ZIPDATETIME tmDate;
};

ZIPFILE* ZipOpen(const char16_t* pPath);
int ZipClose(ZIPFILE* pZip);

int ZipGetGlobalInfo(ZIPFILE* pZip, ZIPGLOBALINFO* pInfo);
int ZipGetGlobalComment(ZIPFILE* pZip, char* pBuffer, uint32_t nSize);

int ZipGoToFirstFile(ZIPFILE* pZip);
int ZipGoToNextFile(ZIPFILE* pZip);
int ZipLocateFile(ZIPFILE* pZip, const char* szName);
// Copies the current entry's fields and, for each buffer given, as much of its name, extra
// field and comment as fits (the name is zero-terminated when there is room).
int ZipGetCurrentFileInfo(ZIPFILE* pZip, ZIPFILEINFO* pInfo, char* szName, uint32_t nNameSize,
                          void* pExtra, uint32_t nExtraSize, char* szComment,
                          uint32_t nCommentSize);

int ZipOpenCurrentFile(ZIPFILE* pZip);
// Bytes delivered (0 at the end of the member) or a negative code.
int ZipReadCurrentFile(ZIPFILE* pZip, void* pBuffer, uint32_t nCount);
int ZipCloseCurrentFile(ZIPFILE* pZip);
long ZipTell(ZIPFILE* pZip);
int ZipEof(ZIPFILE* pZip);
// With a null buffer the size of the open member's local extra field; otherwise the bytes
// of it read into the buffer.
int ZipGetLocalExtraField(ZIPFILE* pZip, void* pBuffer, uint32_t nSize);

// Name helpers: narrow names, "\" and "/" are the same folder separator, and a run of
// separators counts as one.
void ZipNormaliseName(char* szName);
void ZipCopyName(char* pDest, const char* szName); // pDest holds ZIP_NAME_BUFFER bytes
int ZipCompareNoCase(const char* szA, const char* szB);
int ZipCompareNames(const char* szA, const char* szB, int nCaseMode); // 1: exact
int ZipInFolder(const char* szFolder, const char* szName); // 0 when szName lies in szFolder
// Pattern "folder/*text": from entry nStart on, the first entry directly in the folder whose
// rest is not empty and contains the text; its rest is copied into szOut (cut to fit).
// Answers the entry number, or -1.
int ZipFindInFolder(ZIPFILE* pZip, const char* szPattern, int nStart, char* szOut,
                    uint32_t nOutSize);
const char* ZipFileNamePart(const char* szPath);
