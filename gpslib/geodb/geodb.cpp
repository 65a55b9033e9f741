/*
 * Opens the installed maps level by level, settles which of two competing maps stays, and answers
 * lookups by map id, level and POI type. InitDBFiles drives the start: it sizes the cache, loads
 * the level styles, opens the maps and then links neighbours. The order of lDBFiles, the bounds in
 * anLevelEnd and each map's nFileNumber describe the same positions and must change together,
 * because cached objects are keyed by file number. Fatal errors leave through ShowError, which
 * does not return to its caller.
 */
#include "gpslib/geodb/geodb.h"

#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/geodb/poicsv.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/poivisdata.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqcacheclient.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/linux/zqos.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Set by the constructor and cleared by the destructor of the same object; the hooks and
// GeoDBPurgeMemory accept null here.
GEODB* theGeoDB = nullptr;

// The map centre being worked out while maps are opened: bFromLevel2 marks a choice that later
// maps may not replace.
struct GEODB::CENTRE {
    bool bChosen = false;
    bool bFromLevel2 = false;
    ZQPOINT pt{0, 0};
};

// The engine's cache-client calls reach theGeoDB while it exists.
static ZQCACHEENTRY* HookAddClient(ZQCACHECLIENT* pClient, size_t nBytes)
{
    // Without a database the client gets a null entry.
    return theGeoDB ? theGeoDB->AddCacheClient(pClient, nBytes) : nullptr;
}
static void HookRemoveClient(ZQCACHEENTRY* pEntry)
{
    if (theGeoDB)
        theGeoDB->RemoveCacheClient(pEntry);
}
static void HookTouchClient(ZQCACHEENTRY* pEntry)
{
    if (theGeoDB)
        theGeoDB->TouchCacheClient(pEntry);
}
static void HookPurgeClients()
{
    if (theGeoDB)
        theGeoDB->PurgeCacheClients();
}

GEODB::GEODB() : lDBFiles(1), idMainThread(std::this_thread::get_id())
{
    pAlgorithm = GeoDBMakeAlgorithm();
    pUserDB = &theUserDB;
    theGeoDB = this;
    static const ZQCACHEHOOKS hooks = {HookAddClient, HookRemoveClient, HookTouchClient,
                                       HookPurgeClients};
    // The table is static because the engine may call through it long after this constructor has
    // ended.
    ZQSetCacheClientHooks(&hooks);
    // Without a file system (tools, tests of the cache) the normaliser stays empty.
    pIndexer = new INDEXER;
    if (theFileSystem)
        pIndexer->Load(INDEXER_CHARMAP_FILE, INDEXER_SEPARATORS_FILE, INDEXER_COLLATION_FILE);
    LoadHistories();
    pOverlayCache = GeoDBMakeOverlayCache();
    // Only a first setup with size 0; InitDBFiles sets the real budget once maps are to be opened.
    InitCache(0);
}

// The state's lists of recent choices, once, when the user database can list its tables: the
// destinations, and when they loaded, the cities and then the countries.
void GEODB::LoadHistories()
{
    if (!theState || !theState->pHistory || !pUserDB->IsOpen())
        return;
    // The names are not used: the call only shows whether the user database answers.
    listof<ZQSTRINGA> lTables;
    if (pUserDB->ListTables(lTables) != 0)
        return;
    if (!theState->pHistory->Load(pUserDB))
        return;
    theState->pCityHistory->Load(pUserDB);
    theState->pCountryHistory->Load(pUserDB);
}

GEODB::~GEODB()
{
    DestroyCache();
    FreeCountryConfig();
    delete pOverlayCache;
    delete pIndexer;
    delete pPoiVisData;
    delete pAlgorithm;
    lDBFiles.Clear(); // before the level styles: a file tells them from its own by address
    delete pDefaultStyle;
    delete pOverviewStyle;
    pDefaultStyle = pOverviewStyle = nullptr;
    // A newer GEODB may have taken over the global and the hooks; in that case they are left to
    // it.
    if (theGeoDB == this) {
        theGeoDB = nullptr;
        ZQSetCacheClientHooks(nullptr);
    }
}

