// The route export: the planned route with its manoeuvres as a KML 2.0 file that a desktop
// globe viewer shows, written to the next free "route%03d.kml" of the program folder. Every
// text goes out escaped and in UTF-8, and a file is only ever created, never overwritten.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/xml/xmlnode.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

static const int KML_FILE_COUNT = 1000;
// The direction icons stand in two strips of 56-pixel icons, 2184 pixels high, beside the file.
static const char KML_ICONS[] = "diricon.png";
static const char KML_SMALL_ICONS[] = "diricon_small.png";
static const int KML_ICON_STEP = 56;
static const int KML_ICON_STRIP = 2184;
// One unit of the engine's texts that no export carries.
static const char16_t KML_DROPPED_UNIT = 0x7FAA;

const char* WideToUtf8(const char16_t* pText)
{
    // One buffer kept between calls, as the callers write each text before they ask for the
    // next.
    static std::string sBuffer;
    std::u16string sKept;
    for (const char16_t* p = pText; p && *p; p++) {
        if (*p != KML_DROPPED_UNIT)
            sKept += *p;
    }
    // A UTF-16 unit takes at most three bytes; a surrogate pair four for its two units.
    sBuffer.assign(3 * sKept.size() + 1, '\0');
    sBuffer.resize(ZQOSWideToUtf8(sKept.c_str(), &sBuffer[0], sBuffer.size()));
    return sBuffer.c_str();
}

// A text for the file: the XML special characters as references, then UTF-8.
static const char* KmlText(const char16_t* pText)
{
    char16_t* pEncoded = XmlEncodeEntitiesDup(pText ? pText : u"");
    const char* sz = WideToUtf8(pEncoded);
    ZQFree(pEncoded);
    return sz;
}

static double KmlDegrees(int32_t n)
{
    return double(n) / GEO_UNITS_PER_DEGREE;
}

void ITINER::WriteKmlSegment(FILE* pFile, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             GEOCOORD* pLast)
{
    if (!(GEOCOORD(x1, y1) == *pLast))
        fprintf(pFile, " %.8f,%.8f,0", KmlDegrees(x1), KmlDegrees(y1));
    fprintf(pFile, " %.8f,%.8f,0", KmlDegrees(x2), KmlDegrees(y2));
    *pLast = GEOCOORD(x2, y2);
}

// ---- The route line -----------------------------------------------------------------------

// The part of the segment the route drives, in metres from the junction where the drive
// along it begins.
static void KmlDrivenRange(const FINDPATHRESULTNODE* pNode, int nLength, int* pFrom, int* pTo)
{
    switch (pNode->nKind) {
    case FINDPATHRESULTNODE_KIND_START:
        *pFrom = nLength - pNode->nOffset, *pTo = nLength;
        break;
    case FINDPATHRESULTNODE_KIND_END:
        *pFrom = 0, *pTo = nLength - pNode->nOffset;
        break;
    case FINDPATHRESULTNODE_KIND_STARTANDEND:
    case FINDPATHRESULTNODE_KIND_STORED_RANGE:
        *pFrom = pNode->nOffset;
        *pTo = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode)->nEndOffset;
        break;
    case FINDPATHRESULTNODE_KIND_STORED_START:
        *pFrom = 0, *pTo = pNode->nOffset;
        break;
    default:
        ROUTE_CHECK(false, u"0");
    }
}

// The point at nPart / nWhole of the way from a to b, in whole map units.
static GEOCOORD KmlBetween(const GEOCOORD& a, const GEOCOORD& b, int64_t nPart, int64_t nWhole)
{
    if (nWhole <= 0)
        return a;
    return GEOCOORD(
        int32_t(a.gpHorizontal + (int64_t(b.gpHorizontal) - a.gpHorizontal) * nPart / nWhole),
        int32_t(a.gpVertical + (int64_t(b.gpVertical) - a.gpVertical) * nPart / nWhole));
}

