/*
 * Plans a route between two points on a map and writes it as NMEA sentences, one fix per second at
 * constant speed. ParseMapNmeaArgs fills the request. WriteRouteNmea runs the planner to its end,
 * cuts the result into stretches in centimetres, walks them in steps of one second's travel and
 * writes three sentences per position. A position's index is also its second, so the step length
 * and the speed written must come from the same dKmh.
 */
#include "tools/mapwriter/mapnmea.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/tools/nmeawriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{
// This is 2 to the power 23, so 180 degrees becomes 1509949440 and still fits the int32_t used in
// NmeaAt.
const double NMEA_UNITS_PER_DEGREE = 8388608.0;
const double NMEA_KNOTS_PER_KMH = 1 / 1.852;

bool NmeaFail(const char* szWhat, const std::string& s = std::string())
{
    fprintf(stderr, "zq_maptool nmea: %s%s%s\n", szWhat, s.empty() ? "" : " ", s.c_str());
    return false;
}

bool NmeaParseNumber(const char* sz, double lo, double hi, double* p)
{
    char* pEnd = nullptr;
    double v = strtod(sz, &pEnd);
    // strtod accepts "nan", which would pass both range comparisons, hence the isfinite test. On
    // failure *p is left alone.
    if (pEnd == sz || *pEnd || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *p = v;
    return true;
}

// "LON,LAT" in decimal degrees.
bool NmeaParsePoint(const char* sz, double* pLon, double* pLat)
{
    const char* pComma = strchr(sz, ',');
    if (!pComma)
        return false;
    // The copy ends where the comma stood, otherwise NmeaParseNumber would refuse the comma as
    // trailing text. A second comma stays in the latitude part and is refused there.
    std::string sLon(sz, pComma);
    return NmeaParseNumber(sLon.c_str(), -180, 180, pLon) &&
           NmeaParseNumber(pComma + 1, -90, 90, pLat);
}

GEOCOORD NmeaAt(double dLon, double dLat)
{
    return GEOCOORD(int32_t(std::lround(dLon * NMEA_UNITS_PER_DEGREE)),
                    int32_t(std::lround(dLat * NMEA_UNITS_PER_DEGREE)));
}

// One entry's driven stretch: centimetres nFrom..nTo along the segment from its junction of
// origin.
struct NMEASTRETCH {
    int nFile;
    DWORD nJunction, nSegment;
    int32_t nFrom, nTo;
};

// The stretches of the planned route in driving order, cut at the start and the destination.
std::vector<NMEASTRETCH> NmeaRouteStretches(GEODB& db, const FINDPATHRESULT& r)
{
    std::vector<NMEASTRETCH> a;
    // Starts at 1 because a segment is looked up from the junction of the entry before it.
    for (int i = 1; i < r.lEntries.GetCount(); i++) {
        const FINDPATHRESULTENTRY& e = r.lEntries[i];
        if (!e.nSegmentId)
            continue;
        NMEASTRETCH s{e.nFileId, DWORD(r.lEntries[i - 1].nJunctionId), DWORD(e.nSegmentId), 0, 0};
        int32_t nFull = 0;
        GEOCOORD p;
        db.GetPointOnSegment(s.nFile, s.nJunction, s.nSegment, 0, &nFull, &p, 0, nullptr, 1);
        s.nTo = nFull;
        if (e.nNode >= 0) {
            const FINDPATHRESULTNODE* pNode = r.lNodes[e.nNode];
            // In the start and end cases the scaled offset is counted back from the far end: with
            // nFull 50000 and an offset of 120, the cut lies at 50000 - 12000 = 38000.
            int32_t nFirst = pNode->nOffset * 100;
            if (pNode->nKind == FINDPATHRESULTNODE_KIND_START ||
                pNode->nKind == FINDPATHRESULTNODE_KIND_STORED_START) {
                s.nFrom = nFull - nFirst;
            } else if (pNode->nKind == FINDPATHRESULTNODE_KIND_END) {
                s.nTo = nFull - nFirst;
            } else {
                auto* pBoth = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode);
                s.nFrom = nFirst;
                s.nTo = pBoth->nEndOffset * 100;
            }
            // nFrom must be clamped first, since nTo is then held within nFrom..nFull. A stretch
            // may end up empty but never has a negative length.
            s.nFrom = std::min(std::max(s.nFrom, int32_t(0)), nFull);
            s.nTo = std::min(std::max(s.nTo, s.nFrom), nFull);
        }
        a.push_back(s);
    }
    return a;
}

