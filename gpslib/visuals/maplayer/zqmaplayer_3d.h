#pragma once
// The view region of the map view as one convex quadrilateral in map coordinates: in the 2D
// view the screen rectangle turned by the map rotation, in the 3D view the trapezoid the screen
// covers on the ground. It answers outcodes of points and polygon nodes, clips one polygon
// against one edge at a time (Sutherland-Hodgman) and sorts a whole mesh into outside, inside
// or crossing, all with integer arithmetic and 64-bit products; floating point is used only when
// the quadrilateral changes. It also owns the node buffers through which the blitter clips map
// polygons and lines, reused for every polygon of every frame. A member of the map view layer;
// main thread only. A node outcode of 16 or more is a broken invariant (fatal).
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqfixed.h"

#include <cstdint>

// One node of a polygon or line buffer.
struct MeshNode {
    int32_t x, y;      // map units when clipped here
    uint8_t bMoveto;   // first node of a sub-path of a mesh; clear on nodes made by clipping
    uint8_t nFlag;     // outcode: bit i set = outside edge i; always below 16
    uint8_t aSpare[2]; //
};

// A polygon mesh as the blitter draws it: its nodes, sub-paths marked by bMoveto.
struct POLYMESH {
    void AddNode(const MeshNode& node);
    // Appends a node (outcode 0); one with bMoveto set begins a contour.
    void AddPoint(int32_t x, int32_t y, int bMoveto);
    void Clear() { lPolynodes.Clear(); } // also releases the storage
    int GetCount() const { return lPolynodes.GetCount(); }
    void CopyStyle(const POLYMESH& from); // no nodes; the fill of the other mesh

    valuelistof<MeshNode> lPolynodes;
    int nContours = 0;
    int nRed = 0, nGreen = 0, nBlue = 0, nAlpha = 255;
    int nPattern = -1; // the vector layer's pattern index, or -1 for a plain colour
};

// A polyline as the blitter draws it.
struct LINEMESH {
    void Clear() { lLinenodes.Clear(); }
    void AddPoint(int32_t x, int32_t y, int bMoveto);
    void AddNode(const MeshNode& node); // an outcode of 16 or more is fatal

    valuelistof<MeshNode> lLinenodes;
    ZQPIXEL nColor = 0; // the pen's
    int nWidth = 0;
    int nStyle = 0;
    int nRecord = 0;   // the recording buffer when recorded
    int bRecorded = 0; // recorded instead of drawn
};

enum {
    MAPCLIP_CROSSING = 0, // clip against the edges of the out mask
    MAPCLIP_INSIDE = 1,   // draw without clipping
    MAPCLIP_OUTSIDE = 2,  // draw nothing
};

class ZQMAPCLIP
{
public:
    ZQMAPCLIP();

    // Takes four corners in counter-clockwise order (x east, y north: the inside lies left of
    // every edge) and computes the inward normals; the corners' bounding box goes to the two box
    // outputs unless the space view is on, which keeps its own box.
    void SetViewPolygon(const ZQPOINT* pPoints, ZQPOINT* pBox1, ZQPOINT* pBox2);
    // Box corner 1 = (least x, greatest y), corner 2 = (greatest x, least y).
    static void GetBoundingBox(ZQPOINT* pBox1, ZQPOINT* pBox2, const ZQPOINT* pPoints);

    void EdgeOutCode(MeshNode* pNode, int i) const; // sets or clears bit i
    int OutCode(MeshNode* pNode) const;             // all four bits
    // The outcode against the quadrilateral with every edge moved inwards by nMargin (a negative
    // margin moves the edges outwards).
    int PointOutCode(const ZQPOINT& pt, int nMargin) const;
    int EdgeTest(const ZQPOINT& pt, int i, int nMargin) const; // 1 << i when outside, else 0
    // Where segment A->B meets the line of edge i; A itself when the segment moves less than
    // one unit across the edge.
    void IntersectEdge(const MeshNode& a, const MeshNode& b, int i, MeshNode* pResult) const;
    // One clip step of the source polygon against edge i into the destination; whether the
    // destination holds any node. The source nodes' bit i must be current.
    bool ClipToEdge(POLYMESH* pFrom, POLYMESH* pTo, int i);
    // Sorts PolyMesh: MAPCLIP_OUTSIDE (wholly outside one edge), MAPCLIP_INSIDE, or
    // MAPCLIP_CROSSING with the union of the nodes' outcodes in *pMask.
    int ClassifyMesh(int* pMask);

    POLYMESH Poly1, Poly2, PolyMesh;
    POLYMESH* pPolyFrom; // the blitter swaps these after every clip step
    POLYMESH* pPolyTo;
    LINEMESH Line1, Line2;
    LINEMESH* pLineFrom;
    LINEMESH* pLineTo;
    ZQPOINT ptCorner[4]; // edge i runs from corner i to corner (i + 1) % 4
    ZQPOINT vNormal[4];  // inward normal of edge i, length 65536

private:
    bool IsOutside(int32_t x, int32_t y, int i, int nMargin) const;
};
