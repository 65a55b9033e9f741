/*
 * Turns a parsed KML tree into a triangle mesh standing at a POI, and sets up models whose levels
 * come from files. Build takes the colours from the styles, then walks folders and placemarks,
 * cutting each polygon's outer ring into triangles that gather in lTriangles. MakeModel then
 * converts their degrees and metres into 16.16 model units around the POI. The materials and
 * triangles gathered by one Build are not emptied before another, so a builder serves one
 * document.
 */
#include "gpslib/poimanager/userpoi/kmlmodel.h"

#include "gpslib/poimanager/userpoi/kmlxml.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/platform/zqmemory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

// POI positions are whole numbers of these units: 180 degrees is 1509949440, which still fits 32
// bits.
constexpr double MAP_UNITS_PER_DEGREE = 8388608.0;
// Model units are 100 m: a degree of latitude is 400000 / 360 of them.
constexpr double MODEL_UNITS_PER_DEGREE = 400000.0 / 360.0;
constexpr double PI = 3.14159265358979323846;

// ---- KMLMODEL ----

// A name with its length, for the folder check: a name that leaves its folder is refused.
static bool IsModelFileName(const char* szName, int nLength)
{
    return szName && nLength > 0 && ZQIsConfinedNameA(std::string(szName, size_t(nLength)).c_str());
}

int KMLMODEL::InitFromFiles(const char* szFile1, int nLength1, int32_t nDist1, const char* szFile2,
                            int nLength2, int32_t nDist2, const char* szFile3, int nLength3,
                            int32_t nDist3, int32_t x, int32_t y, int16_t nRotation)
{
    int bLoaded = 0;
    if (IsModelFileName(szFile1, nLength1) && IsModelFileName(szFile2, nLength2) &&
        IsModelFileName(szFile3, nLength3)) {
        // The names come with lengths and need not end in a zero, so Load gets terminated copies.
        std::string s1(szFile1, size_t(nLength1)), s2(szFile2, size_t(nLength2)),
            s3(szFile3, size_t(nLength3));
        Load(s1.c_str(), nullptr, nDist1, s2.c_str(), nullptr, nDist2, s3.c_str(), nullptr, nDist3);
        bLoaded = 1;
    }
    // From here on the code runs for a refused name too, so position, rotation and flags are set
    // whatever is returned.
    CalcRadius();
    SelectRaster(0, 1, 1, 0);
    gcPos = ZQPOINT{x, y};
    nModelRot = nRotation;
    nHeight = 0;
    pRequest = nullptr;
    nFarDist = 0;
    bDoubleSided = 0;
    return bLoaded;
}

// ---- Coordinates ----

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A number at p that strtod reads whole and that is finite; p moves past it.
static bool ReadNumber(const char*& p, double* pValue)
{
    char* pEnd = nullptr;
    // strtod also takes "inf" and "nan" and answers infinity on overflow, hence the test for
    // finite. It skips leading blanks, so "10, 20" is one tuple. On failure p stays put.
    double f = strtod(p, &pEnd);
    if (pEnd == p || !std::isfinite(f))
        return false;
    *pValue = f;
    p = pEnd;
    return true;
}

// At most this many points a ring: more would give more triangles than a mesh holds.
enum { KML_MAX_RING_POINTS = ZQ3D_MAX_TRIANGLES + 3 };

bool ReadKmlPoints(const char* szText, std::vector<KMLPOINT>& lPoints)
{
    lPoints.clear();
    const char* p = szText;
    for (;;) {
        while (IsBlank(*p))
            p++;
        if (!*p)
            return true;
        KMLPOINT pt = {0, 0, 0};
        // Each ++p steps over the comma just tested; the && order keeps it from moving past
        // anything else.
        bool bRead = ReadNumber(p, &pt.fLon) && *p == ',' && ReadNumber(++p, &pt.fLat);
        if (bRead && *p == ',')
            bRead = ReadNumber(++p, &pt.fAlt);
        // Tested before the point is added, so a list may reach the limit exactly; one point more
        // refuses the whole ring.
        if (!bRead || lPoints.size() >= KML_MAX_RING_POINTS) {
            lPoints.clear();
            return false;
        }
        lPoints.push_back(pt);
        // Whatever follows the numbers up to a blank is dropped: "1,2,3,4" gives the point 1,2,3.
        while (*p && !IsBlank(*p))
            p++;
    }
}

// ---- KMLMODELBUILDER ----

