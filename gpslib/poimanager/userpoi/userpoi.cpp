/*
 * Creates and changes the user's groups and POIs in memory and turns them into their byte forms
 * and back. Strings are replaced through DupCut, so each record owns a separate copy held to its
 * length limit. Serialize first checks the largest size the form can need, writes the fields with
 * a zero in the size's place, and FinishForm then fills that in. Deserialize has FormSize check
 * the size, reads everything into locals and assigns the fields only once the whole form was read.
 * Identifiers come from thePOIContainer when there is one, and setters asked to write call it
 * after the fields have their new values.
 */
#include "gpslib/poimanager/userpoi/userpoi.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/gpslibutils/datetime.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/poimanager/userpoi/wareatree.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

// The clock value is cut to 32 bits, the width of nTime in the records and forms; a new group also
// starts its nUID from it.
static DWORD UserPoiNow()
{
    return DWORD(DATETIME::Now().GetTime());
}

// A copy cut at nMax characters (engine memory), or null for null.
static char16_t* DupCut(const char16_t* pText, int nMax)
{
    if (!pText)
        return nullptr;
    int nLength = ZQStrLenW(pText);
    if (nLength > nMax)
        nLength = nMax;
    // One unit more than the text, for the terminator: 300 characters with nMax 253 give 254
    // units, 508 bytes.
    char16_t* pCopy = static_cast<char16_t*>(ZQMalloc(size_t(nLength + 1) * sizeof(char16_t)));
    ZQASSERT(pCopy);
    memcpy(pCopy, pText, size_t(nLength) * sizeof(char16_t));
    pCopy[nLength] = 0;
    return pCopy;
}

// Bytes of a string in the form: the count byte and its units.
static int StringBytes(const char16_t* pText)
{
    return pText ? 1 + 2 * (ZQStrLenW(pText) + 1) : 1;
}

// Null and the empty text stay distinct: null is the single byte 0, the empty text is count 1 and
// one zero unit, three bytes in all.
static void WriteCountedString(BITWRITER& w, const char16_t* pText)
{
    if (!pText) {
        w.WriteByte(0);
        return;
    }
    int nUnits = ZQStrLenW(pText) + 1; // the limits keep this within a byte
    w.WriteByte(DWORD(nUnits));
    for (int i = 0; i < nUnits; i++)
        w.WriteWord(pText[i]);
}

// Ends a form: the size, rounded up to 4, into its first word.
static int FinishForm(BYTE* pBuffer, const BITWRITER& w)
{
    // A group named "Home" takes 37 + 2 * 5 = 47 bytes, and (47 + 3) & ~3 gives 48. The padding is
    // not written here, which is why the caller's buffer has to be zeroed beforehand.
    DWORD nSize = (w.GetByteCount() + 3) & ~3u;
    for (int i = 0; i < 4; i++)
        pBuffer[i] = BYTE(nSize >> (8 * i));
    return int(nSize);
}

// Reads a counted string: *ppOut a new text cut at nMax characters, or null for count 0.
// False for a string that reaches past the form or does not end with its terminator.
static bool ReadCountedString(RAWREADER& r, int nMax, char16_t** ppOut)
{
    *ppOut = nullptr;
    DWORD nUnits = r.Read8();
    if (r.IsOverrun())
        return false;
    if (nUnits == 0)
        return true;
    // Checked in bits before the units are read: a count of 5 needs 80 bits after the count byte.
    // The 64-bit sums cannot wrap.
    if (uint64_t(r.GetBitPosition()) + uint64_t(nUnits) * 16 > uint64_t(r.GetSize()) * 8)
        return false;
    char16_t aUnits[256];
    // The count comes from one byte, so at most 255 units arrive and aUnits always has room.
    for (DWORD i = 0; i < nUnits; i++)
        aUnits[i] = char16_t(r.Read16());
    // DupCut measures the text up to its first zero, so the last unit must be one or it would run
    // on past the units read.
    if (aUnits[nUnits - 1] != 0)
        return false;
    *ppOut = DupCut(aUnits, nMax);
    return true;
}

