#pragma once
// The installed maps as the map database opens them: a list of map records that the manager
// of installed maps (a higher subsystem) fills. Until it registers itself, DEFAULTMAPLIST
// serves: it scans "maps/*.tzq" of the program folder and the storage card's "maps" folder,
// reads plain map files and set files, and lists each map with the level its id gives.
// Main thread only.
#include "gpslib/geodb/mapformat.h"
#include "lumora/base/libc/listof.h"

const int MAPRECORD_NAME_LENGTH = 260; // characters, terminator included

// One installed map: a byte range of a file.
struct MAPRECORD {
    DWORD nMapId;  // the header's map id word (unmasked)
    int32_t nSize; // 0 for every scanned map
    int32_t nOffset; // where the map begins in its file
    int32_t nEnd;    // where it ends: the next member, or the end of the file
    DWORD nVersion;  // the header's version word, 96 to 299
    int32_t nLevel;  // 2 or 3 (MapIdLevel)
    DWORD nFlags;
    DWORD nColour;
    // "maps\<name>" in the program's maps folder, "*maps\<name>" on the storage card.
    char16_t szFileName[MAPRECORD_NAME_LENGTH];

    const char16_t* GetFileName() const { return szFileName; }
};

class MAPLISTSERVICE
{
public:
    virtual ~MAPLISTSERVICE() = default;
    virtual int ScanMaps() = 0;
    virtual valuelistof<MAPRECORD>* GetMapList() = 0;
    virtual void ClearMapList() = 0;
};

// The scan of the program's maps folder and the card, without marks or partner queries.
class DEFAULTMAPLIST : public MAPLISTSERVICE
{
public:
    int ScanMaps() override;
    valuelistof<MAPRECORD>* GetMapList() override { return &lMaps; }
    void ClearMapList() override { lMaps.Clear(); }

    // Adds the maps of one file (plain or set); the record names get the prefix.
    void ScanFile(const char16_t* pRecordName, const char* szHostPath);

private:
    void ScanFolder(const char16_t* pPrefix, const char* szHostFolder);
    valuelistof<MAPRECORD> lMaps;
};

// The member offsets of a file whose first nRead bytes are in pHeader: those of a set header
// (up to its 0 word, at most nMax), or the one member at 0 of a plain map. Returns the count.
int MapSetMemberOffsets(const BYTE* pHeader, size_t nRead, DWORD* pOffsets, int nMax);

// The service in use: the registered one, else a DEFAULTMAPLIST made on first use.
MAPLISTSERVICE* GetMapListService();
// The higher subsystem registers its manager (null: back to the default).
void SetMapListService(MAPLISTSERVICE* pService);

// 1 with the storage-card folder that holds maps ("SDCARD\", "SDCARD\Zerv\", "SDCARD\pemomap\"
// or "SDCARD\addons\", ending in a backslash) in pOut (nCapacity characters), 0 when none.
int FindCardContentFolder(char16_t* pOut, int nCapacity, int nMode);
