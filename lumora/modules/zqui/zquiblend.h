#pragma once
// A value in 16.16 fixed point that steps toward a target in a given number of steps: the
// animated moves of layers and widgets and the fade layer's level. A plain record.
#include <cstdint>

struct ZQBLEND {
    // The integer n, no step left.
    void Init(int32_t n);
    // The raw 16.16 value, no step left.
    void Set(int32_t nRaw);
    // The integer part, truncated toward zero.
    int32_t Get() const { return nValue / 65536; }
    // Toward the integer target (from the integer part of the value) in nCount steps (at
    // least 1); the increment is the distance divided by the step count.
    void Start(int32_t nTarget, int32_t nCount);
    // The same toward a raw 16.16 target, from the raw value.
    void StartRaw(int32_t nRawTarget, int32_t nCount);
    // One step: 0 when none was left, else 1.
    int Step();

    int32_t nValue = 0;     // 16.16
    int32_t nIncrement = 0; // 16.16 per step
    int32_t nSteps = 0;     // steps left
};
