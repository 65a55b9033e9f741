/*
 * Turns remembered locations of eight types into stored byte forms and back, and builds the texts
 * that lists show for them. Loading starts with CreateEmpty, which picks the class for a type
 * number; the new item's Deserialize then parses into locals and changes its fields once the whole
 * form has been read. Saving runs through Serialize, which fills a BITWRITER and hands its bytes
 * over through Detach. Types 1, 5 and 6 share one layout, types 2 and 4 another, and types 0, 3
 * and 7 have their own. Items own their texts, so Clone duplicates them and the destructors free
 * them.
 */
#include "gpslib/globals/historyitem.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/coordtext.h"
#include "gpslib/globals/formatting.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

// The list texts of types 0, 1, 3, 6 and 7 are built here; each call overwrites the last.
static char16_t aListText[HISTORY_LISTTEXT_CHARS];

// Lets the formatting and writing code take a missing text. The result may be a literal, so it
// must not be freed or written to.
static const char16_t* OrEmpty(const char16_t* pText)
{
    return pText ? pText : u"";
}

static void Replace(char16_t** ppText, const char16_t* pNew)
{
    // The copy is made before the old text is freed, so pNew may point into the text being
    // replaced.
    char16_t* pCopy = WStrDup(pNew);
    ZQFree(*ppText);
    *ppText = pCopy;
}

// Both present and equal, or both missing.
static bool SameText(const char16_t* pA, const char16_t* pB)
{
    // With either pointer null, the texts match only if the other is null too; a missing text and
    // an empty one therefore differ.
    if (!pA || !pB)
        return !pA && !pB;
    return ZQStrCmpW(pA, pB) == 0;
}

// Hands the writer's bytes to the caller; the length is the aligned byte count.
static int Detach(BITWRITER& writer, BYTE** ppOut)
{
    writer.AlignToByte();
    // The count is taken after the alignment, so a partly filled last byte is included, and before
    // the buffer leaves the writer.
    int nLength = int(writer.GetByteCount());
    *ppOut = writer.DetachBuffer();
    return nLength;
}

static void PadToWord(BITWRITER& writer)
{
    // Adds none to three zero bytes: a count of 22 grows to 24, while 24 stays as it is. The
    // readers here do not check for bytes left over after the last text, so the padding needs no
    // length of its own.
    while (writer.GetByteCount() % 4)
        writer.WriteByte(0);
}

static void WriteCountedText(BITWRITER& writer, const char16_t* pText)
{
    // Writes a 32-bit character count and then 16-bit characters, without a terminator. "Ulm"
    // takes 4 + 3 * 2 = 10 bytes. ReadCountedText is the counterpart and must change along with
    // this.
    int n = ZQStrLenW(pText);
    writer.WriteInt(DWORD(n));
    for (int i = 0; i < n; i++)
        writer.WriteWord(pText[i]);
}

// A counted text of a plain-bytes form: its length, then that many characters, all within
// the form. A new text (the empty text for length 0); false when the length does not fit.
static bool ReadCountedText(RAWREADER& reader, char16_t** ppOut)
{
    int32_t n = int32_t(reader.Read32());
    // The length comes from the stored form, so a negative one is refused before it is converted
    // to unsigned below.
    if (reader.IsOverrun() || n < 0)
        return false;
    // The reader's position is in bits, hence the division by 8 to get the bytes still unread.
    DWORD nLeft = reader.GetSize() - DWORD(reader.GetBitPosition() / 8);
    // Halving the remaining bytes avoids doubling n, which could overflow 32 bits. With 10 bytes
    // left, a length of 5 passes and 6 is refused. The test also comes before the allocation, so a
    // huge length cannot request a huge block.
    if (DWORD(n) > nLeft / 2)
        return false;
    // One character more than the form holds, for the terminator, which is not stored.
    char16_t* pText = static_cast<char16_t*>(ZQMalloc((size_t(n) + 1) * sizeof(char16_t)));
    if (!pText)
        return false;
    // No overrun test is needed after this loop, because the length was checked against the
    // remaining bytes.
    for (int32_t i = 0; i < n; i++)
        pText[i] = char16_t(reader.Read16());
    pText[n] = 0;
    *ppOut = pText;
    return true;
}

