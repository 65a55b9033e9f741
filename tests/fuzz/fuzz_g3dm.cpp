// The model file reader: any bytes. A file in no valid form is refused (by design fatally
// through the loader); a mesh that loads has every face's corners inside its vertex list, and
// is then drawn as the map draws a listed model, in three levels of detail.
#include "lumora/modules/zq3d/model/3d/zq3dmesh.h"
#include "tests/fuzz/fuzzhost.h"
#include "tests/fuzz/modelfuzz.h"
#include "tools/g3dmwriter.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    if (nSize > (1 << 20))
        return 0;
    const char* szError = nullptr;
    ZQ3DMESH* pMesh = G3DParseModel(pData, int(nSize), &szError);
    if (!pMesh && !szError)
        __builtin_trap();
    if (pMesh) {
        for (const ZQ3DFACE& f : pMesh->aFaces) {
            int n = f.CornerCount();
            if (n != 3 && n != 4)
                __builtin_trap();
            for (int k = 0; k < n; k++) {
                if (f.Corners[k].nVertex < 0 || f.Corners[k].nVertex >= pMesh->nVertexNum)
                    __builtin_trap();
            }
        }
        if (int(pMesh->aVertices.size()) != pMesh->nVertexNum ||
            int(pMesh->aFaces.size()) != pMesh->nFaceNum)
            __builtin_trap();
        delete pMesh;
        static const bool bTexture = [] {
            toolg3dm::BYTES aWall = toolg3dm::TextureBmp(8, 8, {{255, 255, 255}}, {});
            FuzzPutFile("materials/wall.bmp", aWall.data(), aWall.size());
            return true;
        }();
        (void)bTexture;
        FuzzPutFile("models/fuzz.g3d", pData, nSize);
        const std::string sAt = "gcoor = 75497472, 394264576\nrot = 30\n";
        FuzzPutText("models/tempmodellist.ini",
                    "[modellist]\nmodel1 = \"fuzz.g3d\", 10\nmodel2 = \"fuzz.g3d\", 20\n"
                    "model3 = \"fuzz.g3d\", 30\n" +
                        sAt);
        FuzzPutText("models/poimodellist.ini", "");
        FuzzDrawListedModels();
    }
    // The loader takes its own copy and ends the program on a file it refuses.
    BYTE* pCopy = new BYTE[nSize + 1];
    memcpy(pCopy, pData, nSize);
    FuzzCatchFatalBegin();
    try {
        delete G3DLoadModel(pCopy, int(nSize));
    } catch (const FUZZFATAL&) {
    }
    FuzzCatchFatalEnd();
    return 0;
}
