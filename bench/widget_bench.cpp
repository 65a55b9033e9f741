// A vector layer of 200 text widgets on a 240 x 320 screen: a state change of the whole layer
// (SHOW and the render pass that follows) against a content change of one widget (a new
// text, rebuilt by the render pass), both measured against one full repaint of the screen
// (every widget's sprite painted into the frame buffer), the floor any change must pay to be
// seen. A state change must only place the existing sprites: the bench stops when one of
// them was built anew.
#include "bench/uibench.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const int WIDGETS = 200;
const int COLUMNS = 10;

struct WIDGETBENCH : UIBENCHSTAGE {
    WIDGETBENCH() : UIBENCHSTAGE("bench_widget")
    {
        for (int i = 0; i < WIDGETS; i++) {
            auto* w = static_cast<ZQUI_VECTOR_TEXT*>(pLayer->CreateObject("TEXT"));
            w->SetName(("t" + std::to_string(i)).c_str());
            pLayer->AddChild(w);
            pScreen->RegisterWidget(w);
            w->X = (i % COLUMNS) * 24;
            w->Y = (i / COLUMNS) * 16;
            w->W = 24;
            w->SetTextW(u"Item");
            aWidgets.push_back(w);
        }
        ShowLayer();
    }
    std::vector<ZQUI_VECTOR_TEXT*> aWidgets;
};

WIDGETBENCH* pBench = nullptr;

void StateChangeOfTheLayer(benchmark::State& state)
{
    std::vector<ZQSPRITE*> aBefore;
    for (ZQUI_VECTOR_TEXT* w : pBench->aWidgets)
        aBefore.push_back(w->pTextSprite);
    for (auto _ : state) {
        pBench->pLayer->Invoke(pBench->pScreen, ZQUI_SHOW, theEmptyArgs);
        pBench->pLayer->MarkDirty();
        pBench->pScreen->BeforePaint();
    }
    for (size_t i = 0; i < aBefore.size(); i++) {
        if (pBench->aWidgets[i]->pTextSprite != aBefore[i]) {
            state.SkipWithError("a state change rendered a text");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * WIDGETS);
}

void ContentChangeOfOneWidget(benchmark::State& state)
{
    ZQUI_VECTOR_TEXT* w = pBench->aWidgets[WIDGETS / 2];
    int n = 0;
    for (auto _ : state) {
        w->SetTextW(n++ & 1 ? u"Item" : u"Meti");
        pBench->pScreen->BeforePaint();
    }
}

void FullRepaintOfTheScreen(benchmark::State& state)
{
    for (auto _ : state)
        pBench->FullRepaint();
}

} // namespace

BENCHMARK(StateChangeOfTheLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(ContentChangeOfOneWidget)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullRepaintOfTheScreen)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0); // the display is never shown
    benchmark::Initialize(&argc, argv);
    pBench = new WIDGETBENCH;
    benchmark::RunSpecifiedBenchmarks();
    delete pBench;
    return 0;
}