// A position every nStep centimetres along the stretches, and the route's end.
std::vector<GEOCOORD> NmeaPositions(GEODB& db, const std::vector<NMEASTRETCH>& a, double fStep)
{
    std::vector<GEOCOORD> aOut;
    double fAt = 0; // centimetres into the next stretch of the next position
    for (const NMEASTRETCH& s : a) {
        double fLength = s.nTo - s.nFrom;
        for (; fAt <= fLength; fAt += fStep) {
            GEOCOORD p;
            db.GetPointOnSegment(s.nFile, s.nJunction, s.nSegment, s.nFrom + int32_t(fAt), nullptr,
                                 &p, 0, nullptr, 1);
            aOut.push_back(p);
        }
        // The remainder carries over, which keeps the spacing even across junctions. With a step
        // of 2500 and a stretch of 6000, positions fall at 0, 2500 and 5000, fAt reaches 7500, and
        // the next stretch begins at 1500.
        fAt -= fLength;
    }
    if (!a.empty()) {
        GEOCOORD p;
        const NMEASTRETCH& s = a.back();
        db.GetPointOnSegment(s.nFile, s.nJunction, s.nSegment, s.nTo, nullptr, &p, 0, nullptr, 1);
        // The end is added only if the last step did not already land on it, so the final interval
        // can be shorter than a full step.
        if (aOut.empty() || !(aOut.back() == p))
            aOut.push_back(p);
    }
    return aOut;
}

// Degrees clockwise from north from a to b.
double NmeaCourse(const GEOCOORD& a, const GEOCOORD& b)
{
    // A degree of longitude shrinks with latitude; at 60 degrees it counts for half a degree of
    // latitude.
    double fCos = std::cos(a.gpVertical / NMEA_UNITS_PER_DEGREE * M_PI / 180);
    double dx = (b.gpHorizontal - a.gpHorizontal) * fCos, dy = b.gpVertical - a.gpVertical;
    if (dx == 0 && dy == 0)
        return 0;
    // Passing dx before dy measures the angle clockwise from north. Due west gives -90, which the
    // added 360 turns into 270.
    return std::fmod(std::atan2(dx, dy) * 180 / M_PI + 360, 360);
}

bool NmeaWriteFixes(const std::string& sPath, const std::vector<GEOCOORD>& aPos, double dKmh)
{
    std::ofstream out(sPath, std::ios::binary);
    const std::vector<int> aUsed = {2, 5, 12, 15, 21, 24, 29};
    // Kept outside the loop so that the last fix, which has no next position, repeats the course
    // before it.
    double dCourse = 0;
    for (size_t i = 0; i < aPos.size(); i++) {
        NMEAFIX fix;
        int nSecond = int(i);
        // Index 3725, for example, gives 13:02:05.
        fix.nHour = 12 + nSecond / 3600;
        fix.nMinute = nSecond / 60 % 60;
        fix.dSecond = nSecond % 60;
        fix.dLongitude = aPos[i].gpHorizontal / NMEA_UNITS_PER_DEGREE;
        fix.dLatitude = aPos[i].gpVertical / NMEA_UNITS_PER_DEGREE;
        fix.dAltitude = 455;
        bool bLast = i + 1 == aPos.size();
        if (!bLast)
            dCourse = NmeaCourse(aPos[i], aPos[i + 1]);
        fix.dCourse = dCourse;
        fix.dKnots = bLast ? 0 : dKmh * NMEA_KNOTS_PER_KMH; // standing at the destination
        fix.nSatellitesUsed = int(aUsed.size());
        fix.dHdop = 0.9;
        out << NmeaRMC(fix) << "\r\n"
            << NmeaGGA(fix) << "\r\n"
            << NmeaGSA(3, aUsed, 1.6, 0.9, 1.3) << "\r\n";
    }
    // Closing flushes the buffer, so the test below sees a late write error as well as a failed
    // open.
    out.close();
    return bool(out) || NmeaFail("cannot write", sPath);
}
} // namespace

