// Scripts against direct calls: 1,000 running scripts of 10 commands, each command setting
// a variable, against the same 10,000 variable changes made by direct C++ calls (the
// floor). Each round starts every script (its tick 0 runs at once) and then runs nine
// periods of clock chain A; the names were resolved by the first round.
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

const int SCRIPTS = 1000;
const int COMMANDS = 10;

struct BENCHSCREEN {
    BENCHSCREEN()
    {
        pScreen = new ZQUISCREEN(nullptr, nullptr, "bench");
        for (int i = 0; i < SCRIPTS; i++) {
            std::string sVar = "v" + std::to_string(i);
            ZQUIVAR* pVar = new ZQUIVAR;
            pVar->SetName(sVar.c_str());
            pScreen->RegisterVar(pVar);
            aVars.push_back(pVar);
            pVar->Release();
            ZQUISCRIPT* pScript = new ZQUISCRIPT(pScreen);
            pScript->SetName(("sc" + std::to_string(i)).c_str());
            for (int k = 0; k < COMMANDS; k++) {
                ZQUISCRIPTCMD* pCommand = new ZQUISCRIPTCMD(DWORD(k), sVar.c_str(), "SET");
                ZQUIVAR* pValue = new ZQUIVAR;
                pValue->SetInteger(k);
                pCommand->AddArg(pValue);
                pScript->AddCommand(pCommand);
            }
            pScreen->RegisterScript(pScript);
            aScripts.push_back(pScript);
            pScript->Release();
        }
    }
    ~BENCHSCREEN()
    {
        pScreen->Deactivate();
        delete pScreen;
    }
    ZQUISCREEN* pScreen;
    std::vector<ZQUIVAR*> aVars;
    std::vector<ZQUISCRIPT*> aScripts;
};

void ScriptsSetVariables(benchmark::State& state)
{
    BENCHSCREEN bench;
    for (auto _ : state) {
        for (ZQUISCRIPT* pScript : bench.aScripts)
            pScript->Run(nullptr, 0);
        for (int k = 1; k < COMMANDS; k++)
            bench.pScreen->TickA();
    }
    benchmark::DoNotOptimize(bench.aVars[0]->nValue);
    state.SetItemsProcessed(state.iterations() * SCRIPTS * COMMANDS);
}

void DirectCallsSetVariables(benchmark::State& state)
{
    BENCHSCREEN bench;
    for (auto _ : state) {
        for (int k = 0; k < COMMANDS; k++) {
            for (ZQUIVAR* pVar : bench.aVars)
                pVar->SetInteger(k);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SCRIPTS * COMMANDS);
}

} // namespace

BENCHMARK(ScriptsSetVariables)->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectCallsSetVariables)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
