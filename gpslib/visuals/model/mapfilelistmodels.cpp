// The map, country and country-history lists, and the map description parser.
#include "gpslib/visuals/model/mapfilelistmodels.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/history.h"
#include "gpslib/installers/mapmanager.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstring>
#include <string>

// ---- The description ----------------------------------------------------------------------

void PoiInfoText::Free()
{
    // There is no destructor, so whoever parses must call this in the end. Clearing the pointers
    // makes a second call, or a later Parse, harmless. The marker is left as it was.
    ZQFree(pText);
    ZQFree(pTail);
    pText = pTail = nullptr;
}

// Works in three passes: unescape into a working string, split it at the second line break, then
// move the bracketed part of the head into aMarker. A null description is parsed as an empty one,
// which leaves pText empty and pTail null.
void PoiInfoText::Parse(const char* szDescription)
{
    Free();
    aMarker[0] = 0;
    // Unescaped, cut at the working size.
    std::u16string sWork;
    // Read as unsigned so that bytes above 0x7F widen to the character of the same value, 0xE9 to
    // U+00E9, and the test for 0xAC can match.
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(szDescription ? szDescription : "");
    for (; *p && sWork.size() < size_t(WORK_CHARS - 1); p++) {
        if (*p == '\\') {
            if (!p[1])
                break; // a lone backslash at the end is dropped
            p++;
            if (*p == 'n') {
                sWork += u'\n';
                continue;
            }
            // The backslash is written here and the character after it below. That character is
            // thereby consumed, so two backslashes followed by "n" stay as they are and give no
            // line break.
            sWork += u'\\';
            // This step can add two characters, so the limit is tested again between them.
            if (sWork.size() >= size_t(WORK_CHARS - 1))
                break;
        }
        sWork += *p == 0xAC ? char16_t(0x00A9) : char16_t(*p);
    }
    // The head is everything before the second line break.
    size_t nFirst = sWork.find(u'\n');
    // With fewer than two breaks this is npos, and substr then takes the whole text as the head.
    size_t nSecond = nFirst == std::u16string::npos ? nFirst : sWork.find(u'\n', nFirst + 1);
    std::u16string sHead = sWork.substr(0, nSecond);
    // A second break that ends the text leaves no tail, so pTail stays null instead of pointing to
    // an empty string.
    if (nSecond != std::u16string::npos && nSecond + 1 < sWork.size())
        pTail = WStrDup(sWork.c_str() + nSecond + 1);
    // The marker leaves the text; one never closed swallows the rest of the head.
    std::u16string sText, sMarker;
    // "[al.bmp]Title" gives marker "al.bmp" and text "Title". With several closed markers the last
    // one wins. A "]" without an opening bracket stays in the text, and a "[" inside a marker
    // belongs to the marker.
    bool bOpen = false;
    for (char16_t c : sHead) {
        if (!bOpen && c == u'[') {
            bOpen = true;
            sMarker.clear();
        } else if (bOpen && c == u']') {
            bOpen = false;
            ZQStrCpyNW(aMarker, MARKER_CHARS, sMarker.c_str());
        } else if (bOpen) {
            sMarker += c;
        } else {
            sText += c;
        }
    }
    // Cut after the marker is gone, so the marker's length doesn't count against the 127
    // characters.
    if (sText.size() > size_t(HEAD_CHARS - 1))
        sText.resize(HEAD_CHARS - 1);
    pText = WStrDup(sText.c_str());
}

// ---- Maps ---------------------------------------------------------------------------------

