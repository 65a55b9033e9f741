// Build-time tool: draws the placeholder icon strips that the colour files name into the
// program's "icons" folder, each a picture and its sprite definition, until the interface's
// own art replaces them. Phases are stacked top to bottom; magenta (0xF81F) is the colour key
// that the blitters leave out.
//   poi, poi2      a disc per POI icon phase (16 and 24 pixels), hues around the wheel
//   cursor         the map cursor: an arrow and its variants (32 pixels, 4 phases)
//   trackinglist   the track list's marks (16 pixels, 4 phases)
//   pins, flags    map pins and route flags (20 pixels, 4 phases)
//   gpspos         the position arrow with and without a fix (24 pixels, 2 phases)
//   texture, sky, sun   the 3D view's pictures (one phase each)
//
// Usage: zq_iconstripgen <output folder>
#include "tools/bmppicture.h"

#include <cmath>
#include <string>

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
    const RGB a[6] = {{240, up, 40},  {down, 240, 40}, {40, 240, up},
                      {40, down, 240}, {up, 40, 240},  {240, 40, down}};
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

// A flag on a pole; a pin is the same with a round head.
void Flag(PICTURE& pic, int y0, int n, RGB cloth, bool bPin)
{
    const RGB pole = {60, 60, 60};
    pic.Fill(3, y0 + 2, 5, y0 + n, pole);
    if (bPin)
        Disc(pic, y0, n / 2, cloth, pole);
    else
        pic.Fill(5, y0 + 2, n - 2, y0 + n / 2, cloth);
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

PICTURE DrawArrows(int n, int nPhases)
{
    PICTURE pic = Strip(n, nPhases);
    for (int i = 0; i < nPhases; i++)
        Arrow(pic, i * n, n, i % 2 ? RGB{150, 150, 150} : RGB{30, 90, 220}, {255, 255, 255});
    return pic;
}

PICTURE DrawFlags(int n, bool bPins)
{
    PICTURE pic = Strip(n, 4);
    const RGB a[4] = {{40, 180, 40}, {220, 40, 40}, {240, 200, 40}, {40, 90, 220}};
    for (int i = 0; i < 4; i++)
        Flag(pic, i * n, n, a[i], bPins);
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

PICTURE DrawTexture()
{
    PICTURE pic(32, 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            pic.Set(x, y, ((x / 8) + (y / 8)) % 2 ? RGB{200, 200, 190} : RGB{180, 180, 170});
    return pic;
}

PICTURE DrawSky()
{
    PICTURE pic(64, 32);
    for (int y = 0; y < 32; y++)
        pic.Fill(0, y, 64, y + 1, Mix({40, 90, 200}, {190, 220, 250}, y * 256 / 31));
    return pic;
}

PICTURE DrawSun()
{
    PICTURE pic = Strip(32, 1);
    Disc(pic, 0, 32, {255, 220, 60}, {255, 180, 40});
    return pic;
}

bool Save(const std::string& sFolder, const char* szName, const PICTURE& pic, int nStripe,
          bool bKeyed)
{
    std::string sBase = sFolder + "/" + szName;
    FILE* pFile = fopen((sBase + ".spr").c_str(), "w");
    if (!pFile)
        return false;
    fprintf(pFile, "bmp = \"icons/%s.bmp\"\nStripes = %d\n%s", szName, nStripe,
            bKeyed ? "DefFlags = TRANS_COLOR\n" : "");
    bool bOk = fclose(pFile) == 0;
    return pic.Save(sBase + ".bmp") && bOk;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: zq_iconstripgen <output folder>\n");
        return 2;
    }
    std::string s = argv[1];
    bool bOk = Save(s, "poi", DrawPoi(16), 16, true) && Save(s, "poi2", DrawPoi(24), 24, true) &&
               Save(s, "cursor", DrawArrows(32, 4), 32, true) &&
               Save(s, "trackinglist", DrawTrackMarks(), 16, true) &&
               Save(s, "pins", DrawFlags(20, true), 20, true) &&
               Save(s, "flags", DrawFlags(20, false), 20, true) &&
               Save(s, "gpspos", DrawArrows(24, 2), 24, true) &&
               Save(s, "texture", DrawTexture(), 0, false) && Save(s, "sky", DrawSky(), 0, false) &&
               Save(s, "sun", DrawSun(), 0, true);
    if (!bOk) {
        fprintf(stderr, "zq_iconstripgen: cannot write into %s\n", s.c_str());
        return 1;
    }
    return 0;
}
