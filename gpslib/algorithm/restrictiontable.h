#pragma once
// The user's avoided roads of one open map file, as sorted id arrays the route search looks
// up: the junctions that carry avoided segments and the avoided segments. The controller owns
// one per map file and rebuilds them from its list of avoided roads. Main thread only.
// Allocating over arrays that still exist is a fatal programming error.
#include <cstdint>

struct RESTRICTIONTABLE {
    RESTRICTIONTABLE() = default;
    ~RESTRICTIONTABLE() { Free(); }
    RESTRICTIONTABLE(const RESTRICTIONTABLE&) = delete;
    RESTRICTIONTABLE& operator=(const RESTRICTIONTABLE&) = delete;

    // Makes both arrays for the counts already set.
    void Allocate();
    // Frees both arrays and zeroes the record.
    void Free();

    int32_t nRestrictedJunctions = 0;
    int32_t* lpRestrictedJunctions = nullptr; // owned; ids ascending
    int32_t nRestrictedSegments = 0;
    int32_t* lpRestrictedSegments = nullptr; // owned; ids ascending
};