bool ParseMapNmeaArgs(int argc, char** argv, MAPNMEAREQUEST* r)
{
    r->sMap = argv[2];
    bool bFrom = false, bTo = false, bSpeed = false;
    // Options come in name and value pairs, and a repeated option overwrites the earlier one.
    // --program-folder is accepted, but its value is not used here.
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc)
            return NmeaFail("a value is missing after", argv[i]);
        const char* szOption = argv[i];
        const char* szValue = argv[i + 1];
        if (strcmp(szOption, "--from") == 0) {
            bFrom = NmeaParsePoint(szValue, &r->dFromLon, &r->dFromLat);
            if (!bFrom)
                return NmeaFail("--from takes LON,LAT in degrees, not", szValue);
        } else if (strcmp(szOption, "--to") == 0) {
            bTo = NmeaParsePoint(szValue, &r->dToLon, &r->dToLat);
            if (!bTo)
                return NmeaFail("--to takes LON,LAT in degrees, not", szValue);
        } else if (strcmp(szOption, "--speed") == 0) {
            bSpeed = NmeaParseNumber(szValue, 1, 300, &r->dKmh);
            if (!bSpeed)
                return NmeaFail("--speed takes km/h from 1 to 300, not", szValue);
        } else if (strcmp(szOption, "--out") == 0) {
            r->sOut = szValue;
        } else if (strcmp(szOption, "--program-folder") != 0) {
            return NmeaFail("unknown option", szOption);
        }
    }
    if (!bFrom || !bTo || !bSpeed || r->sOut.empty())
        return NmeaFail("--from, --to, --speed and --out are required");
    return true;
}

int WriteRouteNmea(const MAPNMEAREQUEST& request)
{
    std::u16string sPath;
    for (char c : request.sMap)
        sPath += char16_t(static_cast<unsigned char>(c));
    ZQInitMathTables();
    RegisterRoutePlanning();
    GEODB db;
    db.InitCache(64 << 20);
    if (db.AddDBFile(sPath.c_str(), 0, MAP_WHOLE_FILE, 0) != 0) {
        NmeaFail("cannot open the map", request.sMap);
        return 1;
    }
    db.anLevelEnd[0] = db.anLevelEnd[1] = 0;
    // Must follow AddDBFile, because the file count is taken here.
    db.anLevelEnd[2] = db.lDBFiles.GetCount();
    ALGORITHM algo;
    // The start alone queues nothing; the destination queues the leg.
    algo.AddStartPoint(NmeaAt(request.dFromLon, request.dFromLat), u"Start", nullptr);
    bool bOk = algo.AddEndPoint(NmeaAt(request.dToLon, request.dToLat), u"Destination", u"");
    while (bOk && algo.FindPathStep()) {
    }
    std::vector<GEOCOORD> aPos;
    // Converts km/h to centimetres per second: 90 km/h gives a step of 2500.
    if (bOk)
        aPos = NmeaPositions(db, NmeaRouteStretches(db, algo.result), request.dKmh * 100 / 3.6);
    // Catches a refused destination, a search without a result, and a route of no length, whose
    // end equals its only position.
    if (aPos.size() < 2) {
        NmeaFail("no route between the two points on", request.sMap);
        return 1;
    }
    if (!NmeaWriteFixes(request.sOut, aPos, request.dKmh))
        return 1;
    printf("%zu fixes written to %s\n", aPos.size(), request.sOut.c_str());
    return 0;
}