// The polyline of a route entry's segment from its shape's first junction to the other.
static void KmlShapeOf(ITINER& it, GEODB* pDB, const FINDPATHRESULTENTRY& e, bool* pAgainst,
                       std::vector<GEOCOORD>* pPoints)
{
    DWORD nSegment = DWORD(e.nSegmentId), nJunction = DWORD(e.nJunctionId);
    DWORD nOther = 0;
    int nDirection = 0;
    {
        HELD<AREA> area(pDB, pDB->GetArea(e.nFileId, nJunction >> 16));
        ROUTE_CHECK(area.Get() != nullptr, u"pArea");
        const JUNCTION* pJunc = area->GetJunction(int(nJunction & 0xFFFF));
        int s = 0;
        for (; s < pJunc->pRule->nConnectedSegments; s++) {
            const PATHDESC* pd = area->GetPathDesc(pJunc, s);
            if (pd->nSegmentId == nSegment) {
                nOther = pd->GetOtherEnd();
                nDirection = pd->GetDirection();
                break;
            }
        }
        ROUTE_CHECK(s < pJunc->pRule->nConnectedSegments, u"s<pJunc->pRule->nConnectedSegments");
    }
    // The entry's junction ends the drive; the shape starts there when it runs against it.
    *pAgainst = nDirection == 0;
    GEOCOORD here = it.GetJunctionPos(e.nFileId, nJunction, 0);
    GEOCOORD there = it.GetJunctionPos(e.nFileId, nOther, 0);
    GEOCOORD p = *pAgainst ? here : there;
    pPoints->assign(1, p);
    HELD<AREAGFXDESC> gfx(pDB, pDB->GetGfxArea(e.nFileId, nSegment >> 16));
    const GFXSHAPE* pShape = gfx && int(nSegment & 0xFFFF) < gfx->lShapes.GetCount()
                                 ? gfx->GetShape(int(nSegment & 0xFFFF))
                                 : nullptr;
    if (pShape && int64_t(pShape->nFirst) + pShape->nPoints <= gfx->lPoints.GetCount()) {
        for (DWORD k = 0; k < pShape->nPoints; k++) {
            const GFXPOINT* d = gfx->GetPoint(pShape->nFirst + k);
            p = GEOCOORD(int32_t(int64_t(p.gpHorizontal) + 64 * int64_t(d->dx)),
                         int32_t(int64_t(p.gpVertical) + 64 * int64_t(d->dy)));
            pPoints->push_back(p);
        }
    }
    pPoints->push_back(*pAgainst ? there : here);
}

// The index of the piece in which a distance falls (the last piece when it lies beyond them),
// and the metres of the shape before it. bUpTo: a distance at a piece's end belongs to that
// piece, not to the next.
static int KmlPieceAt(const std::vector<int32_t>& aLengths, int nDist, bool bUpTo, int* pBefore)
{
    int nBefore = 0;
    int nLast = int(aLengths.size()) - 1;
    int k = 0;
    for (; k < nLast; k++) {
        int nEnd = nBefore + aLengths[size_t(k)];
        if (nDist < nEnd || (bUpTo && nDist == nEnd))
            break;
        nBefore = nEnd;
    }
    *pBefore = nBefore;
    return k;
}

