// The view clip region: normals when the quadrilateral changes, then integer side tests.
// Sutherland-Hodgman polygon clipping, one edge per step (Sutherland and Hodgman, "Reentrant
// polygon clipping", CACM 1974).
#include "gpslib/visuals/maplayer/zqmaplayer_3d.h"

#include "gpslib/globals/appglobals.h"
#include "lumora/base/tools/zqbase.h"

#include <cmath>

void POLYMESH::AddNode(const MeshNode& node)
{
    ZQASSERT(node.nFlag < 16);
    lPolynodes.Add(node);
}

void POLYMESH::AddPoint(int32_t x, int32_t y, int bMoveto)
{
    lPolynodes.Add(MeshNode{x, y, uint8_t(bMoveto ? 1 : 0), 0, {0, 0}});
    if (bMoveto)
        nContours++;
}

void POLYMESH::CopyStyle(const POLYMESH& from)
{
    Clear();
    nContours = 0;
    nRed = from.nRed, nGreen = from.nGreen, nBlue = from.nBlue;
    nAlpha = from.nAlpha;
    nPattern = from.nPattern;
}

void LINEMESH::AddPoint(int32_t x, int32_t y, int bMoveto)
{
    lLinenodes.Add(MeshNode{x, y, uint8_t(bMoveto ? 1 : 0), 0, {0, 0}});
}

void LINEMESH::AddNode(const MeshNode& node)
{
    ZQASSERT(node.nFlag < 16);
    lLinenodes.Add(node);
}

ZQMAPCLIP::ZQMAPCLIP()
    : pPolyFrom(&Poly1), pPolyTo(&Poly2), pLineFrom(&Line1), pLineTo(&Line2), ptCorner{}, vNormal{}
{
}

void ZQMAPCLIP::GetBoundingBox(ZQPOINT* pBox1, ZQPOINT* pBox2, const ZQPOINT* pPoints)
{
    *pBox1 = pPoints[0];
    *pBox2 = pPoints[0];
    for (int i = 1; i < 4; i++) {
        if (pPoints[i].x < pBox1->x)
            pBox1->x = pPoints[i].x;
        if (pPoints[i].y > pBox1->y)
            pBox1->y = pPoints[i].y;
        if (pPoints[i].x > pBox2->x)
            pBox2->x = pPoints[i].x;
        if (pPoints[i].y < pBox2->y)
            pBox2->y = pPoints[i].y;
    }
}

void ZQMAPCLIP::SetViewPolygon(const ZQPOINT* pPoints, ZQPOINT* pBox1, ZQPOINT* pBox2)
{
    for (int i = 0; i < 4; i++)
        ptCorner[i] = pPoints[i];
    for (int i = 0; i < 4; i++) {
        const ZQPOINT& a = ptCorner[i];
        const ZQPOINT& b = ptCorner[(i + 1) & 3];
        // The edge direction turned a quarter turn counter-clockwise points inwards.
        double nx = double(int64_t(a.y) - b.y);
        double ny = double(int64_t(b.x) - a.x);
        double len = std::sqrt(nx * nx + ny * ny);
        if (len > 0) {
            vNormal[i].x = int32_t(nx * 65536 / len);
            vNormal[i].y = int32_t(ny * 65536 / len);
        } else {
            // A degenerate edge excludes nothing and includes nothing: every side test of it
            // gives 0, which counts as outside.
            vNormal[i].Set(0, 0);
        }
    }
    if (!GetDebugOptions()->smart_2d_active)
        GetBoundingBox(pBox1, pBox2, pPoints);
}

bool ZQMAPCLIP::IsOutside(int32_t x, int32_t y, int i, int nMargin) const
{
    const ZQPOINT& n = vNormal[i];
    // Arithmetic shifts of the signed products: the edge moves inwards by the margin.
    int64_t qx = int64_t(ptCorner[i].x) + ((int64_t(nMargin) * n.x) >> 16);
    int64_t qy = int64_t(ptCorner[i].y) + ((int64_t(nMargin) * n.y) >> 16);
    int64_t d = (int64_t(x) - qx) * n.x + (int64_t(y) - qy) * n.y;
    return d <= 0; // a point on the edge counts as outside
}

void ZQMAPCLIP::EdgeOutCode(MeshNode* pNode, int i) const
{
    if (IsOutside(pNode->x, pNode->y, i, 0))
        pNode->nFlag = uint8_t(pNode->nFlag | (1 << i));
    else
        pNode->nFlag = uint8_t(pNode->nFlag & ~(1 << i));
}

