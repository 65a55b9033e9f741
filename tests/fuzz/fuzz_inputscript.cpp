// The input script of the debug settings: parsed into the events it would post.
#include "lumora/platform/linux/zqos.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::vector<ZQOSINPUTEVENT> aEvents;
    int nBadLine = 0;
    ZQOSParseInputScript(reinterpret_cast<const char*>(pData), nSize, &aEvents, &nBadLine);
    return 0;
}