namespace mapfilelistmodels_impl
{

const char* const BADMAP_ICONS = "gfx/badmap.spr";

void DecodeHelperDescription(DBFile* pFile, char* szOut, int nCapacity)
{
    // Emptied first, so a missing database or helper reads as an empty description.
    szOut[0] = 0;
    if (!theGeoDB)
        return;
    DECODEHELPER* pHelper = theGeoDB->GetDecodeHelper(theGeoDB->GetFileIndex(pFile));
    if (!pHelper)
        return;
    ZQSNPrintfA(szOut, size_t(nCapacity), "%s", pHelper->sName);
    // The name belongs to the helper, so it is copied out before the helper is released.
    theGeoDB->ReleaseObject(pHelper);
}

// Shared by all map list models. It is used both for the sort keys at construction and for each
// later text, so a replacement should be set before a model is built.
void (*pfnDescription)(DBFile*, char*, int) = DecodeHelperDescription;

const listof<REJECTEDMAP>* Rejected()
{
    // The service may be of another class or absent; the cast then gives null and the list simply
    // has no refused rows.
    MAPMANAGER* pManager = dynamic_cast<MAPMANAGER*>(GetMapListService());
    return pManager ? &pManager->GetRejected() : nullptr;
}

int RejectedCount()
{
    const listof<REJECTEDMAP>* p = Rejected();
    return p ? p->GetCount() : 0;
}

} // namespace mapfilelistmodels_impl
using namespace mapfilelistmodels_impl;

void MAPFILELISTMODEL::SetDescriptionSource(void (*pfnSource)(DBFile*, char*, int))
{
    pfnDescription = pfnSource ? pfnSource : DecodeHelperDescription;
}

MAPFILELISTMODEL::GROUP::~GROUP()
{
    ZQFree(pFileName);
    ZQFree(pSortKey);
}

// Builds the groups in two steps: first the open maps are gathered by file name, then each group
// gets a collation key from its row text and the groups are sorted. The groups stay fixed
// afterwards.
MAPFILELISTMODEL::MAPFILELISTMODEL()
{
    if (!theGeoDB)
        return;
    for (int i = 0; i < theGeoDB->lDBFiles.GetCount(); i++) {
        DBFile* pFile = theGeoDB->lDBFiles[i];
        const char16_t* pName = pFile->GetFileName() ? pFile->GetFileName() : u"";
        GROUP* pGroup = nullptr;
        for (int g = 0; g < lGroups.GetCount() && !pGroup; g++)
            if (ZQStrCmpW(lGroups[g]->pFileName, pName) == 0)
                pGroup = lGroups[g];
        if (!pGroup) {
            pGroup = new GROUP;
            pGroup->pFileName = WStrDup(pName);
            lGroups.Add(pGroup);
        }
        bool bThere = false;
        for (int m = 0; m < pGroup->lMaps.GetCount(); m++)
            bThere = bThere || pGroup->lMaps[m] == pFile;
        if (bThere)
            continue;
        pGroup->lMaps.Add(pFile);
        // Sorted after every addition so that lMaps[0], which supplies the group's text and id, is
        // the map with the lowest offset. If maps at offsets 4096 and 0 arrive in that order, the
        // second becomes the first.
        std::stable_sort(
            pGroup->lMaps.pItems, pGroup->lMaps.pItems + pGroup->lMaps.GetCount(),
            [](const DBFile* a, const DBFile* b) { return a->nMemberOffset < b->nMemberOffset; });
        ZQFree(pGroup->pFileName);
        pGroup->pFileName = WStrDup(pGroup->lMaps[0]->GetFileName());
    }
    if (lGroups.GetCount() == 0)
        return;
    // One local indexer makes all the keys, so they are comparable across groups. The keys are
    // allocations owned by the groups and outlive it.
    INDEXER indexer;
    indexer.Load("config/charmap.txt", "config/separators.txt", "config/collation.txt");
    for (int g = 0; g < lGroups.GetCount(); g++) {
        // aText serves as scratch space here; GetItemText empties it before each use.
        GroupText(lGroups[g], aText);
        lGroups[g]->pSortKey = indexer.MapString(aText);
    }
    std::stable_sort(
        lGroups.pItems, lGroups.pItems + lGroups.GetCount(),
        [](const GROUP* a, const GROUP* b) { return CompareCodes(a->pSortKey, b->pSortKey) < 0; });
}

MAPFILELISTMODEL::~MAPFILELISTMODEL() = default;

