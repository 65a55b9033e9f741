#pragma once
// The user's own POIs and their groups: WPOIGROUP, a named group with an icon and a zoom
// limit, and WPOILABEL, one POI with a position, a name, a text and an icon. Both are held by
// POICONTAINER (poicontainer.h), which writes them into the user database.
//
// The serialised forms are both the stored DATA of their rows and what the desktop link sends
// and receives, so they are byte-exact: little-endian, packed, a 32-bit size first (the bytes
// written rounded up to 4), strings as a count byte (characters plus one, 0 for none) and
// the UTF-16 units with their terminator. Serialising writes into a caller's zeroed buffer;
// Deserialize takes the bytes' length and refuses (0, record unchanged) a malformed form.
// Main thread only.
#include "lumora/base/tools/zqbase.h"

#include <cstdint>

enum {
    UPOI_DELETED = 2,  // deleted by the user; kept, marked, until the desktop link takes it over
    UPOI_ERASED = 4,   // gone for good: its next write removes its row
    UPOI_MODIFIED = 8, // changed since the last synchronisation with the desktop program
};

enum { UPOIGROUP_VERSION = 2 };
// The run-time id of the contacts group; every other group's id is a handle of its own (a
// positive number no other group of this run has), which the scripts keep in an integer and
// the container looks up again (POICONTAINER::GetGroupByID).
enum { CONTACTS_GROUP_ID = 0 };
typedef intptr_t POIGROUPID;

// The longest names and texts kept, in characters: a count byte holds characters plus one.
enum {
    UPOI_NAME_CHARS = 253,
    UPOI_TEXT_CHARS = 253,
    UPOIGROUP_NAME_CHARS = 254,
};
// The buffer the container serialises into.
enum { UPOI_SERIAL_CAPACITY = 4096 };
enum { UPOI_DEFAULT_ZOOM = 4096 };

// Map units of the world's edges (1/8388608 degree).
constexpr int32_t UPOI_WORLD_WEST = -1509949440;
constexpr int32_t UPOI_WORLD_EAST = 1509949440;
constexpr int32_t UPOI_WORLD_NORTH = 754974720;
constexpr int32_t UPOI_WORLD_SOUTH = -754974720;
inline bool IsWorldPosition(int32_t x, int32_t y)
{
    return x >= UPOI_WORLD_WEST && x <= UPOI_WORLD_EAST && y >= UPOI_WORLD_SOUTH &&
           y <= UPOI_WORLD_NORTH;
}

class WPOIGROUP
{
public:
    WPOIGROUP();
    // Defaults, Set, the contacts flag; with bAdd the group hands itself to thePOIContainer
    // (AddOrUpdateGroup with update), which then owns it. Its nUID is unused in the container.
    WPOIGROUP(const char16_t* pName, int nIcon, int nZoom, int bAdd, int bContactsGroup);
    ~WPOIGROUP();
    WPOIGROUP(const WPOIGROUP&) = delete;
    WPOIGROUP& operator=(const WPOIGROUP&) = delete;

    void Set(const char16_t* pName, int nIcon, int nZoom);
    // Takes a copy (cut at UPOIGROUP_NAME_CHARS). Neither the time nor the row is touched.
    void SetName(const char16_t* pName);
    // version, nUID, nTime, nFlags, nZoom, bVisible, nIcon and the name; the rest stays.
    void CopyFrom(const WPOIGROUP* pOther);

    POIGROUPID GetID() const { return bContacts ? POIGROUPID(CONTACTS_GROUP_ID) : nHandle; }
    bool IsStored() const { return !bContacts && !bImported; }
    bool IsEditable() const { return IsStored(); }
    bool IsDeleted() const { return (nFlags & (UPOI_DELETED | UPOI_ERASED)) != 0; }

    // The byte size written (0 when the capacity is too small for the form).
    int Serialize(BYTE* pBuffer, int nCapacity) const;
    // The size field read, or 0 for a form that is short, inconsistent or of another version.
    int Deserialize(const BYTE* pBuffer, int nLength);

