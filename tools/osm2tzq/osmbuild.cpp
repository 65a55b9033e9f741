/*
 * Converts an OpenStreetMap extract into a complete road map. BuildOsmMap runs a BUILDER, which
 * selects roads, cuts them into segments between junctions, collects POIs and settlements, divides
 * everything into areas level by level, and fills the plans that the map writer turns into bytes.
 * Junctions, segments, POIs and areas refer to one another by their index in the builder's
 * vectors, so the steps of Build depend on their order: stored ids exist once OrderAreas has run,
 * and slot numbers are needed before turn restrictions. If a record grows too long, the whole
 * build is repeated with smaller areas.
 */
#include "tools/osm2tzq/osmbuild.h"

#include "gpslib/geodb/areaext.h"
#include "lumora/base/tools/zqfixed.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>

// Decodes UTF-8 into UTF-16. A byte that cannot start a sequence, or a sequence cut off by the end
// of the string, gives U+FFFD and moves on by one byte, so the loop always advances.
std::u16string OsmWiden(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        // The lead byte's top bits give the length: 0xC3 >> 5 is 6, two bytes; 0xE2 >> 4 is 14,
        // three bytes; 0xF0 >> 3 is 30, four bytes.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            i++;
        } else {
            // The mask drops the length marker from the lead byte. For C3 A9 it is 0x1F, leaving
            // 3; shifted by six and joined with 0x29 that gives 0xE9.
            cp = n == 1 ? c : c & (0xFF >> (n + 1));
            for (size_t k = 1; k < n; k++)
                cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            i += n;
        }
        if (cp >= 0x10000) {
            // Code points beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600,
            // which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// A character of the description: the reader takes "\\" for the start of a line break and
// "[" and "]" for a picture's name, so those are replaced.
static char DescriptionChar(unsigned c)
{
    if (c == '\\')
        return '/';
    if (c == '[')
        return '(';
    if (c == ']')
        return ')';
    // Control characters and characters beyond 8 bits become a question mark; one that needs a
    // surrogate pair gives two of them.
    return c >= 0x20 && c < 0x100 ? char(c) : '?';
}

std::string OsmMapDescription(const std::string& sCountryName, DWORD nDataVersion,
                              const std::string& sAttribution)
{
    // The name is widened first so that an accented Latin letter counts as one 8-bit character
    // instead of two UTF-8 bytes.
    std::string sName;
    for (char16_t c : OsmWiden(sCountryName))
        sName += DescriptionChar(c);
    // The upper half of the data version is printed before the dot and the lower half after it:
    // 0x00010002 gives 0001.02.
    char szEdition[40];
    std::snprintf(szEdition, sizeof(szEdition), "OpenStreetMap %04u.%02u",
                  unsigned(nDataVersion >> 16), unsigned(nDataVersion & 0xFFFF));
    std::string sText = (sName.empty() ? std::string("OpenStreetMap") : sName) + "\\n" + szEdition;
    // The licence's lines (already 8-bit) follow, as many whole lines as fit the header's
    // 255 bytes.
    size_t nStart = 0;
    // Stops at the first line that does not fit, even if a later, shorter one would. Text without
    // a final newline ends at its size, and nEnd + 1 then ends the loop.
    while (nStart < sAttribution.size()) {
        size_t nEnd = std::min(sAttribution.find('\n', nStart), sAttribution.size());
        std::string sLine = "\\n";
        for (size_t k = nStart; k < nEnd; k++)
            sLine += DescriptionChar(static_cast<unsigned char>(sAttribution[k]));
        if (sText.size() + sLine.size() > 255)
            break;
        sText += sLine;
        nStart = nEnd + 1;
    }
    // Lines are added only while they fit, so this cut has an effect only when the country name
    // alone makes the text too long.
    return sText.substr(0, 255);
}

// Packs up to three letters, five bits each, at bits 20, 15 and 10, with A as 1. NLD is 14, 12, 4
// and gives 0x02E61000. Case makes no difference, and a missing third letter counts as 0.
DWORD OsmMapIdOf(const std::string& sCountry)
{
    DWORD nId = 0x02000000;
    for (size_t i = 0; i < 3; i++) {
        char c = i < sCountry.size() ? sCountry[i] : 0;
        DWORD nLetter = c >= 'A' && c <= 'Z'   ? DWORD(c - 'A' + 1)
                        : c >= 'a' && c <= 'z' ? DWORD(c - 'a' + 1)
                                               : 0;
        nId |= nLetter << (20 - 5 * i);
    }
    return nId;
}

// Keeps the lower 25 bits of the detail map's id and replaces the rest, so the two ids of a
// country differ: 0x02E61000 becomes 0xCAE61000.
DWORD OsmOverviewMapId(DWORD nDetailMapId)
{
    return (101u << 25) | (nDetailMapId & 0x01FFFFFF);
}

namespace
{
// ---- Road classes --------------------------------------------------------------------------

struct ROADCLASS {
    // The level is that of a detail map; an overview adds FirstLevel() to it. Level and category
    // together choose the segment rule table, 4 x level + category, so a category has to stay
    // within 0 to 3.
    const char* szHighway;
    int nLevel, nCategory, nFow, nSpeed;
};

// One row per highway value: tree level, category in the level, form of way, routing speed.
const ROADCLASS ROAD_CLASSES[] = {
    {"motorway", 0, 0, 1, 120},     {"motorway_link", 0, 0, 5, 60},  {"trunk", 0, 1, 2, 100},
    {"trunk_link", 0, 1, 5, 50},    {"primary", 0, 2, 3, 80},        {"primary_link", 0, 2, 5, 40},
    {"secondary", 1, 0, 3, 70},     {"secondary_link", 1, 0, 5, 40}, {"tertiary", 1, 1, 3, 60},
    {"tertiary_link", 1, 1, 5, 30}, {"unclassified", 2, 0, 3, 50},   {"residential", 2, 1, 3, 40},
    {"living_street", 2, 2, 3, 15}, {"service", 3, 0, 3, 20},        {"track", 3, 1, 3, 15},
    {"pedestrian", 3, 2, 13, 10},
};
const int FOW_ROUNDABOUT = 4, FOW_UNPAVED = 12;
const DWORD RESTRICT_CLOSED = 0x0F, RESTRICT_RESIDENTS = 0x10;
const int LEVELS_USED = 4;
// An overview map keeps its roads in the upper half of the tree levels (segment classes 16 to
// 31), where the overview style draws them at the large scales.
const int OVERVIEW_FIRST_LEVEL = 4;
// The most shape points a piece may have between its two split nodes before BuildGraph halves it.
const size_t MAX_SHAPE_POINTS = 120;
const double ADDRESS_REACH_M = 100;
const double PLACE_REACH_M = 3000; // streets a place outside every municipality claims
const double GEO_PI = 3.14159265358979323846;

const ROADCLASS* FindClass(const std::string& sHighway)
{
    // Matches the whole value, so an unlisted kind such as a footway gives null. The pointer leads
    // into the constant table, and segments keep it for the whole build.
    for (const ROADCLASS& c : ROAD_CLASSES) {
        if (sHighway == c.szHighway)
            return &c;
    }
    return nullptr;
}

// The roads an overview map keeps: motorways, trunk and primary roads, secondary roads, with
// their links.
bool IsOverviewClass(const ROADCLASS& c)
{
    return c.nLevel == 0 || (c.nLevel == 1 && c.nCategory == 0);
}

// The restriction bits of a road, or false when cars may not use it at all.
bool AccessBits(const OSMROAD& r, DWORD* pBits)
{
    // The most specific tag that is set decides alone: a road with access "no" but motorcar "yes"
    // stays open.
    std::string s = !r.sMotorcar.empty()       ? r.sMotorcar
                    : !r.sMotorVehicle.empty() ? r.sMotorVehicle
                                               : r.sAccess;
    *pBits = 0;
    if (s == "no")
        return false;
    if (s == "private" || s == "destination" || s == "customers" || s == "delivery")
        *pBits = RESTRICT_RESIDENTS;
    else if (s == "agricultural" || s == "forestry")
        *pBits = RESTRICT_CLOSED;
    return true;
}

// A positive whole number of km/h, or 0.
int NumericSpeed(const std::string& s)
{
    // Values with a unit or a word, such as "50 mph" or "none", give 0 and the class's own speed
    // is used instead. Three digits at most keep the result within the 16-bit speed fields.
    if (s.empty() || s.size() > 3)
        return 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return 0;
    }
    return std::atoi(s.c_str());
}

int32_t Snap(int32_t v)
{
    // Rounds down to a multiple of 64, also below zero: 100 becomes 64 and -1 becomes -64. Integer
    // division would send -1 to 0 and make the cell around zero twice as wide.
    return int32_t(std::floor(v / 64.0) * 64);
}

OSMXY SnapXY(const OSMXY& p)
{
    OSMXY s;
    s.x = Snap(p.x), s.y = Snap(p.y);
    return s;
}

bool SameXY(const OSMXY& a, const OSMXY& b)
{
    return a.x == b.x && a.y == b.y;
}

// Metres per map unit at a latitude, for distances the converter measures itself.
struct LOCALMETRIC {
    // A degree is 8388608 units, so a unit of latitude is about 0.0133 m and a grid step of 64
    // about 0.85 m. A unit of longitude shrinks with the cosine of the latitude, to half of that
    // at 60 degrees.
    double fX = 0, fY = 0;
    explicit LOCALMETRIC(int32_t y)
    {
        fY = 6371000.0 * GEO_PI / 180.0 / 8388608.0;
        fX = fY * std::cos(y / 8388608.0 * GEO_PI / 180.0);
    }
};

// ---- Geometry ------------------------------------------------------------------------------

struct BOX {
    // Starts inside out, so the first point added sets all four sides, and a box that never
    // received a point is recognised by x0 > x1. Points on the edge count as inside.
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    void Add(const OSMXY& p)
    {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    bool Has(const OSMXY& p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
    bool Empty() const { return x0 > x1; }
};

// A polygon set tested by the even-odd rule over all its rings.
struct POLYGON {
    // Holds its own copy of the rings. The area's aInner must have one entry for each outer ring.
    // The box is taken from the outer rings alone, since holes lie within them.
    std::vector<OSMRING> aRings;
    BOX box;
    explicit POLYGON(const OSMAREA& a)
    {
        for (size_t i = 0; i < a.aOuter.size(); i++) {
            aRings.push_back(a.aOuter[i]);
            for (const OSMRING& inner : a.aInner[i])
                aRings.push_back(inner);
            for (const OSMXY& p : a.aOuter[i])
                box.Add(p);
        }
    }
    bool Contains(const OSMXY& p) const
    {
        // The box test spares the walk over all edges for most points that are far away; country
        // and municipality outlines can have very many.
        if (!box.Has(p))
            return false;
        bool bIn = false;
        for (const OSMRING& ring : aRings) {
            size_t n = ring.size();
            // j starts at the last point, so the edge that closes the ring is tested too. For an
            // empty ring the loop body does not run.
            for (size_t i = 0, j = n - 1; i < n; j = i++) {
                const OSMXY &a = ring[i], &b = ring[j];
                // One end counts as above and the other as not above, so a corner exactly at the
                // point's height is not counted twice. It also rules out level edges, for which
                // the division below would be by zero.
                if ((a.y > p.y) != (b.y > p.y)) {
                    double x = a.x + double(b.x - a.x) * (p.y - a.y) / double(b.y - a.y);
                    // Edges crossed to the east of the point flip the answer: one crossing is
                    // inside, two, as within a hole, is outside again.
                    if (p.x < x)
                        bIn = !bIn;
                }
            }
        }
        return bIn;
    }
};

// ---- The graph -----------------------------------------------------------------------------

struct JUNC {
    // aSegs is in the order the segments were made, aSlots in the order the writer stores
    // connections. aBans holds pairs of slot numbers, so it has a meaning only together with
    // aSlots.
    OSMXY pos;
    int64_t nNode = 0;
    int nLevel = TREELEVELS; // the lowest level of its segments, once known
    int nArea = -1, nIndex = -1;
    std::vector<int> aSegs;
    std::vector<int> aSlots; // segments in slot order, once the areas are known
    std::vector<std::pair<BYTE, BYTE>> aBans;
};

// Ends a and b and the shape keep the direction of the way for the whole build; bSwap alone tells
// that the stored record runs the other way. The shape excludes both ends.
struct SEG {
    int a = 0, b = 0; // junctions at the way's first and last end
    std::vector<OSMXY> aShape;
    size_t nRoad = 0;
    DWORD nBits = 0; // restriction bits of the road
    const ROADCLASS* pClass = nullptr;
    int nLevel = 0;
    int nArea = -1, nIndex = -1;
    bool bSwap = false; // stored from b to a
    DWORD nRule = 0;
    std::vector<std::pair<double, int32_t>> aHouses[2]; // left, right of a -> b: position, number
};

// North is the larger y. Areas are numbered from 1 in the order they are made, so an area's number
// is its index in aAreas plus one, a relation that Search depends on.
struct AREA {
    int nLevel = 0;
    int32_t nWest = 0, nNorth = 0, nEast = 0, nSouth = 0;
    DWORD nNumber = 0;
    std::vector<int> aJuncs, aSegs, aPois;
};

// pos is snapped to the grid and is what the map stores; the exact position stays in pSource,
// which points into the extract and is the one used for boundary tests.
struct POI {
    OSMXY pos;
    const OSMPOINTOBJ* pSource = nullptr;
    WORD nGroup = 0, nSubGroup = 0;
    int nArea = -1, nIndex = -1;
    DWORD nSettlement = 0;
};

// Level 0 is a region, 1 a municipality or a place outside all of them, 2 a place inside a
// municipality. nParent is an index into the settlement list plus one, with 0 for none.
struct SETTLEMENT {
    std::string sName;
    int nLevel = 1;
    DWORD nParent = 0;
    const POLYGON* pPolygon = nullptr;
    int nPoi = -1; // index into the POI list
    OSMXY anchor;  // municipalities: their place, else their box's centre
};

// Serves one build: the vectors fill up step by step and are not cleared. It keeps references to
// the extract, the options and the report, which must outlive it.
class BUILDER
{
public:
    BUILDER(const OSMEXTRACT& e, const OSMMAPOPTIONS& o, OSMREPORT& r)
        : extract(e), options(o), report(r)
    {
    }
    OSMMAP Build();

private:
    void SelectRoads();
    void BuildGraph();
    void CollectPois();
    void ChooseCountry();
    void BuildSettlements();
    void ChooseStart(MAPPLAN& map);
    void ChooseMapRect();
    void Partition();
    TREENODEPLAN Split(int nLevel, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       std::vector<std::pair<int, int>>& aItems, DWORD* pCount);
    void FixEmptyAreas();
    void ContentBoxes();
    void OrderAreas();
    void Restrictions();
    void Houses();
    void Plan(OSMMAP& out);
    void Background(OSMMAP& out);
    void Search(OSMMAP& out);
    DWORD NameKey(const std::string& sName);
    DWORD MunicipalityAt(const OSMXY& p) const;
    DWORD SettlementAt(const OSMXY& p, std::string* pRule) const;
    // Valid after OrderAreas, which sets nIndex; before that the index is still -1. Junction 5 of
    // area 3 is 0x00030005.
    DWORD JunctionId(int j) const
    {
        return (aAreas[size_t(aJuncs[size_t(j)].nArea)].nNumber << 16) |
               DWORD(aJuncs[size_t(j)].nIndex);
    }
    DWORD SegmentId(int s) const
    {
        return (aAreas[size_t(aSegs[size_t(s)].nArea)].nNumber << 16) |
               DWORD(aSegs[size_t(s)].nIndex);
    }
    std::vector<OSMXY> Polyline(const SEG& s) const; // from a to b

    const OSMEXTRACT& extract;
    const OSMMAPOPTIONS& options;
    OSMREPORT& report;

    // Parallel to aRoadBits: entry k of both describes the same kept road, by its index in the
    // extract and by its restriction bits.
    std::vector<size_t> aKeptRoads;
    std::vector<DWORD> aRoadBits;
    std::vector<JUNC> aJuncs;
    std::vector<SEG> aSegs;
    std::vector<POI> aPois;
    std::vector<AREA> aAreas;
    // Settlements and pCountry point into this vector, so it must not reallocate once the first
    // polygon is in.
    std::vector<POLYGON> aPolygons; // municipalities, regions and the country
    std::vector<SETTLEMENT> aSettlements;
    const POLYGON* pCountry = nullptr;
    const OSMAREA* pCountryArea = nullptr;
    std::vector<size_t> aFreePlaces; // settlements made of places outside every municipality

public:
    // The options with the open choices filled in: country name and code, map id and start
    // settlement.
    OSMMAPOPTIONS chosen;

private:
    int32_t nRectW = 0, nRectN = 0, nRectE = 0, nRectS = 0;
    TREENODEPLAN aLevelRoots[TREELEVELS];
    DWORD anLevelCount[TREELEVELS] = {};
    int FirstLevel() const { return options.bOverview ? OVERVIEW_FIRST_LEVEL : 0; }
    // Maps a UTF-8 name to its key, which is its index in aNames plus one.
    std::map<std::string, DWORD> names;
    std::vector<std::u16string> aNames;
    std::map<std::pair<WORD, WORD>, BRANDSETPLAN> brands;
    std::map<std::pair<WORD, WORD>, std::map<std::string, WORD>> brandNumbers;
    std::vector<WORD> aPoiBrand;
    INDEXER indexer;
    std::map<DWORD, std::vector<DWORD>> streetsOf; // settlement -> base road ids
};

DWORD BUILDER::NameKey(const std::string& sName)
{
    // Key 0 means no name. Equal names share one key, so a street name used by many segments is
    // stored once.
    if (sName.empty())
        return 0;
    auto it = names.find(sName);
    if (it != names.end())
        return it->second;
    aNames.push_back(OsmWiden(sName));
    // The size is taken after the name was appended, so the first name gets key 1.
    return names[sName] = DWORD(aNames.size());
}

void BUILDER::SelectRoads()
{
    for (size_t i = 0; i < extract.aRoads.size(); i++) {
        const OSMROAD& r = extract.aRoads[i];
        const ROADCLASS* pClass = FindClass(r.sHighway);
        if (!pClass) {
            report.Add("ways not for cars (skipped)");
            continue;
        }
        if (options.bOverview && !IsOverviewClass(*pClass)) {
            report.Add("minor roads (not in the overview)");
            continue;
        }
        DWORD nBits = 0;
        if (!AccessBits(r, &nBits)) {
            report.Add("roads closed to cars (dropped)");
            continue;
        }
        // Both lists grow together here; BuildGraph reads them with the same index.
        aKeptRoads.push_back(i);
        aRoadBits.push_back(nBits);
    }
}

// Junctions are the ends of ways and the nodes that ways share; a piece that would end where
// it starts, or that has too many shape points, is split at a node of its own.
void BUILDER::BuildGraph()
{
    size_t nRoadNodes = 0;
    for (size_t k : aKeptRoads)
        nRoadNodes += extract.aRoads[k].aNodes.size();
    // Counts visits, not roads: a way that passes a node twice also makes it a junction. Roads
    // dropped by SelectRoads are not counted, so a footway crossing a street does not cut it.
    std::unordered_map<int64_t, int> uses;
    uses.reserve(nRoadNodes);
    for (size_t k : aKeptRoads) {
        for (int64_t n : extract.aRoads[k].aNodes)
            uses[n]++;
    }
    std::unordered_map<int64_t, int> juncOf;
    // Junctions are told apart by node and not by position. A bridge and the road beneath share no
    // node and stay unconnected, even if both snap to the same grid point.
    auto junctionFor = [&](int64_t nNode, const OSMXY& p) {
        auto it = juncOf.find(nNode);
        if (it != juncOf.end())
            return it->second;
        JUNC j;
        j.pos = SnapXY(p);
        j.nNode = nNode;
        aJuncs.push_back(j);
        return juncOf[nNode] = int(aJuncs.size()) - 1;
    };
    long nZero = 0;
    for (size_t kk = 0; kk < aKeptRoads.size(); kk++) {
        const OSMROAD& r = extract.aRoads[aKeptRoads[kk]];
        size_t n = r.aNodes.size();
        std::vector<bool> aSplit(n, false);
        aSplit[0] = aSplit[n - 1] = true;
        for (size_t i = 1; i + 1 < n; i++)
            aSplit[i] = uses[r.aNodes[i]] > 1;
        // Pieces between split nodes; loops and long pieces get a split node in the middle.
        for (bool bChanged = true; bChanged;) {
            // Repeats until a pass adds no split, because a half can still be too long. A way of
            // 301 nodes without other junctions is cut at 150, then at 75 and 225.
            bChanged = false;
            size_t nStart = 0;
            for (size_t i = 1; i < n; i++) {
                if (!aSplit[i])
                    continue;
                bool bLoop = r.aNodes[i] == r.aNodes[nStart];
                // A closed way with equal nodes 0 and 8 is split at 4, giving two segments with
                // different ends. The distance of at least 2 guarantees a node in between, so each
                // split is new and the passes come to an end.
                if ((bLoop || i - nStart - 1 > MAX_SHAPE_POINTS) && i - nStart >= 2) {
                    aSplit[(nStart + i) / 2] = true;
                    bChanged = true;
                }
                nStart = i;
            }
        }
        size_t nStart = 0;
        for (size_t i = 1; i < n; i++) {
            if (!aSplit[i])
                continue;
            SEG s;
            s.nRoad = aKeptRoads[kk];
            s.nBits = aRoadBits[kk];
            s.pClass = FindClass(r.sHighway);
            s.nLevel = s.pClass->nLevel + FirstLevel();
            // The call may enlarge aJuncs, so indexes are kept here and positions are copied, not
            // held by reference.
            s.a = junctionFor(r.aNodes[nStart], r.aPos[nStart]);
            s.b = junctionFor(r.aNodes[i], r.aPos[i]);
            OSMXY last = aJuncs[size_t(s.a)].pos;
            OSMXY end = aJuncs[size_t(s.b)].pos;
            for (size_t k = nStart + 1; k < i; k++) {
                OSMXY p = SnapXY(r.aPos[k]);
                // Points that fall on the same grid position as the one before, or a last point
                // that falls on the end junction, would add legs without length.
                if (SameXY(p, last) || (k + 1 == i && SameXY(p, end)))
                    continue;
                s.aShape.push_back(p);
                last = p;
            }
            // Needed when the last two points both snap onto the end: the first is kept, the
            // second is skipped as its repeat, and the first must still go.
            if (!s.aShape.empty() && SameXY(s.aShape.back(), end))
                s.aShape.pop_back();
            // Moved on before the piece may be dropped, so that the next piece starts at the right
            // node in either case.
            nStart = i;
            // A piece that joins a junction to itself, or whose ends share a grid position with no
            // shape between, has nothing to store. One with a shape is kept even if both ends
            // coincide.
            if (s.a == s.b || (s.aShape.empty() && SameXY(aJuncs[size_t(s.a)].pos, end))) {
                nZero++;
                continue;
            }
            aSegs.push_back(std::move(s));
        }
    }
    report.Add("zero-length segments (dropped)", nZero);
    // Junctions without a segment go; the rest are renumbered.
    for (size_t s = 0; s < aSegs.size(); s++) {
        aJuncs[size_t(aSegs[s].a)].aSegs.push_back(int(s));
        aJuncs[size_t(aSegs[s].b)].aSegs.push_back(int(s));
    }
    // Old index to new index, -1 for a dropped junction. No segment can refer to a dropped one,
    // since having no segment is the reason it was dropped.
    std::vector<int> aNew(aJuncs.size(), -1);
    std::vector<JUNC> aKept;
    aKept.reserve(aJuncs.size());
    for (size_t j = 0; j < aJuncs.size(); j++) {
        if (aJuncs[j].aSegs.empty()) {
            report.Add("junctions without a segment (dropped)");
            continue;
        }
        aNew[j] = int(aKept.size());
        aKept.push_back(std::move(aJuncs[j]));
    }
    aJuncs.swap(aKept);
    for (SEG& s : aSegs) {
        s.a = aNew[size_t(s.a)], s.b = aNew[size_t(s.b)];
        // A junction takes the lowest level number among its segments: where a residential street
        // of level 2 meets a primary road of level 0, it belongs to level 0.
        for (int j : {s.a, s.b})
            aJuncs[size_t(j)].nLevel = std::min(aJuncs[size_t(j)].nLevel, s.nLevel);
    }
    // Counted from the surviving segments, since a selected road may have lost all its pieces.
    std::set<size_t> roadsUsed;
    for (const SEG& s : aSegs)
        roadsUsed.insert(s.nRoad);
    report.Add("roads kept", long(roadsUsed.size()));
    report.Add("segments kept", long(aSegs.size()));
    report.Add("junctions kept", long(aJuncs.size()));
}

// The POI group and subgroup of a tag list; false when it is not a POI the map keeps. The
// table follows config/poi_types.csv.
bool PoiTypeOf(const OSMPOINTOBJ& o, WORD* pGroup, WORD* pSubGroup)
{
    // Both outputs are left alone when nothing matches. An object with several of these tags gets
    // the first matching row, so a fuel station that is also tagged as a supermarket is stored as
    // fuel.
    struct TYPE {
        const char *szKey, *szValue;
        WORD nGroup, nSubGroup;
    };
    static const TYPE TYPES[] = {
        {"amenity", "fuel", 1, 0},
        {"amenity", "parking", 1, 1},
        {"railway", "station", 1, 2},
        {"aeroway", "aerodrome", 1, 3},
        {"shop", "car_repair", 1, 4},
        {"amenity", "restaurant", 2, 0},
        {"amenity", "cafe", 2, 1},
        {"amenity", "fast_food", 2, 2},
        {"tourism", "hotel", 3, 0},
        {"tourism", "camp_site", 3, 1},
        {"amenity", "hospital", 4, 0},
        {"amenity", "pharmacy", 4, 1},
        {"amenity", "police", 4, 2},
        {"amenity", "post_office", 4, 3},
        {"amenity", "bank", 4, 4},
        {"shop", "supermarket", 5, 0},
        {"shop", "mall", 5, 1},
        {"tourism", "museum", 6, 0},
        {"leisure", "park", 6, 1},
        {"amenity", "cinema", 6, 2},
        {"leisure", "sports_centre", 6, 3},
        {"tourism", "attraction", 7, 0},
        {"tourism", "viewpoint", 7, 0},
        {"tourism", "information", 7, 1},
    };
    for (const TYPE& t : TYPES) {
        if (o.Tag(t.szKey) == t.szValue) {
            *pGroup = t.nGroup, *pSubGroup = t.nSubGroup;
            return true;
        }
    }
    return false;
}

// Settlement POIs: the place kinds that name settlements or their parts, by subgroup. A
// "locality" (a field, a wood, a crossroads: a name where nobody lives) is none.
int PlaceSubGroup(const std::string& sPlace)
{
    if (sPlace == "city")
        return 0;
    if (sPlace == "town")
        return 1;
    if (sPlace == "village")
        return 2;
    if (sPlace == "hamlet" || sPlace == "suburb" || sPlace == "neighbourhood" ||
        sPlace == "isolated_dwelling" || sPlace == "quarter")
        return 3;
    return -1;
}

void BUILDER::CollectPois()
{
    // An overview map is drawn, not searched: it has no POIs and no places.
    if (options.bOverview) {
        report.Add("places and POIs (not in the overview)",
                   long(extract.aPlaces.size() + extract.aPois.size()));
        return;
    }
    // Places go in before the other POIs and are marked by group 0, which later steps test to tell
    // settlements from ordinary POIs.
    for (const OSMPOINTOBJ& p : extract.aPlaces) {
        int nSub = PlaceSubGroup(p.Tag("place"));
        if (nSub < 0)
            continue;
        POI poi;
        poi.pos = SnapXY(p.pos);
        poi.pSource = &p;
        poi.nGroup = 0, poi.nSubGroup = WORD(nSub);
        aPois.push_back(poi);
        report.Add("places kept");
    }
    for (const OSMPOINTOBJ& p : extract.aPois) {
        POI poi;
        if (!PoiTypeOf(p, &poi.nGroup, &poi.nSubGroup)) {
            report.Add("POIs of other kinds (skipped)");
            continue;
        }
        poi.pos = SnapXY(p.pos);
        poi.pSource = &p;
        aPois.push_back(poi);
        report.Add("POIs kept");
    }
}

// The admin level 2 boundary the map covers: the one named in the options, else the one that
// holds most junctions.
void BUILDER::ChooseCountry()
{
    // Unnamed boundaries are left out, since the name is both what the options are compared with
    // and what the map shows.
    std::vector<const OSMAREA*> aCandidates;
    for (const OSMAREA& a : extract.aAreas) {
        if (a.sKind == "admin" && a.nAdminLevel == 2 && !a.sName.empty())
            aCandidates.push_back(&a);
    }
    const OSMAREA* pBest = nullptr;
    size_t nBest = 0;
    for (const OSMAREA* pArea : aCandidates) {
        // With a country given, only an exact match of the name counts; the first is taken and
        // there is no falling back to another boundary.
        if (!options.sCountryName.empty()) {
            if (pArea->sName == options.sCountryName) {
                pBest = pArea;
                break;
            }
            continue;
        }
        POLYGON polygon(*pArea);
        size_t nIn = 0;
        for (const JUNC& j : aJuncs)
            nIn += polygon.Contains(j.pos) ? 1 : 0;
        // On a tie the earlier boundary stays. The first candidate is accepted even with no
        // junction inside, so any named country boundary gives the map an outline.
        if (!pBest || nIn > nBest)
            pBest = pArea, nBest = nIn;
    }
    pCountryArea = pBest;
    // Without an assembled boundary, the country relation the extract holds most of (or the
    // one named) still gives its name and code.
    std::string sName = pBest ? pBest->sName : "", sIso = pBest ? pBest->sIso : "",
                sIso3 = pBest ? pBest->sIso3 : "";
    const OSMCOUNTRY* pTags = nullptr;
    for (const OSMCOUNTRY& c : extract.aCountries) {
        bool bNamed = !options.sCountryName.empty() && c.sName == options.sCountryName;
        // A country has a code; a relation without one is a border line or the like.
        bool bCoded = !c.sIso.empty() || !c.sIso3.empty();
        // Without a requested name, the coded relation with the largest present share is taken. It
        // is used further down if that share is at least half, so a neighbour that merely touches
        // the extract does not name the map.
        if (bNamed ||
            (options.sCountryName.empty() && bCoded && (!pTags || c.fPresent > pTags->fPresent)))
            pTags = &c;
        if (bNamed)
            break;
    }
    if (!pBest && pTags && (!options.sCountryName.empty() || pTags->fPresent >= 0.5))
        sName = pTags->sName, sIso = pTags->sIso, sIso3 = pTags->sIso3;
    if (sName.empty() && !options.sCountryName.empty())
        report.aWarnings.push_back("no country boundary named \"" + options.sCountryName + "\"");
    // A name from the options is kept even when no boundary has it; the warning above tells of
    // that case.
    chosen.sCountryName = !options.sCountryName.empty() ? options.sCountryName : sName;
    chosen.sCountry = options.sCountry;
    // The code comes from the options, else the three-letter code, else the two-letter one, else
    // XXX.
    if (chosen.sCountry.empty())
        chosen.sCountry = !sIso3.empty() ? sIso3 : sIso;
    if (chosen.sCountry.empty()) {
        chosen.sCountry = "XXX";
        report.aWarnings.push_back("no country code in the data: the map's code is XXX "
                                   "(give --country-code)");
    }
    for (char& c : chosen.sCountry)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (chosen.sCountry.size() > 3 || chosen.sCountry.size() < 2)
        throw std::runtime_error("the country code \"" + chosen.sCountry +
                                 "\" is not two or three letters");
    // An id from the options is used as it is. Otherwise it follows from the code, and an overview
    // derives its own from the detail map's.
    chosen.nMapId = options.nMapId ? options.nMapId : OsmMapIdOf(chosen.sCountry);
    if (options.bOverview && !options.nMapId)
        chosen.nMapId = OsmOverviewMapId(chosen.nMapId);
}

// Settlements in three levels: regions, municipalities (the country's own municipality
// level, and the places outside every municipality as settlements of their own), and the
// places inside a municipality under another name. Regions are the lowest level above the
// municipalities that has boundaries.
void BUILDER::BuildSettlements()
{
    // Must come first: the loop below recognises the country's boundary by the pointer this sets.
    ChooseCountry();
    // Each boundary becomes at most one polygon, so this reserve covers them all and the pointers
    // taken to elements stay valid while more are added.
    aPolygons.reserve(extract.aAreas.size());
    std::map<int, std::vector<const OSMAREA*>> byLevel;
    for (const OSMAREA& a : extract.aAreas) {
        if (a.sKind != "admin")
            continue;
        if (&a == pCountryArea) {
            aPolygons.emplace_back(a);
            pCountry = &aPolygons.back();
            continue;
        }
        if (a.nAdminLevel <= 2 || a.nAdminLevel > 12)
            continue;
        if (a.sName.empty()) {
            report.Add("boundaries without a name (skipped)");
            continue;
        }
        byLevel[a.nAdminLevel].push_back(&a);
    }
    int nTownLevel = options.nMunicipalityLevel;
    if (nTownLevel <= 0) {
        // The level whose boundaries hold most cities, towns and villages; the lowest wins a tie.
        std::vector<OSMXY> aTownPlaces;
        for (const POI& p : aPois) {
            // Cities, towns and villages, the first three subgroups. Hamlets and quarters are left
            // out of the vote for the municipality level.
            if (p.nGroup == 0 && p.nSubGroup <= 2)
                aTownPlaces.push_back(p.pSource->pos);
        }
        size_t nBest = 0;
        for (const auto& level : byLevel) {
            std::vector<POLYGON> aLevel;
            for (const OSMAREA* pArea : level.second)
                aLevel.emplace_back(*pArea);
            size_t nIn = 0;
            // A place counts once for a level, however many of its boundaries contain it.
            for (const OSMXY& p : aTownPlaces) {
                for (const POLYGON& polygon : aLevel) {
                    if (polygon.Contains(p)) {
                        nIn++;
                        break;
                    }
                }
            }
            // Levels come in ascending order, so with "not less" the later one wins a tie: if
            // levels 8 and 10 both hold 40 places, 10 is chosen.
            if (nTownLevel <= 0 || nIn >= nBest)
                nTownLevel = level.first, nBest = nIn;
        }
    }
    int nRegionLevel = 0;
    // The last level below the municipalities remains: with levels 4, 6 and 8 and municipalities
    // at 8, regions are taken from 6. Without one it stays 0 and there are no regions.
    for (const auto& level : byLevel) {
        if (level.first < nTownLevel)
            nRegionLevel = level.first;
    }
    report.Add("municipality admin level", nTownLevel > 0 ? nTownLevel : 0);
    std::vector<std::pair<const OSMAREA*, const POLYGON*>> aRegions, aTowns;
    for (int nLevel : {nRegionLevel, nTownLevel}) {
        auto it = byLevel.find(nLevel);
        if (nLevel <= 0 || it == byLevel.end())
            continue;
        for (const OSMAREA* pArea : it->second) {
            aPolygons.emplace_back(*pArea);
            (nLevel == nTownLevel ? aTowns : aRegions).push_back({pArea, &aPolygons.back()});
        }
    }
    // Regions must be the first settlements in the list, because regionAt turns a position in
    // aRegions directly into a settlement number.
    for (const auto& r : aRegions) {
        SETTLEMENT s;
        s.sName = r.first->sName, s.nLevel = 0, s.pPolygon = r.second;
        aSettlements.push_back(s);
    }
    auto regionAt = [&](const OSMXY& probe) {
        DWORD nParent = 0;
        for (size_t r = 0; r < aRegions.size(); r++) {
            if (aRegions[r].second->Contains(probe))
                nParent = DWORD(r + 1);
        }
        return nParent;
    };
    // Finds the place that stands for a municipality: the first with exactly its name inside its
    // boundary, or -1.
    auto placeNamed = [&](const std::string& sName, const POLYGON* pIn) {
        for (size_t i = 0; i < aPois.size(); i++) {
            if (aPois[i].nGroup == 0 && aPois[i].pSource->Tag("name") == sName &&
                (!pIn || pIn->Contains(aPois[i].pSource->pos)))
                return int(i);
        }
        return -1;
    };
    for (const auto& t : aTowns) {
        SETTLEMENT s;
        s.sName = t.first->sName, s.nLevel = 1, s.pPolygon = t.second;
        s.nPoi = placeNamed(s.sName, t.second);
        if (s.nPoi >= 0) {
            s.anchor = aPois[size_t(s.nPoi)].pSource->pos;
        } else {
            // Each side is halved before adding, since the sum of two coordinates may not fit in
            // 32 bits.
            s.anchor.x = t.second->box.x0 / 2 + t.second->box.x1 / 2;
            s.anchor.y = t.second->box.y0 / 2 + t.second->box.y1 / 2;
        }
        s.nParent = regionAt(s.anchor);
        aSettlements.push_back(s);
    }
    size_t nTowns = aSettlements.size();
    std::vector<size_t> aFree;
    for (size_t i = 0; i < aPois.size(); i++) {
        if (aPois[i].nGroup != 0)
            continue;
        std::string sName = aPois[i].pSource->Tag("name");
        // The list grows inside this loop, but the lookup considers only level 1 entries with a
        // polygon, so the districts added here do not change later answers.
        DWORD nTown = MunicipalityAt(aPois[i].pSource->pos);
        if (!nTown) {
            aFree.push_back(i);
            continue;
        }
        // A place with the name of its municipality is that municipality, not a district of it.
        if (aSettlements[nTown - 1].sName == sName)
            continue;
        SETTLEMENT s;
        s.sName = sName, s.nLevel = 2, s.nParent = nTown, s.nPoi = int(i);
        aSettlements.push_back(s);
    }
    report.Add("districts kept", long(aSettlements.size() - nTowns));
    report.Add("settlements from boundaries", long(aTowns.size()));
    // A place outside every municipality is a settlement of its own; its streets are the
    // nearest ones.
    for (size_t i : aFree) {
        // Added after the district count was taken. aFreePlaces remembers their indexes, because
        // they have no polygon and are found by distance instead.
        SETTLEMENT s;
        s.sName = aPois[i].pSource->Tag("name"), s.nLevel = 1, s.nPoi = int(i);
        s.anchor = aPois[i].pSource->pos;
        s.nParent = regionAt(s.anchor);
        aFreePlaces.push_back(aSettlements.size());
        aSettlements.push_back(s);
    }
    report.Add("settlements from places outside every boundary", long(aFree.size()));
    report.Add("settlements kept", long(aSettlements.size()));
    if (aTowns.empty() && aFree.empty())
        report.aWarnings.push_back("the map has no settlement");
    // Has to wait until every settlement is in the list, or a POI could be given a farther one.
    for (POI& p : aPois)
        p.nSettlement = SettlementAt(p.pSource->pos, nullptr);
}

DWORD BUILDER::MunicipalityAt(const OSMXY& p) const
{
    // Returns the index plus one, 0 for none; where boundaries overlap, the first in the list
    // wins. Places without a boundary are also level 1, hence the test for a polygon.
    for (size_t i = 0; i < aSettlements.size(); i++) {
        const SETTLEMENT& s = aSettlements[i];
        if (s.nLevel == 1 && s.pPolygon && s.pPolygon->Contains(p))
            return DWORD(i + 1);
    }
    return 0;
}

// The settlement of a street or POI at a point: the municipality holding it, else the
// nearest place outside every municipality within reach, else the nearest settlement. The
// rule that answered is counted when pRule is given.
DWORD BUILDER::SettlementAt(const OSMXY& p, std::string* pRule) const
{
    DWORD nTown = MunicipalityAt(p);
    if (nTown) {
        if (pRule)
            *pRule = "streets inside a municipality";
        return nTown;
    }
    // Measured with the scale at the asked point's latitude. The coordinates are widened to double
    // before subtracting, so far apart points do not overflow.
    LOCALMETRIC m(p.y);
    auto distance = [&](const OSMXY& q) {
        double dx = (double(q.x) - p.x) * m.fX, dy = (double(q.y) - p.y) * m.fY;
        return std::sqrt(dx * dx + dy * dy);
    };
    double fBest = PLACE_REACH_M;
    DWORD nBest = 0;
    // A place 2 km away is taken here even if the centre of a municipality is nearer. Beyond 3000
    // m this loop finds nothing and the next one decides.
    for (size_t i : aFreePlaces) {
        double d = distance(aSettlements[i].anchor);
        if (d < fBest)
            fBest = d, nBest = DWORD(i + 1);
    }
    if (nBest) {
        if (pRule)
            *pRule = "streets given the nearest place within reach";
        return nBest;
    }
    // Now without a limit, over all level 1 settlements by their anchors. The result is 0 only
    // when there is no such settlement at all.
    fBest = HUGE_VAL;
    for (size_t i = 0; i < aSettlements.size(); i++) {
        if (aSettlements[i].nLevel != 1)
            continue;
        double d = distance(aSettlements[i].anchor);
        if (d < fBest)
            fBest = d, nBest = DWORD(i + 1);
    }
    if (pRule)
        *pRule = nBest ? "streets outside every settlement given the nearest one"
                       : "streets without a settlement";
    return nBest;
}

// The start settlement: the one the options name, else the one of the capital place inside
// the country, else of the largest city.
void BUILDER::ChooseStart(MAPPLAN& map)
{
    // The detail map of the country starts the program, never its overview.
    if (options.bOverview) {
        chosen.sStartSettlement.clear();
        map.nStartSettlement = -1;
        return;
    }
    chosen.sStartSettlement = options.sStartSettlement;
    OSMXY near;
    bool bNear = false;
    if (chosen.sStartSettlement.empty()) {
        const POI* pBest = nullptr;
        int nBestRank = -1;
        long nBestPopulation = -1;
        for (const POI& p : aPois) {
            if (p.nGroup != 0 || p.pSource->Tag("name").empty())
                continue;
            std::string sCapital = p.pSource->Tag("capital");
            // A capital tag counts only inside the chosen country, since an extract may reach over
            // the border and hold a neighbour's capital. If no boundary is known, it counts
            // anywhere.
            bool bCapital = (sCapital == "yes" || sCapital == "2") &&
                            (!pCountry || pCountry->Contains(p.pSource->pos));
            // Rank goes before population: a capital of 100,000 beats a city of 500,000.
            // Population decides between equals, and a missing value counts as 0.
            int nRank = bCapital ? 2 : p.nSubGroup == 0 ? 1 : 0;
            long nPopulation = std::atol(p.pSource->Tag("population").c_str());
            if (nRank > nBestRank || (nRank == nBestRank && nPopulation > nBestPopulation))
                pBest = &p, nBestRank = nRank, nBestPopulation = nPopulation;
        }
        // Rank 0, a place that is neither capital nor city, is not enough; the map then has no
        // start unless the options name one.
        if (pBest && nBestRank > 0) {
            chosen.sStartSettlement = pBest->pSource->Tag("name");
            near = pBest->pSource->pos, bNear = true;
        }
    }
    map.nStartSettlement = -1;
    for (size_t i = 0; i < aSettlements.size(); i++) {
        const SETTLEMENT& s = aSettlements[i];
        // The name must belong to a level 1 settlement; regions and districts are passed over even
        // when they share it.
        if (s.nLevel != 1 || s.sName != chosen.sStartSettlement)
            continue;
        // Of two settlements with the name, the one holding the place.
        if (map.nStartSettlement < 0 || (bNear && s.pPolygon && s.pPolygon->Contains(near)))
            map.nStartSettlement = int32_t(i + 1);
    }
    if (map.nStartSettlement < 0 && !aSettlements.empty())
        report.aWarnings.push_back(
            chosen.sStartSettlement.empty()
                ? std::string("no capital or city to start from: the map has no start settlement "
                              "(give --start)")
                : "the start settlement \"" + chosen.sStartSettlement + "\" is not found");
}

// A rectangle on the 64-unit grid whose sides are 64 times a power of two, so that every cell
// the areas split it into lies on the grid too.
void BUILDER::ChooseMapRect()
{
    // Everything that will be drawn or stored has to lie inside, including the country's outline,
    // which may reach far beyond the roads.
    BOX box;
    for (const JUNC& j : aJuncs)
        box.Add(j.pos);
    for (const SEG& s : aSegs) {
        for (const OSMXY& p : s.aShape)
            box.Add(p);
    }
    for (const POI& p : aPois)
        box.Add(p.pos);
    if (pCountry) {
        for (const OSMRING& ring : pCountry->aRings) {
            for (const OSMXY& p : ring)
                box.Add(SnapXY(p));
        }
    }
    for (const OSMAREA& a : extract.aAreas) {
        if (a.sKind == "admin")
            continue;
        for (const OSMRING& ring : a.aOuter) {
            for (const OSMXY& p : ring)
                box.Add(SnapXY(p));
        }
    }
    if (box.Empty())
        throw std::runtime_error("the extract holds no road, POI or country boundary");
    // Sides of at most 2^30 units (128 degrees), so that every coordinate difference of the
    // map, and the map's east and north edges, fit in 32 bits.
    const int64_t nMaxSide = int64_t(1) << 30;
    // The spans are 64 larger than needed to reach the last point, so that it lies inside and not
    // on the east or north edge. With x from 128 to 5056 the span is 4992, the width becomes 8192
    // and the east edge 8320.
    nRectW = Snap(box.x0), nRectS = Snap(box.y0);
    int64_t nSpanX = int64_t(box.x1) + 64 - nRectW, nSpanY = int64_t(box.y1) + 64 - nRectS;
    if (nSpanX > nMaxSide || nSpanY > nMaxSide) {
        char sz[160];
        std::snprintf(sz, sizeof(sz),
                      "the extract spans %.1f degrees of longitude and %.1f of latitude; a map "
                      "covers at most 128 of each",
                      double(nSpanX) / 8388608.0, double(nSpanY) / 8388608.0);
        throw std::runtime_error(sz);
    }
    // At least 64 grid steps a side, then doubled until the span fits. At most this reaches the
    // limit checked above, which is itself a power of two.
    int64_t nW = 64 * 64, nH = 64 * 64;
    while (nW < nSpanX)
        nW *= 2;
    while (nH < nSpanY)
        nH *= 2;
    // Near the 180th meridian the rectangle grows westwards instead.
    nRectW = int32_t(std::min<int64_t>(nRectW, (INT32_MAX - nW) / 64 * 64));
    // Moves the origin down just far enough that adding the side stays within 32 bits, and keeps
    // it on the grid.
    nRectS = int32_t(std::min<int64_t>(nRectS, (INT32_MAX - nH) / 64 * 64));
    nRectE = int32_t(nRectW + nW), nRectN = int32_t(nRectS + nH);
}

// Items: (kind, index) with kind 0 junction, 1 segment, 2 POI.
TREENODEPLAN BUILDER::Split(int nLevel, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            std::vector<std::pair<int, int>>& aItems, DWORD* pCount)
{
    // A segment is placed by its end a alone, so it belongs to one cell however far it runs.
    auto posOf = [&](const std::pair<int, int>& item) -> OSMXY {
        if (item.first == 0)
            return aJuncs[size_t(item.second)].pos;
        if (item.first == 1)
            return aJuncs[size_t(aSegs[size_t(item.second)].a)].pos;
        return aPois[size_t(item.second)].pos;
    };
    TREENODEPLAN node;
    int32_t w = x1 - x0, h = y1 - y0;
    // The size limit ends the recursion where more items than allowed sit on nearly one spot; such
    // a cell of at most 16 grid steps a side becomes an area anyway.
    if (aItems.size() <= options.nMaxPerArea || (w <= 64 * 16 && h <= 64 * 16)) {
        // A cell without items is a leaf with no area and uses up no number. ContentBoxes skips
        // such leaves.
        if (aItems.empty())
            return node;
        AREA a;
        a.nLevel = nLevel;
        a.nWest = x0, a.nNorth = y1, a.nEast = x1, a.nSouth = y0;
        // Numbers are given depth first, the first child before the second, which is the order in
        // which ContentBoxes visits the leaves again.
        a.nNumber = ++*pCount;
        int nArea = int(aAreas.size());
        for (const auto& item : aItems) {
            if (item.first == 0)
                aJuncs[size_t(item.second)].nArea = nArea;
            else if (item.first == 1)
                aSegs[size_t(item.second)].nArea = nArea;
            else
                aPois[size_t(item.second)].nArea = nArea;
        }
        aAreas.push_back(a);
        node.bArea = true;
        // For now the box is the bare cell; ContentBoxes widens it later.
        node.boxNW = GEOCOORD(x0, y1);
        node.boxSE = GEOCOORD(x1, y0);
        return node;
    }
    LOCALMETRIC m(y0);
    // Compares metres, not units: at 60 degrees a cell that is square in units is twice as high as
    // it is wide and is cut into north and south.
    bool bWestEast = w * m.fX >= h * m.fY;
    std::vector<std::pair<int, int>> aFirst, aSecond;
    if (bWestEast) {
        // The sides are powers of two times 64, so the middle lies on the grid as well. A point on
        // the dividing line goes to the east half here, and to the south half in the other branch.
        int32_t xm = x0 + w / 2;
        for (const auto& item : aItems)
            (posOf(item).x < xm ? aFirst : aSecond).push_back(item);
        node.nType = 1; // west, east
        node.aChildren.push_back(Split(nLevel, x0, y0, xm, y1, aFirst, pCount));
        node.aChildren.push_back(Split(nLevel, xm, y0, x1, y1, aSecond, pCount));
    } else {
        int32_t ym = y1 - h / 2;
        for (const auto& item : aItems)
            (posOf(item).y > ym ? aFirst : aSecond).push_back(item);
        node.nType = 0; // north, south
        node.aChildren.push_back(Split(nLevel, x0, ym, x1, y1, aFirst, pCount));
        node.aChildren.push_back(Split(nLevel, x0, y0, x1, ym, aSecond, pCount));
    }
    return node;
}

// Each level is cut by its own tree: junctions live at the finest-numbered level of the roads
// they join (the most important road), segments at their class's level, POIs at level 3.
void BUILDER::Partition()
{
    // Runs on over all levels, so that a number names one area in the whole map and the areas of a
    // level are consecutive.
    DWORD nCount = 0;
    for (int nLevel = 0; nLevel < TREELEVELS; nLevel++) {
        std::vector<std::pair<int, int>> aItems;
        for (size_t j = 0; j < aJuncs.size(); j++) {
            if (aJuncs[j].nLevel == nLevel)
                aItems.push_back({0, int(j)});
        }
        for (size_t s = 0; s < aSegs.size(); s++) {
            if (aSegs[s].nLevel == nLevel)
                aItems.push_back({1, int(s)});
        }
        // POIs join the last level in use, level 3 of a detail map. In an overview the list of
        // POIs is empty.
        if (nLevel == FirstLevel() + LEVELS_USED - 1) {
            for (size_t p = 0; p < aPois.size(); p++)
                aItems.push_back({2, int(p)});
        }
        DWORD nBefore = nCount;
        aLevelRoots[nLevel] = Split(nLevel, nRectW, nRectS, nRectE, nRectN, aItems, &nCount);
        anLevelCount[nLevel] = nCount - nBefore;
    }
    // The area number fills the upper 16 bits of every junction, segment and road id.
    if (nCount > 0xFFFF)
        throw std::runtime_error("more than 65,535 areas");
}

// An area whose segments all end in other areas takes one of their ends, so that its road
// records have a junction of their own to anchor to.
void BUILDER::FixEmptyAreas()
{
    // Taking a junction may leave the area it came from empty, so the counts are made afresh and
    // the search repeated. Areas holding nothing but POIs are not touched.
    for (int nRound = 0; nRound < 16; nRound++) {
        std::vector<int> aJuncCount(aAreas.size(), 0);
        for (const JUNC& j : aJuncs)
            aJuncCount[size_t(j.nArea)]++;
        bool bMoved = false;
        for (size_t s = 0; s < aSegs.size(); s++) {
            int nArea = aSegs[s].nArea;
            if (aJuncCount[size_t(nArea)] > 0)
                continue;
            // The first segment without a junction in its area brings its end a along. The count
            // rises at once, so the area's other segments do not move theirs too.
            JUNC& j = aJuncs[size_t(aSegs[s].a)];
            aJuncCount[size_t(j.nArea)]--;
            j.nArea = nArea;
            aJuncCount[size_t(nArea)]++;
            bMoved = true;
        }
        if (!bMoved)
            return;
    }
    throw std::runtime_error("could not give every area with segments a junction");
}

// A leaf of an area tree is found by its box: the nearest-road query and the renderers take
// the areas whose boxes meet the place they look at. Its cell alone misses the roads that
// leave it: a point in the middle of a long street that starts in another cell found a road
// 40 m away instead of the one it lay on. So the box holds the whole shape of every segment
// of the area and of every segment that meets one of its junctions, its junctions and POIs.
void BUILDER::ContentBoxes()
{
    // Begins with the cell itself, so a box can grow but does not shrink.
    std::vector<BOX> aBoxes(aAreas.size());
    for (size_t ai = 0; ai < aAreas.size(); ai++) {
        const AREA& a = aAreas[ai];
        aBoxes[ai].Add(OSMXY{a.nWest, a.nSouth});
        aBoxes[ai].Add(OSMXY{a.nEast, a.nNorth});
    }
    for (const JUNC& j : aJuncs)
        aBoxes[size_t(j.nArea)].Add(j.pos);
    for (const POI& p : aPois)
        aBoxes[size_t(p.nArea)].Add(p.pos);
    for (const SEG& seg : aSegs) {
        for (const OSMXY& p : Polyline(seg)) {
            // A segment's shape widens three boxes: its own area's and those of both its end
            // junctions, which may be three different areas.
            for (int nArea : {seg.nArea, aJuncs[size_t(seg.a)].nArea, aJuncs[size_t(seg.b)].nArea})
                aBoxes[size_t(nArea)].Add(p);
        }
    }
    // The leaves with an area come in the order the areas were made: level by level, each
    // tree depth first.
    size_t nNext = 0;
    std::function<void(TREENODEPLAN&)> walk = [&](TREENODEPLAN& node) {
        if (node.nType == NODE_LEAF) {
            if (node.bArea) {
                // Relies on meeting the leaves in the order Split created the areas. If the two
                // walks ever differed, areas would get each other's boxes, and the check below
                // compares just the number.
                const BOX& box = aBoxes[nNext++];
                node.boxNW = GEOCOORD(box.x0, box.y1);
                node.boxSE = GEOCOORD(box.x1, box.y0);
            }
            return;
        }
        for (TREENODEPLAN& child : node.aChildren)
            walk(child);
    };
    for (TREENODEPLAN& root : aLevelRoots)
        walk(root);
    if (nNext != aAreas.size())
        throw std::runtime_error("the area trees do not hold every area");
}

// Junctions north to south (the order the writer keeps), segments by category; then every
// junction's connections in the order the writer stores its slots.
void BUILDER::OrderAreas()
{
    // Built from the final area of each item, so this must follow FixEmptyAreas, which still moves
    // junctions.
    for (size_t j = 0; j < aJuncs.size(); j++)
        aAreas[size_t(aJuncs[j].nArea)].aJuncs.push_back(int(j));
    for (size_t s = 0; s < aSegs.size(); s++)
        aAreas[size_t(aSegs[s].nArea)].aSegs.push_back(int(s));
    for (size_t p = 0; p < aPois.size(); p++)
        aAreas[size_t(aPois[p].nArea)].aPois.push_back(int(p));
    for (AREA& a : aAreas) {
        // An index within an area has the lower 16 bits of an id.
        if (a.aJuncs.size() > 0xFFFF || a.aSegs.size() > 0xFFFF)
            throw std::runtime_error("an area holds more than 65,535 junctions or segments");
        // Larger y first, then smaller x. Junctions at one position keep their order, so the
        // result is the same on each run.
        std::stable_sort(a.aJuncs.begin(), a.aJuncs.end(), [&](int p, int q) {
            const OSMXY &pp = aJuncs[size_t(p)].pos, &qp = aJuncs[size_t(q)].pos;
            return pp.y != qp.y ? pp.y > qp.y : pp.x < qp.x;
        });
        for (size_t i = 0; i < a.aJuncs.size(); i++)
            aJuncs[size_t(a.aJuncs[i])].nIndex = int(i);
        // Groups the segments by category, in agreement with the writer's order, so that nIndex is
        // the index in the stored id. Equal categories keep their order.
        std::stable_sort(a.aSegs.begin(), a.aSegs.end(), [&](int p, int q) {
            return aSegs[size_t(p)].pClass->nCategory < aSegs[size_t(q)].pClass->nCategory;
        });
        for (size_t i = 0; i < a.aSegs.size(); i++)
            aSegs[size_t(a.aSegs[i])].nIndex = int(i);
        for (size_t i = 0; i < a.aPois.size(); i++)
            aPois[size_t(a.aPois[i])].nIndex = int(i);
    }
    // Stored segments run from the lower junction id to the higher: a 0x00020001 and b 0x00010007
    // means the record goes from b to a. Ids reach across areas, so every area must have been
    // indexed first.
    for (SEG& s : aSegs)
        s.bSwap = JunctionId(s.a) > JunctionId(s.b);
    // Slots: the area's own segments in stored order, then segments of other areas.
    for (const AREA& a : aAreas) {
        for (int s : a.aSegs) {
            // A segment with both ends in the area takes a slot at each of them.
            for (int j : {aSegs[size_t(s)].a, aSegs[size_t(s)].b}) {
                if (&aAreas[size_t(aJuncs[size_t(j)].nArea)] == &a)
                    aJuncs[size_t(j)].aSlots.push_back(s);
            }
        }
    }
    for (JUNC& j : aJuncs) {
        // Plan lists the foreign connections in this same order. A different order there would
        // make the slot numbers in the turn bans point at other roads.
        for (int s : j.aSegs) {
            if (aSegs[size_t(s)].nArea != j.nArea)
                j.aSlots.push_back(s);
        }
        if (j.aSlots.size() >= size_t(JUNC_MAX_CONNECTIONS))
            throw std::runtime_error("a junction joins 100 or more segments");
    }
}

void BUILDER::Restrictions()
{
    // Restrictions name the node they pass, so junctions are looked up by node. A node that is no
    // junction of the map is not found, and its restriction is dropped.
    std::unordered_map<int64_t, int> juncOf;
    for (size_t j = 0; j < aJuncs.size(); j++)
        juncOf[aJuncs[j].nNode] = int(j);
    for (const OSMRESTRICTION& r : extract.aRestrictions) {
        if (r.nViaWays > 0) {
            report.Add("turn restrictions via a way (dropped)");
            continue;
        }
        if (r.bConditional) {
            report.Add("conditional turn restrictions (dropped)");
            continue;
        }
        bool bOnly = r.sKind.compare(0, 5, "only_") == 0;
        bool bNo = r.sKind.compare(0, 3, "no_") == 0;
        auto it = r.aViaNodes.size() == 1 ? juncOf.find(r.aViaNodes[0]) : juncOf.end();
        if ((!bOnly && !bNo) || it == juncOf.end() || r.aFrom.size() != 1 || r.aTo.size() != 1) {
            report.Add("turn restrictions the map cannot hold (dropped)");
            continue;
        }
        JUNC& j = aJuncs[size_t(it->second)];
        std::vector<int> aFrom, aTo;
        for (size_t k = 0; k < j.aSlots.size(); k++) {
            // A way that runs through the junction occupies two slots, so each side of a
            // restriction can match more than one.
            int64_t nWay = extract.aRoads[aSegs[size_t(j.aSlots[k])].nRoad].nId;
            if (nWay == r.aFrom[0])
                aFrom.push_back(int(k));
            if (nWay == r.aTo[0])
                aTo.push_back(int(k));
        }
        if (aFrom.empty() || aTo.empty()) {
            report.Add("turn restrictions on roads the map does not hold (dropped)");
            continue;
        }
        // Starts from the bans already there, so several restrictions at a junction add up without
        // duplicates.
        std::set<std::pair<BYTE, BYTE>> bans(j.aBans.begin(), j.aBans.end());
        for (int f : aFrom) {
            for (size_t k = 0; k < j.aSlots.size(); k++) {
                bool bTo = std::find(aTo.begin(), aTo.end(), int(k)) != aTo.end();
                // A "no_" rule bans the targets, an "only_" rule everything else. With slots 0 to
                // 3, from 0 to 2, the first bans (0,2) and the second bans (0,0), (0,1) and (0,3),
                // turning back included.
                if (bTo == bNo)
                    bans.insert({BYTE(f), BYTE(k)});
            }
        }
        j.aBans.assign(bans.begin(), bans.end());
        report.Add("turn restrictions kept");
    }
}

std::vector<OSMXY> BUILDER::Polyline(const SEG& s) const
{
    // Has at least two points, as both end junctions are always included. Callers that need the
    // stored direction reverse it themselves when bSwap is set.
    std::vector<OSMXY> a = {aJuncs[size_t(s.a)].pos};
    a.insert(a.end(), s.aShape.begin(), s.aShape.end());
    a.push_back(aJuncs[size_t(s.b)].pos);
    return a;
}

// A house number the map can store: the leading digits ("12a" is 12); ranges and words give 0.
int32_t HouseNumberOf(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        i++;
    // Six digits at most, which atoi can hold. No leading digit at all gives 0, and the caller
    // drops the address.
    if (i == 0 || i > 6)
        return 0;
    // "12a" passes and gives 12; "12-14" and "12a3" are refused, since a further digit or a
    // separator means it is not one number.
    for (size_t k = i; k < s.size(); k++) {
        char c = s[k];
        if ((c >= '0' && c <= '9') || c == '-' || c == ',' || c == ';' || c == '/')
            return 0;
    }
    return std::atoi(s.substr(0, i).c_str());
}

// Each address goes to the nearest segment of a road of its street name within reach, on the
// side where it lies, at its position along the segment.
void BUILDER::Houses()
{
    // Streets are matched by exact name over the whole map; the distance limit then tells apart
    // streets of the same name in different towns.
    std::map<std::string, std::vector<int>> byName;
    for (size_t s = 0; s < aSegs.size(); s++) {
        const std::string& sName = extract.aRoads[aSegs[s].nRoad].sName;
        if (!sName.empty())
            byName[sName].push_back(int(s));
    }
    for (const OSMPOINTOBJ& o : extract.aAddresses) {
        int32_t nNumber = HouseNumberOf(o.Tag("addr:housenumber"));
        if (nNumber <= 0) {
            report.Add("house numbers that are not a number (dropped)");
            continue;
        }
        auto it = byName.find(o.Tag("addr:street"));
        if (it == byName.end()) {
            report.Add("addresses whose street names no road (dropped)");
            continue;
        }
        LOCALMETRIC m(o.pos.y);
        // Kept across all segments of the street, so a later segment has to be strictly nearer to
        // take over. An address exactly 100 m away is already too far.
        double fBest = ADDRESS_REACH_M, fBestAt = 0;
        int nBest = -1, nSide = 0;
        for (int s : it->second) {
            std::vector<OSMXY> line = Polyline(aSegs[size_t(s)]);
            double fTotal = 0, fAlong = 0;
            std::vector<double> aLen;
            for (size_t k = 1; k < line.size(); k++) {
                double dx = (line[k].x - line[k - 1].x) * m.fX,
                       dy = (line[k].y - line[k - 1].y) * m.fY;
                aLen.push_back(std::sqrt(dx * dx + dy * dy));
                fTotal += aLen.back();
            }
            for (size_t k = 1; k < line.size(); k++) {
                double ax = (line[k].x - line[k - 1].x) * m.fX,
                       ay = (line[k].y - line[k - 1].y) * m.fY;
                double px = (o.pos.x - line[k - 1].x) * m.fX, py = (o.pos.y - line[k - 1].y) * m.fY;
                double fLen2 = ax * ax + ay * ay;
                // The share of the leg at which the foot of the perpendicular lies, held between 0
                // and 1 so that beyond an end the distance is to that end. A leg without length
                // gives 0.
                double t =
                    fLen2 > 0 ? std::max(0.0, std::min(1.0, (px * ax + py * ay) / fLen2)) : 0;
                double dx = px - t * ax, dy = py - t * ay;
                double d = std::sqrt(dx * dx + dy * dy);
                if (d < fBest) {
                    fBest = d;
                    nBest = s;
                    // A fraction of the whole segment, not of the leg, so houses on different legs
                    // can be sorted together: halfway along the second of two equal legs is 0.75.
                    fBestAt = fTotal > 0 ? (fAlong + t * aLen[k - 1]) / fTotal : 0;
                    // With y pointing north, a leg going east and a house to its north give a
                    // positive product, which is the left side.
                    nSide = ax * py - ay * px > 0 ? 0 : 1; // left of a -> b, else right
                }
                fAlong += aLen[k - 1];
            }
        }
        if (nBest < 0) {
            report.Add("addresses whose street names no road within 100 m (dropped)");
            continue;
        }
        aSegs[size_t(nBest)].aHouses[nSide].push_back({fBestAt, nNumber});
        report.Add("house numbers kept");
    }
}

// A side's numbers in order along the segment: a regular run becomes a range, the rest a list.
HOUSESIDEPLAN SideOf(std::vector<std::pair<double, int32_t>> aHouses, bool bReverse)
{
    HOUSESIDEPLAN side;
    if (aHouses.empty())
        return side;
    // Sorts by position, and by number where positions are equal. The vector was passed by value,
    // so the segment's own list stays as it is.
    std::stable_sort(aHouses.begin(), aHouses.end());
    if (bReverse)
        std::reverse(aHouses.begin(), aHouses.end());
    std::vector<int32_t> a;
    for (const auto& h : aHouses)
        a.push_back(h.second);
    // A single house has step 0 and ends up as a list. 1, 3, 5, 7 has step 2 throughout and is
    // stored as odd from 1 to 7; 10, 9, 8 as all from 10 to 8; 1, 3, 7 as a list.
    int32_t nStep = a.size() >= 2 ? a[1] - a[0] : 0;
    bool bRegular = nStep == 1 || nStep == -1 || nStep == 2 || nStep == -2;
    for (size_t i = 1; i < a.size() && bRegular; i++)
        bRegular = a[i] - a[i - 1] == nStep;
    if (bRegular) {
        side.nType = nStep == 1 || nStep == -1 ? HOUSE_ALL : a[0] % 2 ? HOUSE_ODD : HOUSE_EVEN;
        side.nFirst = a.front(), side.nLast = a.back();
    } else {
        side.nType = HOUSE_LIST;
        side.aNumbers = a;
    }
    return side;
}

SEGRULE RuleOf(const SEG& s, const OSMROAD& r, DWORD nBits, bool bCurved, bool bStoredForward)
{
    SEGRULE rule = {};
    const ROADCLASS& c = *s.pClass;
    bool bRoundabout = r.sJunction == "roundabout" || r.sJunction == "circular";
    // 1 is open along the way, -1 against it, 0 both ways. Roundabouts and motorways count as
    // one-way when the tag is missing, while an explicit "no" leaves them open both ways.
    int nOneway = 0;
    if (r.sOneway == "yes" || r.sOneway == "true" || r.sOneway == "1")
        nOneway = 1;
    else if (r.sOneway == "-1" || r.sOneway == "reverse")
        nOneway = -1;
    else if (r.sOneway.empty() && (bRoundabout || c.nFow == 1))
        nOneway = 1;
    bool bForward = nOneway >= 0, bBackward = nOneway <= 0;
    // The flags speak of the stored direction, so for a swapped segment the two change places;
    // otherwise a one-way street would be open the wrong way.
    if (!bStoredForward)
        std::swap(bForward, bBackward);
    rule.nFlags =
        BYTE((bForward ? SEGFLAG_OPEN_FORWARD : 0) | (bBackward ? SEGFLAG_OPEN_BACKWARD : 0) |
             (nOneway == 0 ? SEGFLAG_UTURN : 0) | (bCurved ? SEGFLAG_CURVED : 0));
    bool bUnpaved = r.sSurface == "unpaved" || r.sSurface == "gravel" || r.sSurface == "dirt" ||
                    r.sSurface == "ground" || r.sSurface == "grass" ||
                    (r.sTrackType.size() == 6 && r.sTrackType.compare(0, 5, "grade") == 0 &&
                     r.sTrackType[5] >= '2' && r.sTrackType[5] <= '5');
    // A roundabout goes before an unpaved surface, and the surface replaces only the ordinary form
    // 3; a link road keeps its own form.
    rule.FOW = BYTE(bRoundabout ? FOW_ROUNDABOUT : bUnpaved && c.nFow == 3 ? FOW_UNPAVED : c.nFow);
    rule.nRestrictions = nBits;
    int nLimit = NumericSpeed(r.sMaxSpeed);
    rule.Num_SpeedLimit = int16_t(nLimit > 0 ? nLimit : c.nSpeed);
    // The writer stores this field as the speed, so it has to follow Num_SpeedLimit. The real
    // limit and its flag are set only when the data had a usable number.
    rule.nSpeedLimitOriginal = rule.Num_SpeedLimit;
    if (nLimit > 0) {
        rule.nSpeedLimitReal = int16_t(nLimit);
        rule.nFlags |= SEGFLAG_LIMIT_IS_REAL;
    }
    return rule;
}

bool SameRule(const SEGRULE& a, const SEGRULE& b)
{
    // nSpeedLimitOriginal is not compared because RuleOf sets it equal to Num_SpeedLimit.
    return a.nRestrictions == b.nRestrictions && a.Num_SpeedLimit == b.Num_SpeedLimit &&
           a.nSpeedLimitReal == b.nSpeedLimitReal && a.nFlags == b.nFlags && a.FOW == b.FOW;
}

std::vector<std::pair<int32_t, int32_t>> Pairs(const std::vector<OSMXY>& a)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const OSMXY& p : a)
        out.push_back({p.x, p.y});
    return out;
}

void BUILDER::Plan(OSMMAP& out)
{
    MAPPLAN& map = out.map;
    ROADMAPPLAN& roads = out.roads;
    map.nVersion = 101;
    map.nMapId = chosen.nMapId;
    map.nDataVersion = options.nDataVersion;
    std::copy(chosen.sCountry.begin(), chosen.sCountry.end(), map.szCountry);
    // Both rectangles are in the order west, north, east, south.
    map.aBox[0] = map.aRect[0] = nRectW, map.aBox[1] = map.aRect[1] = nRectN;
    map.aBox[2] = map.aRect[2] = nRectE, map.aBox[3] = map.aRect[3] = nRectS;

    DECODEHELPERPLAN& helper = roads.helper;
    helper.sName = OsmMapDescription(options.bOverview ? chosen.sCountryName + " overview"
                                                       : chosen.sCountryName,
                                     options.nDataVersion, options.sAttribution);
    // The ends are running sums: counts 2, 3, 0 give 2, 5, 5, so an empty level repeats the end
    // before it. Partition has limited the total to 16 bits.
    DWORD nEnd = 0;
    for (int l = 0; l < TREELEVELS; l++) {
        nEnd += anLevelCount[l];
        helper.anLevelEnd[l] = WORD(nEnd);
    }
    int nTreeBits = BitWidth(TREELEVELS);
    GEOCOORD nw(nRectW, nRectN), se(nRectE, nRectS);
    DWORD nFirst = 0;
    for (int l = 0; l < TREELEVELS; l++) {
        DWORD nCount = anLevelCount[l];
        roads.aTreeBlocks.push_back(
            WriteAreaTreeBlock(nFirst, nCount, nw, se, aLevelRoots[l], nTreeBits));
        nFirst += nCount;
    }

    // Names and roads: one road per street name and settlement, one record per area.
    std::map<std::pair<DWORD, DWORD>, std::vector<std::pair<int, int>>> roadParts;
    // One map for each area, from name and settlement to the index of the road record. An area
    // thus has a single record of a street however many of its segments carry it.
    std::vector<std::map<std::pair<DWORD, DWORD>, int>> aAreaRoads(aAreas.size());
    std::vector<std::vector<GFXROADPLAN>> aGfxRoads(aAreas.size());
    std::vector<DWORD> aSegRoad(aSegs.size(), 0);
    for (size_t ai = 0; ai < aAreas.size(); ai++) {
        for (int s : aAreas[ai].aSegs) {
            const SEG& seg = aSegs[size_t(s)];
            DWORD nName = NameKey(extract.aRoads[seg.nRoad].sName);
            if (!nName)
                continue;
            // The settlement is looked up at one point, the middle entry of the polyline. With
            // just two points that is end b.
            std::vector<OSMXY> line = Polyline(seg);
            std::string sRule;
            std::pair<DWORD, DWORD> key = {nName, SettlementAt(line[line.size() / 2], &sRule)};
            auto it = aAreaRoads[ai].find(key);
            if (it == aAreaRoads[ai].end()) {
                // The rule that chose the settlement is counted for the street's first record, so
                // the report counts streets and not segments.
                if (!roadParts.count(key))
                    report.Add(sRule);
                GFXROADPLAN road;
                road.anNameKey[0] = nName;
                road.nAnchor = 0;
                // The anchor is an end junction that this area itself holds, as it is an index
                // within the area; if neither end is here, it stays 0.
                for (int j : {seg.a, seg.b}) {
                    if (aJuncs[size_t(j)].nArea == int(ai)) {
                        road.nAnchor = aJuncs[size_t(j)].nIndex;
                        break;
                    }
                }
                aGfxRoads[ai].push_back(road);
                it = aAreaRoads[ai].insert({key, int(aGfxRoads[ai].size()) - 1}).first;
                roadParts[key].push_back({int(ai), it->second});
            }
            aSegRoad[size_t(s)] = (aAreas[ai].nNumber << 16) | DWORD(it->second);
        }
    }
    for (const auto& road : roadParts) {
        const auto& parts = road.second;
        // The records of a street form a ring: for parts A, B and C the links go A to B, B to C
        // and C to A. A single part has no link. Just the first, the base, carries the settlement.
        for (size_t k = 0; k < parts.size(); k++) {
            GFXROADPLAN& r = aGfxRoads[size_t(parts[k].first)][size_t(parts[k].second)];
            r.bBase = k == 0;
            if (r.bBase && road.first.second)
                r.aSettlements = {road.first.second};
            if (parts.size() > 1) {
                const auto& next = parts[(k + 1) % parts.size()];
                r.nLink = (aAreas[size_t(next.first)].nNumber << 16) | DWORD(next.second);
            }
        }
    }
    report.Add("streets (name and settlement)", long(roadParts.size()));
    // The place to find a street in a settlement is its base record, the first of its parts.
    for (const auto& road : roadParts) {
        if (road.first.second) {
            const auto& base = road.second.front();
            streetsOf[road.first.second].push_back((aAreas[size_t(base.first)].nNumber << 16) |
                                                   DWORD(base.second));
        }
    }

    // Rules.
    std::vector<std::pair<JUNCRULE, uint32_t>> juncRules;
    // Returns the index of an equal rule or adds a new one. The count of uses is kept with it,
    // because the decode helper's code tables are built from these counts.
    auto juncRule = [&](int nConnected, int nBans) {
        JUNCRULE rule{BYTE(BitWidth(DWORD(nConnected)) << 3), 5, BYTE(nBans), WORD(nConnected)};
        for (size_t i = 0; i < juncRules.size(); i++) {
            const JUNCRULE& r = juncRules[i].first;
            if (r.nFlags == rule.nFlags && r.nProhibitedCount == rule.nProhibitedCount &&
                r.nConnectedSegments == rule.nConnectedSegments) {
                juncRules[i].second++;
                return int(i);
            }
        }
        juncRules.push_back({rule, 1});
        return int(juncRules.size()) - 1;
    };
    // As for junctions, but each table has a list of its own, and an index is valid within that
    // table alone.
    auto segRule = [&](int nTable, const SEGRULE& rule) {
        std::vector<SEGRULE>& a = helper.aSegRules[nTable];
        std::vector<uint32_t>& counts = helper.aSegRuleCounts[nTable];
        for (size_t i = 0; i < a.size(); i++) {
            if (SameRule(a[i], rule)) {
                counts[i]++;
                return int(i);
            }
        }
        a.push_back(rule);
        counts.push_back(1);
        return int(a.size()) - 1;
    };

    // POIs: names, brands, address records.
    std::vector<GFXPOIPLAN> aPoiPlans(aPois.size());
    for (size_t i = 0; i < aPois.size(); i++) {
        const POI& p = aPois[i];
        GFXPOIPLAN& g = aPoiPlans[i];
        g.x = p.pos.x, g.y = p.pos.y;
        g.nNameKey = NameKey(p.pSource->Tag("name"));
        g.nGroup = p.nGroup, g.nSubGroup = p.nSubGroup;
        g.nSettlement = p.nSettlement;
        std::string sStreet = p.pSource->Tag("addr:street");
        g.nStreetKey = NameKey(sStreet);
        g.sHouseNumber = OsmWiden(p.pSource->Tag("addr:housenumber"));
        g.sPhone = OsmWiden(p.pSource->Tag("phone"));
        std::string sBrand = p.pSource->Tag("brand");
        bool bBrands = p.nGroup != 0 && !(p.nGroup == 2 && p.nSubGroup == 1);
        if (bBrands && !sBrand.empty()) {
            std::pair<WORD, WORD> key = {p.nGroup, p.nSubGroup};
            std::map<std::string, WORD>& numbers = brandNumbers[key];
            BRANDSETPLAN& set = brands[key];
            set.nGroup = p.nGroup, set.nSubGroup = p.nSubGroup;
            // Brands are numbered from 1 within their group and subgroup, in order of appearance.
            // The stored text is cut to 127 characters, while the number is found by the full
            // name.
            if (!numbers.count(sBrand)) {
                set.aPairs.push_back({OsmWiden(sBrand).substr(0, 127), u""});
                numbers[sBrand] = WORD(set.aPairs.size());
            }
            g.nBrand = numbers[sBrand];
            report.Add("POIs with a brand");
        }
    }
    for (const auto& b : brands)
        roads.aBrands.push_back(b.second);

    // Plans are added in the order of aAreas, so a plan's index is the area number less one.
    for (size_t ai = 0; ai < aAreas.size(); ai++) {
        const AREA& a = aAreas[ai];
        AREAPLAN plan;
        plan.nArea = a.nNumber;
        plan.nWest = a.nWest, plan.nNorth = a.nNorth, plan.nEast = a.nEast, plan.nSouth = a.nSouth;
        GEOPROJ proj;
        // Lengths are measured from the middle of the area's cell. The coordinates are halved
        // before adding to stay within 32 bits.
        proj.SetOrigin(a.nWest / 2 + a.nEast / 2, a.nNorth / 2 + a.nSouth / 2);
        for (int j : a.aJuncs) {
            const JUNC& junc = aJuncs[size_t(j)];
            AREAJUNCPLAN jp;
            jp.x = junc.pos.x, jp.y = junc.pos.y;
            jp.nRule = juncRule(int(junc.aSlots.size()), int(junc.aBans.size()));
            jp.aProhibited = junc.aBans;
            plan.aJunctions.push_back(jp);
            for (int s : junc.aSlots) {
                const SEG& seg = aSegs[size_t(s)];
                // The area's own segments are found from their end junctions; only those held
                // elsewhere need an entry, written in slot order.
                if (seg.nArea == int(ai))
                    continue;
                int nOther = seg.a == j ? seg.b : seg.a;
                plan.aForeign.push_back(
                    {aJuncs[size_t(j)].nIndex, SegmentId(s), JunctionId(nOther)});
            }
        }
        for (int s : a.aSegs) {
            const SEG& seg = aSegs[size_t(s)];
            const OSMROAD& road = extract.aRoads[seg.nRoad];
            AREASEGPLAN sp;
            sp.nCategory = seg.pClass->nCategory;
            int nFrom = seg.bSwap ? seg.b : seg.a, nTo = seg.bSwap ? seg.a : seg.b;
            sp.nFrom = JunctionId(nFrom), sp.nTo = JunctionId(nTo);
            sp.nRoadId = aSegRoad[size_t(s)];
            std::vector<OSMXY> line = Polyline(seg);
            if (seg.bSwap)
                std::reverse(line.begin(), line.end());
            int64_t nPath = 0;
            for (size_t k = 1; k < line.size(); k++)
                nPath += proj.Distance(line[k - 1].x, line[k - 1].y, line[k].x, line[k].y);
            int32_t nStraight =
                proj.Distance(line.front().x, line.front().y, line.back().x, line.back().y);
            // A segment leaving the area, or of an upper level, stores its path length rounded up
            // to even: 101 becomes 102. Otherwise the reader computes the straight length, and a
            // curve adds half the excess, which is applied twice: path 130 and straight 100 give
            // 15.
            bool bCurved = !seg.aShape.empty();
            bool bLocal =
                aJuncs[size_t(seg.a)].nArea == int(ai) && aJuncs[size_t(seg.b)].nArea == int(ai);
            // Areas of the upper levels store every length.
            if (!bLocal || a.nLevel >= 4)
                sp.nLength = int32_t((nPath + 1) / 2 * 2);
            else if (bCurved)
                sp.nCurveExtra = DWORD(std::max<int64_t>(0, (nPath - nStraight) / 2));
            SEGRULE rule = RuleOf(seg, road, seg.nBits, bCurved, !seg.bSwap);
            sp.nRule = segRule(4 * a.nLevel + sp.nCategory, rule);
            plan.aSegments.push_back(sp);
            // The shape, the ends and the rule must all follow the stored direction, so the shape
            // is reversed under the same condition as the line above.
            std::vector<OSMXY> shape = seg.aShape;
            if (seg.bSwap)
                std::reverse(shape.begin(), shape.end());
            plan.gfx.aShapes.push_back(Pairs(shape));
            // Sides of the stored direction: left and right swap with it.
            HOUSESIDEPLAN left = SideOf(seg.aHouses[seg.bSwap ? 1 : 0], seg.bSwap);
            HOUSESIDEPLAN right = SideOf(seg.aHouses[seg.bSwap ? 0 : 1], seg.bSwap);
            plan.ext.aSides.push_back({left, right});
        }
        // Taken over in unchanged order, because the road ids of the segments already contain the
        // positions in this list.
        plan.gfx.aRoads = aGfxRoads[ai];
        for (int p : a.aPois)
            plan.gfx.aPois.push_back(aPoiPlans[size_t(p)]);
        roads.aAreas.push_back(plan);
    }
    // The list is complete only after the last area, and its order is kept, since the junction
    // plans refer to it by index.
    for (const auto& r : juncRules) {
        helper.aJuncRules.push_back(r.first);
        helper.aJuncRuleCounts.push_back(r.second);
    }
    // All names of roads and POIs have been given keys by now; a name added after this point would
    // not be in the pages.
    map.aTables[0].aPages = MakeTextPages(aNames);
    for (const SETTLEMENT& s : aSettlements) {
        if (s.nLevel == 1)
            roads.aKeys.push_back(
                {DWORD(&s - aSettlements.data()) + 1, DWORD(&s - aSettlements.data()) + 1});
    }
    ChooseStart(map);
    Background(out);
}

// Rings snapped to the grid, without repeated points; fewer than three points: none.
std::vector<GEOCOORD> GridRing(const OSMRING& ring)
{
    std::vector<GEOCOORD> out;
    for (const OSMXY& p : ring) {
        OSMXY s = SnapXY(p);
        // Neighbouring points that snap to the same position become one.
        if (out.empty() || out.back().gpHorizontal != s.x || out.back().gpVertical != s.y)
            out.push_back(GEOCOORD(s.x, s.y));
    }
    // A ring whose last point repeats its first is stored open. Several such points in a row are
    // all removed.
    while (out.size() > 1 && out.front() == out.back())
        out.pop_back();
    if (out.size() < 3)
        out.clear();
    return out;
}

// The tree directory: level 0 covers the map, level 1 holds the country's outline, level 2
// the drawn zones.
void BUILDER::Background(OSMMAP& out)
{
    ROADMAPPLAN& roads = out.roads;
    roads.bTreeDirectory = true;
    TREEDIRPLAN& dir = roads.treeDirectory;
    dir.MapNW = GEOCOORD(nRectW, nRectN);
    dir.MapSE = GEOCOORD(nRectE, nRectS);
    // The position in this list is the zone number that the items use below: country 0, water 1,
    // forest 2, builtup 3.
    static const char* const ZONES[] = {"country", "water", "forest", "builtup"};
    for (const char* szZone : ZONES) {
        ZONEPLAN zone;
        zone.sName = szZone;
        zone.aScale[0] = 0, zone.aScale[1] = 0x7FFFFFFF;
        zone.aScale[2] = zone.aScale[3] = 0x7FFFFFFF;
        dir.aZones.push_back(zone);
    }
    int nZones = int(dir.aZones.size());
    // Wide enough for the longer side of the map counted in grid steps, as a first point may lie
    // anywhere in the rectangle.
    int nFirstBits = BitWidth(DWORD(std::max(nRectE - nRectW, nRectN - nRectS) / 64));

    SAREADESCPLAN country;
    country.x0 = nRectW, country.y0 = nRectN, country.nFirstBits = nFirstBits;
    SAREAITEMPLAN outline;
    outline.nZone = 0;
    if (pCountry) {
        for (const OSMRING& ring : pCountry->aRings) {
            std::vector<GEOCOORD> r = GridRing(ring);
            if (!r.empty())
                outline.aRings.push_back(r);
        }
    }
    // Without a usable country boundary the map's rectangle serves as the outline, so the item
    // always has a ring.
    if (outline.aRings.empty())
        outline.aRings = {{GEOCOORD(nRectW, nRectN), GEOCOORD(nRectE, nRectN),
                           GEOCOORD(nRectE, nRectS), GEOCOORD(nRectW, nRectS)}};
    country.aItems.push_back(outline);

    SAREADESCPLAN zones;
    zones.x0 = nRectW, zones.y0 = nRectN, zones.nFirstBits = nFirstBits;
    // The overview draws the country itself, under its other zones: at its scales the country's
    // outline is what shows where the map is.
    if (options.bOverview && pCountry) {
        zones.aItems.push_back(outline);
        report.Add("areas kept (country)");
    }
    for (const OSMAREA& a : extract.aAreas) {
        // Here 0 means not drawn, which works because the country zone is added separately. The
        // overview leaves out forests this way.
        DWORD nZone = a.sKind == "water"     ? 1
                      : a.sKind == "forest"  ? (options.bOverview ? 0 : 2)
                      : a.sKind == "builtup" ? 3
                                             : 0;
        if (!nZone)
            continue;
        SAREAITEMPLAN item;
        item.nZone = nZone;
        for (size_t i = 0; i < a.aOuter.size(); i++) {
            // An outer ring that collapsed on the grid or has a point outside the rectangle is
            // dropped together with its holes; the other rings of the area remain.
            std::vector<GEOCOORD> r = GridRing(a.aOuter[i]);
            bool bInside = !r.empty();
            for (const GEOCOORD& p : r)
                bInside = bInside && p.gpHorizontal >= nRectW && p.gpHorizontal <= nRectE &&
                          p.gpVertical >= nRectS && p.gpVertical <= nRectN;
            if (!bInside)
                continue;
            item.aRings.push_back(r);
            for (const OSMRING& inner : a.aInner[i]) {
                std::vector<GEOCOORD> h = GridRing(inner);
                if (!h.empty())
                    item.aRings.push_back(h);
            }
        }
        if (item.aRings.empty()) {
            report.Add("areas outside the map or too small (dropped)");
            continue;
        }
        zones.aItems.push_back(item);
        report.Add("areas kept (" + a.sKind + ")");
    }
    MAPBYTES countryBytes = WriteSAreaDesc(country, nZones);
    MAPBYTES zoneBytes = WriteSAreaDesc(zones, nZones);
    // The two descriptors lie one after the other: with 40 and 100 bytes, level 1 covers 0 to 40
    // and level 2 covers 40 to 140. The trees below must be given these same limits.
    DWORD n1 = DWORD(countryBytes.size()), n2 = n1 + DWORD(zoneBytes.size());
    dir.descriptorData = countryBytes;
    dir.descriptorData.insert(dir.descriptorData.end(), zoneBytes.begin(), zoneBytes.end());
    int nTotalBits = BitWidth(dir.nTotal);
    TREENODEPLAN coverage;
    coverage.nCode = 0;
    TREENODEPLAN numbered;
    numbered.kind = TREENODEPLAN::NUMBERED;
    dir.aLevels = {{0, 0, 0}, {0, 0, 1}, {0, 0x7FFFFFFF, 1}};
    dir.aLevelTrees = {WriteLevelTree(coverage, 0, nTotalBits, {0}),
                       WriteLevelTree(numbered, 1, nTotalBits, {0, n1}),
                       WriteLevelTree(numbered, 2, nTotalBits, {n1, n2})};
}

// The place index holds the settlements with their parents, each settlement with streets has
// a street index, and the POIs form one index of the index set. POI numbers are the writer's,
// so this runs once they are numbered.
void BUILDER::Search(OSMMAP& out)
{
    SEARCHPLAN& search = out.roads.search;
    search = SEARCHPLAN();
    std::vector<NAMEDRECORDPLAN> aPlaces;
    for (size_t i = 0; i < aSettlements.size(); i++) {
        // A region (a district or constituency boundary above the municipalities) is no
        // settlement: it is its settlements' parent, not a place to look for.
        if (aSettlements[i].nLevel == 0)
            continue;
        NAMEDRECORDPLAN n;
        n.sName = OsmWiden(aSettlements[i].sName);
        n.rec.nGroup = 1;
        // The key is the position in the full settlement list plus one, so skipped regions leave
        // gaps in the keys but parents and keys still agree.
        n.rec.nKey = DWORD(i + 1);
        n.rec.nParent = aSettlements[i].nParent;
        aPlaces.push_back(n);
    }
    report.Add("settlements in the place index", long(aPlaces.size()));
    search.places = BuildWordIndex(RECTYPE_PLACE, aPlaces, indexer);
    for (const auto& s : streetsOf) {
        std::vector<NAMEDRECORDPLAN> aStreets;
        std::set<DWORD> seen;
        for (DWORD nRoad : s.second) {
            // A street index holds a road record once, even if the list names it twice.
            if (!seen.insert(nRoad).second)
                continue;
            // Undoes the road id: the upper half less one is the plan's index, the lower half the
            // road within it. For 0x00030005 that is plan 2, road 5.
            const GFXROADPLAN& road =
                out.roads.aAreas[size_t(nRoad >> 16) - 1].gfx.aRoads[nRoad & 0xFFFF];
            NAMEDRECORDPLAN n;
            n.sName = aNames[size_t(road.anNameKey[0]) - 1];
            n.rec.nKey = nRoad;
            aStreets.push_back(n);
        }
        STREETINDEXPLAN index;
        index.nId = s.first;
        index.index = BuildWordIndex(RECTYPE_STREET, aStreets, indexer);
        search.aSettlements.push_back(index);
        report.Add("street indexes");
    }
    std::vector<NAMEDRECORDPLAN> aPoiNames;
    for (size_t a = 0; a < out.roads.aAreas.size(); a++) {
        const std::vector<GFXPOIPLAN>& aAreaPois = out.roads.aAreas[a].gfx.aPois;
        for (size_t i = 0; i < aAreaPois.size(); i++) {
            // POIs without a name stay on the map but cannot be searched for.
            if (!aAreaPois[i].nNameKey)
                continue;
            NAMEDRECORDPLAN n;
            n.sName = aNames[aAreaPois[i].nNameKey - 1];
            n.rec.nKey = out.layout.aPoiNumbers[a][i];
            // The index holds positions to 256 units only: 1000 becomes 768.
            n.rec.x = aAreaPois[i].x / 256 * 256;
            n.rec.y = aAreaPois[i].y / 256 * 256;
            // Group 3 with subgroup 1 gives 0x0301.
            n.rec.nPoiValue = DWORD(aAreaPois[i].nGroup) << 8 | aAreaPois[i].nSubGroup;
            aPoiNames.push_back(n);
        }
    }
    if (!aPoiNames.empty()) {
        search.aPoiIndexes = {BuildWordIndex(RECTYPE_POI, aPoiNames, indexer, false)};
        search.setTree.bIndex = true;
    }
}

OSMMAP BUILDER::Build()
{
    chosen = options;
    LoadIndexerTables(&indexer, options.sConfigDir);
    SelectRoads();
    BuildGraph();
    // Comes before the settlements because these are built from the place POIs, and the choice of
    // country counts the junctions inside each boundary.
    CollectPois();
    BuildSettlements();
    ChooseMapRect();
    Partition();
    // Moves junctions between areas, so the ordering and the boxes after it would be wrong if it
    // ran later.
    FixEmptyAreas();
    OrderAreas();
    ContentBoxes();
    // Bans are pairs of slot numbers, and slots exist since OrderAreas. They must be known before
    // Plan, which counts them in the junction rules.
    Restrictions();
    // Upper-level areas hold no house numbers.
    if (!options.bOverview)
        Houses();
    OSMMAP out;
    Plan(out);
    // Settlement records and the POI index name POIs by the numbers the writer assigns.
    NumberRoadMapPois(out.roads, &out.layout);
    std::vector<SETTLEMENTENTRY> aEntries;
    for (const SETTLEMENT& s : aSettlements) {
        SETTLEMENTENTRY e;
        e.sName = OsmWiden(s.sName);
        e.nLevel = s.nLevel;
        e.nParentKey = s.nParent;
        if (s.nPoi >= 0) {
            const POI& p = aPois[size_t(s.nPoi)];
            size_t nPlanArea = size_t(p.nArea); // plan areas follow the area list
            // One more than the POI's number, so that a real POI is never stored as 0. A
            // settlement without a place leaves the field at its default.
            e.nPoiKey = out.layout.aPoiNumbers[nPlanArea][size_t(p.nIndex)] + 1;
        }
        aEntries.push_back(e);
    }
    out.map.aTables[2].aPages = MakeSettlementPages(aEntries);
    // Places, streets and POIs are found in the detail map; the overview has no index.
    if (!options.bOverview)
        Search(out);
    out.bytes = WriteRoadMap(out.map, out.roads, &out.layout);
    report.Add("areas", long(aAreas.size()));
    out.chosen = chosen;
    return out;
}
} // namespace

