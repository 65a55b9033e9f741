#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "tests/tools/mapviewhost.h"

#include <gtest/gtest.h>

// A shown track that grew since the last tick asks for a new frame at the map layer's next
// tick, and only once.
TEST(MAPVIEWHOST, TheTickAfterATrackGrewRequestsAFrame)
{
    MAPVIEWHOST host;
    ASSERT_TRUE(host.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, 240, 320));
    ZQMAPLAYER* pMap = host.pMap;
    host.PaintUntilComplete();
    pMap->bFrameRequested = 0; // whatever the start still asked for is drawn
    pMap->TimerStep();
    ASSERT_EQ(pMap->bFrameRequested, 0) << "the layer's tick alone asks for nothing";
    pMap->SetTrackChanged();
    EXPECT_EQ(pMap->bFrameRequested, 0) << "nothing happens before the tick";
    pMap->TimerStep();
    EXPECT_EQ(pMap->IsTrackChanged(), 0);
    EXPECT_EQ(pMap->bFrameRequested, 1);
    pMap->bFrameRequested = 0;
    pMap->TimerStep();
    EXPECT_EQ(pMap->bFrameRequested, 0) << "the flag was cleared";
}