// ---- Opening the maps ------------------------------------------------------------------------

DWORD GEODB::ComputeCacheBudget()
{
    // In KB: 12 MB are set aside and ten twelfths of the rest are used, within 4096 to 8192. With
    // 18 MB free, (18432 - 12288) * 10 / 12 gives 5120. The signed 64-bit type lets less than 12
    // MB go negative and end at the lower bound.
    int64_t nKB = (int64_t(ZQGetFreeMemMB()) * 1024 - 12288) * 10 / 12;
    nKB = nKB < 4096 ? 4096 : nKB > 8192 ? 8192 : nKB;
    if (theSysIni) {
        int nSet = theSysIni->GetInt(INT_MIN, "cache", "debug", 0, 0);
        // INT_MIN means that nothing is set. A value from the settings is taken as it stands,
        // without the bounds above.
        if (nSet != INT_MIN)
            nKB = nSet;
    }
    return DWORD(nKB);
}

void GEODB::InitAddons()
{
    lPoiTypes.Clear();
    POICSV* pTable = GetPOICSV();
    if (pTable) {
        for (int i = 0; i < pTable->lRecs.GetCount(); i++) {
            const POICSVREC* pRec = pTable->lRecs[i];
            // The key holds the group in the upper 16 bits and the subgroup in the lower ones:
            // group 2, subgroup 5 is 131077. GetPoiTypeIcon builds the same key, so both must
            // change together.
            lPoiTypes.Add(BYTE(pRec->nIcon), (DWORD(pRec->nGroup) << 16) + DWORD(pRec->nSubgroup));
        }
        ReleaseObject(pTable);
    }
    if (!pPoiVisData)
        pPoiVisData = new POIVISDATA;
    pPoiVisData->Load();
}