void MAPFILELISTMODEL::FillCountry(const char16_t* pText, const char16_t* pCountry, char16_t* pOut,
                                   int nCapacity)
{
    // Replaced beside the buffer, then cut to it: a long country name shortens the text
    // instead of running past its end.
    std::u16string sRow = pText ? pText : u"";
    const std::u16string sPlaceholder = u"#COUNTRY#", sCountry = pCountry ? pCountry : u"";
    // The search resumes behind the inserted name, so a name that itself contained the placeholder
    // could not loop forever. With "Malta", "#COUNTRY# 2" becomes "Malta 2" and the search goes on
    // from index 5. A null or empty name just removes the placeholder.
    for (size_t i = sRow.find(sPlaceholder); i != std::u16string::npos;
         i = sRow.find(sPlaceholder, i + sCountry.size()))
        sRow.replace(i, sPlaceholder.size(), sCountry);
    ZQStrCpyNW(pOut, size_t(nCapacity), sRow.c_str());
}

void MAPFILELISTMODEL::RowText(const char* szDescription, const char16_t* pCountry, char16_t* pOut,
                               int nCapacity)
{
    PoiInfoText info;
    info.Parse(szDescription);
    FillCountry(info.pText, pCountry, pOut, nCapacity);
    info.Free();
}

void MAPFILELISTMODEL::GroupText(const GROUP* pGroup, char16_t* pOut)
{
    // Relies on a group never being empty; the constructor adds a map to each group it creates.
    DBFile* pFile = pGroup->lMaps[0];
    char szKey[8];
    pFile->GetCountryCode(szKey);
    // The dictionary's answer is copied: its buffers are shared.
    std::u16string sCountry = theDictionary.Translate(szKey);
    char szDescription[DECODEHELPER_NAME_MAX];
    pfnDescription(pFile, szDescription, DECODEHELPER_NAME_MAX);
    RowText(szDescription, sCountry.c_str(), pOut, TEXT_CHARS);
}

const char16_t* MAPFILELISTMODEL::GetItemText(int n)
{
    aText[0] = 0;
    if (n >= 0 && n < lGroups.GetCount()) {
        GroupText(lGroups[n], aText);
    } else if (n >= lGroups.GetCount() && n < GetCount()) {
        // With 3 groups and 2 refused files, row 4 is refused file 1. GetCount exceeds the group
        // count only when Rejected() is not null, so the dereference holds.
        ZQStrCpyNW(aText, TEXT_CHARS, (*Rejected())[n - lGroups.GetCount()]->szFileName);
    }
    return aText;
}

int MAPFILELISTMODEL::GetCount()
{
    // The refused part is counted anew at each call, so the total can change during the model's
    // life although the groups do not.
    return lGroups.GetCount() + RejectedCount();
}

int MAPFILELISTMODEL::GetItemId(int n)
{
    if (n < 0 || n >= lGroups.GetCount() || !theGeoDB)
        return -1;
    // Looked up at call time, so the id follows the file's present place in the database and not
    // the one at construction.
    return theGeoDB->GetFileIndex(lGroups[n]->lMaps[0]);
}

ZQSPRITE* MAPFILELISTMODEL::GetItemIcon(int n)
{
    if (n < lGroups.GetCount() || n >= GetCount())
        return nullptr;
    // Each call makes a new sprite and the model keeps no pointer to it, so it passes to the
    // caller.
    ZQSPRITE* pIcon = new ZQSPRITE;
    if (!pIcon->LoadA(BADMAP_ICONS, 0, 0)) {
        delete pIcon;
        return nullptr;
    }
    int nReason = (*Rejected())[n - lGroups.GetCount()]->nKind;
    // A reason without a picture of its own falls back to phase 0.
    pIcon->SetPhase(nReason >= 0 && nReason < pIcon->GetPhaseCount() ? nReason : 0);
    return pIcon;
}

// ---- Countries ----------------------------------------------------------------------------

COUNTRYLISTMODEL::COUNTRY::~COUNTRY()
{
    ZQFree(pName);
}

