#pragma once
// The installed-map manager: it lists the map files of the maps folder and the storage card
// (plain files and the members of set files) for the map database, keeps the files it had to
// reject, answers the desktop link's questions about the installed maps (total size, free
// space, a map by id, deleting a map), finds the map under a position, and keeps the marks
// the user sets on maps for the desktop companion program.
// One manager for the program, made and registered (SetMapListService) by the application.
// The main thread scans and marks; the desktop link's receive thread calls the queries, which
// only read the list: the list changes only during a scan, and nothing locks it.
#include "gpslib/geodb/maplist.h"

// Told after a map's mark changed (the map view draws each map's coverage in its colour).
class MAPCHANGECALLBACK
{
public:
    virtual ~MAPCHANGECALLBACK() = default;
    virtual void Notify() = 0;
};

// The desktop companion as the manager asks it: whether a link is up, and the size of a map
// it holds by the map's id (0: it has none). The desktop link's socket device registers
// itself; until then (and after SetMapPartner(nullptr)) no partner is connected.
class MAPPARTNER
{
public:
    virtual ~MAPPARTNER() = default;
    virtual int IsConnected() = 0;
    virtual int32_t QueryMapSize(DWORD nMapId) = 0;
};
void SetMapPartner(MAPPARTNER* pPartner);
MAPPARTNER* GetMapPartner();

enum : int32_t {
    REJECTEDMAP_UNSUPPORTED_VERSION = 0,
    REJECTEDMAP_UNREADABLE = 1, // empty, cut or not readable: no map in it (ListUnreadable)
};

// A map file the scan did not list.
struct REJECTEDMAP {
    int32_t nKind;                              // REJECTEDMAP_*
    char16_t szFileName[MAPRECORD_NAME_LENGTH]; // the file's name without its folder
};

// The colours of the map view's coverage for each change of a mark.
enum : DWORD {
    MAPCOLOUR_MARKED_HAVE = 0x0000FF,
    MAPCOLOUR_UNMARKED_HAVE = 0x00FF00,
    MAPCOLOUR_MARKED_LACK = 0x00FFFF,
    MAPCOLOUR_UNMARKED_LACK = 0x006400,
};

class MAPMANAGER : public DEFAULTMAPLIST
{
public:
    explicit MAPMANAGER(MAPCHANGECALLBACK* pCallback = nullptr);
    ~MAPMANAGER() override;
    MAPMANAGER(const MAPMANAGER&) = delete;
    MAPMANAGER& operator=(const MAPMANAGER&) = delete;

    void SetChangeCallback(MAPCHANGECALLBACK* pCallback) { pChangeCallback = pCallback; }

    // ---- The desktop link's queries ----
    // The sum of the records' sizes.
    int32_t GetTotalSize() const;
    // The bytes still free for the program on the volume of its folder; 0 when unknown.
    uint64_t GetFreeSpace() const;
    // The id of the first map whose id agrees with nMapId in all but its low 10 bits, or 0.
    DWORD FindMapId(DWORD nMapId) const;
    // The size field of that map, or 0.
    int32_t GetMapSize(DWORD nMapId) const;
    // Deletes the file of the listed map of that record name, from the folder the record
    // stands for; a name the list does not hold deletes nothing. The record stays listed
    // until the next scan. Returns 0.
    int DeleteMap(const char16_t* pName);

    // The first record of the list whose file name equals pName, or null. A missing list or
    // name is a broken invariant.
    static MAPRECORD* FindRecord(valuelistof<MAPRECORD>* pList, const char16_t* pName);

    // ---- Marks for the desktop companion ----
    // Toggles the mark of the map under the position when the partner is connected; the new
    // flags (MAPRECORD_FLAG_*), or 0 when not connected or no map covers the position.
    DWORD ToggleMapAt(int32_t x, int32_t y);
    // Asks the partner whether it has the listed map and toggles the matching mark; the new
    // flags, 0 for an empty name. A name that is not listed is a broken invariant.
    DWORD ToggleMap(const char16_t* pName);
    // Clears the marks of every record.
    void ResetMarks();

    // What the last scans rejected: every file so far, and the count of the last scan.
    const listof<REJECTEDMAP>& GetRejected() const { return lRejected; }
    int GetRejectedCount() const { return nRejectedCount; }
    // The files of the last scan that held no map to read, by name, ", " between them (cut to
    // nCapacity characters, terminator included); the count of them.
    int ListUnreadable(char16_t* pOut, int nCapacity) const;

    // ---- MAPLISTSERVICE overrides ----
    // Appends the maps of the maps folder, then of the card (the application empties the
    // list first); clears the marks. Returns 1.
    int ScanMaps() override;
    void ClearMapList() override;
    // The last open map file of pDB, in its order, whose box holds the position and one of
    // whose coverage polygons contains it; -1 when none.
    int FindMapAt(int32_t x, int32_t y, GEODB* pDB) override;
    // The record file name of FindMapAt's map on theGeoDB, or "".
    void GetMapNameAt(char16_t* pOut, int nCapacity, int32_t x, int32_t y) override;

protected:
    // DEFAULTMAPLIST overrides
    void OnUnsupportedMap(const char16_t* pFileName) override;
    void OnUnreadableMap(const char16_t* pFileName) override;

private:
    char16_t aNameBuffer[MAPRECORD_NAME_LENGTH]; // the map ToggleMapAt last found
    listof<REJECTEDMAP> lRejected;               // owned
    int nRejectedCount = 0;                      // entries the last scan added
    listof<REJECTEDMAP> lUnreadable;             // owned; the last scan's
    MAPCHANGECALLBACK* pChangeCallback;          // not owned; may be null
};