    BYTE bContacts = 0;
    DWORD bImported = 0;
    DWORD nUID;
    BYTE version = UPOIGROUP_VERSION;
    BYTE bVisible = 1;
    DWORD nFlags = UPOI_MODIFIED;
    int32_t nIndex = -1;
    int32_t nRowID = 0;
    DWORD nReserved = 0;
    DWORD nTime;
    int32_t nZoom = UPOI_DEFAULT_ZOOM;
    WORD nIcon = 0;
    char16_t* szName = nullptr; // owned (engine memory), or null
    // The group's run-time handle: drawn once at construction, never stored, never copied, so
    // an id a script kept finds nothing once its group is gone.
    const int32_t nHandle;
};

class WPOILABEL
{
public:
    // The defaults; nUID is drawn from thePOIContainer's generator when one exists.
    WPOILABEL();
    ~WPOILABEL();
    WPOILABEL(const WPOILABEL&) = delete;
    WPOILABEL& operator=(const WPOILABEL&) = delete;

    // A new POI in the live group of that name (made, with the POI's icon, when none); added to
    // thePOIContainer with bAdd, and then null when the container refused it (AddLabel).
    static WPOILABEL* Create(const char16_t* pGroupName, const char16_t* pName,
                             const char16_t* pText, int32_t x, int32_t y, int nIcon, int bAdd);
    static WPOILABEL* CreateInGroup(WPOIGROUP* pGroup, const char16_t* pName, const char16_t* pText,
                                    int32_t x, int32_t y, int nIcon, int bAdd);

    void Set(int nGroupIndex, const char16_t* pName, const char16_t* pText, int32_t x, int32_t y,
             int nIcon);
    // Null or empty becomes the empty text (a name is never null afterwards); cut at the limit.
    void AssignName(const char16_t* pName);
    // Null or empty becomes null; cut at the limit.
    void AssignText(const char16_t* pText);
    void SetName(const char16_t* pName, int bWrite);
    void SetIcon(int nIcon, int bWrite);
    // A user's edit: every field, nFlags = UPOI_MODIFIED, nTime now; writes the POI and the
    // area index.
    void Edit(int nGroupIndex, const char16_t* pName, const char16_t* pText, int nIcon, int32_t x,
              int32_t y, int nZoomLimit, int bShow);
    void SetVisible(int bShow, int bWrite);
    // Name, text, nFlags, nKind, nUID, nTime, bVisible, nZoom, nIcon and position.
    void CopyFrom(const WPOILABEL* pOther);

    int GetGroupZoom() const;
    void GetPosition(int32_t* pX, int32_t* pY) const
    {
        *pX = nX;
        *pY = nY;
    }
    bool IsLive() const { return (nFlags & (UPOI_DELETED | UPOI_ERASED)) == 0; }

    // nGroupNumber goes to the form's group field. The byte size, or 0 when it does not fit.
    int Serialize(BYTE* pBuffer, int nCapacity, int nGroupNumber) const;
    // The size field read, or 0 for a malformed form. *pGroupNumber receives the group field.
    int Deserialize(const BYTE* pBuffer, int nLength, int32_t* pGroupNumber = nullptr);

    BYTE nKind = 1;
    BYTE bVisible = 1;
    DWORD nUID;
    DWORD nTime;
    int32_t nIndexInGroup = -1;
    int32_t nRowID = 0;
    int32_t idx_group = -1;
    DWORD nFlags = UPOI_MODIFIED;
    int32_t nX = 0;
    int32_t nY = 0;
    int32_t nZoom = UPOI_DEFAULT_ZOOM;
    DWORD nIcon = 0;
    char16_t* szName = nullptr; // owned (engine memory)
    char16_t* szText = nullptr; // owned, null when empty
    void* pModel = nullptr;     // a 3D model that lives as long as the program; not owned
};
