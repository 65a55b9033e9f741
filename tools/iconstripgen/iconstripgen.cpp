// Build-time tool: draws the placeholder icon strips that the colour files name into the
// program's "icons" folder, each a picture and its sprite definition, until the interface's
// own art replaces them. Phases are stacked top to bottom; magenta (0xF81F) is the colour key
// that the blitters leave out.
//   poi, poi2      a disc per POI icon phase (16 and 24 pixels), hues around the wheel
//   cursor         the map cursor: an orange arrow and its variants (32 pixels, 4 phases)
//   trackinglist   the track list's marks (16 pixels, 4 phases)
//   pins           map pins (20 pixels, 4 phases)
//   flags          the route's flags on the map: six waving phases each of the start, the
//                  destination and a via point (20 pixels, 18 phases)
//   gpspos         the position arrow with and without a fix (24 pixels, 2 phases)
//   texture        the area fill textures of the day colours (texture_night: of the night
//                  colours), one 32 x 32 tile per colour attribute
//   sky, sun       the 3D view's pictures (one phase each)
// and the map view's own sheets into the "gfx" folder:
//   tmc            traffic icons, one phase per icon number of the event tables (16 pixels)
//   speedwarn      the speed camera (16 pixels, one phase)
// With --directions, the guidance pictures of one theme folder of "uicommon" (scale 2 for the
// double-resolution copies under "vga/"):
//   diriconbig     the manoeuvre icon, one phase per icon number of the guidance table
//                  (".csv"), drawn after the rule's name (48 pixels)
//   exitnums       the roundabout exit numbers 1 to 9 (16 pixels, 9 phases)
//   diricon        the itinerary list's instruction icon, one phase per icon number (32 pixels)
//   diricon_small  the itinerary's detail lines, one phase per notice symbol (16 pixels, 24)
//
// and, with --routeinfo, the route-info bar's pictures into a theme folder of "uicommon"
// inside the program folder (the same folder under "vga/" gets them at double size):
//   smallcar       the vehicle on the bar (one phase)
//   small_flags    the waypoint flags: six waving phases each of the start, the destination
//                  and a via point (18 phases)
//   battery        the battery: full to empty in eleven phases, then charging (12 phases)
//   gpsstatus      the GPS status: no receiver, no fix, 2D fix, 3D fix (4 phases)
//
// and, with --poi, the POI browsing lists' pictures into the program folder:
//   ui/<theme>/poi_cat            a category's icon, one phase per icon number (16 pixels)
//   gfx/poi50x50                  a group's icon, one phase per icon number (24 pixels)
//   uicommon/<theme>/poi_visibility  hidden, partly shown, shown (16 pixels, 3 phases)
//   ui/<theme>/poi_rowsel.bmp     the selected row of the POI lists (232 x 20)
//   ui/<theme>/poi_list.bmp, poi_listshort.bmp  the lists' backgrounds (232 x 212, 232 x 176)
//
// and, with --address, the address search's pictures into the themes of "uicommon" inside
// the program folder (double size under "vga/"), and its key into the "ui" folders:
//   settlement_type  the place rows: a postcode or settlement, a place-like POI or full
//                    postcode, a settlement with its centre (16 pixels, 3 phases)
//   historyicons     the destination rows: a crossing, typed coordinates, a street address,
//                    a settlement or postcode, a map position (16 pixels, 5 phases)
//   key              an on-screen key of 24 x 26 pixels: up, down, disabled
//   findlistbg       the result lists' background (232 x 120), findlistsel their selected row
//                    (232 x 40: three rows fill the list), field the text field's (232 x 22)
//
// and, with --mapinfo, the map information's pictures into the "gfx" folder:
//   badmap         the map list's mark of a map file the program cannot use: a map sheet
//                  crossed out, one phase per reason (20 pixels; 0: the map's format version
//                  is not supported)
//   ZERV.bmp       the picture of a map whose description names none (32 pixels)
//
// and, with --flag, a language or voice pack's flag picture (24 x 16) for a country code:
//   us             stripes and a blue canton with stars
//
// Usage: zq_iconstripgen <icons folder> <day colour file> <night colour file> [<gfx folder>]
//        zq_iconstripgen --routeinfo <program folder> <theme folder inside it>
//        zq_iconstripgen --directions <theme folder> <folder inside the program> <scale>
//                        <guidance table>
//        zq_iconstripgen --poi <program folder>
//        zq_iconstripgen --address <program folder>
//        zq_iconstripgen --mapinfo <gfx folder>
//        zq_iconstripgen --flag <country code> <picture file>
#include "tools/bmppicture.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using namespace toolpic;

const int POI_PHASES = 64; // covers every icon number of the POI type table

RGB Hue(int n, int nOf)
{
    double h = 6.0 * n / nOf;
    int i = int(h) % 6;
    double f = h - std::floor(h);
    int up = int(200 * f) + 40, down = int(200 * (1 - f)) + 40;
    const RGB a[6] = {{240, up, 40},   {down, 240, 40}, {40, 240, up},
                      {40, down, 240}, {up, 40, 240},   {240, 40, down}};
    return a[i];
}

void Disc(PICTURE& pic, int y0, int n, RGB fill, RGB rim)
{
    double c = (n - 1) / 2.0;
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            double r = std::hypot(x - c, y - c);
            if (r <= c)
                pic.Set(x, y0 + y, r >= c - 1.2 ? rim : fill);
        }
    }
}

// An arrow pointing up, its tip at the top middle.
void Arrow(PICTURE& pic, int y0, int n, RGB fill, RGB rim)
{
    for (int y = 1; y < n - 1; y++) {
        int nHalf = (y * (n / 2 - 1)) / (n - 2);
        for (int x = n / 2 - nHalf; x <= n / 2 + nHalf; x++) {
            bool bEdge = x == n / 2 - nHalf || x == n / 2 + nHalf || y == n - 2;
            pic.Set(x, y0 + y, bEdge ? rim : fill);
        }
    }
}

// A pin: a pole with a round head.
void Pin(PICTURE& pic, int y0, int n, RGB cloth)
{
    const RGB pole = {60, 60, 60};
    pic.Fill(3, y0 + 2, 5, y0 + n, pole);
    Disc(pic, y0, n / 2, cloth, pole);
}

