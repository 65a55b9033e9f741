// The POI searches on the demo map of Liechtenstein at Vaduz, each beside its floor in one run:
// - the name search "bank" within 10 km, stepped to its last step as the main screen's idle
//   frames step it (the search model with its query manager), beside one index query per leaf
//   of the map's POI index set for the same word, with the same distance filter, unordered;
// - one category browse (the category with the most POIs, no words, nearest first), beside
//   reading every POI record of the category's ranges.
// Only the ratios mean anything on a shared machine.
#include "bench/sidebyside.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexquery.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/searchindex.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/poimanager/poicategorytree.h"
#include "gpslib/poimanager/poimanager.h"
#include "gpslib/poimanager/querymgrpoi.h"
#include "gpslib/visuals/model/findpoistrmodel.h"
#include "lumora/base/filesys/zqfilesys_engine.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqfixed.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

const int ROUNDS = 20; // searches in a round
const int32_t RADIUS = 10000;
size_t theSink = 0;

[[noreturn]] void Fail(const char* szWhy)
{
    fprintf(stderr, "%s\n", szWhy);
    exit(1);
}

int32_t Units(double fDegrees)
{
    return int32_t(std::lround(fDegrees * 8388608.0));
}
const int32_t VADUZ_X = Units(9.5215), VADUZ_Y = Units(47.1395);

const char16_t* theWord = u"bank"; // the typed text; empty: every POI

double NameSearches()
{
    return MicrosecondsOf([] {
        for (int i = 0; i < ROUNDS; i++) {
            FINDPOISTRMODEL m(0x1A, -1, -1, nullptr, VADUZ_X, VADUZ_Y, RADIUS, nullptr);
            m.SetSearchText(theWord);
            while (FINDPOISTRMODEL::StepCurrentSearch()) {
            }
            theSink += size_t(m.GetCount());
        }
    });
}

// Every leaf's index of every detail map, asked once for the word, nothing ordered or cut.
double LeafQueries()
{
    textlistof<char16_t> lWords;
    if (theWord[0])
        lWords.Add(WStrDup(theWord));
    return MicrosecondsOf([&] {
        for (int i = 0; i < ROUNDS; i++) {
            for (int f = theGeoDB->anLevelEnd[1]; f < theGeoDB->anLevelEnd[2]; f++) {
                DBFile* pFile = theGeoDB->lDBFiles[f];
                INDEXSET* pSet = theGeoDB->GetIndexSet(f);
                const int nLeaves = pSet ? pSet->GetCount() : 0;
                if (pSet)
                    theGeoDB->ReleaseObject(pSet);
                for (int n = 0; n < nLeaves; n++) {
                    POIRECORDLISTFACTORY factory;
                    factory.centre = GEOCOORD(VADUZ_X, VADUZ_Y);
                    factory.nFilterType = POI_RECORDLISTFACTORYFILTER_DISTANCE;
                    factory.nRadius = RADIUS;
                    RECORDLIST* p = QueryIndex(&lWords, pFile, IndexId(INDEXFAMILY_SET, DWORD(n)),
                                               pFile->pPoiTable, &factory, 1, 0);
                    theSink += p ? size_t(p->GetCount()) : 0;
                    delete p;
                }
            }
        }
    });
}

int theCategory = -1;
valuelistof<POITREERANGE> theRanges;

// The category of the open maps with the most POIs, and its ranges.
void ChooseCategory()
{
    std::unique_ptr<POICATEGORYTREE> pTree(POIMANAGER::BuildCategoryTree());
    int nBest = -1;
    for (int c = 0; c < pTree->lNodes.GetCount(); c++) {
        const POICATEGORYNODE* pNode = pTree->lNodes[c];
        int nCount = 0;
        for (int r = 0; r < pNode->lRanges.GetCount(); r++)
            nCount += pNode->lRanges[r].nCount;
        if (nCount > nBest) {
            nBest = nCount;
            theCategory = pNode->nCategory;
            theRanges.Clear();
            for (int r = 0; r < pNode->lRanges.GetCount(); r++)
                theRanges.Add(pNode->lRanges[r]);
        }
    }
    if (theCategory < 0)
        Fail("the demo map has no POI categories");
    printf("category %d: %d POIs\n", theCategory, nBest);
}

double CategoryBrowses()
{
    return MicrosecondsOf([] {
        for (int i = 0; i < ROUNDS; i++) {
            FINDPOISTRMODEL m(0x1A, theCategory, -1, nullptr, VADUZ_X, VADUZ_Y, RADIUS, nullptr);
            m.SetSearchText(u"");
            while (FINDPOISTRMODEL::StepCurrentSearch()) {
            }
            theSink += size_t(m.GetCount());
        }
    });
}

double ReadCategoryRecords()
{
    return MicrosecondsOf([] {
        for (int i = 0; i < ROUNDS; i++) {
            for (int r = 0; r < theRanges.GetCount(); r++) {
                const POITREERANGE& range = theRanges[r];
                auto* pTable = static_cast<POITABLE*>(theGeoDB->lDBFiles[range.nFile]->pPoiTable);
                for (int32_t n = range.nFirst; pTable && n < range.nFirst + range.nCount; n++) {
                    POIRECORD* p = pTable->GetPoi(DWORD(n));
                    theSink += p ? 1 : 0;
                    delete p;
                }
            }
        }
    });
}

} // namespace

int main()
{
    ZQSetProgramFolder(ZQ_PROGRAM_DIR);
    if (!ZQFileSysStart())
        Fail("no file system");
    ZQInitMathTables();
    theLanguageCfg = new LANGUAGECFG;
    theState = new APPSTATE;
    GetMapListService()->ScanMaps();
    GEODB* pDB = new GEODB;
    if (!pDB->InitDBFiles())
        Fail("no map in " ZQ_PROGRAM_DIR "/maps");
    // "bank" begins no word of the demo map's POI names (its banks are "...bank" words): the
    // search reads the index and finds nothing. Without words it lists every POI in reach.
    for (const char16_t* pWord : {u"bank", u""}) {
        theWord = pWord;
        FINDPOISTRMODEL m(0x1A, -1, -1, nullptr, VADUZ_X, VADUZ_Y, RADIUS, nullptr);
        m.SetSearchText(theWord);
        int nSteps = 1;
        while (FINDPOISTRMODEL::StepCurrentSearch())
            nSteps++;
        printf("\"%s\" within %d m of Vaduz: %d hits in %d steps\n", pWord[0] ? "bank" : "", RADIUS,
               m.GetCount(), nSteps);
        CompareSideBySide(pWord[0] ? "name search \"bank\" to its last step"
                                   : "search without words to its last step",
                          "QueryIndex of every leaf", "search", ROUNDS, NameSearches, LeafQueries);
    }
    ChooseCategory();
    CompareSideBySide("category browse", "POI records of its ranges", "browse", ROUNDS,
                      CategoryBrowses, ReadCategoryRecords);
    delete pDB;
    return theSink == 0 ? 1 : 0;
}
