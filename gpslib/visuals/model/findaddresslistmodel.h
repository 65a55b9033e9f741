#pragma once
// The address search's list models. The place model lists the settlements, postcodes,
// place-like POIs and full (UK) postcodes of one country whose names hold the typed words; the
// street model lists the streets of the settlement or postcode chosen in it. Each hit is a row
// of two lines, the matched parts of the first marked for the highlight colour, with the plain
// name as its label. A typed text becomes query words (split at the map database's separators,
// lower case, normalised as the indexes store them, at most 20); a query runs again only when
// the words change. Texts are answered from the model's own buffers and live until the next
// call. The widget showing a model owns it. Main thread only; the map database must be open.
//
// The start parameter "address" reads the same models as plain address lists (ADDRESSLIST).
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "gpslib/visuals/model/stringhighlighter.h"

class RECORDLIST;

class FINDADDRESSLISTMODELCITYZIP : public MAPLISTMODEL
{
public:
    static const int MODEL_KIND = 2;
    static const int ROW_CHARS = 1024;       // a whole row, line feed and terminator included
    static const int FIRST_LINE_CHARS = 512; // the highlighted first line is cut to this
    static const int PHRASE_CHARS = 255;     // of a typed text looked up as a full postcode

    explicit FINDADDRESSLISTMODELCITYZIP(const char* szCountry); // three letters
    ~FINDADDRESSLISTMODELCITYZIP() override;

    const char16_t* GetItemLabel(int n) override; // the plain name
    const char16_t* GetItemText(int n) override;  // highlighted name, line feed, context
    int GetCount() override;
    int GetItemId(int n) override;    // kind << 28 | key
    int GetItemAdvId(int n) override; // the map id of the hit's file
    ZQSPRITE* GetItemIcon(int n) override;
    // The words' hits, then the full postcodes beginning with the text; nothing when the words
    // are those of the last query.
    void SetSearchText(const char16_t* pText) override;
    int HasMunicipalList() override { return HasSubMunicipal(); }
    void ShowMunicipalList(int bOn) override { ShowSubMunicipal(bOn); }

    // Whether the last query folded parts or POIs of listed settlements away.
    int HasSubMunicipal() const { return bHasSubMunicipal; }
    // Shows every hit (on) or the folded list (off); without a list of every hit the folded
    // one stays.
    void ShowSubMunicipal(int bOn);
    // The phase of a row's icon in "$settlement_type.spr": 0 a postcode or a settlement
    // without a centre POI, 2 one with, 1 a place-like POI or full postcode; -1 none.
    int GetIconPhase(int n);
    // A full postcode row's position; false for other rows.
    bool GetUkPostcodePosition(int n, GEOCOORD* pOut);
    // How many word queries the model has run.
    int GetQueryCount() const { return nQueries; }

private:
    DBFile* FileOf(int n) const;
    void Requery(const char16_t* pText);
    void Changed();

    RECORDLIST* pShownList = nullptr;        // one of the two below
    RECORDLIST* pMainList = nullptr;         // folded, owned
    RECORDLIST* pSubMunicipalList = nullptr; // every hit, owned
    textlistof<char16_t>* pWords = nullptr;  // of the last query
    char szCountry[4] = {};
    char16_t aRow[ROW_CHARS] = {};
    int bHasSubMunicipal = 0;
    int nQueries = 0;
    STRINGHIGHLIGHTER highlighter;
    ZQUISPRITE* pIcons = nullptr;
};

class FINDADDRESSLISTMODELSTREET : public MAPLISTMODEL
{
public:
    static const int MODEL_KIND = 12;
    static const int TEXT_CHARS = 512;

    // The streets of a place row (its id as the place model gives it) of the map with that
    // id; a map id no open map has lists nothing.
    FINDADDRESSLISTMODELSTREET(DWORD nMapId, DWORD nPlaceId);
    ~FINDADDRESSLISTMODELSTREET() override;

    const char16_t* GetItemLabel(int n) override; // name and street type
    const char16_t* GetItemText(int n) override;  // highlighted, with postcode and settlement
    int GetCount() override;
    int GetItemId(int n) override; // the road id
    int GetItemAdvId(int n) override;
    // Queries again when the words change, and on every empty text (which lists every
    // street of the place).
    void SetSearchText(const char16_t* pText) override;

    // The map file of the model; none when no open map has its id.
    DBFile* GetFile() const { return pFile; }
    // The map file of a hit (a settlement's streets may come from every map of its country
    // that shares it).
    DBFile* GetItemFile(int n) const;
    int GetQueryCount() const { return nQueries; }

private:
    DBFile* pFile;
    DWORD nPlaceId;
    RECORDLIST* pList = nullptr;
    textlistof<char16_t>* pWords = nullptr;
    char16_t aText[TEXT_CHARS] = {};
    char16_t aLabel[TEXT_CHARS] = {};
    int nQueries = 0;
    STRINGHIGHLIGHTER highlighter;
};

// The models as the address lookup's plain lists: item texts are new copies of the labels.
class PLACEADDRESSLIST : public ADDRESSLIST
{
public:
    explicit PLACEADDRESSLIST(const char* szCountry) : model(szCountry)
    {
        model.bOwnedByWidget = 0;
    }
    void SetSearchText(const char16_t* pText) override { model.SetSearchText(pText); }
    int GetCount() override { return model.GetCount(); }
    DWORD GetItemId(int n) override;
    DWORD GetItemAdvId(int n) override;
    char16_t* GetItemText(int n) override;
    bool GetUkPostcodePosition(int n, GEOCOORD* pOut) override;
    FINDADDRESSLISTMODELCITYZIP& Model() { return model; }

private:
    FINDADDRESSLISTMODELCITYZIP model;
};

class STREETADDRESSLIST : public ADDRESSLIST
{
public:
    STREETADDRESSLIST(DWORD nMapId, DWORD nPlaceId) : model(nMapId, nPlaceId)
    {
        model.bOwnedByWidget = 0;
    }
    void SetSearchText(const char16_t* pText) override { model.SetSearchText(pText); }
    int GetCount() override { return model.GetCount(); }
    DWORD GetItemId(int n) override;
    DWORD GetItemAdvId(int n) override;
    char16_t* GetItemText(int n) override;
    DBFile* GetFile() override { return model.GetFile(); }
    DBFile* GetItemFile(int n) override { return model.GetItemFile(n); }
    FINDADDRESSLISTMODELSTREET& Model() { return model; }

private:
    FINDADDRESSLISTMODELSTREET model;
};

// Makes the map database's address lookup use these models.
void RegisterAddressListModels();

// Puts the makers of the address, history and junction models into a set of map-view makers
// (the other slots stay as they are), for MapViewSetListModelMakers.
void FillAddressModelMakers(MAPLISTMODELMAKERS* pMakers);
