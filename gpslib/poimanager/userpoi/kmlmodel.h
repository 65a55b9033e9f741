#pragma once
// 3D models of the KML import. KMLMODELBUILDER collects the coloured polygons of a document
// exported by a 3D modelling program and turns them into a KMLMODEL standing at a POI's
// position; KMLMODEL is also what the 3D model list makes from model files. Models built
// here are kept by thePOIContainer until it is reset. Main thread only; a model that cannot
// be built is null, and bad colour digits are reported as warnings.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zq3d/model/3d/zq3dmodel.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class XMLNODE;
class WPOILABEL;

class KMLMODEL : public ZQ3DMODEL
{
public:
    KMLMODEL() = default;
    ~KMLMODEL() override = default;

    // Loads the model's three levels from their files (names with their lengths; each must
    // stay inside the program's folders) with the files' own textures and the 16.16 depth
    // limits, computes its radius, draws it with perspective-correct textures and depth test
    // and stands it at (x, y) with the rotation. One-sided, height 0, no request. 1 when
    // loaded, 0 when a name is refused (nothing is loaded then). A missing file is fatal.
    int InitFromFiles(const char* szFile1, int nLength1, int32_t nDist1, const char* szFile2,
                      int nLength2, int32_t nDist2, const char* szFile3, int nLength3,
                      int32_t nDist3, int32_t x, int32_t y, int16_t nRotation);

    ZQPOINT gcPos{0, 0};      // map position, longitude first
    int16_t nModelRot = 0;    // 4096ths of a turn
    int32_t nHeight = 0;      // above the ground, 16.16 units of 100 m
    void* pRequest = nullptr; // the map view's request that made it, or null
    int32_t nFarDist = 0;     // whole units of 100 m
};

struct KMLMATERIAL {
    char* szId; // own copy (engine memory)
    WORD nColor;
};

struct KMLPOINT {
    double fLon, fLat, fAlt;
};

struct KMLTRIANGLE {
    KMLPOINT aPoint[3];
    WORD nColor;
};

enum { KML_NO_MATERIAL_COLOR = 0x7BEF, KML_FRONT_COLOR = 0xFFFF };
constexpr int32_t KML_MESH_VALUE = 65536000; // 1000.0 in 16.16

class KMLMODELBUILDER
{
public:
    KMLMODELBUILDER() = default;
    ~KMLMODELBUILDER();
    KMLMODELBUILDER(const KMLMODELBUILDER&) = delete;
    KMLMODELBUILDER& operator=(const KMLMODELBUILDER&) = delete;

    // A new model of the document's polygons at the POI's position; null when the document
    // has no triangle that fits or no mesh can be had.
    KMLMODEL* Build(const XMLNODE* pDocument, const WPOILABEL* pPoi);

    // "aabbggrr" as RGB565 (alpha unused); 0 digits for characters that are not hexadecimal.
    static WORD ParseColor(const char* szColor);

    valuelistof<KMLMATERIAL> lMaterials;
    // Held in the C library's heap: a mesh's worth is more than one engine block.
    std::vector<KMLTRIANGLE> lTriangles;

private:
    void ReadStyles(const XMLNODE* pDocument);
    void ReadGeometry(const XMLNODE* pContainer);
    void ReadPlacemark(const XMLNODE* pPlacemark);
    void ReadPolygon(const XMLNODE* pPolygon, WORD nColor);
    WORD MaterialColor(const char* szId);
    KMLMODEL* MakeModel(const WPOILABEL* pPoi) const;
    void AddMaterial(const char* szId, WORD nColor);

    std::unordered_map<std::string, int> mFirstMaterial; // id -> its first entry in lMaterials
};

// The points of a coordinates text "lon,lat[,alt] ..." (altitude 0 when left out); false,
// with the list emptied, when a tuple does not start with two finite numbers or when there
// are more points than a ring of one mesh can use.
bool ReadKmlPoints(const char* szText, std::vector<KMLPOINT>& lPoints);
