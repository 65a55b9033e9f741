// The POI models the label pass asks for: the per-type table of model types the model list
// names, and the requests the model renderer turns into models and drops when out of range.
#include "gpslib/visuals/maplayer/zqmaplayer.h"

#include "gpslib/poimanager/userpoi/kmlmodel.h"
#include "gpslib/visuals/renderer/modelrenderer.h"

void ZQMAPLAYER::RequestPoiModel(int32_t x, int32_t y, int32_t nRotation, int nType)
{
    if (nType < 0 || nType >= int(sizeof abPoiModelType / sizeof abPoiModelType[0]) ||
        !abPoiModelType[nType])
        return;
    for (int i = 0; i < lPoiModelRequests.GetCount(); i++) {
        const POIMODELREQUEST* p = lPoiModelRequests[i];
        if (p->x == x && p->y == y)
            return; // the first request for a position wins
    }
    lPoiModelRequests.Add(new POIMODELREQUEST{x, y, nRotation, nType});
}

void ZQMAPLAYER::DropPoiModelRequest(POIMODELREQUEST* pRequest)
{
    if (lPoiModelRequests.RemoveItem(pRequest))
        delete pRequest;
}

bool ZQMAPLAYER::AddSceneNode(void* pNode)
{
    // The scene belongs to the 3D model renderer; without it no node is taken. The node stays
    // its user POI's: the renderer lists it once and lets it go when it is deleted.
    MODEL3DRENDERER* pRenderer = dynamic_cast<MODEL3DRENDERER*>(apRenderers[RENDERER_MODEL3D]);
    if (!pRenderer || !pNode)
        return false;
    pRenderer->AddHandedNode(static_cast<KMLMODEL*>(pNode));
    return true;
}
