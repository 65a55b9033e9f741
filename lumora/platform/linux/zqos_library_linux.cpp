// zqos: shared libraries loaded at run time, over dlopen and dlsym.
#include "lumora/platform/linux/zqos.h"

#include <dlfcn.h>
#include <string>

ZQOSLIBRARY ZQOSLoadLibrary(const char* szPath)
{
    // RTLD_LOCAL: the library's names never satisfy another library's undefined ones.
    void* pHandle = dlopen(szPath, RTLD_NOW | RTLD_LOCAL);
    if (!pHandle) {
        const char* szWhy = dlerror();
        std::string sLine =
            std::string("cannot load ") + szPath + ": " + (szWhy ? szWhy : "?") + "\n";
        std::u16string sWide(sLine.size() + 1, u'\0');
        ZQOSUtf8ToWide(sLine.c_str(), &sWide[0], sWide.size());
        ZQOSDebugOutput(sWide.c_str());
    }
    return static_cast<ZQOSLIBRARY>(pHandle);
}

void* ZQOSGetProcAddress(ZQOSLIBRARY hLibrary, const char* szName)
{
    return hLibrary ? dlsym(hLibrary, szName) : nullptr;
}

void ZQOSFreeLibrary(ZQOSLIBRARY hLibrary)
{
    if (hLibrary)
        dlclose(hLibrary);
}