KMLMODELBUILDER::~KMLMODELBUILDER()
{
    // The ids are the StrDup copies made in AddMaterial; the map's keys are strings of their own.
    for (int i = 0; i < lMaterials.GetCount(); i++)
        ZQFree(lMaterials[i].szId);
}

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"0", u"");
    return 0;
}

static int HexPair(const char* p)
{
    return HexDigit(p[0]) << 4 | HexDigit(p[1]);
}

WORD KMLMODELBUILDER::ParseColor(const char* szColor)
{
    // Reads characters 2 to 7, so the text needs at least eight; ReadStyles checks that before
    // calling.
    int nRed = HexPair(szColor + 6), nGreen = HexPair(szColor + 4), nBlue = HexPair(szColor + 2);
    // Keeps the top 5, 6 and 5 bits. "ff336699" has red 0x99, green 0x66 and blue 0x33: 0x9800 |
    // 0x0320 | 0x06 = 0x9B26.
    return WORD((nRed & 248) << 8 | (nGreen & 252) << 3 | nBlue >> 3);
}

static const char* KmlChildText(const XMLNODE* pNode, const char* szName)
{
    // Accepts a null node, so a FindChild result can be passed straight in.
    const XMLNODE* pChild = pNode ? pNode->FindChild(szName) : nullptr;
    return pChild ? pChild->szValue : nullptr;
}

void KMLMODELBUILDER::ReadStyles(const XMLNODE* pDocument)
{
    for (int i = 0; i < pDocument->lChildren.GetCount(); i++) {
        const XMLNODE* pStyle = pDocument->lChildren[i];
        const XMLNODE* pId = pStyle->FindAttribute("id");
        if (strcmp(pStyle->szName, "Style") != 0 || !pId)
            continue;
        const char* szColor = KmlChildText(pStyle->FindChild("PolyStyle"), "color");
        // A style passed over here leaves its id unknown, and MaterialColor then picks the colour.
        if (!szColor || strlen(szColor) <= 7)
            continue;
        AddMaterial(pId->szValue, ParseColor(szColor));
    }
}

void KMLMODELBUILDER::AddMaterial(const char* szId, WORD nColor)
{
    KMLMATERIAL material = {StrDup(szId), nColor};
    mFirstMaterial.emplace(szId, lMaterials.Add(material)); // the first of an id wins
}

WORD KMLMODELBUILDER::MaterialColor(const char* szId)
{
    auto found = mFirstMaterial.find(szId);
    if (found != mFirstMaterial.end())
        return lMaterials[found->second].nColor;
    // An id without a style is recorded with its fallback colour, so the next lookup finds it in
    // the map.
    WORD nColor = WORD(strcmp(szId, "FrontColor") == 0 ? KML_FRONT_COLOR : 0);
    AddMaterial(szId, nColor);
    return nColor;
}

void KMLMODELBUILDER::ReadPolygon(const XMLNODE* pPolygon, WORD nColor)
{
    const XMLNODE* pOuter = pPolygon->FindChild("outerBoundaryIs");
    if (!pOuter)
        return;
    std::vector<KMLPOINT> lPoints;
    for (int i = 0; i < pOuter->lChildren.GetCount(); i++) {
        const XMLNODE* pRing = pOuter->lChildren[i];
        const char* szPoints = KmlChildText(pRing, "coordinates");
        // A ring that cannot be read is skipped and the others still count. ReadKmlPoints empties
        // the list first, so one vector serves them all.
        if (strcmp(pRing->szName, "LinearRing") != 0 || !szPoints ||
            !ReadKmlPoints(szPoints, lPoints))
            continue;
        // The ring's last point repeats its first: a fan over the others.
        for (size_t j = 1; j + 3 <= lPoints.size(); j++) {
            if (lTriangles.size() > ZQ3D_MAX_TRIANGLES)
                return; // no mesh holds them: collecting more would only spend memory
            // A closed square A B C D A has five points, so j runs over 1 and 2 and gives ABC and
            // ACD.
            lTriangles.push_back({{lPoints[0], lPoints[j], lPoints[j + 1]}, nColor});
        }
    }
}

