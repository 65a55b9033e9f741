/*
 * Turns a POI number into its texts and position by following references through several records
 * of one map. The number selects an address record in table 3, whose location word names a road
 * area and an entry in it; that entry gives type, brand and name key, and the area's link at the
 * same index gives the settlement and postcode keys. The way back, from location word to number,
 * reads the link alone. Map objects are released once their values are copied, so a returned text
 * belongs to the caller.
 */
#include "gpslib/geodb/poitable.h"

#include "gpslib/geodb/areaext.h"
#include "gpslib/geodb/datatable.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/poidata.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/streettable.h"
#include "gpslib/geodb/ziptable.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

POIRECORD::~POIRECORD()
{
    // A text field added to the record must be listed here too, or it leaks.
    char16_t* apTexts[] = {pName,       pBrandName,         pBrandSecond, pStreet,
                           pStreetType, pHouseNumber,       pPhone,       pPostcode,
                           pSettlement, pSettlementContext, pThird};
    for (char16_t* p : apTexts)
        ZQFree(p);
}

namespace
{
// What a POI's address record holds, its texts copied when asked for.
struct ADDRESS {
    // No destructor frees these texts: whoever asks for them takes them over, as GetPoi does by
    // moving the pointers into its record.
    DWORD nLocation = 0, nStreetKey = 0;
    WORD nStreetType = 0;
    char16_t *pHouseNumber = nullptr, *pPhone = nullptr, *pThird = nullptr;
};

void ReadAddress(const DBFile* pFile, DWORD nPoi, ADDRESS* pOut, bool bTexts)
{
    GEODB* pDB = pFile->pGeoDB;
    POIADDRBLOCK* pPage = pDB->GetTablePage3(pFile->nFileNumber, nPoi >> DATATABLE_SLOT_SHIFT);
    // Fatal for a number that has no page, so callers must pass POI numbers of this map.
    ZQASSERT(pPage);
    const POIADDRREC& rec = pPage->GetRecord(int(nPoi & (DATATABLE_PAGE_SLOTS - 1)));
    pOut->nLocation = rec.nLocation;
    pOut->nStreetKey = rec.nStreetKey;
    pOut->nStreetType = rec.nStreetType;
    // The copies must be made before the page is released; with bTexts false the pointers stay
    // null and there is nothing to free.
    if (bTexts) {
        pOut->pHouseNumber = WStrDup(rec.pHouseNumber);
        pOut->pPhone = WStrDup(rec.pPhone);
        pOut->pThird = WStrDup(rec.pThird);
    }
    pDB->ReleaseObject(pPage);
}

// The GFXPOI entry and POI link of a location word.
void ReadPoi(const DBFile* pFile, DWORD nLocation, GFXPOI* pPoi, POILINK* pLink)
{
    GEODB* pDB = pFile->pGeoDB;
    // The high half is the area, the low half the entry: 0x00120003 is entry 3 of area 18.
    AREAGFXDESC* pGfx = pDB->GetGfxArea(pFile->nFileNumber, nLocation >> 16);
    ZQASSERT(pGfx);
    *pPoi = *pGfx->GetPoi(int(nLocation & 0xFFFF));
    pDB->ReleaseObject(pGfx);
    if (!pLink)
        return;
    AREAEXT* pExt = pDB->GetAreaExt(pFile->nFileNumber, nLocation >> 16);
    ZQASSERT(pExt);
    *pLink = *pExt->lPoiLinks.Get(int(nLocation & 0xFFFF));
    pDB->ReleaseObject(pExt);
}

char16_t* DisplayName(const DBFile* pFile, DWORD nKey, int bKeepWhole, WORD nGroup)
{
    // Name keys start at 1 and 0 means no name, so key 1 is entry 0; callers must test for 0,
    // which would wrap around here.
    char16_t* pStored = CopyTableText(pFile, 0, nKey - 1);
    if (!pStored)
        return nullptr;
    char16_t* pName = WStrDup(pFile->GetLocalName(pStored, bKeepWhole));
    ZQFree(pStored);
    // In POIs of this group a ^ in the name becomes a blank.
    if (pName && nGroup == POIGROUP_NODATA) {
        for (char16_t* p = pName; *p; p++) {
            if (*p == u'^')
                *p = u' ';
        }
    }
    return pName;
}
} // namespace