COUNTRYLISTMODEL::COUNTRYLISTMODEL()
{
    if (!theGeoDB)
        return;
    // The last level's files run from the end of the level before it up to, but not including, its
    // own end. The end is capped by the file count: with ends 2 and 7 but 5 files, indexes 2 to 4
    // are read.
    const int nFrom = theGeoDB->anLevelEnd[GDB_MAPLEVELS - 2];
    const int nTo =
        std::min(theGeoDB->anLevelEnd[GDB_MAPLEVELS - 1], theGeoDB->lDBFiles.GetCount());
    for (int i = nFrom; i < nTo; i++) {
        DBFile* pFile = theGeoDB->lDBFiles[i];
        const char* pCode = reinterpret_cast<const char*>(pFile->aHeader + MAPH_COUNTRY);
        COUNTRY* pCountry = nullptr;
        // The header field is compared and copied as exactly three bytes; the terminator is added
        // separately.
        for (int c = 0; c < lCountries.GetCount() && !pCountry; c++)
            if (memcmp(lCountries[c]->szCode, pCode, 3) == 0)
                pCountry = lCountries[c];
        if (!pCountry) {
            pCountry = new COUNTRY;
            memcpy(pCountry->szCode, pCode, 3);
            pCountry->szCode[3] = 0;
            char szKey[8];
            ZQSNPrintfA(szKey, sizeof szKey, "_%s", pCountry->szCode);
            std::u16string sName = theDictionary.Translate(szKey);
            // Only the map that creates the row decides on this suffix; later maps of the same
            // country don't change the name.
            if (pFile->GetHeaderWord(MAPH_MAP_ID) & (1u << 30)) {
                sName += u" ";
                sName += theDictionary.Translate("(MRE)");
            }
            pCountry->pName = WStrDup(sName.c_str());
            lCountries.Add(pCountry);
        }
        bool bThere = false;
        for (int m = 0; m < pCountry->lMaps.GetCount(); m++)
            bThere = bThere || pCountry->lMaps[m] == pFile;
        if (!bThere)
            pCountry->lMaps.Add(pFile);
    }
    // Compares the names directly, without the collation keys the map list uses.
    std::stable_sort(
        lCountries.pItems, lCountries.pItems + lCountries.GetCount(),
        [](const COUNTRY* a, const COUNTRY* b) { return ZQStrCmpW(a->pName, b->pName) < 0; });
}

COUNTRYLISTMODEL::~COUNTRYLISTMODEL() = default;

const char16_t* COUNTRYLISTMODEL::GetItemLabel(int n)
{
    return GetItemText(n);
}

const char16_t* COUNTRYLISTMODEL::GetItemText(int n)
{
    return n >= 0 && n < lCountries.GetCount() ? lCountries[n]->pName : u"";
}

int COUNTRYLISTMODEL::GetCount()
{
    return lCountries.GetCount();
}

int COUNTRYLISTMODEL::GetItemId(int)
{
    return 0;
}

const char* COUNTRYLISTMODEL::GetCountryCode(int n)
{
    if (lCountries.GetCount() == 0 || n < 0 || n >= lCountries.GetCount())
        return nullptr;
    // Copies all four bytes, terminator included. The next call overwrites the buffer, so a caller
    // that needs two codes must copy the first.
    memcpy(szCodeBuffer, lCountries[n]->szCode, sizeof szCodeBuffer);
    return szCodeBuffer;
}

// ---- The country history ------------------------------------------------------------------

const char16_t* COUNTRYHISTORYLISTMODEL::GetItemText(int n)
{
    const char* szCode = GetCountryCode(n);
    if (!szCode)
        return u"";
    char szKey[8];
    // The precision limits the code to three characters, so the key fits its buffer. The returned
    // text lies in the dictionary's shared buffers and should be copied if kept.
    ZQSNPrintfA(szKey, sizeof szKey, "_%.3s", szCode);
    return theDictionary.Translate(szKey);
}

int COUNTRYHISTORYLISTMODEL::GetCount()
{
    ZQASSERT(m_country_hist);
    return m_country_hist->GetCount();
}

int COUNTRYHISTORYLISTMODEL::GetItemId(int n)
{
    // The id is the row number, so an entry's id shifts when a newer one is added.
    return n;
}

const char* COUNTRYHISTORYLISTMODEL::GetCountryCode(int n)
{
    ZQASSERT(m_country_hist);
    int nCount = m_country_hist->GetCount();
    if (n < 0 || n >= nCount)
        return nullptr;
    // The history stores the newest entry last, so the index is mirrored: with 5 entries, row 0
    // reads entry 4 and row 4 reads entry 0.
    const char* szCode = m_country_hist->Get(nCount - 1 - n)->szCode;
    return szCode ? szCode : "";
}