PICTURE Strip(int n, int nPhases)
{
    PICTURE pic(n, n * nPhases);
    pic.Fill(0, 0, n, n * nPhases, rgbKey);
    return pic;
}

PICTURE DrawPoi(int n)
{
    PICTURE pic = Strip(n, POI_PHASES);
    for (int i = 0; i < POI_PHASES; i++)
        Disc(pic, i * n, n, Hue(i, POI_PHASES), {255, 255, 255});
    return pic;
}

// Arrows of one colour, every second phase grey.
PICTURE DrawArrows(int n, int nPhases, RGB c)
{
    PICTURE pic = Strip(n, nPhases);
    for (int i = 0; i < nPhases; i++)
        Arrow(pic, i * n, n, i % 2 ? RGB{150, 150, 150} : c, {255, 255, 255});
    return pic;
}

PICTURE DrawPins(int n)
{
    PICTURE pic = Strip(n, 4);
    const RGB a[4] = {{40, 180, 40}, {220, 40, 40}, {240, 200, 40}, {40, 90, 220}};
    for (int i = 0; i < 4; i++)
        Pin(pic, i * n, n, a[i]);
    return pic;
}

PICTURE DrawTrackMarks()
{
    const int n = 16;
    PICTURE pic = Strip(n, 4);
    for (int i = 0; i < 4; i++)
        Disc(pic, i * n, n, Hue(i, 4), {40, 40, 40});
    return pic;
}

// The fill textures of one colour file: tile n (32 x 32, one under the other) is drawn in the
// colour whose attribute is n, which is the pattern index a shape style of that colour names;
// tile 0 is the ground (key "0"). Every attribute up to the largest gets its tile, so no style
// names a tile beyond the picture. The motif follows the colour's name; all repeat every 32
// pixels, so the tiles join seamlessly.
struct NAMEDCOLOR {
    std::string sName;
    int nAttribute;
    RGB c;
};

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The "color" entries of a colour file: name = attribute, red, green, blue.
bool ReadColours(const std::string& sPath, std::vector<NAMEDCOLOR>& a)
{
    FILE* pFile = fopen(sPath.c_str(), "r");
    if (!pFile)
        return false;
    char szLine[512];
    bool bColours = false;
    while (fgets(szLine, sizeof szLine, pFile)) {
        std::string s = Trim(szLine);
        if (s.empty() || s[0] == ';')
            continue;
        if (s[0] == '[') {
            bColours = s == "[color]";
            continue;
        }
        size_t nEq = s.find('=');
        NAMEDCOLOR n;
        if (!bColours || nEq == std::string::npos ||
            sscanf(s.c_str() + nEq + 1, "%d , %d , %d , %d", &n.nAttribute, &n.c.r, &n.c.g,
                   &n.c.b) != 4)
            continue;
        n.sName = Trim(s.substr(0, nEq));
        a.push_back(n);
    }
    fclose(pFile);
    return true;
}

RGB Shade(RGB c, int nDelta)
{
    auto f = [nDelta](int v) { return v + nDelta < 0 ? 0 : v + nDelta > 255 ? 255 : v + nDelta; };
    return {f(c.r), f(c.g), f(c.b)};
}

void Tile(PICTURE& pic, int nTile, const std::string& sName, RGB c)
{
    const int y0 = nTile * 32;
    pic.Fill(0, y0, 32, y0 + 32, c);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            bool bMark;
            if (sName == "water") // ripples
                bMark = (y + (x / 4 % 2)) % 8 == 0 && x % 16 < 10;
            else if (sName == "forest") // trees
                bMark = (x % 8 == 2 && y % 8 == 3) || (x % 8 == 6 && y % 8 == 7);
            else if (sName == "builtup") // hatching
                bMark = (x + y) % 8 == 0;
            else // grain
                bMark = (x * 7 + y * 13) % 32 == 0;
            if (bMark)
                pic.Set(x, y0 + y, Shade(c, -16));
        }
}

const int TMC_PHASES = 8; // covers every icon number of the shipped event tables

// A warning triangle pointing up, red rimmed, with a mark in the middle whose hue tells the
// icon numbers apart.
PICTURE DrawTraffic()
{
    const int n = 16;
    PICTURE pic = Strip(n, TMC_PHASES);
    for (int i = 0; i < TMC_PHASES; i++) {
        const int y0 = i * n;
        for (int y = 1; y < n - 1; y++) {
            int nHalf = (y * (n / 2 - 1)) / (n - 2);
            for (int x = n / 2 - nHalf; x <= n / 2 + nHalf; x++) {
                bool bEdge = x <= n / 2 - nHalf + 1 || x >= n / 2 + nHalf - 1 || y >= n - 3;
                pic.Set(x, y0 + y, bEdge ? RGB{220, 30, 30} : RGB{255, 255, 255});
            }
        }
        pic.Fill(n / 2 - 1, y0 + 7, n / 2 + 1, y0 + 12, Hue(i, TMC_PHASES));
    }
    return pic;
}

// A camera on a white disc with a red rim, as the roadside signs show it.
PICTURE DrawSpeedCamera()
{
    const int n = 16;
    PICTURE pic = Strip(n, 1);
    Disc(pic, 0, n, {255, 255, 255}, {220, 30, 30});
    pic.Fill(4, 6, 11, 11, {30, 30, 30});
    pic.Fill(11, 7, 13, 10, {30, 30, 30});
    pic.Set(7, 8, {200, 200, 200});
    return pic;
}

bool DrawTexture(const std::string& sColours, PICTURE& pic)
{
    std::vector<NAMEDCOLOR> a;
    if (!ReadColours(sColours, a))
        return false;
    int nTiles = 1;
    for (const NAMEDCOLOR& n : a)
        if (n.nAttribute >= nTiles && n.nAttribute < 255)
            nTiles = n.nAttribute + 1;
    pic = PICTURE(32, 32 * nTiles);
    std::vector<bool> aDone(size_t(nTiles), false);
    for (const NAMEDCOLOR& n : a) {
        int i = n.sName == "0" ? 0 : n.nAttribute;
        if ((i == 0 && n.sName != "0") || i >= nTiles || aDone[size_t(i)])
            continue;
        Tile(pic, i, n.sName, n.c);
        aDone[size_t(i)] = true;
    }
    for (int i = 0; i < nTiles; i++)
        if (!aDone[size_t(i)])
            Tile(pic, i, "", {200, 200, 200});
    return true;
}