// A binary search, so lPoiTypes must be in ascending key order. *pIcon stays untouched when the
// pair is unknown.
bool GEODB::GetPoiTypeIcon(int nGroup, int nSubgroup, BYTE* pIcon) const
{
    DWORD nKey = (DWORD(nGroup) << 16) + DWORD(nSubgroup);
    int lo = 0, hi = lPoiTypes.GetCount();
    while (lo < hi) { // the first pair whose key is not below nKey
        int mid = (lo + hi) / 2;
        if (lPoiTypes.pItems[mid].key < nKey)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The search ends at the place where the key would stand, which may be past the end or hold a
    // larger key.
    if (lo == lPoiTypes.GetCount() || lPoiTypes.pItems[lo].key != nKey)
        return false;
    *pIcon = lPoiTypes.pItems[lo].value;
    return true;
}

int GEODB::InitDBFiles()
{
    // The budget is in KB and the cache takes bytes. This happens before the map list is looked
    // at, so the cache is sized even when 0 is returned.
    InitCache(ComputeCacheBudget() * 1024);
    valuelistof<MAPRECORD>* pMaps = GetMapListService()->GetMapList();
    if (!pMaps || pMaps->GetCount() == 0)
        return 0;
    // Ends of levels not yet finished stay 0 during opening, so DropFile only lowers those of
    // finished levels.
    for (int& nEnd : anLevelEnd)
        nEnd = 0;
    // Must come before the maps, since loading a map's style can fall back on a level style.
    LoadLevelStyles();
    CENTRE centre;
    for (int nLevel = 1; nLevel <= GDB_MAPLEVELS; nLevel++) {
        OpenListedMaps(nLevel, &centre);
        // One past the last file of the level: one, two and five maps on levels 1 to 3 give ends
        // 1, 3 and 8. Opening in level order keeps each level one unbroken range.
        anLevelEnd[nLevel - 1] = lDBFiles.GetCount();
    }
    lDBFiles.Compact();
    ZQASSERT(lDBFiles.nCount < MAX_DB_FILES);
    if (theState && theState->nFirstStart && centre.bChosen) {
        // May move the centre to a settlement; when it finds none, the middle chosen during
        // opening stays.
        StartSettlementCentre(&centre);
        // Both: the saved one is what the settings keep, so the next start has it too.
        theState->ptStartPosition = centre.pt;
        theState->ptSavedStartPosition = centre.pt;
        theState->ptNavRecordStart = centre.pt;
        theState->SetMapCentre(centre.pt);
        theState->nFirstStart = 0;
    }
    if (lDBFiles.GetCount() == 0)
        ShowError(GDB_ERROR_NOMAPS, nullptr);
    // Done at each start, not just the first. With a map open the centre has been chosen, because
    // each map that is kept passes through ChooseCentre.
    if (theState)
        theState->SetMapCentre(centre.pt);
    if (theState && theState->pCityHistory)
        theState->pCityHistory->RemoveStale(this);
    // Neighbours are stored as positions in lDBFiles, so they are linked only after the last drop
    // has settled those positions.
    LinkNeighbourFiles();
    return 1;
}

// The first start centres on the start settlement of the largest detailed map that names
// one, when the settlement is in its index and has a POI.
void GEODB::StartSettlementCentre(CENTRE* pCentre)
{
    DBFile* pBest = nullptr;
    // The range between these two ends is level 3.
    for (int i = anLevelEnd[1]; i < anLevelEnd[2]; i++) {
        DBFile* pFile = lDBFiles.Get(i);
        if (int32_t(pFile->GetHeaderWord(MAPH_START_SETTLEMENT)) == -1)
            continue;
        // On equal lengths the map opened first stays.
        if (!pBest || pFile->nMemberLength > pBest->nMemberLength)
            pBest = pFile;
    }
    if (!pBest)
        return;
    DWORD nKey = pBest->GetHeaderWord(MAPH_START_SETTLEMENT);
    if (nKey == 0 || !pBest->pSTables->IsInIndex(nKey))
        return;
    // The attribute is the POI number plus one, leaving 0 for none, hence the minus one in the
    // call below.
    DWORD nPoi = pBest->pSTables->GetKeyAttr(nKey);
    if (!nPoi)
        return;
    POIRECORD* pRecord = static_cast<POITABLE*>(pBest->pPoiTable)->GetPoi(nPoi - 1);
    if (!pRecord)
        return;
    pCentre->pt = ZQPOINT(pRecord->x, pRecord->y);
    // The record belongs to this caller, unlike cached objects, which go back through
    // ReleaseObject.
    delete pRecord;
}

void GEODB::OpenListedMaps(int nLevel, CENTRE* pCentre)
{
    valuelistof<MAPRECORD>* pMaps = GetMapListService()->GetMapList();
    for (int i = 0; i < pMaps->GetCount(); i++) {
        const MAPRECORD* pRec = pMaps->Get(i);
        if (pRec->nLevel != nLevel)
            continue;
        DebugPrint(u"Checking level %d: %s", nLevel, pRec->GetFileName());
        // File numbers are 9 bits wide: further maps are not opened.
        if (lDBFiles.GetCount() >= MAX_DB_FILES - 1) {
            DebugPrint(u"Initialize failed!");
            continue;
        }
        // The list stores start and end, while the map wants start and length.
        int nNew = AddDBFile(pRec->GetFileName(), DWORD(pRec->nOffset),
                             DWORD(pRec->nEnd - pRec->nOffset), i);
        if (nNew < 0) {
            DebugPrint(u"Initialize failed!");
            continue;
        }
        // Decided only after opening, because map id, version and language name come from the
        // header.
        int nDrop = DecideDuplicate(nNew);
        if (nDrop == nNew) {
            DropFile(nNew, false);
            continue;
        }
        if (nDrop >= 0) {
            DropFile(nDrop, true);
            // Removing an earlier file moved the new one down a place; it is still the last.
            nNew = lDBFiles.GetCount() - 1;
        }
        // Reached only by maps that stay, so a dropped duplicate neither sets the centre nor loads
        // a style.
        ChooseCentre(lDBFiles.Get(nNew), nLevel, pCentre);
        lDBFiles.Get(nNew)->LoadStyle(nullptr);
    }
}

int GEODB::AddDBFile(const char16_t* pPath, DWORD nOffset, DWORD nLength, int nListPosition)
{
    DBFile* pFile = new DBFile(pPath);
    ZQASSERT2(pFile, "Memory full!", nullptr);
    // Open reads these fields and fetches the header by file number, so all of them, and the place
    // in the list, must be set before it runs.
    pFile->nMemberOffset = nOffset;
    pFile->nMemberLength = nLength;
    pFile->nMapListPosition = nListPosition;
    int nIndex = lDBFiles.Add(pFile);
    pFile->nFileNumber = WORD(nIndex);
    if (pFile->Open(this))
        return nIndex;
    lDBFiles.Remove(nIndex);
    PurgeCache(); // nothing read under its file number may survive
    return -1;
}

// Whether a language name contains the UI language key; an empty key matches no name.
static bool MatchesUILanguage(const char* szName)
{
    const char* szKey = GetUILanguageKey();
    // A map without a name matches no language.
    return szName && szKey[0] && strstr(szName, szKey);
}

static const char* NameOrEmpty(const char* szName)
{
    return szName ? szName : "";
}

// The file to drop because of the new file: the new one, one already open, or -1. One
// decision per new file, at the first open file it concerns.
int GEODB::DecideDuplicate(int nNew)
{
    DBFile* pN = lDBFiles.Get(nNew);
    DWORD nIdN = pN->GetMapId();
    for (int e = 0; e < lDBFiles.GetCount(); e++) {
        if (e == nNew)
            continue;
        DBFile* pE = lDBFiles.Get(e);
        // The bits in which the two ids differ; the masks below then pick the ones that matter.
        DWORD nDiff = nIdN ^ pE->GetMapId();
        if ((nDiff & MAPID_SAME_MAP_MASK) == 0) {
            // The edition goes before everything else: a higher one wins whatever the version or
            // language.
            DWORD nEdN = MapIdEdition(nIdN), nEdE = MapIdEdition(pE->GetMapId());
            if (nEdN != nEdE)
                return nEdN > nEdE ? e : nNew;
            // Equal versions count the new file as the older one, so without a language reason the
            // file already open is kept.
            bool bNewIsNewer = pN->GetVersion() > pE->GetVersion();
            int nNewer = bNewIsNewer ? nNew : e, nOlder = bNewIsNewer ? e : nNew;
            DBFile* pNewer = lDBFiles.Get(nNewer);
            DBFile* pOlder = lDBFiles.Get(nOlder);
            const char* szNewer = pNewer->GetInfo();
            const char* szOlder = pOlder->GetInfo();
            int nDrop;
            DBFile *pFirst, *pSecond;
            const char16_t* pFormat = u"%s[%S] doesn't match UI lang, keeping %s[%S]";
            // Language outweighs version: if the open map is version 5 and matches while the new
            // one is version 7 and does not, the new one goes. If both match, the older goes.
            if (MatchesUILanguage(szNewer)) {
                nDrop = nOlder, pFirst = pNewer, pSecond = pOlder;
                pFormat = u"%s[%S] matches UI lang, dropping older %s[%S]";
            } else if (MatchesUILanguage(szOlder)) {
                nDrop = nNewer, pFirst = pOlder, pSecond = pNewer;
                pFormat = u"%s[%S] matches UI lang, dropping newer %s[%S]";
            } else if (szNewer && !szOlder) {
                // Neither matches here. A newer map with a foreign language name yields to an
                // older one without a name; in the remaining cases the older map goes.
                nDrop = nNewer, pFirst = pNewer, pSecond = pOlder;
            } else {
                nDrop = nOlder, pFirst = pOlder, pSecond = pNewer;
            }
            // pFirst and pSecond only put the names in the order the message needs; nDrop alone
            // carries the decision.
            DebugPrint(pFormat, pFirst->GetFileName(), NameOrEmpty(pFirst->GetInfo()),
                       pSecond->GetFileName(), NameOrEmpty(pSecond->GetInfo()));
            return nDrop;
        }
        // The same-map test above has failed, so the ids differ here in the overview bit alone and
        // exactly one of the two is the overview. That one is dropped and the detailed map stays.
        if ((nDiff & ~MAPID_OVERVIEW_BIT & MAPID_SAME_MAP_MASK) == 0) {
            bool bNewIsOverview = (nIdN & MAPID_OVERVIEW_BIT) != 0;
            DebugPrint(bNewIsOverview ? u"%s filtered, overview map of %s"
                                      : u"%s has filtered out the overview %s",
                       pN->GetFileName(), pE->GetFileName());
            return bNewIsOverview ? nNew : e;
        }
    }
    return -1;
}

// Drops a file; an older one moves every later file down one place and out of its level.
void GEODB::DropFile(int nIndex, bool bOther)
{
    DebugPrint(bOther ? u"%s dropped (other)" : u"%s dropped", lDBFiles.Get(nIndex)->GetFileName());
    lDBFiles.Remove(nIndex);
    // A dropped new file was the last, so nothing behind it moves and no bound counts it yet.
    if (bOther) {
        for (int& nEnd : anLevelEnd) {
            // Ends 1 and 3 become 1 and 2 when file 1 goes: an end equal to the index lies before
            // the gap and stays.
            if (nEnd > nIndex)
                nEnd--;
        }
        // File numbers must equal list positions again before anything is fetched by them.
        for (int i = 0; i < lDBFiles.GetCount(); i++)
            lDBFiles.Get(i)->nFileNumber = WORD(i);
    }
    // The remembered index may now point to another map, so the next lookup has to search.
    nMemoMapId = DWORD(-1);
    nMemoIndex = -1;
    // Cached objects carry file numbers in their keys and would otherwise answer for the map that
    // moved into the place.
    PurgeCache();
}

static ZQPOINT BoxMiddle(const DBFile* pFile)
{
    int32_t x1 = int32_t(pFile->GetHeaderWord(MAPH_BOX_X1)), y1 = int32_t(pFile->GetHeaderWord(MAPH_BOX_Y1));
    int32_t x2 = int32_t(pFile->GetHeaderWord(MAPH_BOX_X2)), y2 = int32_t(pFile->GetHeaderWord(MAPH_BOX_Y2));
    // The difference is taken in 64 bits because a wide box exceeds 32: from -2000000000 to
    // 2000000000 it is 4000000000, and half of that added to x1 gives 0.
    return ZQPOINT(int32_t((int64_t(x2) - x1) / 2 + x1), int32_t((int64_t(y2) - y1) / 2 + y1));
}

void GEODB::ChooseCentre(DBFile* pFile, int nLevel, CENTRE* pCentre)
{
    // The first map kept sets the centre and the first of level 2 replaces it; after that the
    // choice is fixed.
    if (pCentre->bChosen && (pCentre->bFromLevel2 || nLevel != 2))
        return;
    pCentre->pt = BoxMiddle(pFile);
    pCentre->bChosen = true;
    pCentre->bFromLevel2 = nLevel == 2;
}

void GEODB::FixStartPosition()
{
    if (!theState)
        return;
    bool bFallback = false;
    ZQPOINT ptFallback{0, 0};
    auto InDetailMap = [this](const ZQPOINT& pt) {
        for (int i = anLevelEnd[1]; i < lDBFiles.GetCount(); i++) {
            DBFile* pFile = lDBFiles.Get(i);
            int32_t nLeft = int32_t(pFile->GetHeaderWord(MAPH_RECT_X1));
            int32_t nUpper = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y1));
            int32_t nRight = int32_t(pFile->GetHeaderWord(MAPH_RECT_X2));
            int32_t nLower = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y2));
            // Y grows upwards, so Y1 is the upper edge. The comparisons are strict: a point on an
            // edge counts as outside.
            if (pt.x > nLeft && pt.x < nRight && pt.y > nLower && pt.y < nUpper)
                return true;
        }
        return false;
    };
    for (int i = 0; i < lDBFiles.GetCount(); i++) {
        bool bDetail = i >= anLevelEnd[1];
        // Takes the first map of all, then replaces it by the first one after level 2, if there is
        // one.
        if (!bFallback || (bDetail && i == anLevelEnd[1])) {
            ptFallback = BoxMiddle(lDBFiles.Get(i));
            bFallback = true;
        }
    }
    if (!bFallback)
        return;
    // The map centre is corrected first because the start position below is copied from it.
    if (!InDetailMap(theState->ptMapCentre))
        theState->SetMapCentre(ptFallback);
    // The route start without a fix: one outside every installed map (a position stored
    // before these maps were installed) could never be routed from, so it follows the map.
    if (!InDetailMap(theState->ptStartPosition)) {
        theState->ptStartPosition = theState->ptMapCentre;
        theState->ptSavedStartPosition = theState->ptMapCentre;
        theState->ptNavRecordStart = theState->ptMapCentre;
    }
}