// A zero-ended text of a bit-writer form; the first HISTORY_TEXT_CHARS - 1 characters are
// kept. A new text; false when the form ends before the terminator.
static bool ReadEndedText(RAWREADER& reader, char16_t** ppOut)
{
    char16_t aText[HISTORY_TEXT_CHARS];
    reader.ReadWString(aText, HISTORY_TEXT_CHARS);
    if (reader.IsOverrun())
        return false;
    *ppOut = WStrDup(aText);
    // A failed copy also counts as failure, so on success the callers can look at the first
    // character without a null test.
    return *ppOut != nullptr;
}

ZQPOINT* HISTORYITEM::GetPosition(ZQPOINT* pOut) const
{
    pOut->Set(x, y);
    return pOut;
}

HISTORYITEM* HISTORYITEM::CreateEmpty(int nType)
{
    // The caller owns the new item. HISTORYITEM_TWOTEXTS::Clone casts the result for types 2, 4
    // and 5 without a check, so those cases must keep returning classes derived from
    // HISTORYITEM_TWOTEXTS.
    switch (nType) {
    case HISTORYITEM_TYPE_POSITION:
        return new HISTORYITEM_POSITION;
    case HISTORYITEM_TYPE_PLACE:
        return new HISTORYITEM_PLACE;
    case HISTORYITEM_TYPE_HOUSENUMBER:
        return new HISTORYITEM_HOUSENUMBER;
    case HISTORYITEM_TYPE_COUNTRY:
        return new HISTORYITEM_COUNTRY;
    case HISTORYITEM_TYPE_ADDRESS:
        return new HISTORYITEM_ADDRESS;
    case HISTORYITEM_TYPE_ROADPOSITION:
        return new HISTORYITEM_ROADPOSITION;
    case HISTORYITEM_TYPE_SELECTEDADDRESS:
        return new HISTORYITEM_SELECTEDADDRESS;
    case HISTORYITEM_TYPE_POSTCODE:
        return new HISTORYITEM_POSTCODE;
    default:
        return nullptr;
    }
}

// ---- Type 0 -------------------------------------------------------------------------------

HISTORYITEM_POSITION::HISTORYITEM_POSITION() : HISTORYITEM(HISTORYITEM_TYPE_POSITION, 4) {}

HISTORYITEM_POSITION::HISTORYITEM_POSITION(int32_t _x, int32_t _y, int32_t _nPinId,
                                           const char16_t* _pName)
    : HISTORYITEM(HISTORYITEM_TYPE_POSITION, 4), nPinId(_nPinId), pName(WStrDup(_pName))
{
    x = _x;
    y = _y;
}

HISTORYITEM_POSITION* HISTORYITEM_POSITION::FromMapPosition(int32_t x, int32_t y)
{
    // The location text belongs to this function. The constructor below makes its own copy, which
    // is why the text is freed afterwards; the translated fallback is not freed here.
    char16_t* pText = theGeoDB ? theGeoDB->GetLocationText(x, y, 1) : nullptr;
    auto* pItem = new HISTORYITEM_POSITION(x, y, HISTORY_NO_PIN,
                                           pText ? pText : theDictionary.Translate("unnamed"));
    ZQFree(pText);
    return pItem;
}

HISTORYITEM_POSITION::~HISTORYITEM_POSITION()
{
    ZQFree(pName);
}

const char16_t* HISTORYITEM_POSITION::GetName() const
{
    return OrEmpty(pName);
}

const char16_t* HISTORYITEM_POSITION::GetText() const
{
    char16_t aPosition[COORD_POSITION_CHARS];
    // The position goes into a local buffer first, because aListText receives the name and the
    // position together in the next step.
    FormatPosition(GEOCOORD(x, y), aPosition, 3, COORD_POSITION_CHARS);
    ZQSNPrintfW(aListText, HISTORY_LISTTEXT_CHARS, u"%s\n%s", OrEmpty(pName), aPosition);
    return aListText;
}

int HISTORYITEM_POSITION::Serialize(BYTE** ppOut) const
{
    // A counted text cannot mark a missing name, since length 0 reads back as an empty text; the
    // item is therefore expected to have a name here.
    const char16_t* name = pName; // the text a missing name is reported by
    ZQASSERT(name);
    BITWRITER writer;
    // The pin id comes first, ahead of the position and icon that open the other forms. Four
    // 32-bit fields and a counted name follow each other without padding, so the name "Ulm" gives
    // 16 + 10 = 26 bytes.
    writer.WriteInt(DWORD(nPinId)).WriteInt(DWORD(x)).WriteInt(DWORD(y)).WriteInt(DWORD(nIcon));
    WriteCountedText(writer, pName);
    return Detach(writer, ppOut);
}