// The sky stands on the horizon and reaches above the top of the highest view the 3D camera
// gives (the horizon at most two thirds down a 480-pixel screen): deep blue above, pale at
// the horizon.
PICTURE DrawSky()
{
    const int h = 320;
    PICTURE pic(64, h);
    for (int y = 0; y < h; y++)
        pic.Fill(0, y, 64, y + 1, Mix({40, 90, 200}, {190, 220, 250}, y * 256 / (h - 1)));
    return pic;
}

PICTURE DrawSun()
{
    PICTURE pic = Strip(32, 1);
    Disc(pic, 0, 32, {255, 220, 60}, {255, 180, 40});
    return pic;
}

// ---- The route-info bar ----

// A car seen from the side, nScale pixels a unit, on a keyed background.
PICTURE DrawSmallCar(int nScale)
{
    const int w = 16 * nScale, h = 10 * nScale;
    PICTURE pic(w, h);
    pic.Fill(0, 0, w, h, rgbKey);
    const RGB body = {30, 90, 220}, glass = {200, 230, 255}, wheel = {30, 30, 30};
    pic.Fill(1 * nScale, 4 * nScale, 15 * nScale, 8 * nScale, body);
    pic.Fill(4 * nScale, 1 * nScale, 11 * nScale, 4 * nScale, body);
    pic.Fill(5 * nScale, 2 * nScale, 10 * nScale, 4 * nScale, glass);
    for (int cx : {4, 12})
        for (int y = 0; y < 3 * nScale; y++)
            for (int x = 0; x < 3 * nScale; x++) {
                double dx = x - (3 * nScale - 1) / 2.0, dy = y - (3 * nScale - 1) / 2.0;
                if (dx * dx + dy * dy <= 2.3 * nScale * nScale)
                    pic.Set((cx - 1) * nScale + x, 7 * nScale + y, wheel);
            }
    return pic;
}

// The battery's phases, each w x h: a case filled from full (phase 0) to empty (phase 10),
// then the charging one with a bolt.
PICTURE DrawBattery(int nScale)
{
    const int BATTERY_PHASES = 12, LEVELS = 10;
    const int w = 24 * nScale, h = 12 * nScale;
    PICTURE pic(w, h * BATTERY_PHASES);
    pic.Fill(0, 0, w, h * BATTERY_PHASES, rgbKey);
    const RGB rim = {230, 230, 230}, full = {60, 200, 60}, low = {230, 60, 40},
              bolt = {250, 220, 40};
    for (int i = 0; i < BATTERY_PHASES; i++) {
        const int y0 = i * h, k = nScale;
        pic.Fill(0, y0 + k, w - 3 * k, y0 + h - k, rim);
        pic.Fill(w - 3 * k, y0 + 4 * k, w - k, y0 + h - 4 * k, rim);
        pic.Fill(k, y0 + 2 * k, w - 4 * k, y0 + h - 2 * k, {20, 20, 20});
        const int nInner = w - 5 * k;
        if (i < BATTERY_PHASES - 1) {
            const int nLevel = LEVELS - i; // tenths left
            const int nFill = nInner * nLevel / LEVELS;
            if (nFill > 0)
                pic.Fill(k, y0 + 2 * k, k + nFill, y0 + h - 2 * k, nLevel <= 2 ? low : full);
        } else {
            pic.Fill(k, y0 + 2 * k, k + nInner, y0 + h - 2 * k, full);
            for (int j = 0; j < 6 * k; j++)
                pic.Fill(w / 2 - 3 * k + j, y0 + 3 * k + j * (h - 6 * k) / (6 * k),
                         w / 2 - 2 * k + j, y0 + 4 * k + j * (h - 6 * k) / (6 * k), bolt);
        }
    }
    return pic;
}

// The GPS status: a dish whose bars tell the level, from grey (no receiver) to green.
PICTURE DrawGpsStatus(int n)
{
    const int LEVELS = 4;
    PICTURE pic = Strip(n, LEVELS);
    const RGB aColor[LEVELS] = {{120, 120, 120}, {230, 60, 40}, {240, 200, 40}, {60, 200, 60}};
    for (int i = 0; i < LEVELS; i++) {
        Disc(pic, i * n, n, {20, 40, 80}, aColor[i]);
        const int nBar = n / 8 > 0 ? n / 8 : 1;
        for (int b = 0; b < i; b++) {
            const int x0 = n / 4 + b * 2 * nBar, nHeight = (b + 1) * n / 6;
            pic.Fill(x0, i * n + 3 * n / 4 - nHeight, x0 + nBar, i * n + 3 * n / 4, aColor[i]);
        }
    }
    return pic;
}

// Six phases of a waving flag for each kind: start (green), destination (chequered), via
// point (blue); each phase n x n.
PICTURE DrawSmallFlags(int n)
{
    const int KINDS = 3, WAVES = 6;
    PICTURE pic = Strip(n, KINDS * WAVES);
    const RGB pole = {60, 60, 60};
    const RGB start = {40, 180, 40}, via = {40, 90, 220};
    const RGB dark = {20, 20, 20}, light = {250, 250, 250};
    for (int k = 0; k < KINDS; k++) {
        for (int p = 0; p < WAVES; p++) {
            int y0 = (k * WAVES + p) * n;
            pic.Fill(n / 8, y0 + n / 8, n / 8 + std::max(1, n / 10), y0 + n, pole);
            int x0 = n / 8 + std::max(1, n / 10);
            for (int x = x0; x < n - n / 8; x++) {
                // The cloth's top edge waves by a pixel or two, one step a phase.
                int nWave = int(std::lround(std::sin((x - x0) * 0.8 + p * M_PI / 3) * n / 16.0));
                for (int y = n / 8 + nWave; y < n / 2 + nWave; y++) {
                    RGB c = k == 0   ? start
                            : k == 2 ? via
                                     : (((x - x0) * 4 / n + y * 4 / n) & 1 ? dark : light);
                    pic.Set(x, y0 + y, c);
                }
            }
        }
    }
    return pic;
}

