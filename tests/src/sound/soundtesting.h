#pragma once
// Helpers of the sound tests: fixture files made at build time, and little-endian fields.
#include <cstdint>
#include <string>

// A wait source for the file output's thread: no real 10 ms waits, so it runs faster than
// the clock.
int SoundQuickWait(struct ZQOSEVENT_* hEvent, uint32_t nTimeout);

// The bytes of a fixture of the build's sound fixture folder ("" when it is missing).
std::string SoundFixture(const char* szName);

inline uint32_t SoundU32(const std::string& s, size_t nAt)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + nAt;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t SoundU16(const std::string& s, size_t nAt)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + nAt;
    return uint16_t(p[0] | p[1] << 8);
}
inline void SoundPutU32(std::string* s, size_t nAt, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        (*s)[nAt + i] = char(n >> (8 * i));
}
inline void SoundPutU16(std::string* s, size_t nAt, uint16_t n)
{
    (*s)[nAt] = char(n);
    (*s)[nAt + 1] = char(n >> 8);
}