int HISTORYITEM_POSITION::Deserialize(const BYTE* pData, int nLength)
{
    RAWREADER reader;
    // A negative length becomes 0 instead of a huge unsigned size, so the first read already
    // overruns and the form is refused.
    reader.InitBuffer(pData, nLength > 0 ? DWORD(nLength) : 0);
    int32_t nPin = int32_t(reader.Read32());
    int32_t nX = int32_t(reader.Read32()), nY = int32_t(reader.Read32());
    int32_t nStoredIcon = int32_t(reader.Read32());
    char16_t* pText = nullptr;
    // One overrun test covers the four reads above. It stands before ReadCountedText so that
    // nothing is allocated for a form whose fixed part is cut short.
    if (reader.IsOverrun() || !ReadCountedText(reader, &pText))
        return 0;
    // Nothing from here on can fail, so the item changes completely or not at all. The old name is
    // released only now that its successor exists.
    nPinId = nPin;
    x = nX;
    y = nY;
    nIcon = nStoredIcon;
    ZQFree(pName);
    pName = pText;
    return 1;
}

HISTORYITEM* HISTORYITEM_POSITION::Clone() const
{
    auto* pCopy = new HISTORYITEM_POSITION(x, y, nPinId, pName);
    // The constructor sets icon 4, but a loaded item may carry another one. Without this line the
    // copy of an item with icon 7 would have icon 4.
    pCopy->nIcon = nIcon;
    return pCopy;
}

bool HISTORYITEM_POSITION::Equals(const HISTORYITEM* pOther) const
{
    // The type test must come before the cast below, which is valid only for another type 0 item.
    if (!pOther || pOther->GetType() != nType || !SamePositionAs(pOther))
        return false;
    auto* pPosition = static_cast<const HISTORYITEM_POSITION*>(pOther);
    // Two pins at one spot with the same name but different ids are different items. The icon
    // takes no part in the comparison.
    return SameText(pName, pPosition->pName) && nPinId == pPosition->nPinId;
}

// ---- Types 1 and 6 (form 1) ----------------------------------------------------------------

HISTORYITEM_PLACE::HISTORYITEM_PLACE() : HISTORYITEM(HISTORYITEM_TYPE_PLACE, 0) {}

HISTORYITEM_PLACE::HISTORYITEM_PLACE(int32_t _x, int32_t _y, int _nIcon, const char16_t* _pName,
                                     const char16_t* _pDescription)
    : HISTORYITEM(HISTORYITEM_TYPE_PLACE, _nIcon), pName(WStrDup(_pName)),
      pDescription(WStrDup(_pDescription))
{
    x = _x;
    y = _y;
}

// The icon the POI type table gives a category and subcategory; 0 without one.
static int PoiIcon(WORD nGroup, WORD nSubGroup)
{
    BYTE nTypeIcon = 0;
    if (theGeoDB && theGeoDB->GetPoiTypeIcon(nGroup, nSubGroup, &nTypeIcon))
        return nTypeIcon;
    return 0;
}

// A search result's name, shortened for a list row.
static void ShortenName(HISTORYITEM_PLACE* pItem)
{
    // The text is shortened in place, which is possible because the item holds its own copy; the
    // search record stays as it was.
    if (pItem->pName)
        EllipsizeText(pItem->pName, 26);
}

// A search result's address on one line for the city given, shortened for a list row.
static char16_t* ResultAddress(const POIRECORD* pRecord, const char16_t* pCity)
{
    char16_t aText[HISTORY_TEXT_CHARS];
    FormatAddress(pCity, pRecord->pPostcode, pRecord->pStreet, pRecord->pStreetType,
                  pRecord->pHouseNumber, aText, HISTORY_TEXT_CHARS, ADDRESS_ONE_LINE);
    EllipsizeText(aText, 36);
    // Returns a new text that the caller must own; both callers store it straight into
    // pDescription.
    return WStrDup(aText);
}

HISTORYITEM_PLACE* HISTORYITEM_PLACE::FromPoiRecord(const POIRECORD* pRecord)
{
    // A record without a name gives the item an empty name, not a missing one, whereas the
    // description is really missing. SameText tells these two states apart.
    auto* pItem = new HISTORYITEM_PLACE(pRecord->x, pRecord->y,
                                        PoiIcon(pRecord->nGroupId, pRecord->nSubGroup),
                                        OrEmpty(pRecord->pName), nullptr);
    ShortenName(pItem);
    return pItem;
}