// Writes the picture and its sprite definition, which names the picture inside the program
// folder's sub-folder szSub.
// A picture with its sprite file. A centred sprite is placed by its middle: the map cursor
// stands on the point it marks.
bool Save(const std::string& sFolder, const char* szName, const PICTURE& pic, int nStripe,
          bool bKeyed, const char* szSub = "icons", bool bCentred = false)
{
    std::string sBase = sFolder + "/" + szName;
    FILE* pFile = fopen((sBase + ".spr").c_str(), "w");
    if (!pFile)
        return false;
    fprintf(pFile, "bmp = \"%s/%s.bmp\"\nStripes = %d\n%s", szSub, szName, nStripe,
            bKeyed && bCentred ? "DefFlags = TRANS_COLOR | GRAB_HCENTER | GRAB_VCENTER\n"
            : bKeyed           ? "DefFlags = TRANS_COLOR\n"
                               : "");
    bool bOk = fclose(pFile) == 0;
    return pic.Save(sBase + ".bmp") && bOk;
}

// ---- The guidance pictures -------------------------------------------------------------------

const int EXIT_NUMBERS = 9;
const int NOTICE_SYMBOLS = 24; // every symbol an itinerary detail line carries
// The itinerary shows a via point reached in left-hand traffic with this number instead of the
// guidance table's own (the same picture).
const int LEFT_HAND_VIA_ICON = 39;

// What a guidance rule's picture shows.
enum class MANOEUVRE { none, turn, uturn, roundabout, exit, enter, keep, destination, via };

struct PICTUREKIND {
    MANOEUVRE kind = MANOEUVRE::none;
    int nTurn = 0; // eighths of a turn, clockwise from straight on: -2 left, 2 right
};

// The picture of a rule by its name in the guidance table.
PICTUREKIND KindOfRule(const std::string& sName)
{
    struct NAMED {
        const char* szName;
        MANOEUVRE kind;
        int nTurn;
    };
    static const NAMED aNamed[] = {
        {"straight", MANOEUVRE::turn, 0},           {"turn_slight_left", MANOEUVRE::turn, -1},
        {"turn_left", MANOEUVRE::turn, -2},         {"turn_sharp_left", MANOEUVRE::turn, -3},
        {"turn_slight_right", MANOEUVRE::turn, 1},  {"turn_right", MANOEUVRE::turn, 2},
        {"turn_sharp_right", MANOEUVRE::turn, 3},   {"uturn", MANOEUVRE::uturn, -4},
        {"roundabout", MANOEUVRE::roundabout, 0},   {"roundabout_exit", MANOEUVRE::roundabout, 0},
        {"exit_motorway", MANOEUVRE::exit, 1},      {"enter_motorway", MANOEUVRE::enter, 0},
        {"keep_left", MANOEUVRE::keep, -1},         {"keep_right", MANOEUVRE::keep, 1},
        {"destination", MANOEUVRE::destination, 0}, {"via_point", MANOEUVRE::via, 0},
    };
    for (const NAMED& n : aNamed)
        if (sName == n.szName)
            return {n.kind, n.nTurn};
    return {};
}

// The icon number of each rule of a guidance table (".csv": a header line, then name, ten
// filter columns and the icon; ";" starts a comment line; "*" repeats the icon of the name's
// first line; a name may carry a "[...]" suffix). False when the file cannot be read.
bool ReadGuidanceIcons(const std::string& sPath, std::vector<std::pair<std::string, int>>* pOut)
{
    FILE* pFile = fopen(sPath.c_str(), "r");
    if (!pFile)
        return false;
    char szLine[1024];
    bool bHeader = true;
    while (fgets(szLine, sizeof szLine, pFile)) {
        if (bHeader) {
            bHeader = false;
            continue;
        }
        std::vector<std::string> aFields(1);
        bool bQuoted = false;
        for (const char* p = szLine; *p && *p != '\n' && *p != '\r'; p++) {
            if (*p == '"')
                bQuoted = !bQuoted;
            else if (*p == ',' && !bQuoted)
                aFields.emplace_back();
            else if (*p != ' ' && *p != '\t')
                aFields.back() += *p;
        }
        std::string sName = aFields[0].substr(0, aFields[0].find('['));
        if (sName.empty() || sName[0] == ';' || aFields.size() < 12 || aFields[11].empty())
            continue;
        if (aFields[11] == "*")
            continue; // the name's first line gave it
        pOut->emplace_back(sName, atoi(aFields[11].c_str()));
    }
    fclose(pFile);
    return true;
}

// Draws into one n x n phase at y0: dots, thick lines and filled triangles in white.
struct PEN {
    PICTURE& pic;
    int y0, n;
    RGB c = {255, 255, 255};
    void Dot(double x, double y, double r) const
    {
        for (int py = int(y - r) - 1; py <= int(y + r) + 1; py++)
            for (int px = int(x - r) - 1; px <= int(x + r) + 1; px++)
                if (px >= 0 && px < n && py >= 0 && py < n && std::hypot(px - x, py - y) <= r)
                    pic.Set(px, y0 + py, c);
    }
    void Line(double x1, double y1, double x2, double y2, double r) const
    {
        int nSteps = int(std::hypot(x2 - x1, y2 - y1) * 2) + 1;
        for (int i = 0; i <= nSteps; i++)
            Dot(x1 + (x2 - x1) * i / nSteps, y1 + (y2 - y1) * i / nSteps, r);
    }
    void Triangle(double ax, double ay, double bx, double by, double cx, double cy) const
    {
        auto Side = [](double px, double py, double qx, double qy, double x, double y) {
            return (qx - px) * (y - py) - (qy - py) * (x - px);
        };
        for (int py = 0; py < n; py++) {
            for (int px = 0; px < n; px++) {
                double x = px + 0.5, y = py + 0.5;
                double d1 = Side(ax, ay, bx, by, x, y), d2 = Side(bx, by, cx, cy, x, y),
                       d3 = Side(cx, cy, ax, ay, x, y);
                bool bNeg = d1 < 0 || d2 < 0 || d3<0, bPos = d1> 0 || d2 > 0 || d3 > 0;
                if (!(bNeg && bPos))
                    pic.Set(px, y0 + py, c);
            }
        }
    }
    // An arrowhead whose tip is at (x, y), pointing along the unit vector (dx, dy).
    void Head(double x, double y, double dx, double dy, double fLength, double fHalf) const
    {
        double bx = x - dx * fLength, by = y - dy * fLength;
        Triangle(x, y, bx - dy * fHalf, by + dx * fHalf, bx + dy * fHalf, by - dx * fHalf);
    }
};