// Checks the size field against the given length; the bytes the form may be read from.
static DWORD FormSize(const BYTE* pBuffer, int nLength, int nMinimum)
{
    if (!pBuffer || nLength < nMinimum)
        return 0;
    DWORD nSize = DWORD(pBuffer[0]) | DWORD(pBuffer[1]) << 8 | DWORD(pBuffer[2]) << 16 |
                  DWORD(pBuffer[3]) << 24;
    // The upper bound keeps the reader inside the bytes given. A size below nLength is accepted,
    // and the bytes after it are ignored.
    if (nSize < DWORD(nMinimum) || nSize > DWORD(nLength))
        return 0;
    return nSize;
}

// ---- WPOIGROUP ----

// Handles run from 1 upwards; past the largest script integer they start again at 1, long
// after any group that had the old number is gone.
static int32_t NextGroupHandle()
{
    static int32_t nLast = 0;
    // 0 is left out because it is CONTACTS_GROUP_ID. The test comes before the addition, as
    // stepping past INT32_MAX would be signed overflow.
    nLast = nLast == INT32_MAX ? 1 : nLast + 1;
    return nLast;
}

WPOIGROUP::WPOIGROUP() : nUID(UserPoiNow()), nTime(UserPoiNow()), nHandle(NextGroupHandle()) {}

WPOIGROUP::WPOIGROUP(const char16_t* pName, int nIconNumber, int nZoomLimit, int bAdd,
                     int bContactsGroup)
    : WPOIGROUP()
{
    Set(pName, nIconNumber, nZoomLimit);
    bContacts = BYTE(bContactsGroup ? 1 : 0);
    // The clock alone would give two groups made at the same moment the same number, so the
    // container steps it on to a free one. This and bContacts must be settled before the group
    // joins the list below.
    if (thePOIContainer)
        nUID = thePOIContainer->MakeGroupUID(nUID);
    if (bAdd) {
        ZQASSERT(thePOIContainer);
        thePOIContainer->AddOrUpdateGroup(this, 1);
    }
}

WPOIGROUP::~WPOIGROUP()
{
    ZQFree(szName);
}

void WPOIGROUP::Set(const char16_t* pName, int nIconNumber, int nZoomLimit)
{
    SetName(pName);
    nIcon = WORD(nIconNumber);
    nZoom = nZoomLimit;
}

void WPOIGROUP::SetName(const char16_t* pName)
{
    ZQASSERT(pName);
    // Copied before the old name is freed, so pName may point into szName itself.
    char16_t* pCopy = DupCut(pName, UPOIGROUP_NAME_CHARS);
    ZQFree(szName);
    szName = pCopy;
}

// nIndex, nRowID, bContacts and bImported are left alone, so the target keeps its place in the
// list, its row and its sort of group while taking over the other's content.
void WPOIGROUP::CopyFrom(const WPOIGROUP* pOther)
{
    ZQASSERT(pOther);
    if (pOther == this)
        return;
    version = pOther->version;
    nUID = pOther->nUID;
    nTime = pOther->nTime;
    nFlags = pOther->nFlags;
    nZoom = pOther->nZoom;
    bVisible = pOther->bVisible;
    nIcon = pOther->nIcon;
    char16_t* pCopy = DupCut(pOther->szName, UPOIGROUP_NAME_CHARS);
    ZQFree(szName);
    szName = pCopy;
}

// Bytes before the variable part. The group's 37 include the count byte of its name; the POI's 46
// do not include those of its two strings, which StringBytes adds.
enum { GROUP_FIXED_BYTES = 37, LABEL_FIXED_BYTES = 46 };

