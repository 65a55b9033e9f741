#include "gpslib/tmcmanager/gpstmclib.h"

#include "lumora/platform/linux/zqos.h"

#include <cstring>
#include <string>

GPSTMCLIBRARY theGpsTmc;

static ZQOSLIBRARY hGpsTmcLibrary;               // null while none is bound
static std::string sGpsTmcPath = "libgpstmc.so"; // relative: in the program folder

// Every entry point in the order the library is searched for them, each with its slot.
#define GPSTMC_ENTRY(name)                                                                         \
    {                                                                                              \
#name, &theGpsTmc.name, sizeof(theGpsTmc.name)                                             \
    }
static const struct {
    const char* szName;
    void* pSlot;  // the member of theGpsTmc, written through memcpy: its type varies
    size_t nSize; // of the member: that of a code address on every system dlsym serves
} aGpsTmcEntries[] = {
    GPSTMC_ENTRY(GpsTmc_InitV4),
    GPSTMC_ENTRY(GpsTmc_ReInit),
    GPSTMC_ENTRY(GpsTmc_Uninit),
    GPSTMC_ENTRY(GpsTmc_SetParam),
    GPSTMC_ENTRY(GpsTmc_GetParam),
    GPSTMC_ENTRY(GpsTmc_ControlTuner),
    GPSTMC_ENTRY(GpsTmc_GetTunerFrequency),
    GPSTMC_ENTRY(GpsTmc_SetStationFilter),
    GPSTMC_ENTRY(GpsTmc_GetRdsStation),
    GPSTMC_ENTRY(GpsTmc_GetRdsAF),
    GPSTMC_ENTRY(GpsTmc_GetRdsHealth),
    GPSTMC_ENTRY(GpsTmc_GetRadiotext),
    GPSTMC_ENTRY(GpsTmc_GetRdsTime),
    GPSTMC_ENTRY(GpsTmc_DefineValidLtns),
    GPSTMC_ENTRY(GpsTmc_GetNextTmcHandle),
    GPSTMC_ENTRY(GpsTmc_ReadTmcData),
    GPSTMC_ENTRY(GpsTmc_ClearTmc),
    GPSTMC_ENTRY(GpsTmc_GetCountNew),
    GPSTMC_ENTRY(GpsTmc_GetCountAll),
    GPSTMC_ENTRY(GpsTmc_GetSvcProvider),
    GPSTMC_ENTRY(GpsTmc_GetTmcHealth),
    GPSTMC_ENTRY(GpsTmc_AlternateGpsPort),
    GPSTMC_ENTRY(GpsTmc_ReadGGA),
    GPSTMC_ENTRY(GpsTmc_ReadRawGGA),
    GPSTMC_ENTRY(GpsTmc_ReadRawVTG),
    GPSTMC_ENTRY(GpsTmc_ReadRawRMC),
    GPSTMC_ENTRY(GpsTmc_ReadRawGSV),
    GPSTMC_ENTRY(GpsTmc_DefineCaLightLtns),
    GPSTMC_ENTRY(GpsTmc_SetAutoTmcFrqList),
    GPSTMC_ENTRY(GpsTmc_ReadRawNMEA),
};
#undef GPSTMC_ENTRY
static_assert(sizeof(aGpsTmcEntries) / sizeof(aGpsTmcEntries[0]) == 30, "30 entry points");
static_assert(sizeof(GPSTMCLIBRARY) == 30 * sizeof(void (*)()), "one slot per entry point");

// The library's host path: a relative name lies in the program folder, so that no search
// path of the environment can put another library in its place.
static std::string GpsTmcLibraryFile()
{
    if (!sGpsTmcPath.empty() && sGpsTmcPath[0] == '/')
        return sGpsTmcPath;
    char szProgram[4096];
    if (!ZQOSGetProgramPath(szProgram, sizeof(szProgram)))
        return std::string();
    std::string sFolder(szProgram);
    size_t nSlash = sFolder.rfind('/');
    sFolder.resize(nSlash == std::string::npos ? 0 : nSlash + 1);
    return sFolder + sGpsTmcPath;
}

bool BindGpsTmcLibrary()
{
    UnbindGpsTmcLibrary();
    std::string sFile = GpsTmcLibraryFile();
    hGpsTmcLibrary = sFile.empty() ? nullptr : ZQOSLoadLibrary(sFile.c_str());
    if (!hGpsTmcLibrary)
        return false;
    for (const auto& entry : aGpsTmcEntries) {
        void* pAddress = ZQOSGetProcAddress(hGpsTmcLibrary, entry.szName);
        if (!pAddress) {
            UnbindGpsTmcLibrary();
            return false;
        }
        static_assert(sizeof(pAddress) == sizeof(GPSTMC_VOID), "dlsym's address is a code address");
        memcpy(entry.pSlot, &pAddress, entry.nSize);
    }
    return true;
}

void UnbindGpsTmcLibrary()
{
    theGpsTmc = GPSTMCLIBRARY();
    ZQOSFreeLibrary(hGpsTmcLibrary);
    hGpsTmcLibrary = nullptr;
}

bool IsGpsTmcLibraryBound()
{
    return hGpsTmcLibrary != nullptr;
}

void SetGpsTmcLibraryPath(const char* szPath)
{
    sGpsTmcPath = szPath ? szPath : "libgpstmc.so";
}

int GpsTmcTextLength(const char* pText, int nCapacity)
{
    if (nCapacity <= 0)
        return 0;
    const void* pEnd = memchr(pText, 0, size_t(nCapacity - 1));
    return pEnd ? int(static_cast<const char*>(pEnd) - pText) : nCapacity - 1;
}