// One manoeuvre's picture: a rounded plate whose hue tells the phases apart and a white
// arrow from the bottom middle. Every part stays well inside the plate's rim, so nothing of it
// is cut off.
void DirectionPicture(PICTURE& pic, int y0, int n, PICTUREKIND k, RGB plate)
{
    Disc(pic, y0, n, plate, {255, 255, 255});
    if (k.kind == MANOEUVRE::none)
        return;
    const double c = (n - 1) / 2.0, R = c; // the plate's radius
    const double fThick = std::max(1.0, n / 16.0);
    const double fHeadLength = R * 0.34, fHeadHalf = R * 0.3;
    PEN pen{pic, y0, n};
    auto Direction = [](int nTurn, double* pdx, double* pdy) {
        double a = nTurn * M_PI / 4; // clockwise from up
        *pdx = std::sin(a);
        *pdy = -std::cos(a);
    };
    const double fBottom = c + R * 0.62;
    switch (k.kind) {
    case MANOEUVRE::turn:
    case MANOEUVRE::exit:
    case MANOEUVRE::keep: {
        double dx, dy;
        Direction(k.nTurn, &dx, &dy);
        // A sharp turn bends back higher up, so that its head comes down clear of the stem.
        const bool bSharp = k.nTurn == 3 || k.nTurn == -3;
        const double px = c, py = bSharp ? c - R * 0.3 : c;
        const double fLeg = bSharp ? R * 0.5 : R * 0.36;
        const double fHalf = bSharp ? R * 0.24 : fHeadHalf;
        double ex = px + dx * fLeg, ey = py + dy * fLeg;
        pen.Line(px, fBottom, px, py, fThick);
        pen.Line(px, py, ex, ey, fThick);
        pen.Head(ex + dx * fHeadLength * 0.9, ey + dy * fHeadLength * 0.9, dx, dy, fHeadLength,
                 fHalf);
        if (k.kind == MANOEUVRE::exit) {
            // The motorway goes on straight, thinner.
            pen.Line(c, c, c, c - R * 0.62, fThick * 0.5);
        } else if (k.kind == MANOEUVRE::keep) {
            // The other branch of the fork, short and without a head.
            double ox, oy;
            Direction(-k.nTurn, &ox, &oy);
            pen.Line(c, c, c + ox * R * 0.32, c + oy * R * 0.32, fThick * 0.5);
        }
        break;
    }
    case MANOEUVRE::enter:
        // A slip road from the lower right joins the road straight on.
        pen.Line(c + R * 0.5, fBottom - R * 0.1, c, c + R * 0.1, fThick * 0.5);
        pen.Line(c, fBottom, c, c - R * 0.2, fThick);
        pen.Head(c, c - R * 0.2 - fHeadLength * 0.9, 0, -1, fHeadLength, fHeadHalf);
        break;
    case MANOEUVRE::uturn: {
        // Up, round to the left and back down.
        const double r = R * 0.28, top = c - R * 0.15;
        pen.Line(c + r, fBottom, c + r, top, fThick);
        for (int i = 0; i <= 24; i++) {
            double a = M_PI * i / 24;
            pen.Dot(c + r * std::cos(a), top - r * std::sin(a), fThick);
        }
        pen.Line(c - r, top, c - r, c + R * 0.05, fThick);
        pen.Head(c - r, c + R * 0.05 + fHeadLength * 0.9, 0, 1, fHeadLength, fHeadHalf);
        break;
    }
    case MANOEUVRE::roundabout: {
        const double r = R * 0.26;
        for (int i = 0; i < 48; i++) {
            double a = 2 * M_PI * i / 48;
            pen.Dot(c + r * std::cos(a), c + r * std::sin(a), fThick * 0.8);
        }
        pen.Line(c, fBottom, c, c + r, fThick);
        pen.Line(c, c - r, c, c - r - R * 0.12, fThick);
        pen.Head(c, c - r - R * 0.12 - fHeadLength * 0.8, 0, -1, fHeadLength * 0.9, fHeadHalf);
        break;
    }
    case MANOEUVRE::destination:
    case MANOEUVRE::via: {
        // A flag: chequered at the destination, one colour with a dot at a via point.
        const double x0 = c - R * 0.3, x1 = c + R * 0.45, top = c - R * 0.55, mid = c - R * 0.05;
        pen.Line(x0, c + R * 0.6, x0, top, fThick * 0.7);
        for (int py = int(top); py < int(mid); py++) {
            for (int px = int(x0 + fThick); px < int(x1); px++) {
                bool bDark = ((px - int(x0)) * 4 / std::max(1, int(x1 - x0)) +
                              (py - int(top)) * 3 / std::max(1, int(mid - top))) &
                             1;
                RGB col = k.kind == MANOEUVRE::via ? RGB{255, 255, 255}
                          : bDark                  ? RGB{20, 20, 20}
                                                   : RGB{255, 255, 255};
                pic.Set(px, y0 + py, col);
            }
        }
        if (k.kind == MANOEUVRE::via) {
            PEN dot{pic, y0, n, plate};
            dot.Dot((x0 + x1) / 2 + fThick / 2, (top + mid) / 2, R * 0.12);
        }
        break;
    }
    case MANOEUVRE::none:
        break;
    }
}