void KMLMODELBUILDER::ReadPlacemark(const XMLNODE* pPlacemark)
{
    WORD nColor = KML_NO_MATERIAL_COLOR;
    const char* szStyle = KmlChildText(pPlacemark, "styleUrl");
    // Only a reference into the same document is looked up, "#wall" as "wall"; any other keeps the
    // default colour.
    if (szStyle && szStyle[0] == '#')
        nColor = MaterialColor(szStyle + 1);
    for (int i = 0; i < pPlacemark->lChildren.GetCount(); i++) {
        const XMLNODE* pChild = pPlacemark->lChildren[i];
        if (strcmp(pChild->szName, "Polygon") == 0) {
            ReadPolygon(pChild, nColor);
        } else if (strcmp(pChild->szName, "MultiGeometry") == 0 ||
                   strcmp(pChild->szName, "GeometryCollection") == 0) {
            for (int k = 0; k < pChild->lChildren.GetCount(); k++) {
                if (strcmp(pChild->lChildren[k]->szName, "Polygon") == 0)
                    ReadPolygon(pChild->lChildren[k], nColor);
            }
        }
    }
}

void KMLMODELBUILDER::ReadGeometry(const XMLNODE* pContainer)
{
    for (int i = 0; i < pContainer->lChildren.GetCount(); i++) {
        const XMLNODE* pChild = pContainer->lChildren[i];
        if (strcmp(pChild->szName, "Folder") == 0)
            ReadGeometry(pChild);
        else if (strcmp(pChild->szName, "Placemark") == 0)
            ReadPlacemark(pChild);
    }
}

// A 16.16 value of f, when it has one.
static bool ToFixed(double f, int32_t* pValue)
{
    double fFixed = f * 65536.0;
    // The limit is 32768 * 65536. Written as a negation so that NaN fails too; converting either
    // to int32_t would be undefined.
    if (!(std::fabs(fFixed) < 2147483648.0))
        return false;
    *pValue = int32_t(fFixed);
    return true;
}

KMLMODEL* KMLMODELBUILDER::MakeModel(const WPOILABEL* pPoi) const
{
    KMLMODEL* pModel = new KMLMODEL;
    if (pModel->CreateMesh(int(lTriangles.size()), KML_MESH_VALUE) < 0) {
        delete pModel;
        return nullptr;
    }
    // Needs at least one triangle, which Build makes sure of. The lowest altitude of all
    // triangles, even those left out below, becomes height 0.
    double fZMin = lTriangles[0].aPoint[0].fAlt;
    for (const KMLTRIANGLE& t : lTriangles) {
        for (const KMLPOINT& pt : t.aPoint)
            fZMin = std::fmin(fZMin, pt.fAlt);
    }
    double fLon0 = pPoi->nX / MAP_UNITS_PER_DEGREE, fLat0 = pPoi->nY / MAP_UNITS_PER_DEGREE;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half a
    // degree of latitude, about 556 units.
    double c = std::cos(fLat0 * PI / 180.0);
    for (const KMLTRIANGLE& t : lTriangles) {
        FXVEC v[3];
        bool bFits = true;
        for (int k = 0; k < 3 && bFits; k++) {
            const KMLPOINT& pt = t.aPoint[k];
            // East and north count as negative. A point 0.001 degrees north of the POI gets y =
            // -1.11 units; one 250 m above the lowest gets z = 2.5, or 163840.
            bFits = ToFixed(-(pt.fLon - fLon0) * c * MODEL_UNITS_PER_DEGREE, &v[k].x) &&
                    ToFixed(-(pt.fLat - fLat0) * MODEL_UNITS_PER_DEGREE, &v[k].y) &&
                    ToFixed((pt.fAlt - fZMin) / 100.0, &v[k].z);
        }
        if (bFits) // a vertex beyond 32767 units (3277 km) has no place in the model
            pModel->AddTriangle(v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, v[2].x, v[2].y,
                                v[2].z, t.nColor);
    }
    if (pModel->GetTriangleCount() == 0) {
        delete pModel;
        return nullptr;
    }
    return pModel;
}

KMLMODEL* KMLMODELBUILDER::Build(const XMLNODE* pDocument, const WPOILABEL* pPoi)
{
    ZQASSERT(pDocument);
    ZQASSERT(pPoi);
    // Must precede the geometry: MaterialColor records ids it does not know, and the first entry
    // of an id wins, so a style read later would be ignored.
    ReadStyles(pDocument);
    ReadGeometry(pDocument);
    if (lTriangles.empty())
        return nullptr;
    KMLMODEL* pModel = MakeModel(pPoi);
    if (!pModel)
        return nullptr;
    pModel->gcPos = ZQPOINT{pPoi->nX, pPoi->nY};
    pModel->CalcRadius();
    // The extent check the model list's models get too; the model stands on the ground.
    pModel->nHeight = 0;
    pModel->CheckBounds();
    // Triangles keep the winding of their ring, which nothing here checks or turns, so a face may
    // point either way.
    pModel->bDoubleSided = 1;
    return pModel;
}
