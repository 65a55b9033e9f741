// Build-time tool: draws the map view's own interface pictures into the program's "uicommon"
// folder, each a picture and its sprite definition, until the interface's own art replaces
// them. Magenta (0xF81F) is the colour key that the blitters leave out.
//   circle      the round frame under the map's compass (40 pixels)
//   northlock   the compass locked to north: a ring with the north needle (40 pixels, 2 phases:
//               unlocked, locked)
//
// Usage: zq_mapviewpicgen <output folder>
#include "tools/bmppicture.h"

#include <cmath>
#include <string>

namespace
{

using namespace toolpic;

const int SIZE = 40;

void Ring(PICTURE& pic, int y0, RGB fill, RGB rim)
{
    double c = (SIZE - 1) / 2.0;
    for (int y = 0; y < SIZE; y++) {
        for (int x = 0; x < SIZE; x++) {
            double r = std::hypot(x - c, y - c);
            if (r <= c)
                pic.Set(x, y0 + y, r >= c - 2.5 ? rim : fill);
        }
    }
}

// The needle: a triangle from the middle up to the rim, the north half red.
void Needle(PICTURE& pic, int y0, RGB north, RGB south)
{
    int c = SIZE / 2;
    for (int y = 4; y < SIZE - 4; y++) {
        int nHalf = y < c ? (y - 4) * 5 / (c - 4) : (SIZE - 4 - y) * 5 / (c - 4);
        for (int x = c - nHalf; x <= c + nHalf; x++)
            pic.Set(x, y0 + y, y < c ? north : south);
    }
}

PICTURE Strip(int nPhases)
{
    PICTURE pic(SIZE, SIZE * nPhases);
    pic.Fill(0, 0, SIZE, SIZE * nPhases, rgbKey);
    return pic;
}

PICTURE DrawCircle()
{
    PICTURE pic = Strip(1);
    Ring(pic, 0, {235, 235, 225}, {70, 70, 70});
    return pic;
}

PICTURE DrawNorthLock()
{
    PICTURE pic = Strip(2);
    for (int i = 0; i < 2; i++) {
        Ring(pic, i * SIZE, {235, 235, 225}, i ? RGB{30, 90, 220} : RGB{70, 70, 70});
        Needle(pic, i * SIZE, {220, 40, 40}, {90, 90, 90});
    }
    return pic;
}

bool Save(const std::string& sFolder, const char* szName, const PICTURE& pic, int nStripe)
{
    std::string sBase = sFolder + "/" + szName;
    FILE* pFile = fopen((sBase + ".spr").c_str(), "w");
    if (!pFile)
        return false;
    fprintf(pFile, "bmp = \"uicommon/%s.bmp\"\nStripes = %d\nDefFlags = TRANS_COLOR\n", szName,
            nStripe);
    bool bOk = fclose(pFile) == 0;
    return pic.Save(sBase + ".bmp") && bOk;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: zq_mapviewpicgen <output folder>\n");
        return 2;
    }
    std::string s = argv[1];
    if (!Save(s, "circle", DrawCircle(), SIZE) || !Save(s, "northlock", DrawNorthLock(), SIZE)) {
        fprintf(stderr, "zq_mapviewpicgen: cannot write into %s\n", s.c_str());
        return 1;
    }
    return 0;
}
