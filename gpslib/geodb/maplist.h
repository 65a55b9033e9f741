#pragma once
// The installed maps as the map database opens them: a list of map records that the manager
// of installed maps (a higher subsystem) fills. Until it registers itself, DEFAULTMAPLIST
// serves: it scans "maps/*.tzq" of the program folder (or the folder the registry value
// "MapDir" names) and the storage card's "maps" folder, reads plain map files and set files,
// and lists each map with the level its id gives. The manager builds on the same scan.
// Main thread only; the list changes only during a scan.
#include "gpslib/geodb/mapformat.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqfixed.h"

class GEODB;

const int MAPRECORD_NAME_LENGTH = 260; // characters, terminator included

// One installed map: a byte range of a file. A plain record: copying it copies its texts.
struct MAPRECORD {
    DWORD nMapId;    // the header's map id word (unmasked)
    int32_t nSize;   // 0 for every scanned map
    int32_t nOffset; // where the map begins in its file
    int32_t nEnd;    // where it ends: the next member, or the end of the file
    DWORD nVersion;  // the header's version word, 96 to 299
    int32_t nLevel;  // 2 or 3 (MapIdLevel)
    DWORD nFlags;    // MAPRECORD_FLAG_*
    DWORD nColour;   // 0xRRGGBB of the map's coverage on the map view; 0 until first toggled
    ZQPOINT ptFirst, ptSecond; // two map positions, not filled by the scan
    // "maps\<name>" in the program's maps folder, "*maps\<name>" on the storage card.
    char16_t szFileName[MAPRECORD_NAME_LENGTH];
    // Two further texts, left empty by the scan.
    char16_t szText2[MAPRECORD_NAME_LENGTH];
    char16_t szText3[MAPRECORD_NAME_LENGTH];

    const char16_t* GetFileName() const { return szFileName; }
};

enum : DWORD {
    MAPRECORD_FLAG_PARTNER_HAS = 0x001,     // the desktop partner has the map
    MAPRECORD_FLAG_MARKED_HAVE = 0x002,     // marked, a map the partner has
    MAPRECORD_FLAG_MARKED_LACK = 0x004,     // marked, a map the partner lacks
    MAPRECORD_FLAG_RESET_WITH_MARK = 0x400, // cleared with the second mark
};

class MAPLISTSERVICE
{
public:
    virtual ~MAPLISTSERVICE() = default;
    virtual int ScanMaps() = 0;
    virtual valuelistof<MAPRECORD>* GetMapList() = 0;
    virtual void ClearMapList() = 0;
    // The index of the open map file of pDB that covers the map position, or -1. Without a
    // manager no map answers.
    virtual int FindMapAt(int32_t x, int32_t y, GEODB* pDB);
    // The record file name of the map that covers the position, or "" (nCapacity characters,
    // terminator included). A missing buffer is a broken invariant.
    virtual void GetMapNameAt(char16_t* pOut, int nCapacity, int32_t x, int32_t y);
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

protected:
    // A member of the file has a version this program cannot read: called once per file,
    // with the file's name without its folder; its other members are still examined.
    virtual void OnUnsupportedMap(const char16_t* pFileName);
    // A map file gave no map at all: it cannot be opened or read, or it is empty or too short
    // to hold a map. Called once per file, with its name without its folder.
    virtual void OnUnreadableMap(const char16_t* pFileName);

    valuelistof<MAPRECORD> lMaps; // in the order of the scan

private:
    void ScanFolder(const char16_t* pPrefix, const char* szHostFolder);
};

// The member offsets of a file whose first nRead bytes are in pHeader: those of a set header
// (up to its 0 word, at most nMax), or the one member at 0 of a plain map. Returns the count.
// The offsets are as stored: the scan still checks them against the file.
int MapSetMemberOffsets(const BYTE* pHeader, size_t nRead, DWORD* pOffsets, int nMax);

// The service in use: the registered one, else a DEFAULTMAPLIST made on first use.
MAPLISTSERVICE* GetMapListService();
// The higher subsystem registers its manager (null: back to the default).
void SetMapListService(MAPLISTSERVICE* pService);

// 1 with the storage-card folder that holds maps ("SDCARD\", "SDCARD\Zerv\", "SDCARD\pemomap\"
// or "SDCARD\addons\", ending in a backslash) in pOut (nCapacity characters), 0 when none.
int FindCardContentFolder(char16_t* pOut, int nCapacity, int nMode);
