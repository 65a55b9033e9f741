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

[[noreturn]] static void FuzzThrowFatal();

#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_LEAK_CHECKER 1
#endif
#endif

#ifdef FUZZ_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

namespace
{

// The blocks the catching thread allocated since FuzzCatchFatalBegin and has not freed: an
// open-addressing table of fixed size (the allocator's hooks must not allocate), whose
// entries of an earlier round count as empty, so a round starts without clearing it.
// A block's address is kept disguised: a plain copy here would make the leak checker count
// the block as still referenced.
struct TRACKED {
    uintptr_t nDisguised; // 0: freed (the probe goes on past it)
    uint32_t nRound;
};
const uintptr_t DISGUISE = uintptr_t(0xA5A5A5A5A5A5A5A5u);
const size_t TRACKED_SLOTS = size_t(1) << 16;
TRACKED aTracked[TRACKED_SLOTS];
uint32_t nTheRound = 0;
bool bTheTableFull = false;
thread_local bool bTracking = false;

size_t TrackedSlot(const volatile void* p)
{
    return size_t((uint64_t(uintptr_t(p)) >> 4) * 0x9E3779B97F4A7C15u >> 48) & (TRACKED_SLOTS - 1);
}

void OnMalloc(const volatile void* p, size_t)
{
    if (!bTracking || !p)
        return;
    for (size_t i = TrackedSlot(p), n = 0; n < TRACKED_SLOTS;
         i = (i + 1) & (TRACKED_SLOTS - 1), n++) {
        TRACKED& t = aTracked[i];
        if (t.nRound != nTheRound || !t.nDisguised) {
            t.nDisguised = uintptr_t(p) ^ DISGUISE;
            t.nRound = nTheRound;
            return;
        }
    }
    bTheTableFull = true;
}

void OnFree(const volatile void* p)
{
    if (!bTracking || !p)
        return;
    for (size_t i = TrackedSlot(p), n = 0; n < TRACKED_SLOTS;
         i = (i + 1) & (TRACKED_SLOTS - 1), n++) {
        TRACKED& t = aTracked[i];
        if (t.nRound != nTheRound)
            return; // an empty slot: not allocated in this round
        if (t.nDisguised == (uintptr_t(p) ^ DISGUISE)) {
            t.nDisguised = 0;
            return;
        }
    }
}

[[maybe_unused]] const bool bTheHooks =
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;

void StartTracking()
{
    ++nTheRound;
    bTheTableFull = false;
    bTracking = true;
}

void StopTracking()
{
    bTracking = false;
}

// Blocks still held when the fatal end came are what the program would leave at its end.
// Tracking goes on in a new round: the harness may meet another fatal end before it ends.
void ForgiveTrackedBlocks()
{
    for (TRACKED& t : aTracked) {
        if (t.nRound == nTheRound && t.nDisguised)
            __lsan_ignore_object(reinterpret_cast<const void*>(t.nDisguised ^ DISGUISE));
    }
    if (bTheTableFull)
        fprintf(stderr, "fuzz host: too many blocks to track; a leak report may follow\n");
    StartTracking();
}

} // namespace
#else
// Without the leak checker nothing is tracked.
namespace
{
void StartTracking() {}
void StopTracking() {}
void ForgiveTrackedBlocks() {}
} // namespace
#endif

void FuzzCatchFatalBegin()
{
    ZQSetFatalHook(FuzzThrowFatal);
    StartTracking();
}

void FuzzCatchFatalEnd()
{
    StopTracking();
    ZQSetFatalHook(FuzzAbortFatal);
}

static void FuzzThrowFatal()
{
    ForgiveTrackedBlocks();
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
