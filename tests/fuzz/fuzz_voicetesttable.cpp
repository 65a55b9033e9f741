// The voice-guidance test's table (a developer's file named in "sys.txt"): any bytes. Every
// line handed on has a command name and a distance, and every column reads, present or not.
#include "src/view/voicetesttable.h"
#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    for (const VOICETESTLINE& line :
         ReadVoiceTestTable(reinterpret_cast<const char*>(pData), nSize)) {
        if (line.aColumns.size() < 2 || line.Column(0).empty() || line.Column(1).empty())
            __builtin_trap();
        for (size_t i = 0; i < 10; i++) {
            int n = line.Number(i);
            if (n > 1000000000 || n < -1000000000)
                __builtin_trap();
            if (i >= line.aColumns.size() && (!line.Column(i).empty() || n != 0))
                __builtin_trap();
        }
    }
    return 0;
}
