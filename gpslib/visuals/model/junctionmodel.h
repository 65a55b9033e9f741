#pragma once
// The streets that cross a chosen street, for the find-address screen's crossing step: one row
// per distinct named crossing street in the map's collation order, each with its address text
// and the junction where the two meet. Built once for the street; a map id no open map has
// gives an empty list. Owned by the widget that shows it. Main thread only.
#include "gpslib/visuals/maplayer/maplistmodels.h"

struct GEOCOORD;

class JUNCTIONMODEL : public MAPLISTMODEL
{
public:
    static const int MODEL_KIND = 14;
    static const int TEXT_CHARS = 512;

    // The crossings of street nStreetIndex of the map nMapId; nStreetId is the place row id
    // (postcode or settlement) the street was chosen from.
    JUNCTIONMODEL(DWORD nMapId, DWORD nStreetId, DWORD nStreetIndex);
    ~JUNCTIONMODEL() override;

    const char16_t* GetItemLabel(int n) override; // name and street type
    const char16_t* GetItemText(int n) override;  // the crossing street's address
    int GetCount() override { return lCrossings.GetCount(); }
    int GetItemId(int n) override; // the junction (area << 16 | index)
    int GetItemAdvId(int) override { return 0; }
    ZQSPRITE* GetItemIcon(int) override { return nullptr; }
    const char16_t* GetTitle() override { return aTitle; }
    // Where the row's junction lies; outside the list (or without the map) the current
    // position.
    virtual void GetItemPosition(GEOCOORD* pOut, int n);

    // The address of a street of the map in an address template into pOut (TEXT_CHARS); its
    // place from the street table, else from the place row id. Whether the street has a name.
    static bool FormatCrossing(DWORD nMapId, DWORD nStreetId, DWORD nStreet, char16_t* pOut,
                               int nTemplate);

    DWORD nMapId;
    DWORD nStreetId;
    DWORD nStreetIndex;

private:
    struct CROSSING {
        DWORD nStreet;   // in the street table
        DWORD nJunction; // area << 16 | index
        char16_t* pAddress;
        char16_t* pLabel;
        DWORD* pKey; // collation codes of the label
    };
    void Build();

    valuelistof<CROSSING> lCrossings;
    char16_t aText[TEXT_CHARS] = {};
    char16_t aTitle[TEXT_CHARS] = {};
};
