// The 3D collection of the polygon roads: each area-tree level is queried and collected only
// from the bottom of the screen up to its own far row, so that the roads of the finer levels
// end nearer the camera.
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/roadlevel_polygon.h"

#include <algorithm>
#include <cstdint>

void POLYGONRENDERER::Collect3D()
{
    DBFile* pFile = pEntry->pFile;
    const ZOOMSTYLE* pStyle = Style();
    pAreaList = new AREALIST;
    const int H = pMapLayer->nLayerHeight;
    // Levels 0 to 3 reach 2, 1.5, 1 and 0.5 times (scale + the style's far distance) away;
    // level 4 to the middle of the screen; 5 and 6 (which have no distance of their own) a
    // sixth and a third of the height below it; level 7 to the bottom edge.
    int anRow[POLY_LEVELS];
    const uint32_t nFar = uint32_t(pMapLayer->nScale) + uint32_t(pStyle->nTo);
    for (int q = 3; q >= 0; q--)
        anRow[q] = pMapLayer->RowForDistance(
            int(std::min<uint64_t>(uint64_t(nFar) * uint64_t(4 - q) / 2, uint64_t(INT32_MAX))));
    anRow[4] = H / 2;
    anRow[5] = H / 2 + H / 6;
    anRow[6] = H / 2 + H / 3;
    anRow[7] = H;
    int nCount = 0;
    for (int q = 0; q < POLY_LEVELS; q++) {
        nFarRow[q] = 0;
        if (pStyle->anBlocks[q]) {
            nFarRow[q] = anRow[q];
            pMapLayer->SetRowBandCorners(anRow[q] - H / 2, H / 2, 0);
            const ZQPOINT* pBox = pMapLayer->gcView3DBox;
            pAreaList->SetQueryPolygon(pMapLayer->gcCorners, pBox);
            theGeoDB->EnumLevelAreas(pFile, GEOCOORD(pBox[0].x, pBox[0].y),
                                     GEOCOORD(pBox[1].x, pBox[1].y), DWORD(q), pAreaList);
            nCount = pAreaList->lItems.GetCount();
        }
        anLevelCount[q] = nCount;
    }
    // The bands moved the view corners; the drawing clips against the whole view.
    pMapLayer->SetViewCorners(pMapLayer->nLayerWidth, pMapLayer->nLayerHeight);
    pAreaList->Sort();
    // Area indexes grow with the level, so the sorted list keeps the levels' runs.
    int nFrom = 0;
    for (int q = 0; q < POLY_LEVELS; q++) {
        nLevel = q;
        for (int i = nFrom; i < anLevelCount[q]; i++) {
            const AREALISTITEM& item = pAreaList->lItems[i];
            if (!pDecodeHelper->IsAreaIndex(item.index) ||
                pDecodeHelper->GetAreaClass(item.index) != q) {
                Warn(pFile, u"an area index outside its level");
                continue;
            }
            DrawArea3D(pFile, item.index, item.bInside);
        }
        nFrom = anLevelCount[q];
    }
    delete pAreaList;
    pAreaList = nullptr;
}

void POLYGONRENDERER::DrawArea3D(DBFile* pFile, DWORD nArea, int)
{
    CollectArea(pFile, nArea, 1);
}
