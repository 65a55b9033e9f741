#include "tests/src/sound/soundtesting.h"

#include "tests/tools/tempdir.h"

std::string SoundFixture(const char* szName)
{
    return ZQReadFileText(std::string(ZQ_SOUND_FIXTURES) + "/" + szName);
}
