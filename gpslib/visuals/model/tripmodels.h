#pragma once
// Three small list models of the main screen: a menu a settings screen builds from script
// lines (ADVLISTPARAMSMODEL, entries kept in text order, each naming an optional state to
// enter), a fixed number of empty rows (SELECTIONMODEL) and the planned trip's waypoints
// (AdvNavModel, read from the route planner at every call, so it follows every edit of the
// waypoints at once). The list widget they are attached to owns them. Rows outside the model
// answer an empty text, id 0, no icon and no state. Main thread only.
#include "lumora/base/libc/listof.h"
#include "lumora/modules/zqui/zquilistmodel.h"

class ALGORITHMSERVICE;
class ZQSPRITE;
class ZQUISTATE;

class ADVLISTPARAMSMODEL : public ZQUILISTMODEL
{
public:
    // The icon list of the active colour profile of that name, or none for a null or empty
    // name.
    explicit ADVLISTPARAMSMODEL(const char* szIconList);
    ~ADVLISTPARAMSMODEL() override;

    // Appends an entry with the dictionary's text of the key (icon phase -1: no icon) and
    // sorts the entries by text again: scripts find an entry by its id, not by its row.
    void AddItem(const char* szKey, int nId, int nIconPhase, ZQUISTATE* pTargetState);
    ZQUISTATE* GetTargetState(int nRow) const;

    const char16_t* GetItemText(int nIndex) override;
    int GetCount() override { return lEntries.GetCount(); }
    int GetItemId(int nIndex) override;
    ZQSPRITE* GetItemIcon(int nIndex) override;

private:
    struct ENTRY {
        ~ENTRY();
        char16_t* pText = nullptr; // owned
        int nIconPhase = -1;
        int nId = 0;
        ZQUISTATE* pTargetState = nullptr; // not owned
    };
    const ENTRY* Entry(int nRow) const;

    ZQSPRITE* pIconList; // the profile's, not owned
    listof<ENTRY> lEntries;
};

class SELECTIONMODEL : public ZQUILISTMODEL
{
public:
    explicit SELECTIONMODEL(int nRows) : nCount(nRows) {}
    const char16_t* GetItemText(int) override { return aText; }
    int GetCount() override { return nCount; }

private:
    int nCount;
    char16_t aText[512] = {};
};

class AdvNavModel : public ZQUILISTMODEL
{
public:
    // The planner is the main screen's and outlives the model.
    explicit AdvNavModel(ALGORITHMSERVICE* pPlanner) : pAlgorithm(pPlanner) {}
    // The list widget that shows the model destroys it when its screen lets its widgets go;
    // the pointer the main screen keeps (ppKeeper, when set) is cleared then, so that the
    // reloaded list gets a model of its own.
    ~AdvNavModel() override;
    // The waypoint's description (the second of its two texts).
    const char16_t* GetItemText(int nIndex) override;
    int GetCount() override;

    AdvNavModel** ppKeeper = nullptr;

private:
    ALGORITHMSERVICE* pAlgorithm;
};
