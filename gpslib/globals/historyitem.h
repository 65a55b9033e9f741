#pragma once
// One remembered location: a map position or pin, a POI or user POI, an address, a country,
// a postcode. The destination history is a list of them, the map view's pins are type-0
// items in it, and the settings blob keeps two of them in its stored location slots.
//
// Each type has a stored form (the DATA of a history row, the bytes of a stored slot). A
// stored form is outside input: Deserialize reads only within the length it is given and
// answers 0 for a form that is cut short or whose lengths do not fit, leaving the item as
// it was. Texts are owned (engine memory) or none. Main thread only.
#include "lumora/base/tools/zqbase.h"
#include "lumora/base/tools/zqfixed.h"

class DBFile;
struct POIRECORD;

enum {
    HISTORYITEM_TYPE_POSITION = 0,        // a map position, or a pin when it has a pin id
    HISTORYITEM_TYPE_PLACE = 1,           // a POI or user POI
    HISTORYITEM_TYPE_HOUSENUMBER = 2,     // an address with a looked-up house number
    HISTORYITEM_TYPE_COUNTRY = 3,         // a country code
    HISTORYITEM_TYPE_ADDRESS = 4,         // an address chosen from a search list
    HISTORYITEM_TYPE_ROADPOSITION = 5,    // a map position with its road's name
    HISTORYITEM_TYPE_SELECTEDADDRESS = 6, // the interface logic's selected address
    HISTORYITEM_TYPE_POSTCODE = 7,        // a postcode of a map's country
    HISTORYITEM_TYPE_COUNT = 8,
};

// A stored text keeps at most this many characters less one.
const int HISTORY_TEXT_CHARS = 512;
// The shared buffer of the list texts (two stored texts and a line break fit).
const int HISTORY_LISTTEXT_CHARS = 2 * HISTORY_TEXT_CHARS + 8;
// Pin id of a plain remembered position.
const int32_t HISTORY_NO_PIN = -1;

class HISTORYITEM
{
public:
    virtual ~HISTORYITEM() = default;
    HISTORYITEM(const HISTORYITEM&) = delete;
    HISTORYITEM& operator=(const HISTORYITEM&) = delete;

    // The item's name; the empty text when it has none.
    virtual const char16_t* GetName() const = 0;
    // The text shown in lists. Types 0, 1, 3, 6 and 7 build it in one buffer shared by all
    // items: each call overwrites the previous result.
    virtual const char16_t* GetText() const = 0;
    virtual ZQPOINT* GetPosition(ZQPOINT* pOut) const;
    // A new stored form in *ppOut (engine memory; the caller frees it with ZQFree) and its
    // length in bytes.
    virtual int Serialize(BYTE** ppOut) const = 0;
    // Fills the item from nLength bytes of a stored form; 1 when the form was whole, else 0
    // and the item is unchanged.
    virtual int Deserialize(const BYTE* pData, int nLength) = 0;
    // A new item of the same type with copies of the texts.
    virtual HISTORYITEM* Clone() const = 0;
    // Whether other denotes the same location.
    virtual bool Equals(const HISTORYITEM* pOther) const = 0;

    int GetType() const { return nType; }
    int GetIcon() const { return nIcon; }
    static bool SamePosition(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        return x1 == x2 && y1 == y2;
    }
    bool SamePositionAs(const HISTORYITEM* pOther) const
    {
        return SamePosition(x, y, pOther->x, pOther->y);
    }

    // An empty item of a type 0 to 7 for Deserialize to fill; null for another type.
    static HISTORYITEM* CreateEmpty(int nType);

    int32_t nType;
    int32_t nIcon;
    int32_t x = 0, y = 0; // map units

protected:
    HISTORYITEM(int _nType, int _nIcon) : nType(_nType), nIcon(_nIcon) {}
};

// Type 0: a remembered map position, or one of the map view's pins (pin id not -1).
class HISTORYITEM_POSITION : public HISTORYITEM
{
public:
    HISTORYITEM_POSITION();
    // A copy of the name (none stays none).
    HISTORYITEM_POSITION(int32_t x, int32_t y, int32_t nPinId, const char16_t* pName);
    // A position the user picked: the location text of the nearest road, or "unnamed".
    static HISTORYITEM_POSITION* FromMapPosition(int32_t x, int32_t y);
    ~HISTORYITEM_POSITION() override;

    const char16_t* GetName() const override;
    const char16_t* GetText() const override;
    int Serialize(BYTE** ppOut) const override;
    int Deserialize(const BYTE* pData, int nLength) override;
    HISTORYITEM* Clone() const override;
    bool Equals(const HISTORYITEM* pOther) const override;
    bool IsPin() const { return nPinId != HISTORY_NO_PIN; }

    int32_t nPinId = HISTORY_NO_PIN;
    char16_t* pName = nullptr;
};