// One picture per icon number of the guidance table, n pixels square; numbers no rule names
// (an itinerary row without a manoeuvre shows the first) show a bare grey plate.
PICTURE DrawDirectionIcons(int n, const std::vector<std::pair<std::string, int>>& aRules)
{
    int nPhases = LEFT_HAND_VIA_ICON + 1;
    for (const auto& r : aRules)
        nPhases = std::max(nPhases, r.second + 1);
    std::vector<PICTUREKIND> aKinds(static_cast<size_t>(nPhases));
    for (const auto& r : aRules) {
        if (r.second < 0)
            continue;
        PICTUREKIND k = KindOfRule(r.first);
        // A rule without a picture of its own leaves the number's picture as another drew it.
        if (k.kind != MANOEUVRE::none)
            aKinds[size_t(r.second)] = k;
        if (k.kind == MANOEUVRE::via)
            aKinds[LEFT_HAND_VIA_ICON] = k;
    }
    PICTURE pic = Strip(n, nPhases);
    for (int i = 0; i < nPhases; i++) {
        // A row without a manoeuvre of its own shows a quiet grey plate.
        const bool bNone = aKinds[size_t(i)].kind == MANOEUVRE::none;
        DirectionPicture(pic, i * n, n, aKinds[size_t(i)],
                         bNone ? RGB{120, 130, 150} : Hue(i, nPhases));
    }
    return pic;
}

// The itinerary's detail lines: one disc per notice symbol (changes, roundabouts, passes,
// tolls, the exits 1 to 9, road kinds and restrictions), n pixels, hues around the wheel.
PICTURE DrawNoticeSymbols(int n)
{
    PICTURE pic = Strip(n, NOTICE_SYMBOLS);
    for (int i = 0; i < NOTICE_SYMBOLS; i++)
        Disc(pic, i * n, n, Hue(i, NOTICE_SYMBOLS), {255, 255, 255});
    return pic;
}

// The digits 1 to 9 in a 3 x 5 cell font, white on a dark disc.
PICTURE DrawExitNumbers(int nScale)
{
    const int n = 16 * nScale;
    static const char* const aDigits[EXIT_NUMBERS] = {
        "010110010010111", "111001111100111", "111001111001111",
        "101101111001001", "111100111001111", "111100111101111",
        "111001001001001", "111101111101111", "111101111001111",
    };
    PICTURE pic = Strip(n, EXIT_NUMBERS);
    for (int i = 0; i < EXIT_NUMBERS; i++) {
        Disc(pic, i * n, n, {30, 60, 140}, {255, 255, 255});
        const int k = 2 * nScale, x0 = (n - 3 * k) / 2, y0 = i * n + (n - 5 * k) / 2;
        for (int r = 0; r < 5; r++)
            for (int col = 0; col < 3; col++)
                if (aDigits[i][r * 3 + col] == '1')
                    pic.Fill(x0 + col * k, y0 + r * k, x0 + col * k + k, y0 + r * k + k,
                             {255, 255, 255});
    }
    return pic;
}

int DrawDirections(const std::string& sFolder, const std::string& sInside, int nScale,
                   const std::string& sGuidance)
{
    if (nScale < 1 || nScale > 2) {
        fprintf(stderr, "zq_iconstripgen: the scale is 1 or 2\n");
        return 2;
    }
    std::vector<std::pair<std::string, int>> aRules;
    if (!ReadGuidanceIcons(sGuidance, &aRules)) {
        fprintf(stderr, "zq_iconstripgen: cannot read %s\n", sGuidance.c_str());
        return 1;
    }
    if (!Save(sFolder, "diriconbig", DrawDirectionIcons(48 * nScale, aRules), 48 * nScale, true,
              sInside.c_str()) ||
        !Save(sFolder, "diricon", DrawDirectionIcons(32 * nScale, aRules), 32 * nScale, true,
              sInside.c_str()) ||
        !Save(sFolder, "diricon_small", DrawNoticeSymbols(16 * nScale), 16 * nScale, true,
              sInside.c_str()) ||
        !Save(sFolder, "exitnums", DrawExitNumbers(nScale), 16 * nScale, true, sInside.c_str())) {
        fprintf(stderr, "zq_iconstripgen: cannot write into %s\n", sFolder.c_str());
        return 1;
    }
    return 0;
}

} // namespace

// The route-info bar's pictures into a theme folder and its "vga" sub-folder.
int DrawRouteInfo(const std::string& sApp, const std::string& sTheme)
{
    std::string sVga = "vga/" + sTheme;
    std::string a = sApp + "/" + sTheme, b = sApp + "/" + sVga;
    bool bOk = Save(a, "smallcar", DrawSmallCar(1), 0, true, sTheme.c_str()) &&
               Save(a, "small_flags", DrawSmallFlags(16), 16, true, sTheme.c_str()) &&
               Save(b, "smallcar", DrawSmallCar(2), 0, true, sVga.c_str()) &&
               Save(b, "small_flags", DrawSmallFlags(32), 32, true, sVga.c_str()) &&
               Save(a, "battery", DrawBattery(1), 12, true, sTheme.c_str()) &&
               Save(b, "battery", DrawBattery(2), 24, true, sVga.c_str()) &&
               Save(a, "gpsstatus", DrawGpsStatus(16), 16, true, sTheme.c_str()) &&
               Save(b, "gpsstatus", DrawGpsStatus(32), 32, true, sVga.c_str());
    if (!bOk) {
        fprintf(stderr, "zq_iconstripgen: cannot write into %s\n", sTheme.c_str());
        return 1;
    }
    return 0;
}

// The visibility marks: an empty ring, a half-filled disc, a filled disc.
PICTURE DrawVisibility(int n)
{
    PICTURE pic = Strip(n, 3);
    const RGB grey{150, 150, 150}, green{40, 200, 60}, white{255, 255, 255};
    Disc(pic, 0, n, grey, white);
    Disc(pic, n, n, grey, white);
    Disc(pic, 2 * n, n, green, white);
    // The half of the middle phase: its right half green inside the rim.
    for (int y = n + 3; y < 2 * n - 3; y++)
        for (int x = n / 2; x < n - 3; x++) {
            RGB& c = pic.aPixels[size_t(y * n + x)];
            if (c.r != rgbKey.r || c.g != rgbKey.g || c.b != rgbKey.b)
                c = green;
        }
    return pic;
}