int WPOIGROUP::Serialize(BYTE* pBuffer, int nCapacity) const
{
    ZQASSERT(pBuffer);
    ZQASSERT(nCapacity > 0);
    // The 3 leaves room for rounding up. The longest name, 254 characters, needs 37 + 510 + 3 =
    // 550 bytes, well within UPOI_SERIAL_CAPACITY.
    if (GROUP_FIXED_BYTES + 2 * (ZQStrLenW(szName) + 1) + 3 > nCapacity)
        return 0;
    BITWRITER w(pBuffer, DWORD(nCapacity));
    w.WriteInt(0).WriteByte(version).WriteInt(nUID).WriteInt(nTime).WriteInt(nFlags);
    w.WriteInt(DWORD(nZoom)).WriteInt(DWORD(nIndex)).WriteInt(DWORD(nRowID)).WriteInt(nReserved);
    w.WriteByte(bVisible).WriteWord(nIcon);
    WriteCountedString(w, szName);
    return FinishForm(pBuffer, w);
}

int WPOIGROUP::Deserialize(const BYTE* pBuffer, int nLength)
{
    DWORD nSize = FormSize(pBuffer, nLength, GROUP_FIXED_BYTES);
    if (!nSize)
        return 0;
    RAWREADER r;
    r.InitBuffer(pBuffer, nSize);
    r.Read32();
    DWORD nVersion = r.Read8();
    if (nVersion != UPOIGROUP_VERSION)
        return 0;
    DWORD aWords[7];
    // In the form's order: nUID, nTime, nFlags, nZoom, nIndex, nRowID, nReserved. It has to match
    // Serialize.
    for (DWORD& v : aWords)
        v = r.Read32();
    DWORD nVisible = r.Read8();
    DWORD nIconNumber = r.Read16();
    char16_t* pName = nullptr;
    if (!ReadCountedString(r, UPOIGROUP_NAME_CHARS, &pName) || r.IsOverrun()) {
        ZQFree(pName);
        return 0;
    }
    version = BYTE(nVersion);
    nUID = aWords[0];
    nTime = aWords[1];
    nFlags = aWords[2];
    nZoom = int32_t(aWords[3]);
    // The sender's or row's own nIndex and nRowID replace the record's here, unlike in CopyFrom.
    nIndex = int32_t(aWords[4]);
    nRowID = int32_t(aWords[5]);
    nReserved = aWords[6];
    bVisible = BYTE(nVisible);
    nIcon = WORD(nIconNumber);
    ZQFree(szName);
    szName = pName;
    return int(nSize);
}

// ---- WPOILABEL ----

WPOILABEL::WPOILABEL() : nUID(0), nTime(UserPoiNow())
{
    // Without a container the identifier stays 0. With one it may be UPOI_NO_UID, which is dealt
    // with when the POI is added.
    if (thePOIContainer)
        nUID = thePOIContainer->MakeLabelUID();
}

WPOILABEL::~WPOILABEL()
{
    ZQFree(szName);
    ZQFree(szText);
}

WPOILABEL* WPOILABEL::Create(const char16_t* pGroupName, const char16_t* pName,
                             const char16_t* pText, int32_t x, int32_t y, int nIconNumber, int bAdd)
{
    ZQASSERT(pGroupName);
    ZQASSERT(thePOIContainer);
    int nGroup = thePOIContainer->FindLiveGroup(pGroupName);
    // A group made here joins the container at once, even when bAdd is 0 and the POI itself is not
    // added.
    WPOIGROUP* pGroup = nGroup >= 0
                            ? thePOIContainer->lGroups[nGroup]
                            : new WPOIGROUP(pGroupName, nIconNumber, UPOI_DEFAULT_ZOOM, 1, 0);
    return CreateInGroup(pGroup, pName, pText, x, y, nIconNumber, bAdd);
}

WPOILABEL* WPOILABEL::CreateInGroup(WPOIGROUP* pGroup, const char16_t* pName, const char16_t* pText,
                                    int32_t x, int32_t y, int nIconNumber, int bAdd)
{
    ZQASSERT(pGroup);
    WPOILABEL* pPoi = new WPOILABEL;
    // The POI refers to its group by list position, so the group should already be in the
    // container; before that its nIndex is -1.
    pPoi->Set(pGroup->nIndex, pName, pText, x, y, nIconNumber);
    if (bAdd) {
        ZQASSERT(thePOIContainer);
        return thePOIContainer->AddLabel(pPoi); // null when it was refused
    }
    // Without bAdd the caller owns the new POI.
    return pPoi;
}

