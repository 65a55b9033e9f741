#pragma once
// A wide text as the tests compare it: ASCII kept, everything else '?' (null: "").
#include <string>

inline std::string AsciiNarrow(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += char(*p < 128 ? *p : '?');
    return s;
}
