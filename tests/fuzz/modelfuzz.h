#pragma once
// What the model harnesses share: the map view built over the model lists of the program
// folder (it reads both as it is built and loads the models they name), placed at 9 E, 47 N
// and drawing one frame of its 3D models. A list naming a model or texture file that is not
// installed, or one in no valid form, ends the program by design: that end is caught.
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/modelrenderer.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "tests/fuzz/fuzzhost.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The map view's label font, once: a complete TrueType font of the tree in its place.
inline void FuzzPutMapFont()
{
    static const bool bPut = [] {
        std::ifstream in(ZQ_SOURCE_DIR "/third_party/bitstream-vera/VeraMoBd.ttf",
                         std::ios::binary);
        std::stringstream font;
        font << in.rdbuf();
        FuzzPutText("fonts/tahoma.ttf", font.str());
        return true;
    }();
    (void)bPut;
}

inline void FuzzDrawListedModels()
{
    FuzzPutMapFont();
    ResetMapViewState();
    ZQUISCREEN* pScreen = new ZQUISCREEN(nullptr, nullptr, "models");
    ZQMAPLAYER* pLayer = nullptr;
    FuzzCatchFatalBegin();
    try {
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
    } catch (const FUZZFATAL&) {
        pLayer = nullptr;
    }
    FuzzCatchFatalEnd();
    if (pLayer) {
        const int W = 96, H = 64;
        pLayer->SetSize(W, H);
        pLayer->gcCenter = ZQPOINT(9 * 8388608, 47 * 8388608);
        pLayer->nScale = 256;
        pLayer->dScale = 256;
        pLayer->ComputeCameraFactors();
        pLayer->UpdateView();
        auto* pRenderer = static_cast<MODEL3DRENDERER*>(pLayer->apRenderers[RENDERER_MODEL3D]);
        std::vector<ZQPIXEL> aFrame(size_t(W) * H, 0x0841);
        ZQPAINTDATA paint{16, 2, W * 2, aFrame.data(), ZQRECT{0, 0, W, H}};
        if (pRenderer)
            pRenderer->DrawFrame(&paint);
        pLayer->Release();
    }
    pScreen->Deactivate();
    delete pScreen;
    ResetMapViewState();
}
