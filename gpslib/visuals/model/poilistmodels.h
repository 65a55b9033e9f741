#pragma once
// The POI browsing lists around the map cursor, level by level: the categories ("My POI" and
// the categories of the open maps), the groups of a category (or the user's POI groups), the
// brands of a group near the cursor, the visibility icon of each row of those, and the POIs the
// map view found under its cursor with a "New" row after them. Each model is complete once
// built and never changes; the widget that shows it owns it. Texts live in the model's own
// buffers until its next call. Main thread only; the map database must be open.
#include "gpslib/visuals/maplayer/maplistmodels.h"

class POICATEGORYTREE;
class POICSV;
struct POICSVREC;
class POIBRAND;
class WPOIGROUP;
class ZQMAPLAYER;
class ZQUISPRITE;

enum {
    POILIST_TEXT_CHARS = 256,       // a row text, with the terminator
    POILIST_AROUND_METRES = 100000, // the maps around the cursor whose POIs are browsed
    POILIST_USER_CATEGORY = 100,
    POILIST_NEW_PHASE = 6, // the "New" row's icon in "poi2"
};

// The kinds of list (ZQUILISTMODEL::GetModelKind) by which the POI commands tell the models
// of a widget apart.
enum {
    POILIST_KIND_BRANDS = 4,
    POILIST_KIND_CATEGORIES = 5,
    POILIST_KIND_GROUPS = 6,
    POILIST_KIND_NAMESEARCH = 8,
    POILIST_KIND_VISIBILITY = 13,
};

// Row 0 "My POI" (id 100), then one row per category of the maps, with its type row's name.
class POICATEGORYLISTMODEL : public MAPLISTMODEL
{
public:
    // With bWholeSet every detail map, else those within 100 km of the cursor.
    POICATEGORYLISTMODEL(ZQMAPLAYER* pMap, int bWholeSet);
    ~POICATEGORYLISTMODEL() override;
    const char16_t* GetItemLabel(int n) override;
    const char16_t* GetItemText(int n) override;
    int GetCount() override;
    int GetItemId(int n) override;
    ZQSPRITE* GetItemIcon(int n) override;
    int GetItemIconPhase(int n) override;
    const listof<POICSVREC>& GetRows() const { return lRows; }

private:
    ZQMAPLAYER* pMap;
    POICSV* pTypes = nullptr;
    ZQUISPRITE* pSprite = nullptr;
    POICATEGORYTREE* pTree = nullptr;
    listof<POICSVREC> lRows{0};
    char16_t aText[POILIST_TEXT_CHARS] = {};
};

// The groups of a category near the cursor (with bEditing every group of the type table), or
// for category 100 the user's POI groups (with bEditing only the editable ones).
class POIGROUPLISTMODEL : public MAPLISTMODEL
{
public:
    POIGROUPLISTMODEL(ZQMAPLAYER* pMap, int nCategory, int bEditing);
    ~POIGROUPLISTMODEL() override;
    const char16_t* GetItemLabel(int n) override;
    const char16_t* GetItemText(int n) override;
    int GetCount() override;
    int GetItemId(int n) override;
    ZQSPRITE* GetItemIcon(int n) override;
    int GetItemIconPhase(int n) override;
    const listof<POICSVREC>& GetRows() const { return lRows; }
    const listof<WPOIGROUP>* GetUserGroups() const { return plUserGroups; }

private:
    int nCategory;
    ZQMAPLAYER* pMap;
    POICSV* pTypes = nullptr;
    ZQUISPRITE* pSprite = nullptr;
    listof<WPOIGROUP>* plUserGroups = nullptr;
    POICATEGORYTREE* pTree = nullptr;
    listof<POICSVREC> lRows{0};
    char16_t aText[POILIST_TEXT_CHARS] = {};
};

// The brands of a group near the cursor, by their shown names ("Other" translated).
class POIBRANDLISTMODEL : public MAPLISTMODEL
{
public:
    POIBRANDLISTMODEL(ZQMAPLAYER* pMap, int nCategory, int nGroup);
    ~POIBRANDLISTMODEL() override;
    const char16_t* GetItemLabel(int n) override;
    const char16_t* GetItemText(int n) override;
    int GetCount() override;
    int GetItemId(int n) override { return n; }
    ZQSPRITE* GetItemIcon(int n) override;
    int GetItemIconPhase(int n) override;
    // The stored name (never translated), or none outside the rows.
    const char16_t* GetBrandName(int n) const;

private:
    int nCategory, nGroup;
    ZQMAPLAYER* pMap;
    ZQUISPRITE* pSprite = nullptr;
    POICATEGORYTREE* pTree = nullptr;
    listof<POIBRAND>* plBrands = nullptr; // the tree's
    int nIconPhase = -1;
    char16_t aText[POILIST_TEXT_CHARS] = {};
};

// The visibility icon (phase 0 hidden, 1 partly, 2 shown) of each row of the level's model,
// by "nActPOILevel": level 1 the categories, 2 the groups of "nCurPoiCat", 3 the group
// "nCurPoiGroup" on every row. It answers for icons only.
class POIVISIBILITYMODEL : public MAPLISTMODEL
{
public:
    // The rows of the primary model (type rows; none at level 3), and the editing flag of the
    // group level.
    POIVISIBILITYMODEL(ZQMAPLAYER* pMap, const listof<POICSVREC>* plPrimaryRows, int bEditing);
    ~POIVISIBILITYMODEL() override;
    const char16_t* GetItemLabel(int n) override;
    const char16_t* GetItemText(int n) override;
    int GetItemId(int n) override;
    int GetItemIconPhase(int n) override;
    // The rows the icons stand beside (a table widget asks before each icon).
    int GetCount() override;
    ZQSPRITE* GetItemIcon(int n) override;
    // The (category, group) whose visibility row n shows; false when the level has none.
    bool PairOf(int n, int* pCategory, intptr_t* pGroup) const;

private:
    ZQUISPRITE* pSprite = nullptr;
    POICSV* pTypes = nullptr;
    listof<POICSVREC> lRows{0};
    listof<WPOIGROUP>* plUserGroups = nullptr;
};

// The map view's items under its cursor, then "New" (id 0: add the cursor as a user POI).
class POILISTONMAPMODEL : public MAPLISTMODEL
{
public:
    explicit POILISTONMAPMODEL(listof<CURSORITEM>* plItems);
    const char16_t* GetItemText(int n) override;
    int GetCount() override;
    ZQSPRITE* GetItemIcon(int n) override;
    // 0 for the "New" row, else the item's kind (1 a map POI, 2 a user POI).
    int GetSelectedId(int nSelected) const;
    CURSORITEM* GetRow(int nSelected) const;

private:
    int IconPhase(const CURSORITEM* pItem) const;
    listof<CURSORITEM>* plItems;
    char16_t aText[POILIST_TEXT_CHARS] = {};
};

// Makes the map view list its POIs at the cursor with POILISTONMAPMODEL.
void RegisterPoiListModels();
