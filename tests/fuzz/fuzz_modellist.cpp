// The values of the model lists, any bytes as "models/tempmodellist.ini" and as
// "models/poimodellist.ini": the map view reads both as it is built, places the listed models
// and draws a frame of them. A list that names a model file that is not installed ends the
// program by design (caught here); every other value is taken or its section skipped.
#include "tests/fuzz/fuzzhost.h"
#include "tests/fuzz/modelfuzz.h"
#include "tools/g3dmwriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    static const bool bModels = [] {
        toolg3dm::BYTES aTower = toolg3dm::TowerModel(65536, 65536, 2 * 65536, "wall.bmp").a;
        FuzzPutFile("models/tower.g3d", aTower.data(), aTower.size());
        toolg3dm::BYTES aWall = toolg3dm::TextureBmp(8, 8, {{255, 255, 255}}, {});
        FuzzPutFile("materials/wall.bmp", aWall.data(), aWall.size());
        return true;
    }();
    (void)bModels;
    if (nSize > 65536)
        return 0;
    FuzzPutFile("models/tempmodellist.ini", pData, nSize);
    FuzzPutFile("models/poimodellist.ini", pData, nSize);
    FuzzDrawListedModels();
    return 0;
}
