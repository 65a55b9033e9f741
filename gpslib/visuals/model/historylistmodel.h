#pragma once
// The two histories of theState as lists, newest entry in row 0: the recent destinations and
// the recently chosen settlements and postcodes. Both read the history afresh on every call
// (they keep no copy), so a change shows at the next redraw. A settlement entry whose map is
// not open reads "NA" but keeps its ids; an entry of a kind the program does not make shows no
// icon. Owned by the widget that shows it. Main thread only.
#include "gpslib/visuals/maplayer/maplistmodels.h"

class CITYHISTORYITEM;
class HISTORYITEM;
class ZQUISPRITE;

// Where a row's icon comes from: a UI sprite file or an icon list of the colour profile, in a
// phase; no icon when szList is null.
struct HISTORYICON {
    const char* szFile = nullptr;    // a UI sprite file
    const char* szProfile = nullptr; // a colour profile icon list
    int nPhase = -1;
};

class HISTORYLISTMODEL : public MAPLISTMODEL
{
public:
    static const int MODEL_KIND = 1;

    HISTORYLISTMODEL() { SetModelKind(MODEL_KIND); }
    ~HISTORYLISTMODEL() override;

    const char16_t* GetItemText(int n) override; // name and description
    int GetCount() override;
    int GetItemId(int n) override; // the entry's index in the history
    ZQSPRITE* GetItemIcon(int n) override;

    // The icon of an entry; nPinPhases is the phase count of the profile's pin icons.
    static HISTORYICON IconOf(const HISTORYITEM* pItem, int nPinPhases);

private:
    const HISTORYITEM* Item(int n);
    ZQUISPRITE* pIcons = nullptr;
};

class CITYHISTORYLISTMODEL : public MAPLISTMODEL
{
public:
    static const int TEXT_CHARS = 1024;

    CITYHISTORYLISTMODEL() = default;
    ~CITYHISTORYLISTMODEL() override;

    const char16_t* GetItemText(int n) override; // name, line feed, context; "NA" without map
    int GetCount() override;
    int GetItemId(int n) override;    // the settlement id, type bits included
    int GetItemAdvId(int n) override; // the map id; 0 for an empty list
    ZQSPRITE* GetItemIcon(int n) override;

    // The phase in "$settlement_type.spr" of a settlement id's type; -1 none.
    static int IconPhase(DWORD nSettlementId);

private:
    const CITYHISTORYITEM* Item(int n);
    char16_t aText[TEXT_CHARS] = {};
    ZQUISPRITE* pIcons = nullptr;
};
