// Replays corpus files through a fuzz harness on the normal build: the harness named first
// on the command line (the name of fuzz_<name>.cpp), then every file of every folder (or
// file) named after it, in name order. A fault shows as a crash, a sanitizer report or a
// failed check, as it would under the fuzzer.
#include "tests/fuzz/fuzzharnesses.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

static std::vector<uint8_t> ReadAll(const std::string& sPath)
{
    std::vector<uint8_t> a;
    FILE* f = fopen(sPath.c_str(), "rb");
    if (!f)
        return a;
    uint8_t aBuf[65536];
    size_t n;
    while ((n = fread(aBuf, 1, sizeof(aBuf), f)) > 0)
        a.insert(a.end(), aBuf, aBuf + n);
    fclose(f);
    return a;
}

int main(int argc, char** argv)
{
    const ZQFUZZHARNESS* pHarness = nullptr;
    for (size_t i = 0; argc > 1 && i < nZqFuzzHarnesses; i++)
        if (std::string(argv[1]) == aZqFuzzHarnesses[i].szName)
            pHarness = &aZqFuzzHarnesses[i];
    if (!pHarness) {
        fprintf(stderr, "usage: %s HARNESS CORPUS...; the harnesses:", argv[0]);
        for (size_t i = 0; i < nZqFuzzHarnesses; i++)
            fprintf(stderr, " %s", aZqFuzzHarnesses[i].szName);
        fprintf(stderr, "\n");
        return 2;
    }
    std::vector<std::string> aFiles;
    for (int i = 2; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            fprintf(stderr, "%s: not found\n", argv[i]);
            return 2;
        }
        if (!S_ISDIR(st.st_mode)) {
            aFiles.push_back(argv[i]);
            continue;
        }
        DIR* pDir = opendir(argv[i]);
        std::vector<std::string> aNames;
        while (dirent* e = pDir ? readdir(pDir) : nullptr)
            if (e->d_name[0] != '.')
                aNames.push_back(std::string(argv[i]) + "/" + e->d_name);
        if (pDir)
            closedir(pDir);
        std::sort(aNames.begin(), aNames.end());
        aFiles.insert(aFiles.end(), aNames.begin(), aNames.end());
    }
    if (aFiles.empty()) {
        fprintf(stderr, "no corpus files\n");
        return 2;
    }
    for (const std::string& sFile : aFiles) {
        std::vector<uint8_t> a = ReadAll(sFile);
        fprintf(stderr, "%s (%zu bytes)\n", sFile.c_str(), a.size());
        pHarness->pRun(a.data(), a.size());
    }
    fprintf(stderr, "%zu inputs replayed\n", aFiles.size());
    return 0;
}
