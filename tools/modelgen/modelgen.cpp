// zq_modelgen: draws the demo landmark's model file and texture with the model writer. The
// castle is a walled box of 0.55 x 0.75 x 0.35 model units (55 m x 75 m x 35 m), its texture
// a 64 x 64 wall of stone blocks in four greys with darker joints.
//
// Usage: zq_modelgen <program folder>  (writes models/castle.g3d, materials/castle.bmp)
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
    if (!Write(sDir + "/models/castle.g3d", aModel) ||
        !Write(sDir + "/materials/castle.bmp", TextureBmp(64, 64, aPalette, aTexels))) {
        fprintf(stderr, "zq_modelgen: cannot write into %s\n", sDir.c_str());
        return 1;
    }
    return 0;
}