// The result counts from 0, one less than the level in the map list: with ends 1, 3 and 8, file 3
// gives 2. An empty level repeats the end before it and is passed over. A file not in the list
// fails the assertion.
int GEODB::GetFileLevel(const DBFile* pFile) const
{
    int i = 0;
    while (i < lDBFiles.nCount && lDBFiles.pItems[i] != pFile)
        i++;
    ZQASSERT(i<lDBFiles.nCount);
    int c = 0;
    while (c < GDB_MAPLEVELS && i >= anLevelEnd[c])
        c++;
    ZQASSERT(c<GDB_MAPLEVELS);
    return c;
}

// Remembers the last id asked for, a miss included, so repeated questions about one map skip the
// search. DropFile resets this memory; nIdSearches counts the real searches.
int GEODB::FindFileIndexById(DWORD nMapId)
{
    if (nMapId == nMemoMapId)
        return nMemoIndex;
    nIdSearches++;
    int nFound = -1;
    for (int i = 0; i < lDBFiles.GetCount() && nFound < 0; i++) {
        if (lDBFiles.Get(i)->GetMapId() == nMapId)
            nFound = i;
    }
    nMemoMapId = nMapId;
    nMemoIndex = nFound;
    return nFound;
}

// ---- Fatal errors ------------------------------------------------------------------------------