HISTORYITEM_PLACE* HISTORYITEM_PLACE::FromAddressResult(const POIRECORD* pRecord)
{
    // A settlement that is null or empty falls back to pThird.
    const char16_t* pCity =
        pRecord->pSettlement && pRecord->pSettlement[0] ? pRecord->pSettlement : pRecord->pThird;
    auto* pItem = new HISTORYITEM_PLACE(pRecord->x, pRecord->y,
                                        PoiIcon(pRecord->nGroupId, pRecord->nSubGroup),
                                        OrEmpty(pRecord->pName), nullptr);
    // The item was built without a description, so the new text can be assigned directly: nothing
    // is overwritten that would have to be freed.
    pItem->pDescription = ResultAddress(pRecord, pCity);
    ShortenName(pItem);
    return pItem;
}

HISTORYITEM_PLACE::~HISTORYITEM_PLACE()
{
    ZQFree(pName);
    ZQFree(pDescription);
}

const char16_t* HISTORYITEM_PLACE::GetName() const
{
    return OrEmpty(pName);
}

const char16_t* HISTORYITEM_PLACE::GetText() const
{
    // The line break is written even without a description, so a place named "Cafe" with none
    // gives "Cafe" followed by an empty second line.
    ZQSNPrintfW(aListText, HISTORY_LISTTEXT_CHARS, u"%s\n%s", OrEmpty(pName),
                OrEmpty(pDescription));
    return aListText;
}

// Form 1, shared with type 5: position, icon, two zero-ended texts, padded to whole words.
static int SerializeForm1(const HISTORYITEM* pItem, const char16_t* pFirst, const char16_t* pSecond,
                          BYTE** ppOut)
{
    // Three 32-bit fields take 12 bytes. The texts "AB" and "C" with their terminators add 6 and
    // 4, and padding brings the 22 bytes to 24. A missing text is written as an empty one, so the
    // form itself does not record the difference.
    BITWRITER writer;
    writer.WriteInt(DWORD(pItem->x)).WriteInt(DWORD(pItem->y)).WriteInt(DWORD(pItem->nIcon));
    writer.WriteWString(OrEmpty(pFirst));
    writer.WriteWString(OrEmpty(pSecond));
    PadToWord(writer);
    return Detach(writer, ppOut);
}

// Reads form 1; empty texts become missing ones when bEmptyIsMissing.
static int DeserializeForm1(HISTORYITEM* pItem, char16_t** ppFirst, char16_t** ppSecond,
                            bool bEmptyIsMissing, const BYTE* pData, int nLength)
{
    RAWREADER reader;
    reader.InitBuffer(pData, nLength > 0 ? DWORD(nLength) : 0);
    int32_t nX = int32_t(reader.Read32()), nY = int32_t(reader.Read32());
    int32_t nIcon = int32_t(reader.Read32());
    char16_t *pFirst = nullptr, *pSecond = nullptr;
    // The texts are read in the order they were written. If the second one fails, the first is
    // already allocated and belongs to this function, hence the free before leaving.
    if (reader.IsOverrun() || !ReadEndedText(reader, &pFirst) || !ReadEndedText(reader, &pSecond)) {
        ZQFree(pFirst);
        return 0;
    }
    // Types 1 and 6 ask for this, so that a text written as empty because it was missing is
    // missing again after loading. Type 5 does not, and gets an empty text back in both cases.
    if (bEmptyIsMissing && !pFirst[0]) {
        ZQFree(pFirst);
        pFirst = nullptr;
    }
    if (bEmptyIsMissing && !pSecond[0]) {
        ZQFree(pSecond);
        pSecond = nullptr;
    }
    // Both texts are complete at this point, so the old ones can go. ppFirst and ppSecond point at
    // the item's own fields, which must be freed before they are overwritten.
    pItem->x = nX;
    pItem->y = nY;
    pItem->nIcon = nIcon;
    ZQFree(*ppFirst);
    ZQFree(*ppSecond);
    *ppFirst = pFirst;
    *ppSecond = pSecond;
    return 1;
}

int HISTORYITEM_PLACE::Serialize(BYTE** ppOut) const
{
    return SerializeForm1(this, pName, pDescription, ppOut);
}

int HISTORYITEM_PLACE::Deserialize(const BYTE* pData, int nLength)
{
    return DeserializeForm1(this, &pName, &pDescription, true, pData, nLength);
}