PICTURE RowSelection()
{
    PICTURE pic(232, 20);
    pic.Fill(0, 0, 232, 20, {40, 90, 170});
    return pic;
}

// A list's ground: a dark panel with a lighter rim.
PICTURE ListGround(int h)
{
    PICTURE pic(232, h);
    pic.Fill(0, 0, 232, h, {90, 110, 150});
    pic.Fill(1, 1, 231, h - 1, {20, 36, 70});
    return pic;
}

int DrawPoiPictures(const std::string& sApp)
{
    bool bOk = Save(sApp + "/gfx", "poi50x50", DrawPoi(24), 24, true, "gfx");
    for (const char* szTheme : {"daylight", "night"}) {
        std::string sUi = std::string("ui/") + szTheme,
                    sCommon = std::string("uicommon/") + szTheme;
        bOk = bOk && Save(sApp + "/" + sUi, "poi_cat", DrawPoi(16), 16, true, sUi.c_str()) &&
              Save(sApp + "/" + sCommon, "poi_visibility", DrawVisibility(16), 16, true,
                   sCommon.c_str()) &&
              RowSelection().Save(sApp + "/" + sUi + "/poi_rowsel.bmp") &&
              ListGround(212).Save(sApp + "/" + sUi + "/poi_list.bmp") &&
              ListGround(176).Save(sApp + "/" + sUi + "/poi_listshort.bmp");
    }
    if (!bOk) {
        fprintf(stderr, "zq_iconstripgen: cannot write into %s\n", sApp.c_str());
        return 1;
    }
    return 0;
}

// ---- The address search's pictures ----------------------------------------------------------

// The place kinds: a grey block of houses (postcode or settlement), a disc (a place-like POI
// or a full postcode), and the block with a red centre (a settlement with its centre POI).
PICTURE DrawSettlementTypes(int n)
{
    PICTURE pic = Strip(n, 3);
    const RGB wall = {120, 120, 130}, roof = {70, 70, 80}, centre = {220, 50, 40};
    for (int p : {0, 2}) {
        int y0 = p * n;
        pic.Fill(n / 8, y0 + n / 2, n - n / 8, y0 + n - n / 8, wall);
        pic.Fill(n / 4, y0 + n / 4, n / 2, y0 + n / 2, roof);
        pic.Fill(n / 2 + n / 8, y0 + n / 3, n - n / 4, y0 + n / 2, roof);
        if (p == 2)
            pic.Fill(n / 2 - n / 8, y0 + n / 2 + n / 8, n / 2 + n / 8, y0 + n - n / 4, centre);
    }
    Disc(pic, n, n, {40, 120, 200}, {255, 255, 255});
    return pic;
}

// The destination kinds, each a symbol on a disc of its own hue: a cross (a crossing), a
// grid (coordinates), a house (a street address), a block (a settlement), a dot (a place on
// the map).
PICTURE DrawHistoryIcons(int n)
{
    const int KINDS = 5;
    PICTURE pic = Strip(n, KINDS);
    const RGB white = {255, 255, 255};
    for (int k = 0; k < KINDS; k++) {
        const int y0 = k * n, a = n / 4, b = n - n / 4, m = n / 2, t = std::max(1, n / 10);
        Disc(pic, y0, n, Hue(k, KINDS), {40, 40, 40});
        switch (k) {
        case 0:
            pic.Fill(m - t, y0 + a, m + t, y0 + b, white);
            pic.Fill(a, y0 + m - t, b, y0 + m + t, white);
            break;
        case 1:
            for (int i = a; i <= b; i += std::max(2, (b - a) / 3)) {
                pic.Fill(i, y0 + a, i + 1, y0 + b, white);
                pic.Fill(a, y0 + i, b, y0 + i + 1, white);
            }
            break;
        case 2:
            pic.Fill(a, y0 + m, b, y0 + b, white);
            for (int i = 0; i <= m - a; i++)
                pic.Fill(m - i, y0 + a + i, m + i + 1, y0 + a + i + 1, white);
            break;
        case 3:
            pic.Fill(a, y0 + m - t, m, y0 + b, white);
            pic.Fill(m + t, y0 + a, b, y0 + b, white);
            break;
        default:
            pic.Fill(m - 2 * t, y0 + m - 2 * t, m + 2 * t, y0 + m + 2 * t, white);
            break;
        }
    }
    return pic;
}

// A key of the on-screen keyboard: a raised face, the pressed face, a greyed face.
PICTURE DrawKey(int w, int h)
{
    PICTURE pic(w, h * 3);
    const RGB aFace[3] = {{70, 90, 130}, {150, 170, 210}, {90, 90, 90}};
    for (int p = 0; p < 3; p++) {
        pic.Fill(0, p * h, w, p * h + h, {20, 30, 50});
        pic.Fill(1, p * h + 1, w - 1, p * h + h - 1, aFace[p]);
        pic.Fill(1, p * h + 1, w - 1, p * h + 2, {200, 210, 230});
    }
    return pic;
}

// A plain panel with a one-pixel frame.
PICTURE DrawPanel(int w, int h, RGB fill, RGB frame)
{
    PICTURE pic(w, h);
    pic.Fill(0, 0, w, h, frame);
    pic.Fill(1, 1, w - 1, h - 1, fill);
    return pic;
}

// The address search's pictures: the row icons in both themes (and at double size under
// "vga/"), the key in the "ui" folders.
int DrawAddress(const std::string& sApp)
{
    bool bOk = true;
    for (const char* szTheme : {"uicommon/daylight", "uicommon/night"}) {
        for (int nScale : {1, 2}) {
            std::string sInside = std::string(nScale == 2 ? "vga/" : "") + szTheme;
            std::string sFolder = sApp + "/" + sInside;
            bOk = bOk &&
                  Save(sFolder, "settlement_type", DrawSettlementTypes(16 * nScale), 16 * nScale,
                       true, sInside.c_str()) &&
                  Save(sFolder, "historyicons", DrawHistoryIcons(16 * nScale), 16 * nScale, true,
                       sInside.c_str());
        }
    }
    for (const char* szUi : {"ui", "ui/daylight", "ui/night"}) {
        const std::string sUi = sApp + "/" + szUi + "/";
        bOk = bOk && DrawKey(24, 26).Save(sUi + "key.bmp") &&
              DrawPanel(232, 120, {24, 52, 100}, {90, 120, 170}).Save(sUi + "findlistbg.bmp") &&
              DrawPanel(232, 40, {60, 110, 200}, {150, 180, 230}).Save(sUi + "findlistsel.bmp") &&
              DrawPanel(232, 22, {250, 250, 250}, {90, 120, 170}).Save(sUi + "field.bmp");
    }
    if (!bOk) {
        fprintf(stderr, "zq_iconstripgen: cannot write into %s\n", sApp.c_str());
        return 1;
    }
    return 0;
}

