// The audio output over SDL's dummy driver (no sound card needed): a backend made ready early
// on a thread of its own opens the same outputs as one started by the first open.
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace zqosaudiotest
{

std::atomic<int> nFills{0};

void Fill(void* pUser, uint8_t* pBuffer, int nBytes)
{
    for (int i = 0; i < nBytes; i++)
        pBuffer[i] = 0;
    static_cast<std::atomic<int>*>(pUser)->fetch_add(1);
}

TEST(ZQOSAUDIO, APreparedBackendOpensOutputsThatAreFilled)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ZQOSAudioPrepare();
    ZQOSAudioPrepare(); // asked again while it runs or after: nothing more happens
    struct CASE {
        int nRate, nChannels, nBits, nFrames;
        bool bOpens;
    } aCases[] = {
        {22050, 1, 16, 1024, true},  {11025, 2, 8, 512, true}, {22050, 3, 16, 1024, false},
        {22050, 1, 12, 1024, false}, {0, 1, 16, 1024, false},  {22050, 1, 16, 0x10000, false},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nRate << " Hz, " << c.nChannels << " channels, "
                                        << c.nBits << " bits, " << c.nFrames << " frames");
        nFills = 0;
        ZQOSAUDIO h = ZQOSAudioOpen(c.nRate, c.nChannels, c.nBits, c.nFrames, Fill, &nFills);
        ASSERT_EQ(h != nullptr, c.bOpens);
        if (!h)
            continue;
        ZQOSAudioPause(h, 0);
        // The dummy driver asks for data at the pace of the rate: wait for the first fill.
        for (int i = 0; i < 2000 && nFills.load() == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(nFills.load(), 0);
        ZQOSAudioClose(h);
    }
    ZQOSAudioPrepare(); // once the backend runs there is nothing to prepare
}

} // namespace zqosaudiotest
