#pragma once
// The list model of the POI search pages: map POIs and the user's own POIs found by name
// words, category, group or brand around a centre, nearest first. The map POIs are searched in
// steps (one leaf of a map's POI index per RunQuery, from the main screen's idle frames), and
// the list shows the growing result at most every 200 ms, the 300 nearest. One search runs in
// the whole program: starting a search, or deleting its model, abandons the one before. The
// progress and finished scripts are the map view's POI search scripts. Main thread only.
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "gpslib/visuals/model/stringhighlighter.h"
#include "lumora/base/libc/textlist.h"

class POIRESULTSET;
struct RECORDLISTREC;

enum {
    FINDPOISTR_TEXT_CHARS = 100, // typed text kept, with the terminator
    FINDPOISTR_ROW_CHARS = 512,  // a row text, with the terminator
    FINDPOISTR_NAME_CHARS = 30,  // a map POI's name in its row
    FINDPOISTR_MAX_ROWS = 300,
    FINDPOISTR_UPDATE_MS = 200, // shown updates while the search runs, at most one per
    FINDPOISTR_MODEL_KIND = 8,  // ZQUILISTMODEL::GetModelKind of the POI name search
};

class FINDPOISTRMODEL : public MAPLISTMODEL
{
public:
    // Flags (2 distance, 4 range, 0x40 user POIs by name; others passed on), category (-1 any,
    // 100 the user's POIs), group, brand (copied; empty is none), centre, radius in metres (0
    // or -1: none), the maps to search (copied; none: the maps around the centre).
    FINDPOISTRMODEL(DWORD nFlags, int nCategory, int nGroup, const char16_t* pBrand, int32_t x,
                    int32_t y, int32_t nRadius, const listof<DBFile>* plFiles);
    ~FINDPOISTRMODEL() override;

    void SetCentre(int32_t x, int32_t y);
    void SetRadius(int32_t nRadius);

    const char16_t* GetItemLabel(int n) override; // the plain name
    const char16_t* GetItemText(int n) override;
    const char16_t* GetItemSubText(int n) override; // the distance
    int GetCount() override;
    int GetItemId(int n) override;
    int GetItemIconPhase(int n) override; // a user POI's icon; -1 otherwise
    void SetSearchText(const char16_t* pText) override { Requery(pText); }
    int HasChanged() override;
    bool GetRowObject(int n, DBFile** ppFile, DWORD* pId) override;

    const char16_t* GetTypedText() const { return aTyped; }
    // Starts a search for the words of the text, unless they are those of the last one.
    void Requery(const char16_t* pText);
    // One step of the running search, and the shown update it may bring.
    void RunQuery();

    // The model whose search runs, or none.
    static FINDPOISTRMODEL* GetCurrentSearch();
    // Steps the running search once; false when none runs.
    static bool StepCurrentSearch();

    // Test seams: the clock of the shown updates (milliseconds; none: the system's) and the
    // search that starts a query (none: POIMANAGER::Search).
    typedef DWORD (*CLOCKFN)();
    typedef POIRESULTSET* (*SEARCHFN)(DWORD nFlags, const textlistof<char16_t>* pWords,
                                      int nCategory, int nGroup, const char16_t* pBrand, int32_t x,
                                      int32_t y, int32_t nRadius, const listof<DBFile>* plFiles);
    static void SetClock(CLOCKFN pfn);
    static void SetSearch(SEARCHFN pfn);

private:
    bool SameWords(const textlistof<char16_t>* pNew) const;
    void Rebuild();
    void EndSearch();
    const RECORDLISTREC* Hit(int n) const;

    char16_t aRow[FINDPOISTR_ROW_CHARS] = {};
    char16_t aLabel[FINDPOISTR_ROW_CHARS] = {};
    char16_t aDistance[64] = {};
    POIRESULTSET* pResultSet = nullptr;
    textlistof<char16_t>* pWords = nullptr;
    char16_t aTyped[FINDPOISTR_TEXT_CHARS] = {};
    int32_t nCentreX, nCentreY;
    int32_t nRadius;
    int nCategory, nGroup;
    char16_t* pBrand = nullptr;
    DWORD nFlags;
    listof<DBFile>* plFiles = nullptr;
    int bChanged = 0;
    STRINGHIGHLIGHTER highlighter; // marks the query's words in the row names
};

// Makes the map view use this model for its POI searches.
void RegisterPoiSearchModel();
