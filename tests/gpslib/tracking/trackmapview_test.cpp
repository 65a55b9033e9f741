/*
 * Checks that a shown track passes its growth on to the map layer it was constructed with. The
 * setup opens a user database in a temporary folder and fixes the clock before the globals, screen
 * and layer are built. Points are then added while the layer's change and frame flags are watched,
 * and the end takes the shared state down again.
 */
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/tracking/trackrecord.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <string>

namespace trackmapview_test
{

// The map view layer as the main screen builds it, over a screen, a user database and the
// state of the test's own; a track that notifies it.
TEST(TRACKRECORD, AShownTrackThatGrowsTellsItsMapView)
{
    std::string sFolder = ZQMakeTempDir("trackmap");
    ZQSetProgramFolder(sFolder.c_str());
    ZQOSSetProgramPath((sFolder + "/zerv").c_str());
    ASSERT_EQ(theUserDB.Open(u"Zerv.db"), 0);
    ZQOSSetTickSource([]() -> uint32_t { return 5000; });
    ZQInitMathTables();
    ResetDebugOptions();
    ResetMapViewState();
    CreateAppGlobals();
    ZQUISCREEN* pScreen = new ZQUISCREEN(nullptr, nullptr, "tracktest");
    ZQMAPLAYER* pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);

    TRACKRECORD track(pLayer);
    ASSERT_EQ(pLayer->IsTrackChanged(), 0);
    track.AddPoint(1, 2, 1147176000u, 0);
    EXPECT_EQ(pLayer->IsTrackChanged(), 0) << "a hidden track changes nothing on the map";
    track.Activate(1);
    // Cleared after Activate, so a frame request found below can only come from AddPoint.
    pLayer->bFrameRequested = 0;
    track.AddPoint(3, 4, 1147176001u, 0);
    EXPECT_EQ(pLayer->IsTrackChanged(), 1);
    EXPECT_EQ(pLayer->bFrameRequested, 0) << "the redraw waits for the map's tick";
    // A refused point is no change.
    TRACKRECORD other(pLayer);
    other.Activate(1);
    // The first track left this flag set on the shared layer, so it is cleared to make a wrong
    // notification visible.
    pLayer->bTrackChanged = 0;
    // Time 0 is what gets the point refused.
    other.AddPoint(5, 6, 0, 0);
    EXPECT_EQ(pLayer->IsTrackChanged(), 0);

    pLayer->Release();
    pScreen->Deactivate();
    delete pScreen;
    theState->ResetAllToDefaults();
    DestroyAppGlobals();
    ZQOSSetTickSource(nullptr);
    theUserDB.Close();
    ZQOSSetProgramPath(nullptr);
    ZQSetProgramFolder("");
    ResetMapViewState();
}

} // namespace trackmapview_test
