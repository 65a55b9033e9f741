// zq_modelgen: draws the demo landmark's model file and texture with the model writer, and the
// models of the POI types that the 3D map shows as buildings. The castle is a walled box of
// 0.55 x 0.75 x 0.35 model units (55 m x 75 m x 35 m), its texture a 64 x 64 wall of stone
// blocks in four greys with darker joints. The POI buildings are smaller boxes, each with a
// wall of its own: a petrol station's red and white bands, a restaurant's warm front with
// lit windows, a hotel's rows of windows.
//
// Usage: zq_modelgen <program folder>  (writes models/castle.g3d, materials/castle.bmp,
// models/poi_fuel.g3d, poi_restaurant.g3d, poi_hotel.g3d and their textures in materials/)
#include "tools/g3dmwriter.h"

#include <cstdio>
#include <string>

using namespace toolg3dm;

static bool Write(const std::string& sPath, const BYTES& a)
{
    FILE* f = fopen(sPath.c_str(), "wb");
    if (!f)
        return false;
    bool bOk = fwrite(a.data(), 1, a.size(), f) == a.size();
    return fclose(f) == 0 && bOk;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: zq_modelgen <program folder>\n");
        return 2;
    }
    std::string sDir = argv[1];
    const int32_t UNIT = 65536;
    BYTES aModel = TowerModel(UNIT * 55 / 100, UNIT * 75 / 100, UNIT * 35 / 100, "castle.bmp").a;
    std::vector<PALETTECOLOR> aPalette = {
        {96, 88, 80}, {196, 188, 170}, {176, 168, 150}, {214, 206, 188}, {160, 150, 136}};
    std::vector<uint8_t> aTexels(64 * 64);
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            int nRow = y / 8;
            int nShift = (nRow & 1) ? 8 : 0; // bricks of alternate rows are staggered
            int bx = (x + nShift) / 16;
            bool bJoint = y % 8 == 0 || (x + nShift) % 16 == 0;
            aTexels[size_t(y) * 64 + x] = bJoint ? 0 : uint8_t(1 + (bx * 7 + nRow * 3) % 4);
        }
    }
    bool bOk = Write(sDir + "/models/castle.g3d", aModel) &&
               Write(sDir + "/materials/castle.bmp", TextureBmp(64, 64, aPalette, aTexels));

    // The POI buildings: sizes in metres, a palette and a rule for each texel.
    struct POIMODEL {
        const char* szName;
        int nWidth, nDepth, nHeight;
        std::vector<PALETTECOLOR> aPalette;
        uint8_t (*pTexel)(int x, int y);
    } aPoi[] = {
        {"poi_fuel",
         14,
         10,
         6,
         {{220, 32, 24}, {240, 240, 236}, {64, 64, 72}},
         [](int x, int y) -> uint8_t {
             (void)x;
             return y < 8 ? 2 : uint8_t(y / 8 % 2); // bands under a dark roof edge
         }},
        {"poi_restaurant",
         12,
         12,
         7,
         {{150, 84, 40}, {250, 208, 96}, {96, 52, 24}},
         [](int x, int y) -> uint8_t {
             bool bWindow = y >= 20 && y < 44 && x % 16 >= 4 && x % 16 < 12;
             return bWindow ? 1 : y >= 56 ? 2 : 0;
         }},
        {"poi_hotel",
         16,
         14,
         28,
         {{90, 120, 168}, {236, 232, 200}, {56, 72, 104}},
         [](int x, int y) -> uint8_t {
             bool bWindow = y % 8 >= 2 && y % 8 < 6 && x % 8 >= 2 && x % 8 < 6;
             return bWindow ? 1 : y < 4 ? 2 : 0;
         }},
    };
    for (const POIMODEL& m : aPoi) {
        std::string sName = m.szName;
        std::vector<uint8_t> aWall(64 * 64);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                aWall[size_t(y) * 64 + x] = m.pTexel(x, y);
        BYTES aPoiModel = TowerModel(UNIT * m.nWidth / 100, UNIT * m.nDepth / 100,
                                     UNIT * m.nHeight / 100, (sName + ".bmp").c_str())
                              .a;
        bOk = bOk && Write(sDir + "/models/" + sName + ".g3d", aPoiModel) &&
              Write(sDir + "/materials/" + sName + ".bmp", TextureBmp(64, 64, m.aPalette, aWall));
    }
    if (!bOk) {
        fprintf(stderr, "zq_modelgen: cannot write into %s\n", sDir.c_str());
        return 1;
    }
    return 0;
}
