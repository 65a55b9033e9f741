#include "lumora/modules/zq3d/model/3d/zq3dnode.h"

#include "lumora/modules/zq3d/model/3d/zq3dmodel.h"

ZQ3DNODE::ZQ3DNODE() : pNext(nullptr), pPrev(nullptr), vPos(0, 0, 0), llDist2(0), bInScene(0) {}

ZQ3DNODE::~ZQ3DNODE()
{
    // An owner that deletes a node still in a scene (a user POI's model) leaves no link to it.
    if (bInScene && pScene)
        pScene->RemoveNode(this);
}

void ZQ3DNODE::MeasureDistance(ZQ3DNODE*) {}

void ZQ3DNODE::Draw(ZQ3DSCENE*, ZQ3DCAMERA*) {}

void ZQ3DNODE::DrawSorted(ZQ3DSCENE*, ZQ3DCAMERA*) {}

int ZQ3DNODE::TestFive(int, int, int, int, int)
{
    return 1;
}

int ZQ3DNODE::Update(ZQ3DSCENE*, ZQ3DCAMERA*)
{
    return 1;
}

int ZQ3DNODE::TestTwo(int, int)
{
    return 1;
}

int* ZQ3DNODE::QueryValue(int, int* pResult)
{
    *pResult = 0;
    return pResult;
}

void ZQ3DNODE::Idle() {}

void ZQ3DNODE::OnAddedToScene() {}