// ---- The map list's and the packs' pictures --------------------------------------------------

const int BADMAP_REASONS = 1; // every reason code of the map manager's rejected files

// A folded map sheet with a red cross over it.
PICTURE DrawBadMap(int n)
{
    PICTURE pic = Strip(n, BADMAP_REASONS);
    const RGB paper = {230, 225, 200}, fold = {170, 165, 140}, cross = {220, 30, 30};
    for (int p = 0; p < BADMAP_REASONS; p++) {
        int y0 = p * n;
        pic.Fill(2, y0 + 3, n - 2, y0 + n - 3, paper);
        for (int x = n / 3; x < n - 2; x += n / 3)
            pic.Fill(x, y0 + 3, x + 1, y0 + n - 3, fold);
        for (int i = 3; i < n - 3; i++)
            for (int d = 0; d < 2; d++) {
                pic.Set(i + d, y0 + i, cross);
                pic.Set(n - 1 - i - d, y0 + i, cross);
            }
    }
    return pic;
}

// A folded map sheet with a road across it and a pin.
PICTURE DrawMapPicture(int n)
{
    PICTURE pic(n, n);
    pic.Fill(0, 0, n, n, {20, 40, 80});
    const RGB paper = {230, 225, 200}, fold = {170, 165, 140}, road = {230, 120, 40};
    pic.Fill(2, 4, n - 2, n - 4, paper);
    for (int x = n / 3; x < n - 2; x += n / 3)
        pic.Fill(x, 4, x + 1, n - 4, fold);
    for (int x = 2; x < n - 2; x++) {
        int y = n / 2 + (x - n / 2) / 3;
        pic.Fill(x, y - 1, x + 1, y + 1, road);
    }
    Disc(pic, 2, n / 3, {220, 30, 30}, {255, 255, 255});
    return pic;
}

// A pack's flag; false for a country code it does not know.
bool DrawFlag(const std::string& sCode, PICTURE* pPic)
{
    const int w = 24, h = 16;
    PICTURE pic(w, h);
    if (sCode != "us")
        return false;
    const RGB red = {190, 20, 40}, white = {255, 255, 255}, blue = {40, 50, 120};
    for (int y = 0; y < h; y++)
        pic.Fill(0, y, w, y + 1, (y / 2) % 2 ? white : red);
    pic.Fill(0, 0, 11, 9, blue);
    for (int y = 1; y < 9; y += 2)
        for (int x = 1 + (y / 2) % 2; x < 11; x += 3)
            pic.Set(x, y, white);
    *pPic = pic;
    return true;
}

int DrawPackFlag(const std::string& sCode, const std::string& sPath)
{
    PICTURE pic(1, 1);
    if (!DrawFlag(sCode, &pic)) {
        fprintf(stderr, "zq_iconstripgen: no flag for \"%s\"\n", sCode.c_str());
        return 2;
    }
    if (!pic.Save(sPath)) {
        fprintf(stderr, "zq_iconstripgen: cannot write %s\n", sPath.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--mapinfo") {
        if (!Save(argv[2], "badmap", DrawBadMap(20), 20, true, "gfx") ||
            !DrawMapPicture(32).Save(std::string(argv[2]) + "/ZERV.bmp")) {
            fprintf(stderr, "zq_iconstripgen: cannot write into %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--flag")
        return DrawPackFlag(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--poi")
        return DrawPoiPictures(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--address")
        return DrawAddress(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--routeinfo")
        return DrawRouteInfo(argv[2], argv[3]);
    if (argc == 6 && std::string(argv[1]) == "--directions")
        return DrawDirections(argv[2], argv[3], atoi(argv[4]), argv[5]);
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: zq_iconstripgen <icons folder> <day colours> <night colours> "
                        "[<gfx folder>]\n");
        return 2;
    }
    std::string s = argv[1];
    PICTURE day(1, 1), night(1, 1);
    if (!DrawTexture(argv[2], day) || !DrawTexture(argv[3], night)) {
        fprintf(stderr, "zq_iconstripgen: cannot read the colour files\n");
        return 1;
    }
    bool bOk = Save(s, "poi", DrawPoi(16), 16, true) && Save(s, "poi2", DrawPoi(24), 24, true) &&
               // The cursor is orange: the vehicle's arrow is the blue one.
               Save(s, "cursor", DrawArrows(32, 4, {240, 120, 20}), 32, true, "icons", true) &&
               Save(s, "trackinglist", DrawTrackMarks(), 16, true) &&
               Save(s, "pins", DrawPins(20), 20, true) &&
               Save(s, "flags", DrawSmallFlags(20), 20, true) &&
               Save(s, "gpspos", DrawArrows(24, 2, {30, 90, 220}), 24, true) &&
               Save(s, "texture", day, 0, false) && Save(s, "texture_night", night, 0, false) &&
               Save(s, "sky", DrawSky(), 0, false) && Save(s, "sun", DrawSun(), 0, true);
    if (!bOk) {
        fprintf(stderr, "zq_iconstripgen: cannot write into %s\n", s.c_str());
        return 1;
    }
    if (argc == 5) {
        std::string sGfx = argv[4];
        if (!Save(sGfx, "tmc", DrawTraffic(), 16, true, "gfx") ||
            !Save(sGfx, "speedwarn", DrawSpeedCamera(), 16, true, "gfx")) {
            fprintf(stderr, "zq_iconstripgen: cannot write into %s\n", sGfx.c_str());
            return 1;
        }
    }
    return 0;
}