HISTORYITEM* HISTORYITEM_PLACE::Clone() const
{
    // Builds a type 1 item in any case, which is why HISTORYITEM_SELECTEDADDRESS has its own
    // Clone.
    return new HISTORYITEM_PLACE(x, y, nIcon, pName, pDescription);
}

bool HISTORYITEM_PLACE::Equals(const HISTORYITEM* pOther) const
{
    if (!pOther || pOther->GetType() != nType || !SamePositionAs(pOther))
        return false;
    // For type 6 the position alone decides: two selected addresses at the same point are equal
    // even if their names, descriptions or icons differ.
    if (nType == HISTORYITEM_TYPE_SELECTEDADDRESS)
        return true;
    auto* pPlace = static_cast<const HISTORYITEM_PLACE*>(pOther);
    return nIcon == pPlace->nIcon && SameText(pName, pPlace->pName) &&
           SameText(pDescription, pPlace->pDescription);
}

HISTORYITEM_SELECTEDADDRESS::HISTORYITEM_SELECTEDADDRESS()
    : HISTORYITEM_PLACE(HISTORYITEM_TYPE_SELECTEDADDRESS, 3)
{
}

HISTORYITEM_SELECTEDADDRESS::HISTORYITEM_SELECTEDADDRESS(int32_t _x, int32_t _y,
                                                         const char16_t* _pName,
                                                         const char16_t* _pDescription)
    : HISTORYITEM_PLACE(HISTORYITEM_TYPE_SELECTEDADDRESS, 3)
{
    x = _x;
    y = _y;
    // The protected base constructor takes just type and icon and leaves both texts null, so they
    // are set here without freeing anything.
    pName = WStrDup(_pName);
    pDescription = WStrDup(_pDescription);
}

HISTORYITEM_SELECTEDADDRESS*
HISTORYITEM_SELECTEDADDRESS::FromAddressResult(const POIRECORD* pRecord)
{
    const char16_t* pOther = OrEmpty(pRecord->pThird);
    char16_t aCity[HISTORY_TEXT_CHARS];
    // The separator is written whatever the two names hold. "Vaduz" without another name gives
    // "Vaduz " with a trailing blank, and an empty settlement with "Ebenholz" gives ",Ebenholz".
    ZQSNPrintfW(aCity, HISTORY_TEXT_CHARS, u"%s%c%s", OrEmpty(pRecord->pSettlement),
                pOther[0] ? u',' : u' ', pOther);
    auto* pItem =
        new HISTORYITEM_SELECTEDADDRESS(pRecord->x, pRecord->y, OrEmpty(pRecord->pName), nullptr);
    pItem->pDescription = ResultAddress(pRecord, aCity);
    ShortenName(pItem);
    return pItem;
}

HISTORYITEM* HISTORYITEM_SELECTEDADDRESS::Clone() const
{
    auto* pCopy = new HISTORYITEM_SELECTEDADDRESS(x, y, pName, pDescription);
    // The constructor sets icon 3, so an icon that came from a stored form has to be carried over
    // separately.
    pCopy->nIcon = nIcon;
    return pCopy;
}

// ---- Types 2, 4 (form 2) and 5 (form 1) ---------------------------------------------------

HISTORYITEM_TWOTEXTS::~HISTORYITEM_TWOTEXTS()
{
    ZQFree(pFirstText);
    ZQFree(pSecondText);
}

void HISTORYITEM_TWOTEXTS::SetTexts(const char16_t* pFirst, const char16_t* pSecond)
{
    // Each text is duplicated before the old one is freed, so the arguments may be this item's own
    // texts.
    Replace(&pFirstText, pFirst);
    Replace(&pSecondText, pSecond);
}

const char16_t* HISTORYITEM_TWOTEXTS::GetName() const
{
    return OrEmpty(pSecondText);
}

const char16_t* HISTORYITEM_TWOTEXTS::GetText() const
{
    // Points into the item, not into aListText, so the texts of several such items can be held at
    // once. The pointer is good until the item's texts are replaced or the item is deleted.
    return OrEmpty(pFirstText);
}

