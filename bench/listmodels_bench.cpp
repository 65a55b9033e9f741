// The list models beside their floors, in one run. The track list over 200 stored tracks:
// building the model and reading the first screen of rows (text, id, icon of 8 rows) beside
// reading the 200 rows of TRACKS_V1 (keys and header blobs) with one bare prepared statement.
// The itinerary list at detail 3: every row's text, id and height over 600 descriptions
// beside taking ITINER::GetList and reading each description's name and length. Seven
// alternating rounds after a warm-up; medians and their ratios.
#include "bench/sidebyside.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/model/itinerlistmodel.h"
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquilistmodel.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/trackwriter.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// Each round repeats the work 20 times, and the counts passed to CompareSideBySide bring the
// figures back to one model or one row.
const int TRACKS = 200;
const int SCREEN_ROWS = 8;
const int MODELS_PER_ROUND = 20;
const int DESCRIPTIONS = 600;
const int PASSES_PER_ROUND = 20;

// Text, ids and sizes are added in here so that the compiler cannot remove the reads being timed.
volatile size_t nSink = 0;

void TrackList()
{
    std::string sFolder = ZQMakeTempDir("listbench");
    // The value is copied into a string because the setenv below may invalidate the pointer getenv
    // returned.
    std::string sOldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", sFolder.c_str(), 1); // the safety file is looked for here
    ZQSetProgramFolder(sFolder.c_str());
    if (theUserDB.Open(u"user.db") != 0)
        abort();
    CreateAppGlobals();
    theUserDB.CreateTable("TRACKS_V1");
    // The keys 1150000000 + i are distinct, while the names repeat after 26 tracks: track 26 is
    // "Track A" again. The header gives 100 * 12 = 1,200 bytes of points.
    for (int i = 0; i < TRACKS; i++) {
        TRACKWRITERHEADER h;
        h.sName = u"Track " + std::u16string(1, char16_t(u'A' + i % 26));
        h.nSpareFlag = i % 2;
        h.nPointsSize = 100 * 12;
        std::vector<uint8_t> aData =
            TrackPointBytes(TrackRun(80000000, 400000000, 100, 50, 1150000000 + i, 1, 100));
        if (WriteTrackRow(theUserDB.GetConnection(), 1150000000 + i, 1150000000 + i,
                          TrackHeaderBytes(h), &aData) < 0)
            abort();
    }
    CompareSideBySide(
        "track list, 200 tracks, first screen", "SELECT of the 200 rows", "model", MODELS_PER_ROUND,
        [] {
            return MicrosecondsOf([] {
                for (int n = 0; n < MODELS_PER_ROUND; n++) {
                    // The model is built and destroyed inside the timed loop, so its whole
                    // lifetime counts, not just the reading of rows.
                    TrackingListModel model;
                    for (int i = 0; i < SCREEN_ROWS && i < model.GetCount(); i++) {
                        nSink += model.GetItemText(i)[0] + size_t(model.GetItemId(i));
                        // The caller owns the icon it is given. Without the delete, every round
                        // would leak 20 x 8 icons.
                        delete model.GetItemIcon(i);
                    }
                }
            });
        },
        [] {
            return MicrosecondsOf([] {
                for (int n = 0; n < MODELS_PER_ROUND; n++) {
                    // The statement is prepared and finalized on each pass, to match the new model
                    // the other side builds on each pass.
                    sqlite3_stmt* pStmt = nullptr;
                    sqlite3_prepare_v2(theUserDB.GetConnection(),
                                       "SELECT ROWID, F1, F2, HDR FROM TRACKS_V1", -1, &pStmt,
                                       nullptr);
                    // Stepping stops at the end of the rows and on an error alike. F1 and F2 are
                    // selected but not read; of the header only the size is taken.
                    while (sqlite3_step(pStmt) == SQLITE_ROW)
                        nSink += size_t(sqlite3_column_int(pStmt, 0)) +
                                 size_t(sqlite3_column_bytes(pStmt, 3));
                    sqlite3_finalize(pStmt);
                }
            });
        });
    // Taken down in reverse: the globals go while the database is still open, and the folder is
    // removed only after the database file in use has been closed.
    DestroyAppGlobals();
    theUserDB.Close();
    ZQSetProgramFolder("");
    setenv("HOME", sOldHome.c_str(), 1);
    ZQRemoveTree(sFolder);
}

void ItineraryList()
{
    CreateAppGlobals();
    ITINER itiner(nullptr);
    // Every third description is a notice with a symbol, giving 200 notices and 400 maneuvers. The
    // lengths run from 50 to 50 + 37 * 599 = 22,213, so the rows differ in length.
    for (int i = 0; i < DESCRIPTIONS; i++) {
        auto* d = new ITINERDESC;
        d->nType = i % 3 == 2 ? ITINERDESC_NOTICE : ITINERDESC_MANEUVER;
        d->SetName(u"Some Street Name");
        d->nLength = 50 + 37 * i;
        d->nExit = i % 5;
        d->nTurnIcon = i % 20;
        d->nSymbol = d->nType == ITINERDESC_NOTICE ? ITINERSYM_TOLL : -1;
        itiner.lDesc.Add(d);
    }
    // Unlike the track model, this one is built once before the timing, so only the reading of its
    // rows is measured.
    ITINERLISTMODEL model(&itiner);
    CompareSideBySide(
        "itinerary list, detail 3, every row", "ITINER::GetList and its rows", "row",
        size_t(DESCRIPTIONS) * PASSES_PER_ROUND,
        [&] {
            return MicrosecondsOf([&] {
                for (int n = 0; n < PASSES_PER_ROUND; n++)
                    for (int i = 0; i < model.GetCount(); i++)
                        nSink += model.GetItemText(i)[0] + size_t(model.GetItemId(i)) +
                                 size_t(model.GetRowHeight(i));
            });
        },
        [&] {
            return MicrosecondsOf([&] {
                for (int n = 0; n < PASSES_PER_ROUND; n++) {
                    // The list is fetched once per pass and then read directly, whereas the model
                    // side makes a call for each text, id, height and count.
                    listof<ITINERDESC>* pList = itiner.GetList(ITINERLIST_DESC);
                    for (int i = 0; i < pList->GetCount(); i++)
                        nSink += (*pList)[i]->pName[0] + size_t((*pList)[i]->nLength);
                }
            });
        });
    DestroyAppGlobals();
}

} // namespace

int main()
{
    ZQInitMathTables();
    TrackList();
    ItineraryList();
    return 0;
}