static void KmlWriteRecordLine(ITINER& it, GEODB* pDB, FILE* pFile, const FINDPATHRESULTENTRY& e,
                               GEOCOORD* pLast)
{
    bool bAgainst = false;
    std::vector<GEOCOORD> aPoints;
    KmlShapeOf(it, pDB, e, &bAgainst, &aPoints);
    int nPieces = int(aPoints.size()) - 1;
    std::vector<GEOCOORD> aFrom(aPoints.begin(), aPoints.end() - 1);
    std::vector<GEOCOORD> aTo(aPoints.begin() + 1, aPoints.end());
    int kFirst = 0, kLast = nPieces - 1;
    const FINDPATHRESULTNODE* pNode = e.nNode >= 0 ? it.algorithm->result.lNodes[e.nNode] : nullptr;
    if (pNode) {
        int nLength = it.GetSegmentLength(e.nFileId, DWORD(e.nSegmentId));
        int nFrom = 0, nTo = nLength;
        KmlDrivenRange(pNode, nLength, &nFrom, &nTo);
        if (bAgainst) {
            int nMirroredFrom = nLength - nTo;
            nTo = nLength - nFrom;
            nFrom = nMirroredFrom;
        }
        GEOPROJ proj;
        proj.SetOrigin(aPoints[0].gpHorizontal, aPoints[0].gpVertical);
        std::vector<int32_t> aLengths;
        for (int k = 0; k < nPieces; k++) {
            int32_t ax, ay, bx, by;
            proj.ToMeters(aFrom[size_t(k)].gpHorizontal, aFrom[size_t(k)].gpVertical, &ax, &ay);
            proj.ToMeters(aTo[size_t(k)].gpHorizontal, aTo[size_t(k)].gpVertical, &bx, &by);
            aLengths.push_back(FixSqrt(SquaredDistance(GEOCOORD(ax, ay), GEOCOORD(bx, by))));
        }
        int nBefore = 0;
        kFirst = KmlPieceAt(aLengths, nFrom, false, &nBefore);
        int32_t nPiece = aLengths[size_t(kFirst)];
        int nInto = std::min(std::max(nFrom - nBefore, 0), nPiece);
        GEOCOORD start = KmlBetween(aFrom[size_t(kFirst)], aTo[size_t(kFirst)], nInto, nPiece);
        if (nTo < nLength) {
            kLast = std::max(KmlPieceAt(aLengths, nTo, true, &nBefore), kFirst);
            nPiece = aLengths[size_t(kLast)];
            nInto = std::min(std::max(nTo - nBefore, 0), nPiece);
            aTo[size_t(kLast)] =
                KmlBetween(aFrom[size_t(kLast)], aTo[size_t(kLast)], nInto, nPiece);
        }
        aFrom[size_t(kFirst)] = start;
    }
    if (!bAgainst) {
        for (int k = kFirst; k <= kLast; k++)
            it.WriteKmlSegment(pFile, aFrom[size_t(k)].gpHorizontal, aFrom[size_t(k)].gpVertical,
                               aTo[size_t(k)].gpHorizontal, aTo[size_t(k)].gpVertical, pLast);
    } else {
        for (int k = kLast; k >= kFirst; k--)
            it.WriteKmlSegment(pFile, aTo[size_t(k)].gpHorizontal, aTo[size_t(k)].gpVertical,
                               aFrom[size_t(k)].gpHorizontal, aFrom[size_t(k)].gpVertical, pLast);
    }
}

// ---- The export ---------------------------------------------------------------------------

