#include "tests/fuzz/fuzzhost.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/tempdir.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string sFolder;

int QuietBox(const char16_t*, const char16_t*, UINT)
{
    return 1;
}

void MakeFolders(const std::string& sPath)
{
    for (size_t n = sPath.find('/', 1); n != std::string::npos; n = sPath.find('/', n + 1))
        mkdir(sPath.substr(0, n).c_str(), 0755);
}

} // namespace

const std::string& FuzzFolder()
{
    return sFolder;
}

void FuzzThrowFatal()
{
    throw FUZZFATAL();
}

void FuzzAbortFatal()
{
    abort();
}

// Set before any input runs; the host is linked into every harness as objects, so this runs.
[[maybe_unused]] static const bool bTheAbortHook = (ZQSetFatalHook(FuzzAbortFatal), true);

void FuzzStartEngine()
{
    if (!sFolder.empty())
        return;
    std::string sMade = ZQMakeTempDir("fuzz");
    if (sMade.empty())
        abort();
    sFolder = sMade + "/";
    ZQSetProgramFolder(sMade.c_str());
    ZQOSSetMessageBoxHook(QuietBox);
    theFileSystem = new ZQFILESYS();
    ZQStocksCreate();
    ZQTTFInit();
}

void FuzzPutFile(const std::string& sName, const void* pData, size_t nSize)
{
    std::string sPath = sFolder + sName;
    MakeFolders(sPath);
    FILE* f = fopen(sPath.c_str(), "wb");
    if (!f)
        abort();
    if (nSize)
        fwrite(pData, 1, nSize, f);
    fclose(f);
}

void FuzzPutText(const std::string& sName, const std::string& sText)
{
    FuzzPutFile(sName, sText.data(), sText.size());
}

void FuzzPutPicture(const std::string& sName)
{
    static std::set<std::string> aWritten;
    if (!aWritten.insert(sName).second)
        return;
    const int W = 4, H = 8;
    std::vector<uint8_t> a(54 + W * 3 * H, 0);
    auto Put32 = [&](int n, uint32_t v) {
        for (int i = 0; i < 4; i++)
            a[size_t(n + i)] = uint8_t(v >> (8 * i));
    };
    a[0] = 'B';
    a[1] = 'M';
    Put32(2, uint32_t(a.size()));
    Put32(10, 54);
    Put32(14, 40);
    Put32(18, W);
    Put32(22, H);
    a[26] = 1;
    a[28] = 24;
    for (int i = 0; i < W * H; i++) {
        bool bKey = i % 2 == 0;
        a[size_t(54 + 3 * i)] = bKey ? 0xFF : 0x10;
        a[size_t(54 + 3 * i + 1)] = bKey ? 0x00 : 0x80;
        a[size_t(54 + 3 * i + 2)] = bKey ? 0xFF : 0x20;
    }
    FuzzPutFile(sName, a.data(), a.size());
}
