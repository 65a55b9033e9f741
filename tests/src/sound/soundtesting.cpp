/*
 * Reads sound fixtures as text from the build's fixture folder and replaces timed waits with a
 * short sleep.
 */
#include "tests/src/sound/soundtesting.h"

#include "tests/tools/tempdir.h"

#include <chrono>
#include <thread>

std::string SoundFixture(const char* szName)
{
    return ZQReadFileText(std::string(ZQ_SOUND_FIXTURES) + "/" + szName);
}

int SoundQuickWait(struct ZQOSEVENT_*, uint32_t)
{
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return 0;
}
