#pragma once
// The base of the map view's renderers: one per drawing-queue type (RENDERER_NUM of them),
// owned by the map view layer, which calls Init once after building them all, Draw for every
// queue entry of its type in a frame, and Done before deleting them. Main thread only.
class ALGORITHMSERVICE;
class ZQMAPLAYER;
struct ACTLAYER;

enum {
    RENDERER_BACKGROUND = 0,
    RENDERER_WIREFRAME = 1,
    RENDERER_POLYGON = 2,
    RENDERER_DEBUG = 3,
    RENDERER_GROUND = 4,
    RENDERER_LABEL = 5,
    RENDERER_ROUTE = 6,
    RENDERER_AREA = 7,
    RENDERER_TRACK = 8,
    RENDERER_HAZE = 9,
    RENDERER_POLYGON3D = 10,
    RENDERER_MODEL3D = 11,
    RENDERER_NUM = 12,
};

class MAPRENDERER
{
public:
    MAPRENDERER(ZQMAPLAYER* pLayer, ALGORITHMSERVICE* pAlgo) : pMapLayer(pLayer), pAlgorithm(pAlgo)
    {
    }
    virtual ~MAPRENDERER() = default;
    virtual void Init() {}
    virtual void Draw(ACTLAYER* /*pEntry*/) {} // one entry, or none
    virtual void Done() {}

    ZQMAPLAYER* pMapLayer;
    ALGORITHMSERVICE* pAlgorithm;
};

// The common base of the road-like renderers (wireframe, polygon, route, labels).
class ROADRENDERER : public MAPRENDERER
{
public:
    using MAPRENDERER::MAPRENDERER;
};