POIRECORD* POITABLE::GetPoi(DWORD nPoi)
{
    POIRECORD* pRec = new POIRECORD;
    ADDRESS address;
    ReadAddress(pOwner, nPoi, &address, true);
    GFXPOI poi;
    POILINK link;
    ReadPoi(pOwner, address.nLocation, &poi, &link);
    pRec->nLocation = address.nLocation;
    pRec->pHouseNumber = address.pHouseNumber;
    pRec->pPhone = address.pPhone;
    pRec->pThird = address.pThird;
    pRec->x = poi.x, pRec->y = poi.y;
    pRec->nGroupId = poi.nGroupId, pRec->nSubGroup = poi.nSubGroup;
    pRec->nImportance = poi.nImportance;
    GEODB* pDB = pOwner->pGeoDB;
    POIBRANDTABLE* pBrands = pDB->GetPoiBrands(pOwner->nFileNumber);
    const POIBRANDSET* pSet = pBrands ? pBrands->Find(poi.nGroupId, poi.nSubGroup) : nullptr;
    if (pSet) {
        pRec->nBrand = poi.nBrand;
        // The pair belongs to the brand table, so both texts are copied before the table is
        // released.
        const POIBRANDPAIR* pPair = pSet->lPairs.Get(poi.nBrand);
        pRec->pBrandName = WStrDup(pPair->pName);
        pRec->pBrandSecond = WStrDup(pPair->pSecond);
    }
    if (pBrands)
        pDB->ReleaseObject(pBrands);
    // No name gives an empty text here, whereas GetPoiName answers null.
    pRec->pName =
        poi.nShortNameId ? DisplayName(pOwner, poi.nShortNameId, 0, poi.nGroupId) : WStrDup(u"");
    pRec->nSettlementKey = link.nSettlement;
    pRec->nPostcodeKey = link.nPostcode;
    if (address.nStreetKey)
        pRec->pStreet = CopyTableText(pOwner, 0, address.nStreetKey - 1);
    pRec->pStreetType = CopyStreetType(pOwner, address.nStreetType);
    // Postcode keys count from 1 like name keys, while settlement keys are passed on unchanged.
    pRec->pPostcode =
        link.nPostcode ? pOwner->pZipTable->GetText(link.nPostcode - 1) : WStrDup(u"");
    if (link.nSettlement) {
        pRec->pSettlement = pOwner->pSTables->GetName(link.nSettlement);
        pRec->pSettlementContext = pOwner->pSTables->GetFullName(link.nSettlement);
    } else {
        pRec->pSettlement = WStrDup(u"");
        pRec->pSettlementContext = WStrDup(u"");
    }
    return pRec;
}

char16_t* POITABLE::GetPoiName(DWORD nPoi, int bKeepWhole)
{
    ADDRESS address;
    ReadAddress(pOwner, nPoi, &address, false);
    GFXPOI poi;
    ReadPoi(pOwner, address.nLocation, &poi, nullptr);
    return poi.nShortNameId ? DisplayName(pOwner, poi.nShortNameId, bKeepWhole, poi.nGroupId)
                            : nullptr;
}

char16_t* POITABLE::GetPoiAddress(DWORD nPoi)
{
    ADDRESS address;
    ReadAddress(pOwner, nPoi, &address, false);
    GFXPOI poi;
    POILINK link;
    ReadPoi(pOwner, address.nLocation, &poi, &link);
    return pOwner->pSTables->GetFullName(link.nSettlement);
}

DWORD POITABLE::GetPoiId(DWORD nLocation)
{
    GEODB* pDB = pOwner->pGeoDB;
    AREAEXT* pExt = pDB->GetAreaExt(pOwner->nFileNumber, nLocation >> 16);
    ZQASSERT(pExt);
    DWORD nPoi = pExt->lPoiLinks.Get(int(nLocation & 0xFFFF))->nPoiNumber;
    pDB->ReleaseObject(pExt);
    return nPoi;
}

char16_t* POITABLE::GetText(DWORD, int)
{
    return nullptr;
}

// The base class's GetDefaultText comes here too, so both answer the POI's name.
char16_t* POITABLE::GetLongText(DWORD nPoi)
{
    return GetPoiName(nPoi, 0);
}

char16_t* POITABLE::GetShortText(DWORD)
{
    return nullptr;
}