// Creates the next free numbered file; null when every name is taken or the folder refuses.
static FILE* KmlCreateNextExport()
{
    for (int n = 0; n < KML_FILE_COUNT; n++) {
        char szName[32];
        snprintf(szName, sizeof szName, "route%03d.kml", n);
        // Created exclusively: a name that exists, or appears while we look, is skipped and
        // never overwritten.
        FILE* pFile = fopen(ZQHostPathA(szName).c_str(), "wx");
        if (pFile)
            return pFile;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

static const char16_t* KmlWaypointName(const FINDPATHRESULT& r, int nWaypoint)
{
    if (nWaypoint < 0 || nWaypoint >= r.lWaypoints.GetCount())
        return u"";
    const char16_t* p = r.lWaypoints[nWaypoint]->wName2;
    return p ? p : u"";
}

void ITINER::ExportKml()
{
    FILE* pFile = KmlCreateNextExport();
    if (!pFile)
        return;
    GEODB* pDB = DB();
    const FINDPATHRESULT& result = algorithm->result;
    fprintf(pFile, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    fprintf(pFile, "<kml xmlns=\"http://earth.google.com/kml/2.0\">\n");
    fprintf(pFile, "<Folder>\n");
    fprintf(pFile, "  <name>From %s", KmlText(KmlWaypointName(result, 0)));
    fprintf(pFile, " to %s</name>\n", KmlText(KmlWaypointName(result, result.nEndFlagWaypointId)));

    // The headings are measured in a projection around the first description.
    GEOPROJ* pOldProj = pProj;
    GEOPROJ proj;
    if (lDesc.GetCount() > 0 && pDB) {
        GEOCOORD origin;
        GetEntryPosition(&origin, ITINERLIST_DESC << 16, nullptr);
        proj.SetOrigin(origin.gpHorizontal, origin.gpVertical);
    }
    pProj = &proj;
    for (int k = 0; pDB && k < lDesc.GetCount(); k++) {
        const ITINERDESC* d = lDesc[k];
        if (d->nRule == -1)
            continue;
        fprintf(pFile, "<Placemark>\n");
        fprintf(pFile, "<name>%s</name>\n", KmlText(d->pName));
        if (k > 0)
            fprintf(pFile, "<description>After %d meters</description>\n", d->nLength);
        const char* szIcons = nullptr;
        int nIcon = -1;
        if (d->nSymbol >= 0)
            szIcons = KML_SMALL_ICONS, nIcon = d->nSymbol;
        else if (d->nTurnIcon >= 0)
            szIcons = KML_ICONS, nIcon = d->nTurnIcon;
        if (szIcons)
            fprintf(pFile,
                    "<Style><IconStyle><Icon><href>%s</href><y>%d</y><h>%d</h></Icon>"
                    "</IconStyle></Style>\n",
                    szIcons, KML_ICON_STRIP - (nIcon + 1) * KML_ICON_STEP, KML_ICON_STEP);
        GEOCOORD p;
        GetEntryPosition(&p, (ITINERLIST_DESC << 16) | k, nullptr);
        // The view looks the way the route arrives: the way back turned round, in degrees
        // clockwise from north.
        double h = fmod(630.0 - GetEntryHeading((ITINERLIST_DESC << 16) | k) * 180.0 / M_PI, 360.0);
        fprintf(pFile,
                "<LookAt><longitude>%.8f</longitude><latitude>%.8f</latitude><range>100</range>"
                "<tilt>45</tilt><heading>%.4f</heading></LookAt>",
                KmlDegrees(p.gpHorizontal), KmlDegrees(p.gpVertical), h);
        fprintf(pFile, "<Point><coordinates>%.8f,%.8f,0</coordinates></Point>\n",
                KmlDegrees(p.gpHorizontal), KmlDegrees(p.gpVertical));
        fprintf(pFile, "</Placemark>\n");
    }
    pProj = pOldProj;

    fprintf(pFile, "  <Placemark>\n");
    fprintf(pFile, "    <name>Route</name>\n");
    fprintf(pFile, "    <Style><LineStyle><color>7fcf0064</color><width>6</width></LineStyle>"
                   "</Style>\n");
    fprintf(pFile, "<LineString>\n<coordinates>\n");
    GEOCOORD last(INT32_MIN, INT32_MIN);
    for (int i = 0; pDB && i < lList.GetCount(); i++) {
        const FINDPATHRESULTENTRY& e = result.lEntries[lList[i].nResultEntry];
        if (e.nSegmentId != 0)
            KmlWriteRecordLine(*this, pDB, pFile, e, &last);
    }
    fprintf(pFile, "</coordinates>\n</LineString>\n");
    fprintf(pFile, "</Placemark>\n");
    fprintf(pFile, "</Folder>\n");
    fprintf(pFile, "</kml>\n");
    fclose(pFile);
}
