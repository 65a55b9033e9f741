// The address search's place model on the demo map of Liechtenstein, each beside a floor in
// one run:
// - typing "vaduz" letter by letter into the place model (a new model for each word typed,
//   every letter a search, the first eight rows drawn) beside the place query alone for the
//   same words;
// - one highlighted two-line row (the name narrowed, marked, and its context line) beside the
//   plain name copied as the row's label.
// Only the ratios mean anything on a shared machine.
#include "bench/sidebyside.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/indexquery.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/visuals/model/findaddresslistmodel.h"
#include "lumora/base/filesys/zqfilesys_engine.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqfixed.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

const int WORDS = 40;     // "vaduz" typed this many times in a round
const int ROWS = 2000;    // rows drawn in a round
const int SHOWN_ROWS = 8; // rows a list shows at once
const char16_t* const TYPED = u"vaduz";

size_t theSink = 0;

[[noreturn]] void Fail(const char* szWhy)
{
    fprintf(stderr, "%s\n", szWhy);
    exit(1);
}

double TypeIntoModel()
{
    return MicrosecondsOf([] {
        for (int w = 0; w < WORDS; w++) {
            FINDADDRESSLISTMODELCITYZIP model("LIE");
            std::u16string s;
            for (const char16_t* p = TYPED; *p; p++) {
                s += *p;
                model.SetSearchText(s.c_str());
                for (int i = 0; i < model.GetCount() && i < SHOWN_ROWS; i++)
                    theSink += size_t(ZQStrLenW(model.GetItemText(i)));
            }
        }
    });
}

double QueryAlone()
{
    return MicrosecondsOf([] {
        for (int w = 0; w < WORDS; w++) {
            std::u16string s;
            for (const char16_t* p = TYPED; *p; p++) {
                s += *p;
                textlistof<char16_t>* pWords = theGeoDB->pIndexer->MakeQueryWords(s.c_str());
                RECORDLIST *pTop = nullptr, *pAll = nullptr;
                int bFolded = 0;
                QueryPlaces("LIE", pWords, &pTop, &pAll, &bFolded);
                theSink += size_t(pTop ? pTop->GetCount() : 0);
                delete pTop;
                delete pAll;
                delete pWords;
            }
        }
    });
}

FINDADDRESSLISTMODELCITYZIP* theModel = nullptr;
int theRow = 0;

double HighlightedRows()
{
    return MicrosecondsOf([] {
        for (int i = 0; i < ROWS; i++)
            theSink += size_t(ZQStrLenW(theModel->GetItemText(theRow)));
    });
}

double PlainNames()
{
    return MicrosecondsOf([] {
        for (int i = 0; i < ROWS; i++)
            theSink += size_t(ZQStrLenW(theModel->GetItemLabel(theRow)));
    });
}

} // namespace

int main()
{
    // The program folder the build fills, as the program sees it.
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

    CompareSideBySide("place model, \"vaduz\" typed", "QueryPlaces alone", "word", size_t(WORDS),
                      TypeIntoModel, QueryAlone);

    theModel = new FINDADDRESSLISTMODELCITYZIP("LIE");
    theModel->SetSearchText(TYPED);
    for (theRow = 0; theRow < theModel->GetCount(); theRow++)
        if (ZQStrNCmpW(theModel->GetItemText(theRow), u"^Vaduz^\n", 8) == 0)
            break;
    if (theRow == theModel->GetCount())
        Fail("Vaduz is not listed");
    CompareSideBySide("highlighted row", "plain name", "row", size_t(ROWS), HighlightedRows,
                      PlainNames);
    delete theModel;
    delete pDB;
    return theSink == 0 ? 1 : 0;
}