OSMMAP BuildOsmMap(const OSMEXTRACT& extract, const OSMMAPOPTIONS& options, OSMREPORT* pReport)
{
    ZQInitMathTables(); // distances go through the engine's sine table
    // A copy that each attempt may change. The builder refers to it, so it is altered only after
    // that builder is gone.
    OSMMAPOPTIONS o = options;
    for (;;) {
        // Each attempt has a report of its own; the counts and warnings of one that failed are
        // discarded instead of being added twice.
        OSMREPORT report;
        try {
            BUILDER builder(extract, o, report);
            OSMMAP map = builder.Build();
            for (const auto& c : report.counts)
                pReport->counts[c.first] += c.second;
            pReport->aNotes.insert(pReport->aNotes.end(), report.aNotes.begin(),
                                   report.aNotes.end());
            pReport->aWarnings.insert(pReport->aWarnings.end(), report.aWarnings.begin(),
                                      report.aWarnings.end());
            return map;
        } catch (const std::runtime_error& e) {
            // A record beyond 16 bits of length: smaller areas.
            if (std::string(e.what()).find("16 bits") == std::string::npos || o.nMaxPerArea < 8)
                throw;
            // Starting from 1000 items, the attempts go 500, 250, 125, 62, 31, 15, 7; a failure at
            // 7 is passed on to the caller. Other errors are passed on at once, since smaller
            // areas would not help.
            o.nMaxPerArea /= 2;
        }
    }
}