// Types 1 and 6: a name and a description, either of which may be missing (a missing and an
// empty description are told apart).
class HISTORYITEM_PLACE : public HISTORYITEM
{
public:
    HISTORYITEM_PLACE();
    // Copies of both texts.
    HISTORYITEM_PLACE(int32_t x, int32_t y, int nIcon, const char16_t* pName,
                      const char16_t* pDescription);
    // A POI of a map file: the icon of its type, its position and its name, shortened; no
    // description.
    static HISTORYITEM_PLACE* FromPoiRecord(const POIRECORD* pRecord);
    // An address search result (a map POI with its address): the icon of its type, its
    // position, its name, and its address on one line as the description, both shortened.
    // The address's city is the settlement's name, else the address's other place name.
    static HISTORYITEM_PLACE* FromAddressResult(const POIRECORD* pRecord);
    ~HISTORYITEM_PLACE() override;

    const char16_t* GetName() const override;
    const char16_t* GetText() const override;
    int Serialize(BYTE** ppOut) const override;
    int Deserialize(const BYTE* pData, int nLength) override;
    HISTORYITEM* Clone() const override;
    bool Equals(const HISTORYITEM* pOther) const override;

    char16_t* pName = nullptr;
    char16_t* pDescription = nullptr;

protected:
    explicit HISTORYITEM_PLACE(int nType, int nIcon) : HISTORYITEM(nType, nIcon) {}
};

class HISTORYITEM_SELECTEDADDRESS : public HISTORYITEM_PLACE
{
public:
    HISTORYITEM_SELECTEDADDRESS();
    HISTORYITEM_SELECTEDADDRESS(int32_t x, int32_t y, const char16_t* pName,
                                const char16_t* pDescription);
    // The interface logic's choice of an address search result: as a place, but its city
    // is the settlement's name followed by a comma and the other place name when there is
    // one ("Vaduz,Ebenholz"), else by a blank.
    static HISTORYITEM_SELECTEDADDRESS* FromAddressResult(const POIRECORD* pRecord);
    HISTORYITEM* Clone() const override;
};

// Types 2, 4 and 5: two texts. The first is the one shown in lists, the second the name.
class HISTORYITEM_TWOTEXTS : public HISTORYITEM
{
public:
    ~HISTORYITEM_TWOTEXTS() override;
    const char16_t* GetName() const override;
    const char16_t* GetText() const override;
    int Serialize(BYTE** ppOut) const override;
    int Deserialize(const BYTE* pData, int nLength) override;
    HISTORYITEM* Clone() const override;
    bool Equals(const HISTORYITEM* pOther) const override;

    char16_t* pSecondText = nullptr; // the name
    char16_t* pFirstText = nullptr;  // the list text; written first

protected:
    HISTORYITEM_TWOTEXTS(int nType, int nIcon) : HISTORYITEM(nType, nIcon) {}
    void SetTexts(const char16_t* pFirst, const char16_t* pSecond);
};

class HISTORYITEM_HOUSENUMBER : public HISTORYITEM_TWOTEXTS
{
public:
    HISTORYITEM_HOUSENUMBER();
    HISTORYITEM_HOUSENUMBER(const char16_t* pFirst, const char16_t* pSecond, int32_t x, int32_t y);
};

class HISTORYITEM_ADDRESS : public HISTORYITEM_TWOTEXTS
{
public:
    HISTORYITEM_ADDRESS();
    HISTORYITEM_ADDRESS(const char16_t* pFirst, const char16_t* pSecond, int32_t x, int32_t y);
};

class HISTORYITEM_ROADPOSITION : public HISTORYITEM_TWOTEXTS
{
public:
    HISTORYITEM_ROADPOSITION();
    HISTORYITEM_ROADPOSITION(int32_t x, int32_t y, const char16_t* pSecond, const char16_t* pFirst);
};

// Type 3: a country by its narrow code, with a wide copy.
class HISTORYITEM_COUNTRY : public HISTORYITEM
{
public:
    HISTORYITEM_COUNTRY();
    ~HISTORYITEM_COUNTRY() override;

    const char16_t* GetName() const override;
    const char16_t* GetText() const override;
    int Serialize(BYTE** ppOut) const override;
    int Deserialize(const BYTE* pData, int nLength) override;
    HISTORYITEM* Clone() const override;
    bool Equals(const HISTORYITEM* pOther) const override;

    char* szCode = nullptr;
    char16_t* pWideCode = nullptr;
};

// Type 7: a postcode of a map's country.
class HISTORYITEM_POSTCODE : public HISTORYITEM
{
public:
    HISTORYITEM_POSTCODE();
    // The map's country code ("_" and three letters) and a copy of the postcode.
    HISTORYITEM_POSTCODE(const DBFile* pFile, const char16_t* pPostcode, int32_t x, int32_t y);
    ~HISTORYITEM_POSTCODE() override;

    const char16_t* GetName() const override;
    const char16_t* GetText() const override;
    int Serialize(BYTE** ppOut) const override;
    int Deserialize(const BYTE* pData, int nLength) override;
    HISTORYITEM* Clone() const override;
    bool Equals(const HISTORYITEM* pOther) const override;

    char szCountryCode[8] = {};
    char16_t* pPostcode = nullptr;
};
