// Replays corpus files through a fuzz harness on the normal build: every file of every
// folder (or file) named on the command line, in name order. A fault shows as a crash, a
// sanitizer report or a failed check, as it would under the fuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);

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
    std::vector<std::string> aFiles;
    for (int i = 1; i < argc; i++) {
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
        LLVMFuzzerTestOneInput(a.data(), a.size());
    }
    fprintf(stderr, "%zu inputs replayed\n", aFiles.size());
    return 0;
}