int HISTORYITEM_TWOTEXTS::Serialize(BYTE** ppOut) const
{
    // Type 5 stores the second text ahead of the first, the reverse of types 2 and 4 below.
    // Deserialize passes the fields in the same swapped order, and changing one side alone would
    // exchange name and list text on loading.
    if (nType == HISTORYITEM_TYPE_ROADPOSITION)
        return SerializeForm1(this, pSecondText, pFirstText, ppOut);
    const char16_t* name = pFirstText;
    ZQASSERT(name);
    BITWRITER writer;
    writer.WriteInt(DWORD(x)).WriteInt(DWORD(y)).WriteInt(DWORD(nIcon));
    // Both texts are counted, and the form is not padded. "Ulm" and an empty second text give 12 +
    // 10 + 4 = 26 bytes.
    WriteCountedText(writer, pFirstText);
    WriteCountedText(writer, pSecondText);
    return Detach(writer, ppOut);
}

int HISTORYITEM_TWOTEXTS::Deserialize(const BYTE* pData, int nLength)
{
    if (nType == HISTORYITEM_TYPE_ROADPOSITION)
        return DeserializeForm1(this, &pSecondText, &pFirstText, false, pData, nLength);
    RAWREADER reader;
    reader.InitBuffer(pData, nLength > 0 ? DWORD(nLength) : 0);
    int32_t nX = int32_t(reader.Read32()), nY = int32_t(reader.Read32());
    int32_t nStoredIcon = int32_t(reader.Read32());
    char16_t *pFirst = nullptr, *pSecond = nullptr;
    if (reader.IsOverrun() || !ReadCountedText(reader, &pFirst))
        return 0;
    // The first text is not yet part of the item, so it has to be freed here when the second does
    // not fit.
    if (!ReadCountedText(reader, &pSecond)) {
        ZQFree(pFirst);
        return 0;
    }
    // Both texts have been read, so the remaining steps cannot fail and the item never ends up
    // with one old and one new text.
    x = nX;
    y = nY;
    nIcon = nStoredIcon;
    ZQFree(pFirstText);
    ZQFree(pSecondText);
    pFirstText = pFirst;
    pSecondText = pSecond;
    return 1;
}

HISTORYITEM* HISTORYITEM_TWOTEXTS::Clone() const
{
    // CreateEmpty picks the concrete class from nType, so the three derived classes need no Clone
    // of their own. The cast holds as long as types 2, 4 and 5 are the ones built on this class.
    HISTORYITEM_TWOTEXTS* pCopy = static_cast<HISTORYITEM_TWOTEXTS*>(CreateEmpty(nType));
    pCopy->x = x;
    pCopy->y = y;
    pCopy->SetTexts(pFirstText, pSecondText);
    if (nType == HISTORYITEM_TYPE_ROADPOSITION)
        pCopy->nIcon = nIcon; // types 2 and 4 keep their constructor's icon
    return pCopy;
}

bool HISTORYITEM_TWOTEXTS::Equals(const HISTORYITEM* pOther) const
{
    if (!pOther || pOther->GetType() != nType || !SamePositionAs(pOther))
        return false;
    // For type 5 an equal position is enough, and the road texts are ignored. Types 2 and 4 also
    // need the same first text; the second text and the icon are not compared.
    if (nType == HISTORYITEM_TYPE_ROADPOSITION)
        return true;
    return SameText(pFirstText, static_cast<const HISTORYITEM_TWOTEXTS*>(pOther)->pFirstText);
}

HISTORYITEM_HOUSENUMBER::HISTORYITEM_HOUSENUMBER()
    : HISTORYITEM_TWOTEXTS(HISTORYITEM_TYPE_HOUSENUMBER, 2)
{
}

HISTORYITEM_HOUSENUMBER::HISTORYITEM_HOUSENUMBER(const char16_t* pFirst, const char16_t* pSecond,
                                                 int32_t _x, int32_t _y)
    : HISTORYITEM_TWOTEXTS(HISTORYITEM_TYPE_HOUSENUMBER, 2)
{
    x = _x;
    y = _y;
    SetTexts(pFirst, pSecond);
}

HISTORYITEM_ADDRESS::HISTORYITEM_ADDRESS() : HISTORYITEM_TWOTEXTS(HISTORYITEM_TYPE_ADDRESS, 0) {}

HISTORYITEM_ADDRESS::HISTORYITEM_ADDRESS(const char16_t* pFirst, const char16_t* pSecond,
                                         int32_t _x, int32_t _y)
    : HISTORYITEM_TWOTEXTS(HISTORYITEM_TYPE_ADDRESS, 0)
{
    x = _x;
    y = _y;
    SetTexts(pFirst, pSecond);
}

