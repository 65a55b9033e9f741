// Loading a UI description file: a generated screen of 2,000 variables and 500 scripts of
// ten commands each, read through the file system, against memchr over the same bytes as
// the floor of any one-pass reader.
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "tests/tools/tempdir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string GeneratedScreen()
{
    std::string s = "<Header>\n";
    for (int i = 0; i < 2000; i++)
        s += "  <VAR v" + std::to_string(i) + "=" + std::to_string(i) + ">\n";
    s += "</Header>\n<State main>\n";
    for (int i = 0; i < 500; i++) {
        s += "  <SCRIPT sc" + std::to_string(i) + ">\n";
        for (int j = 0; j < 10; j++)
            s += "    " + std::to_string(j) + " v" + std::to_string((i * 10 + j) % 2000) + ".SET " +
                 std::to_string(j) + "\n";
        s += "  </SCRIPT>\n";
    }
    return s + "</State>\n";
}

// A program folder holding the generated file "ui/bench_240_320.ui".
struct BENCHFOLDER {
    BENCHFOLDER()
    {
        sFolder = ZQMakeTempDir("bench_ui");
        std::string sUi = sFolder + "/ui";
        mkdir(sUi.c_str(), 0755);
        sText = GeneratedScreen();
        FILE* f = fopen((sUi + "/bench_240_320.ui").c_str(), "wb");
        fwrite(sText.data(), 1, sText.size(), f);
        fclose(f);
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS();
    }
    ~BENCHFOLDER()
    {
        delete theFileSystem;
        theFileSystem = nullptr;
        std::string sCommand = "rm -rf '" + sFolder + "'";
        if (system(sCommand.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", sFolder.c_str());
    }
    std::string sFolder;
    std::string sText;
};

BENCHFOLDER& Folder()
{
    static BENCHFOLDER folder;
    return folder;
}

void LoadGeneratedScreen(benchmark::State& state)
{
    Folder();
    for (auto _ : state) {
        ZQUISCREEN* pScreen = new ZQUISCREEN(nullptr, nullptr, "bench");
        pScreen->LoadUi("ui/bench_240_320.ui");
        pScreen->Deactivate();
        delete pScreen;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Folder().sText.size()));
}
BENCHMARK(LoadGeneratedScreen)->Unit(benchmark::kMillisecond);

// The floor: one pass over the same bytes looking for a byte that is not there.
void MemchrSameBytes(benchmark::State& state)
{
    const std::string& s = Folder().sText;
    for (auto _ : state)
        benchmark::DoNotOptimize(memchr(s.data(), 0x7F, s.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(MemchrSameBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
