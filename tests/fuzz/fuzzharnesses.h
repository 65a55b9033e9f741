#pragma once
// The harnesses of the replay program (the normal build): each harness's entry point under
// its own name, listed in a table that the build generates.
#include <cstddef>
#include <cstdint>

struct ZQFUZZHARNESS {
    const char* szName; // "ui" for fuzz_ui.cpp
    int (*pRun)(const uint8_t* pData, size_t nSize);
};
extern const ZQFUZZHARNESS aZqFuzzHarnesses[];
extern const size_t nZqFuzzHarnesses;