void WPOILABEL::Set(int nGroupIndex, const char16_t* pName, const char16_t* pText, int32_t x,
                    int32_t y, int nIconNumber)
{
    AssignName(pName);
    AssignText(pText);
    idx_group = nGroupIndex;
    nZoom = UPOI_DEFAULT_ZOOM;
    nIcon = DWORD(nIconNumber);
    nX = x;
    nY = y;
}

void WPOILABEL::AssignName(const char16_t* pName)
{
    // Assigning the record's own name leaves the pointer as it is. Otherwise the copy is made
    // before the free, so even a pointer into the middle of the old name works.
    if (pName && pName == szName)
        return;
    char16_t* pCopy = DupCut(pName ? pName : u"", UPOI_NAME_CHARS);
    ZQFree(szName);
    szName = pCopy;
}

void WPOILABEL::AssignText(const char16_t* pText)
{
    if (pText && pText == szText)
        return;
    char16_t* pCopy = pText && *pText ? DupCut(pText, UPOI_TEXT_CHARS) : nullptr;
    ZQFree(szText);
    szText = pCopy;
}

void WPOILABEL::SetName(const char16_t* pName, int bWrite)
{
    AssignName(pName);
    nTime = UserPoiNow();
    if (bWrite && thePOIContainer)
        thePOIContainer->WriteLabel(this);
}

void WPOILABEL::SetIcon(int nIconNumber, int bWrite)
{
    nIcon = DWORD(nIconNumber);
    nTime = UserPoiNow();
    if (bWrite && thePOIContainer)
        thePOIContainer->WriteLabel(this);
}

void WPOILABEL::Edit(int nGroupIndex, const char16_t* pName, const char16_t* pText, int nIconNumber,
                     int32_t x, int32_t y, int nZoomLimit, int bShow)
{
    ZQASSERT(nGroupIndex >= 0);
    // Compared before nX and nY are overwritten below; afterwards a move could no longer be told.
    bool bMoved = nX != x || nY != y;
    AssignName(pName);
    AssignText(pText);
    // Replaces the whole word, so UPOI_DELETED and UPOI_ERASED go too and an edited POI is live
    // again.
    nFlags = UPOI_MODIFIED;
    nTime = UserPoiNow();
    idx_group = nGroupIndex;
    nZoom = nZoomLimit;
    nIcon = DWORD(nIconNumber);
    nX = x;
    nY = y;
    bVisible = BYTE(bShow ? 1 : 0);
    if (thePOIContainer) {
        // The tree holds the POI by its old position: a move places it again.
        if (bMoved)
            thePOIContainer->pAreaTree->Rebuild();
        // By now every field is set, so the row gets the new values, and the tree is written after
        // any rebuild.
        thePOIContainer->WriteLabel(this);
        thePOIContainer->WriteTree();
    }
}

// nTime and nFlags stay as they are, so showing or hiding a POI does not count as a change of its
// content.
void WPOILABEL::SetVisible(int bShow, int bWrite)
{
    bVisible = BYTE(bShow ? 1 : 0);
    if (bWrite && thePOIContainer)
        thePOIContainer->WriteLabel(this);
}

void WPOILABEL::CopyFrom(const WPOILABEL* pOther)
{
    ZQASSERT(pOther);
    if (pOther == this)
        return;
    // Both copies are made before either old string is freed. Group, row id, index in the group
    // and model remain the target's own.
    char16_t* pName = DupCut(pOther->szName, UPOI_NAME_CHARS);
    char16_t* pText = DupCut(pOther->szText, UPOI_TEXT_CHARS);
    ZQFree(szName);
    ZQFree(szText);
    szName = pName;
    szText = pText;
    nFlags = pOther->nFlags;
    nKind = pOther->nKind;
    nUID = pOther->nUID;
    nTime = pOther->nTime;
    bVisible = pOther->bVisible;
    nZoom = pOther->nZoom;
    nIcon = pOther->nIcon;
    nX = pOther->nX;
    nY = pOther->nY;
}

