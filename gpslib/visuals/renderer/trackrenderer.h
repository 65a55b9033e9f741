#pragma once
// Recorded GPS tracks on the map: each queued track (the entry's object, a MAPTRACK) as a
// three-pixel line with a one-pixel outline in the colour pair of its colour index, block by
// block, skipping blocks outside the view. Main thread only.
#include "gpslib/visuals/renderer/maprenderer.h"
#include "lumora/base/tools/zqbase.h"

class TRACKRENDERER : public MAPRENDERER
{
public:
    using MAPRENDERER::MAPRENDERER;
    void Init() override {}
    void Draw(ACTLAYER* pEntry) override;
    void Done() override {}

    ZQPIXEL colTrack = 0;
    ZQPIXEL colTrackExt = 0;
};
