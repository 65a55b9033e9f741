#pragma once
// One open map: where its bytes lie (a whole file, or a member of a set file), its checked
// header, and reads of byte ranges with retries, so a storage card that is pulled and put back
// within the retries is read on. Created, opened and owned by theGeoDB (lDBFiles) until it is
// destroyed. Main thread only. A header that is not a map, and a read that still fails after
// the retries, end the program through GEODB::ShowError.
#include "gpslib/geodb/mapformat.h"
#include "lumora/base/libc/listof.h"

#include <cstdint>

class GEODB;
class POILAYER;
class GEODBRAW;
class LABELSET;
class NAMETABLE;
class STABLES;
class VISUALCONFIG;
class ZIPTABLE;
class ZOOMSTYLE;

// The file operations under DBFile; tests replace them to inject faults.
struct DBFILEIO {
    void* (*pfnOpen)(const char* szHostPath); // a handle, or null
    // Bytes read at the position, -1 on an error.
    int64_t (*pfnReadAt)(void* hFile, void* pBuffer, size_t nCount, uint64_t nPosition);
    int64_t (*pfnGetSize)(void* hFile); // -1 on an error
    void (*pfnClose)(void* hFile);
};
void DBFileSetIO(const DBFILEIO* pIO);       // null: the C library's files
void DBFileSetRetryPause(int nMilliseconds); // 200 unless tests shorten it

const int DBFILE_RETRIES = 30;

// Whether a header block can be a map: magic, version, a language name that ends inside the
// block and, from version 101, the TMC word inside it too. *pNameEnd gets the offset of the
// name's terminating zero.
bool DBFileCheckHeaderBlock(const BYTE* pBlock, DWORD* pNameEnd);

// A neighbouring map: its position in lDBFiles and the border flags the two maps combine.
struct DBNEIGHBOUR {
    int nFile;
    DWORD nFlags;
};

class DBFile
{
public:
    explicit DBFile(const char16_t* pPath);
    virtual ~DBFile();
    DBFile(const DBFile&) = delete;
    DBFile& operator=(const DBFile&) = delete;

    // 1 when the map is open and its header valid; 0 when the file cannot be opened.
    int Open(GEODB* pDB);
    // Reads at nOffset from the member start; the byte count of the last attempt.
    DWORD Read(void* pBuffer, uint64_t nOffset, DWORD nCount);
    // Fills the raw block with up to nCount bytes at nOffset, cut at the member end, in
    // page-manager storage; a short read is fatal ("File I/O Error"). 0 when no memory.
    int ReadBlock(GEODBRAW* pRaw, uint64_t nOffset, DWORD nCount);
    // The size of the file, or -1 after the retries.
    int64_t SeekEnd();

    DWORD GetVersion() const;
    const char* GetInfo() const { return szLanguageName; }
    const char16_t* GetFileName() const { return pPath; }
    DWORD GetMapId() const { return GetHeaderWord(MAPH_MAP_ID); }
    DWORD GetHeaderWord(DWORD nOffset) const { return ReadLE32(aHeader + nOffset); }
    DWORD GetFormatVersion() const { return GetHeaderWord(MAPH_VERSION) ^ MAP_VERSION_MASK; }
    int IsMetric() const { return (aHeader[MAPH_FLAGS] & MAP_FLAG_MILES) == 0; }
    // The side of the road traffic keeps to: 1 right, -1 left.
    int GetDrivingSide() const { return (aHeader[MAPH_FLAGS] & MAP_FLAG_LEFT) ? -1 : 1; }
    // "_" and the three letters of the country code ("_DEU"); out holds 5 bytes.
    char* GetCountryCode(char* szOut) const;
    // The display form of a stored name, in one buffer shared by all maps (valid until the
    // next call).
    const char16_t* GetLocalName(const char16_t* pText, int bKeepWhole) const;
    // The same display form in place: where it starts in pText and its length (at most the
    // shared buffer's 511 characters), for a caller that copies it on at once.
    size_t LocalNameSpan(const char16_t* pText, int bKeepWhole, const char16_t** ppStart) const;
    // Whether [nOffset, nOffset + nCount) lies inside the member.
    bool IsRangeInside(uint64_t nOffset, uint64_t nCount) const;
    // ShowError(101) with this file's path.
    [[noreturn]] void Corrupt() const;

    // The drawing style: read from the named style file; without one the map's own style
    // section (maps below the overview ids whose section unpacks), else a level style of the
    // database (the overview style for overview ids).
    void LoadStyle(const char16_t* pStyleFile);
    const ZOOMSTYLE* FindZoomStyle(int32_t nScale) const; // none when no range holds it
    const LABELSET* FindLabelSet(int32_t nScale) const;
    // The file's POI layer at a scale; false when no label set of its style holds the scale.
    bool GetPoiLayer(int32_t nScale, POILAYER* pLayer) const;
    bool HasOwnStyle() const; // a style that is not a level style
    // Resolves the own style's colours again; level styles are left to the database.
    void ApplyColors();

    int bLanguage = 0;              // the language name equals the UI language key
    char* szLanguageName = nullptr; // owned; null when none
    char16_t* pPath = nullptr;      // full path (owned)
    char16_t* pPathGiven = nullptr; // as given (owned)
    void* hFile = nullptr;
    uint64_t nCurrentPosition = 0;
    DWORD nMemberOffset = 0;
    DWORD nMemberLength = MAP_WHOLE_FILE;
    BYTE aHeader[MAP_HEADER_BYTES] = {};
    DWORD nTmcHeaderOffset = 0;
    valuelistof<DBNEIGHBOUR> lNeighbourFiles; // filled by GEODB::LinkNeighbourFiles
    int bDrawn = 0;
    int nMapListPosition = -1;
    DWORD nSAreaBase = 0;
    WORD nFileNumber = 0; // position in lDBFiles
    GEODB* pGeoDB = nullptr;
    VISUALCONFIG* pStyle = nullptr; // owned unless it is a level style

    // The name tables of this map, owned, each with this file as its owner: pStreetTable is
    // a STREETTABLE, pPoiTable a POITABLE and pSuk7Table a SUK7TABLE.
    NAMETABLE* pStreetTable = nullptr;
    NAMETABLE* pEmptyTable = nullptr;
    ZIPTABLE* pZipTable = nullptr;
    STABLES* pSTables = nullptr;
    NAMETABLE* pPoiTable = nullptr;
    NAMETABLE* pSuk7Table = nullptr;

private:
    void CreateNameTables();
    bool Reopen();
    void ReadLanguageName(const BYTE* pBlock, DWORD nNameEnd);
};

// Non-owning lists of maps without two of one map id.
struct DBFILELIST {
    // The file now in the list: the one already there with the same map id, else pFile added.
    static DBFile* AddUnique(listof<DBFile>* pList, DBFile* pFile);
};