HISTORYITEM_ROADPOSITION::HISTORYITEM_ROADPOSITION()
    : HISTORYITEM_TWOTEXTS(HISTORYITEM_TYPE_ROADPOSITION, 1)
{
}

// The second text comes before the first here, and the position before both, unlike the
// constructors of types 2 and 4. Both texts have the same type, so the compiler does not notice
// swapped arguments.
HISTORYITEM_ROADPOSITION::HISTORYITEM_ROADPOSITION(int32_t _x, int32_t _y, const char16_t* pSecond,
                                                   const char16_t* pFirst)
    : HISTORYITEM_TWOTEXTS(HISTORYITEM_TYPE_ROADPOSITION, 1)
{
    x = _x;
    y = _y;
    SetTexts(pFirst, pSecond);
}

// ---- Type 3 (form 4) ------------------------------------------------------------------------

HISTORYITEM_COUNTRY::HISTORYITEM_COUNTRY() : HISTORYITEM(HISTORYITEM_TYPE_COUNTRY, 0) {}

HISTORYITEM_COUNTRY::~HISTORYITEM_COUNTRY()
{
    ZQFree(szCode);
    ZQFree(pWideCode);
}

const char16_t* HISTORYITEM_COUNTRY::GetName() const
{
    return OrEmpty(pWideCode);
}

const char16_t* HISTORYITEM_COUNTRY::GetText() const
{
    // GetLocalizedTextFromWide is not given the size of the buffer, so the room is checked at
    // compile time.
    static_assert(HISTORY_LISTTEXT_CHARS >= LOCALIZED_TEXT_CHARS, "room for a localised text");
    return GetLocalizedTextFromWide(aListText, pWideCode, 1);
}

int HISTORYITEM_COUNTRY::Serialize(BYTE** ppOut) const
{
    const char* ccode = szCode;
    ZQASSERT(ccode);
    BITWRITER writer;
    writer.WriteInt(DWORD(x)).WriteInt(DWORD(y)).WriteInt(DWORD(nIcon));
    // The code is stored as a 32-bit count and single bytes without a terminator; the wide copy is
    // left out because Deserialize rebuilds it. A code of four characters gives 16 + 4 = 20 bytes.
    int n = int(strlen(szCode));
    writer.WriteInt(DWORD(n));
    for (int i = 0; i < n; i++)
        writer.WriteByte(BYTE(szCode[i]));
    return Detach(writer, ppOut);
}

int HISTORYITEM_COUNTRY::Deserialize(const BYTE* pData, int nLength)
{
    RAWREADER reader;
    reader.InitBuffer(pData, nLength > 0 ? DWORD(nLength) : 0);
    int32_t nX = int32_t(reader.Read32()), nY = int32_t(reader.Read32());
    int32_t nStoredIcon = int32_t(reader.Read32());
    int32_t n = int32_t(reader.Read32());
    // The 16 bytes are the four 32-bit fields just read, so n may be at most what follows them: a
    // form of 20 bytes admits a code of up to 4 characters. Forms shorter than 16 bytes are
    // already refused by the overrun test.
    if (reader.IsOverrun() || n < 0 || n > nLength - 16)
        return 0;
    char* szNew = static_cast<char*>(ZQMalloc(size_t(n) + 1));
    char16_t* pWide = static_cast<char16_t*>(ZQMalloc((size_t(n) + 1) * sizeof(char16_t)));
    // Either allocation may have failed alone, so both pointers are released before giving up.
    if (!szNew || !pWide) {
        ZQFree(szNew);
        ZQFree(pWide);
        return 0;
    }
    for (int32_t i = 0; i < n; i++) {
        szNew[i] = char(reader.Read8());
        // Going through BYTE keeps characters from 0x80 up from being sign-extended where char is
        // signed: 0xE9 becomes 0x00E9, not 0xFFE9.
        pWide[i] = char16_t(BYTE(szNew[i]));
    }
    szNew[n] = 0;
    pWide[n] = 0;
    x = nX;
    y = nY;
    nIcon = nStoredIcon;
    // The narrow and the wide code are replaced together, since GetName, GetText and Equals use
    // the wide one while Serialize writes the narrow one.
    ZQFree(szCode);
    ZQFree(pWideCode);
    szCode = szNew;
    pWideCode = pWide;
    return 1;
}

HISTORYITEM* HISTORYITEM_COUNTRY::Clone() const
{
    auto* pCopy = new HISTORYITEM_COUNTRY;
    pCopy->x = x;
    pCopy->y = y;
    pCopy->nIcon = nIcon;
    pCopy->szCode = StrDup(szCode);
    pCopy->pWideCode = WStrDup(pWideCode);
    return pCopy;
}