int ZQMAPCLIP::OutCode(MeshNode* pNode) const
{
    pNode->nFlag = 0;
    for (int i = 0; i < 4; i++)
        EdgeOutCode(pNode, i);
    return pNode->nFlag;
}

int ZQMAPCLIP::EdgeTest(const ZQPOINT& pt, int i, int nMargin) const
{
    return IsOutside(pt.x, pt.y, i, nMargin) ? 1 << i : 0;
}

int ZQMAPCLIP::PointOutCode(const ZQPOINT& pt, int nMargin) const
{
    int nCode = 0;
    for (int i = 0; i < 4; i++)
        nCode |= EdgeTest(pt, i, nMargin);
    return nCode;
}

void ZQMAPCLIP::IntersectEdge(const MeshNode& a, const MeshNode& b, int i, MeshNode* pResult) const
{
    const ZQPOINT& n = vNormal[i];
    int64_t dx = int64_t(b.x) - a.x;
    int64_t dy = int64_t(b.y) - a.y;
    int64_t den = dx * n.x + dy * n.y;
    *pResult = MeshNode{a.x, a.y, 0, 0, {0, 0}};
    if (den > -65536 && den < 65536)
        return; // moves less than one unit across the edge (or runs along it)
    int64_t num = (int64_t(ptCorner[i].x) - a.x) * n.x + (int64_t(ptCorner[i].y) - a.y) * n.y;
    // The fraction in 16.16 as a multiplication, not a shift of a negative value; 128 bits, as
    // a far corner of a segment that spans the globe may give a numerator beyond 2^47.
    int64_t t = int64_t((__int128(num) * 65536) / den);
    pResult->x = int32_t(a.x + ((t * dx) >> 16));
    pResult->y = int32_t(a.y + ((t * dy) >> 16));
}

bool ZQMAPCLIP::ClipToEdge(POLYMESH* pFrom, POLYMESH* pTo, int i)
{
    pTo->Clear();
    int n = pFrom->lPolynodes.GetCount();
    int nBit = 1 << i;
    for (int k = 0; k < n; k++) {
        int l = k + 1 < n ? k + 1 : 0;
        const MeshNode& a = pFrom->lPolynodes[k];
        const MeshNode& b = pFrom->lPolynodes[l];
        ZQASSERT(pFrom->lPolynodes[k].nFlag < 16);
        ZQASSERT(pFrom->lPolynodes[l].nFlag < 16);
        MeshNode cut;
        if (!(a.nFlag & nBit)) {
            MeshNode copy = a;
            pTo->AddNode(copy);
            if (b.nFlag & nBit) {
                IntersectEdge(a, b, i, &cut);
                OutCode(&cut);
                pTo->AddNode(cut);
            }
        } else if (!(b.nFlag & nBit)) {
            IntersectEdge(a, b, i, &cut);
            OutCode(&cut);
            pTo->AddNode(cut);
        }
    }
    return pTo->lPolynodes.GetCount() > 0;
}

int ZQMAPCLIP::ClassifyMesh(int* pMask)
{
    *pMask = 0;
    int n = PolyMesh.lPolynodes.GetCount();
    if (n == 0)
        return MAPCLIP_OUTSIDE;
    int nFirst = OutCode(&PolyMesh.lPolynodes[0]);
    // The edges that already exclude the first node come first: a mesh far outside the view
    // is rejected after one pass over its nodes.
    int nPlane[4];
    int nPlaneOnList = 0;
    int nPlanes = 0;
    for (int i = 0; i < 4; i++)
        if (nFirst & (1 << i)) {
            nPlane[nPlanes++] = i;
            nPlaneOnList |= 1 << i;
        }
    for (int i = 0; i < 4; i++)
        if (!(nPlaneOnList & (1 << i)))
            nPlane[nPlanes++] = i;
    for (int p = 0; p < 4; p++) {
        int i = nPlane[p];
        int nBit = 1 << i;
        int nAnd = nBit;
        for (int k = 0; k < n; k++) {
            MeshNode& node = PolyMesh.lPolynodes[k];
            ZQASSERT(PolyMesh.lPolynodes[k].nFlag >= 0 && PolyMesh.lPolynodes[k].nFlag < 16);
            EdgeOutCode(&node, i);
            nAnd &= node.nFlag;
            // Only this edge's bit is current for every node yet.
            *pMask |= node.nFlag & nBit;
        }
        if (nAnd & nBit)
            return MAPCLIP_OUTSIDE;
    }
    return *pMask == 0 ? MAPCLIP_INSIDE : MAPCLIP_CROSSING;
}