void GEODB::ShowError(int nCode, const char16_t* pText)
{
    const char16_t* pMessage = nCode == GDB_ERROR_IO        ? u"File I/O Error"
                               : nCode == GDB_ERROR_CORRUPT ? u"File corrupt"
                               : nCode == GDB_ERROR_NOMAPS  ? u"Missing map files"
                                                            : u"GEODB Error";
    char16_t aText[500];
    if (pText)
        ZQSNPrintfW(aText, 500, u"%s: %s", pMessage, pText);
    else
        ZQSNPrintfW(aText, 500, u"%s", pMessage);
    // Through the engine's fatal end, so that whatever catches fatal ends (a fuzzing harness)
    // catches this one too; the crash report and closing the user database (nothing
    // half-written stays open) are its last words.
    ZQFatalEndWith(aText, u"Fatal Error", ZQMB_OK, GeoDBLastWords, nullptr);
}

void GEODB::GeoDBLastWords(void*)
{
    WriteCrashReport();
    theUserDB.Close();
}

int GeoDBPurgeMemory(size_t nBytes)
{
    // The cache belongs to the thread that created the database, so a call from another thread
    // frees nothing and gets 0.
    if (!theGeoDB || !theGeoDB->IsMainThread())
        return 0;
    // Small requests are raised to 100000 bytes: a call for 500 asks the cache for 100000.
    return theGeoDB->FreeBytes(nBytes > 100000 ? nBytes : 100000);
}