bool HISTORYITEM_COUNTRY::Equals(const HISTORYITEM* pOther) const
{
    // Position is left out on purpose of the test: two items with the same country code are equal
    // wherever their points lie.
    if (!pOther || pOther->GetType() != nType)
        return false;
    return SameText(pWideCode, static_cast<const HISTORYITEM_COUNTRY*>(pOther)->pWideCode);
}

// ---- Type 7 (form 5) ------------------------------------------------------------------------

HISTORYITEM_POSTCODE::HISTORYITEM_POSTCODE() : HISTORYITEM(HISTORYITEM_TYPE_POSTCODE, 0) {}

HISTORYITEM_POSTCODE::HISTORYITEM_POSTCODE(const DBFile* pFile, const char16_t* _pPostcode,
                                           int32_t _x, int32_t _y)
    : HISTORYITEM(HISTORYITEM_TYPE_POSTCODE, 0), pPostcode(WStrDup(_pPostcode))
{
    x = _x;
    y = _y;
    // Without a map file the code stays all zero from its initializer; Clone relies on this.
    // GetCountryCode gets no size, so the code and its terminator must fit the 8 bytes of
    // szCountryCode.
    if (pFile)
        pFile->GetCountryCode(szCountryCode);
}

HISTORYITEM_POSTCODE::~HISTORYITEM_POSTCODE()
{
    ZQFree(pPostcode);
}

const char16_t* HISTORYITEM_POSTCODE::GetName() const
{
    return OrEmpty(pPostcode);
}

const char16_t* HISTORYITEM_POSTCODE::GetText() const
{
    char16_t aCountry[LOCALIZED_TEXT_CHARS];
    // The country's text goes into a local buffer, because aListText is about to receive both
    // lines.
    GetLocalizedText(aCountry, szCountryCode, 1);
    ZQSNPrintfW(aListText, HISTORY_LISTTEXT_CHARS, u"%s\n%s", OrEmpty(pPostcode), aCountry);
    return aListText;
}

int HISTORYITEM_POSTCODE::Serialize(BYTE** ppOut) const
{
    BITWRITER writer;
    // This form has no icon field, so a loaded item keeps the icon its constructor gave it.
    writer.WriteInt(DWORD(x)).WriteInt(DWORD(y));
    writer.WriteString(szCountryCode);
    writer.WriteWString(OrEmpty(pPostcode));
    PadToWord(writer);
    return Detach(writer, ppOut);
}

int HISTORYITEM_POSTCODE::Deserialize(const BYTE* pData, int nLength)
{
    RAWREADER reader;
    reader.InitBuffer(pData, nLength > 0 ? DWORD(nLength) : 0);
    int32_t nX = int32_t(reader.Read32()), nY = int32_t(reader.Read32());
    // Room for four characters and the terminator, which always fits the 8 bytes of szCountryCode.
    char szCode[5];
    reader.ReadString(szCode, 5);
    char16_t* pText = nullptr;
    if (reader.IsOverrun() || !ReadEndedText(reader, &pText))
        return 0;
    // Serialize writes a missing postcode as an empty text, so an empty one is turned back into a
    // missing one.
    if (!pText[0]) {
        ZQFree(pText);
        pText = nullptr;
    }
    x = nX;
    y = nY;
    // Clearing the whole array first removes the rest of an earlier code and supplies the
    // terminator, which the copy below leaves out.
    memset(szCountryCode, 0, sizeof(szCountryCode));
    memcpy(szCountryCode, szCode, strlen(szCode));
    ZQFree(pPostcode);
    pPostcode = pText;
    return 1;
}

HISTORYITEM* HISTORYITEM_POSTCODE::Clone() const
{
    // Passing no map file skips the country lookup; the code is then copied from this item, all 8
    // bytes with the terminator.
    auto* pCopy = new HISTORYITEM_POSTCODE(nullptr, pPostcode, x, y);
    memcpy(pCopy->szCountryCode, szCountryCode, sizeof(szCountryCode));
    return pCopy;
}

bool HISTORYITEM_POSTCODE::Equals(const HISTORYITEM* pOther) const
{
    // Type and position decide alone; neither the postcode nor the country code is compared.
    return pOther && pOther->GetType() == nType && SamePositionAs(pOther);
}