int WPOILABEL::GetGroupZoom() const
{
    // A POI outside any listed group, such as one not yet added with idx_group -1, answers with
    // its own limit.
    if (!thePOIContainer || idx_group < 0 || idx_group >= thePOIContainer->lGroups.GetCount())
        return nZoom;
    return thePOIContainer->lGroups[idx_group]->nZoom;
}

int WPOILABEL::Serialize(BYTE* pBuffer, int nCapacity, int nGroupNumber) const
{
    ZQASSERT(pBuffer);
    ZQASSERT(nCapacity > 0);
    // With name and text both at 253 characters this is 46 + 509 + 509 + 3 = 1067 bytes.
    if (LABEL_FIXED_BYTES + StringBytes(szName) + StringBytes(szText) + 3 > nCapacity)
        return 0;
    BITWRITER w(pBuffer, DWORD(nCapacity));
    w.WriteInt(0).WriteByte(nKind).WriteInt(nUID).WriteInt(nTime).WriteInt(DWORD(nIndexInGroup));
    w.WriteInt(DWORD(nRowID)).WriteInt(DWORD(nGroupNumber)).WriteByte(bVisible).WriteInt(nFlags);
    w.WriteInt(DWORD(nX)).WriteInt(DWORD(nY)).WriteInt(DWORD(nZoom)).WriteInt(nIcon);
    WriteCountedString(w, szName);
    WriteCountedString(w, szText);
    return FinishForm(pBuffer, w);
}

int WPOILABEL::Deserialize(const BYTE* pBuffer, int nLength, int32_t* pGroupNumber)
{
    // The 2 stands for the count bytes of name and text, so the shortest form, with both null, is
    // 48 bytes.
    DWORD nSize = FormSize(pBuffer, nLength, LABEL_FIXED_BYTES + 2);
    if (!nSize)
        return 0;
    RAWREADER r;
    r.InitBuffer(pBuffer, nSize);
    r.Read32();
    DWORD nKindByte = r.Read8();
    // Initialisers in one declaration run from left to right, so these reads follow the form's
    // order; reordering the names would mix up the fields.
    DWORD nUid = r.Read32(), nStamp = r.Read32(), nInGroup = r.Read32(), nRow = r.Read32();
    DWORD nGroup = r.Read32();
    DWORD nVisible = r.Read8();
    DWORD nFlagBits = r.Read32(), x = r.Read32(), y = r.Read32(), nZoomLimit = r.Read32();
    DWORD nIconNumber = r.Read32();
    char16_t* pName = nullptr;
    char16_t* pText = nullptr;
    // The name may already be allocated when the text fails, so both are released and the record
    // keeps its old strings.
    if (!ReadCountedString(r, UPOI_NAME_CHARS, &pName) ||
        !ReadCountedString(r, UPOI_TEXT_CHARS, &pText) || r.IsOverrun()) {
        ZQFree(pName);
        ZQFree(pText);
        return 0;
    }
    nKind = BYTE(nKindByte);
    nUID = nUid;
    nTime = nStamp;
    nIndexInGroup = int32_t(nInGroup);
    nRowID = int32_t(nRow);
    bVisible = BYTE(nVisible);
    nFlags = nFlagBits;
    nX = int32_t(x);
    nY = int32_t(y);
    nZoom = int32_t(nZoomLimit);
    nIcon = nIconNumber;
    ZQFree(szName);
    ZQFree(szText);
    szName = pName;
    szText = pText;
    // The form's group number is not a list position, so idx_group is left untouched; the caller
    // has to work it out from this value and set it.
    if (pGroupNumber)
        *pGroupNumber = int32_t(nGroup);
    return int(nSize);
}
