// The map's cheap script methods as a script calls them once their names are resolved: a round
// of 1,000 calls of "SHOWCURSOR", "ISROUTEVALID", "COMPASS_X" and "GET_STREETNAME_AT_CURSOR"
// through Invoke, beside the same effects written directly in C++ (the floor).
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/zqmemory.h"

#include <benchmark/benchmark.h>

namespace mapscriptbench
{

// Measures what calling a map layer's script methods through Invoke costs over doing the same work
// in plain C++. Both benchmarks share one SCRIPTSTAGE, built on first use, which holds the layer,
// the script variables and the member ids looked up in advance. Each round steps through the four
// methods in turn, 250 calls apiece, and the order of the names, the argument lists and the switch
// cases must agree.
const int CALLS = 1000;

// The argument lists are given the addresses of this object's own variables, so it must stay where
// it was built; the static in Stage() sees to that.
struct SCRIPTSTAGE {
    ZQUISCREEN* pScreen;
    ZQMAPLAYER* pLayer;
    ALGORITHMSERVICE algorithm;
    ZQUIVAR vOn, vA, vB, vX, vStreet;
    ZQUIARGS lOn{0}, lRoute{0}, lCompass{0}, lStreet{0};
    int anIds[4];

    SCRIPTSTAGE()
    {
        ZQInitMathTables();
        // The frame benches of this program may have started the map host already: its
        // screen holds the application state's variables, which must outlive it.
        if (!theState)
            CreateAppGlobals();
        pScreen = new ZQUISCREEN(nullptr, nullptr, "bench");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, &algorithm, 0);
        // The line break matters: the street name is the part before it.
        pLayer->pCursorPlaceText = WStrDup(u"Städtle 17\nVaduz, Liechtenstein");
        vOn.SetInteger(1);
        vA.SetInteger(0);
        vB.SetInteger(0);
        vX.SetInteger(30);
        vStreet.SetWString(u"");
        lOn.Add(&vOn);
        lRoute.Add(&vA);
        lRoute.Add(&vB);
        lCompass.Add(&vX);
        lStreet.Add(&vStreet);
        const char* aszNames[] = {"SHOWCURSOR", "ISROUTEVALID", "COMPASS_X",
                                  "GET_STREETNAME_AT_CURSOR"};
        // Looking the names up here keeps the search by name out of the timed loops.
        for (int i = 0; i < 4; i++)
            anIds[i] = pLayer->FindMember(aszNames[i]);
    }
};

SCRIPTSTAGE& Stage()
{
    // Built by whichever benchmark runs first, before its timed loop starts; the other then reuses
    // it with the values left in its variables.
    static SCRIPTSTAGE stage;
    return stage;
}

void ScriptCalls(benchmark::State& state)
{
    SCRIPTSTAGE& s = Stage();
    ZQUIARGS* apArgs[4] = {&s.lOn, &s.lRoute, &s.lCompass, &s.lStreet};
    for (auto _ : state) {
        for (int i = 0; i < CALLS; i++)
            s.pLayer->Invoke(nullptr, s.anIds[i & 3], *apArgs[i & 3]);
        benchmark::DoNotOptimize(s.vStreet.wValue);
    }
    // Counts calls, not rounds, so the reported rate is per call.
    state.SetItemsProcessed(state.iterations() * CALLS);
}

void DirectCalls(benchmark::State& state)
{
    SCRIPTSTAGE& s = Stage();
    ZQMAPLAYER* p = s.pLayer;
    for (auto _ : state) {
        for (int i = 0; i < CALLS; i++) {
            switch (i & 3) {
            case 0:
                p->bShowCursor = s.vOn.nValue != 0;
                break;
            case 1: {
                // The second result is also true during a simulation without start and end;
                // IsSimulating is asked only when the first test fails.
                int bValid = s.algorithm.HasStartAndEnd();
                s.vA.SetInteger(bValid);
                s.vB.SetInteger(bValid || s.algorithm.IsSimulating());
                break;
            }
            case 2:
                p->nCompassX = s.vX.nValue;
                // The qualified name calls ZQVECTORLAYER's own Invalidate, even if a derived class
                // overrides it.
                p->ZQVECTORLAYER::Invalidate();
                break;
            default: {
                // Room for 250 characters and the terminator. The stage's text stops at the line
                // break at index 10, giving "Städtle 17"; an empty text would give an empty
                // string.
                char16_t aText[251];
                int n = 0;
                while (n < 250 && p->pCursorPlaceText[n] && p->pCursorPlaceText[n] != u'\n') {
                    aText[n] = p->pCursorPlaceText[n];
                    n++;
                }
                aText[n] = 0;
                s.vStreet.SetWString(aText);
            }
            }
        }
        benchmark::DoNotOptimize(s.vStreet.wValue);
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
}

} // namespace mapscriptbench

BENCHMARK(mapscriptbench::ScriptCalls);
BENCHMARK(mapscriptbench::DirectCalls);
