// The map view's bars and pixel passes over finished frames.
#include "gpslib/visuals/maplayer/zqmaplayer.h"

void ZQMAPLAYER::DrawScaleBar(ZQPAINTDATA*) {}

void ZQMAPLAYER::DrawSearchProgress() {}

int ZQMAPLAYER::IsNear3DView()
{
    return 0;
}

void ZQMAPLAYER::SoftenMaskEdges() {}
