#pragma once
// What lies behind and in front of the map: the background renderer (type 0) fills the frame
// with the colour profile's key '0', or in the 2D space view with "space" and a star field in
// "stars"; the haze renderer (type 9) blends "hazecolor" into a band below the 3D horizon,
// strongest at the horizon. Both draw into the map layer's current target and ignore the
// entry they are given. Main thread only.
#include "gpslib/visuals/renderer/maprenderer.h"

#include <cstdint>

class BACKGROUNDRENDERER : public MAPRENDERER
{
public:
    using MAPRENDERER::MAPRENDERER;
    void Draw(ACTLAYER* pEntry) override;
};

class HAZERENDERER : public MAPRENDERER
{
public:
    using MAPRENDERER::MAPRENDERER;
    void Draw(ACTLAYER* pEntry) override;
};

// The star field's generator: the same steps for the same seed, each next value 0..32767.
void StarRandomSeed(uint32_t nSeed);
int StarRandom();
