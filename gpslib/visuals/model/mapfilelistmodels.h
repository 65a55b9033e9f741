#pragma once
// The installed maps and the countries they cover as lists: one row per map file (the maps of
// a set file share a row), then the map files the scan had to refuse; one row per country of
// the detailed maps; the countries the user chose before, newest first. Beside them, the
// parser of the description text each map carries (title, subtitle, a bracketed picture name
// and further lines). Each model is owned by the widget that shows it. Main thread only.
#include "lumora/base/libc/listof.h"
#include "lumora/modules/zqui/zquilistmodel.h"

class COUNTRYHISTORY;
class DBFile;
class ZQSPRITE;

// A map description, parsed: the first two lines without the marker, the picture name found
// between "[" and "]" of those lines, and what follows the second line break.
struct PoiInfoText {
    enum {
        WORK_CHARS = 512,  // the unescaped description; longer ones are cut
        HEAD_CHARS = 128,  // the two lines
        MARKER_CHARS = 66, // the picture name, terminator included
    };
    // Parses a zero-ended 8-bit description: "\n" is a line break, a backslash before any
    // other character stays, a last lone backslash is dropped, byte 0xAC is the copyright
    // sign. Frees what the record held before.
    void Parse(const char* szDescription);
    void Free();

    char16_t* pText = nullptr;           // owned (ZQMalloc); the head without its marker
    char16_t* pTail = nullptr;           // owned (ZQMalloc); null when there is none
    char16_t aMarker[MARKER_CHARS] = {}; // "" when the head has none
};

// The installed map files. Rows 0 .. groups - 1 are the open maps grouped by file and sorted
// by their text; the rejected files of the map manager follow, read at every call.
class MAPFILELISTMODEL : public ZQUILISTMODEL
{
public:
    enum { TEXT_CHARS = 512 };
    struct GROUP {
        GROUP() = default;
        ~GROUP();
        GROUP(const GROUP&) = delete;
        GROUP& operator=(const GROUP&) = delete;
        valuelistof<DBFile*> lMaps;    // not owned; by their offset inside the file
        char16_t* pFileName = nullptr; // owned
        DWORD* pSortKey = nullptr;     // owned (ZQMalloc)
    };

    MAPFILELISTMODEL();
    ~MAPFILELISTMODEL() override;

    const char16_t* GetItemText(int n) override;
    int GetCount() override;
    int GetItemId(int n) override;         // the first map's index among the open maps; -1 refused
    ZQSPRITE* GetItemIcon(int n) override; // refused rows: "gfx/badmap.spr" in the reason

    // The row text of a map: its description's head with "#COUNTRY#" replaced by the country
    // name, into a buffer of nCapacity characters (cut there).
    static void RowText(const char* szDescription, const char16_t* pCountry, char16_t* pOut,
                        int nCapacity);
    // Every "#COUNTRY#" of the text replaced by the name, into a buffer of nCapacity
    // characters (cut there).
    static void FillCountry(const char16_t* pText, const char16_t* pCountry, char16_t* pOut,
                            int nCapacity);
    // Where a map's description comes from (the map's decode helper); tests replace it.
    static void SetDescriptionSource(void (*pfnSource)(DBFile* pFile, char* szOut, int nCapacity));

    listof<GROUP> lGroups; // owned

private:
    void GroupText(const GROUP* pGroup, char16_t* pOut);
    char16_t aText[TEXT_CHARS] = {};
};

// The countries of the detailed maps, sorted by their names.
class COUNTRYLISTMODEL : public ZQUILISTMODEL
{
public:
    struct COUNTRY {
        COUNTRY() = default;
        ~COUNTRY();
        COUNTRY(const COUNTRY&) = delete;
        COUNTRY& operator=(const COUNTRY&) = delete;
        char szCode[4] = {};
        char16_t* pName = nullptr;  // owned
        valuelistof<DBFile*> lMaps; // not owned
    };

    COUNTRYLISTMODEL();
    ~COUNTRYLISTMODEL() override;

    const char16_t* GetItemLabel(int n) override;
    const char16_t* GetItemText(int n) override;
    int GetCount() override;
    int GetItemId(int n) override; // 0 for every row

    // The row's three-letter code (in the model's buffer); null for an empty model.
    virtual const char* GetCountryCode(int n);

    listof<COUNTRY> lCountries; // owned

private:
    char szCodeBuffer[4] = {};
};

// The country history of the state, newest first.
class COUNTRYHISTORYLISTMODEL : public ZQUILISTMODEL
{
public:
    explicit COUNTRYHISTORYLISTMODEL(COUNTRYHISTORY* pHistory) : m_country_hist(pHistory) {}

    const char16_t* GetItemText(int n) override; // the country's name
    int GetCount() override;
    int GetItemId(int n) override;
    const char* GetCountryCode(int n); // the entry's own code; null outside the list

    COUNTRYHISTORY* m_country_hist; // not owned
};
