/*
 * Checks the cache of interface layers through a layer that counts its own frees: acquiring
 * appends entries, a tick renews one, releasing drops one unfreed, and a purge frees those still
 * held.
 */
#include "src/main/appcache.h"

#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquiapp.h"
#include "src/main/screenapp.h"

#include <gtest/gtest.h>

namespace
{
class COUNTINGLAYER : public ZQUILAYER
{
public:
    void FreeResources() override
    {
        nFreed++;
        ZQUILAYER::FreeResources();
    }
    int nFreed = 0;
};
} // namespace

TEST(APPUICACHE, KeepsClientsInLeastRecentlyUsedOrderAndPurgesThemAll)
{
    AppRegisterScreenHooks();
    COUNTINGLAYER a, b, c;
    a.AcquireCacheEntry();
    b.AcquireCacheEntry();
    c.AcquireCacheEntry();
    // Three entries make 3000, so each layer here counts as 1000.
    EXPECT_EQ(AppUiCacheBytes(), 3000);
    EXPECT_EQ(AppUiCacheOldest(), &a);
    // The order a, b, c becomes b, c, a.
    a.Tick(); // touched: now the newest
    EXPECT_EQ(AppUiCacheOldest(), &b);
    b.ReleaseCacheEntry();
    EXPECT_EQ(AppUiCacheBytes(), 2000);
    EXPECT_EQ(b.nFreed, 0) << "removing frees nothing";
    AppCachePurgeClients();
    EXPECT_EQ(a.nFreed, 1);
    EXPECT_EQ(c.nFreed, 1);
    EXPECT_EQ(a.pCacheEntry, nullptr);
    EXPECT_EQ(AppUiCacheBytes(), 0);
    EXPECT_EQ(AppUiCacheOldest(), nullptr);
}
