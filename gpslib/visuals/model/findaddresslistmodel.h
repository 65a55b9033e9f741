#pragma once
// The address search's list models as the address lookup of the map database reads them: the
// places of a country (settlements, postcodes, place-like POIs and UK postcodes) and the
// streets of one settlement or postcode. A search text becomes query words (split at the map
// database's separators, lower case, normalised as the indexes store them); the hits come from
// the map database's index queries, at most 300, in their order. An item's text is the hit's
// plain name. Main thread only; the map database must be open.
#include "gpslib/geodb/geodbservices.h"

class RECORDLIST;

class FINDADDRESSLISTMODELCITYZIP : public ADDRESSLIST
{
public:
    explicit FINDADDRESSLISTMODELCITYZIP(const char* szCountry); // three letters
    ~FINDADDRESSLISTMODELCITYZIP() override;
    FINDADDRESSLISTMODELCITYZIP(const FINDADDRESSLISTMODELCITYZIP&) = delete;
    FINDADDRESSLISTMODELCITYZIP& operator=(const FINDADDRESSLISTMODELCITYZIP&) = delete;

    // Queries again only when the words change: the places whose names hold every word
    // (the parts and POIs of a listed settlement folded into it), then the UK postcodes that
    // begin with the text.
    void SetSearchText(const char16_t* pText) override;
    int GetCount() override;
    DWORD GetItemId(int n) override;
    DWORD GetItemAdvId(int n) override;
    char16_t* GetItemText(int n) override;
    bool GetUkPostcodePosition(int n, GEOCOORD* pOut) override;
    // Whether the last query folded parts or POIs of listed settlements away.
    int HasSubMunicipal() const { return bHasSubMunicipal; }

private:
    RECORDLIST* pMainList = nullptr;         // the hits shown, owned
    RECORDLIST* pSubMunicipalList = nullptr; // every hit, owned
    textlistof<char16_t>* pWords = nullptr;  // of the last query
    char szCountry[4] = {};
    int bHasSubMunicipal = 0;
};

class FINDADDRESSLISTMODELSTREET : public ADDRESSLIST
{
public:
    // The streets of a place hit (its id as the place model gives it) of the map with that
    // id; a map id no open map has lists nothing and gives no file.
    FINDADDRESSLISTMODELSTREET(DWORD nMapId, DWORD nPlaceId);
    ~FINDADDRESSLISTMODELSTREET() override;
    FINDADDRESSLISTMODELSTREET(const FINDADDRESSLISTMODELSTREET&) = delete;
    FINDADDRESSLISTMODELSTREET& operator=(const FINDADDRESSLISTMODELSTREET&) = delete;

    // Queries again when the words change, and on every empty text (which lists every
    // street of the place).
    void SetSearchText(const char16_t* pText) override;
    int GetCount() override;
    DWORD GetItemId(int n) override; // the road id
    DWORD GetItemAdvId(int n) override;
    char16_t* GetItemText(int n) override; // name and street type
    DBFile* GetFile() override { return pFile; }
    DBFile* GetItemFile(int n) override;

private:
    DBFile* pFile;
    DWORD nPlaceId;
    RECORDLIST* pList = nullptr;
    textlistof<char16_t>* pWords = nullptr;
};

// Makes the map database's address lookup use these models.
void RegisterAddressListModels();
