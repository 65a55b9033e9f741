#pragma once
// ZQ3DNODE: the base of everything that can stand in a 3D scene (models, the camera, the star
// field). It carries the scene list's links, a 16.16 world position with 64-bit components,
// the last measured squared distance to a viewer and whether it is in a scene. The scene does
// not own its nodes, and a node deleted while in a scene leaves it first. Main thread only;
// nothing here fails.
#include "lumora/base/tools/zqfixed.h"

#include <cstdint>

class ZQ3DSCENE;
class ZQ3DCAMERA;

class ZQ3DNODE
{
public:
    ZQ3DNODE();
    virtual ~ZQ3DNODE();
    ZQ3DNODE(const ZQ3DNODE&) = delete;
    ZQ3DNODE& operator=(const ZQ3DNODE&) = delete;

    void SetPos(const FXVEC64& v) { vPos = v; }

    // The operations a scene calls; the base does nothing (its queries answer 1).
    virtual void MeasureDistance(ZQ3DNODE* pViewer);
    virtual void Draw(ZQ3DSCENE* pScene, ZQ3DCAMERA* pCamera);
    virtual void DrawSorted(ZQ3DSCENE* pScene, ZQ3DCAMERA* pCamera);
    virtual int TestFive(int a, int b, int c, int d, int e);
    // Whether the node stays in the scene.
    virtual int Update(ZQ3DSCENE* pScene, ZQ3DCAMERA* pCamera);
    virtual int TestTwo(int a, int b);
    // Stores 0 through pResult and returns it.
    virtual int* QueryValue(int nValue, int* pResult);
    virtual void Idle();
    // Called right after the node joins a scene.
    virtual void OnAddedToScene();

    ZQ3DNODE* pNext; // scene list; null at the ends
    ZQ3DNODE* pPrev;
    FXVEC64 vPos;                // 16.16, world space
    int64_t llDist2;             // squared distance to the last viewer measured
    int bInScene;                // 1 while linked into a scene
    ZQ3DSCENE* pScene = nullptr; // the scene it is linked into, or null
};
