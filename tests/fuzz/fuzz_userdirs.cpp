// The user's "user-dirs.dirs", any bytes: the documents folder it names is empty, absolute, or
// the home folder's own path followed by the rest. A value inside the harness's home then goes
// through the whole look-up, which makes the folder; one outside it is not made (a fuzzer must
// not make folders anywhere on the machine).
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/linux/zqos_userdirs.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    const std::string sHome = FuzzFolder() + "home";
    const std::string sText(reinterpret_cast<const char*>(pData), nSize);
    const std::string sFolder = ZQOSDocumentsDirOf(sText, sHome);
    if (!sFolder.empty() && sFolder[0] != '/')
        __builtin_trap();
    const bool bInside = sFolder.compare(0, sHome.size() + 1, sHome + "/") == 0 &&
                         sFolder.find("/..") == std::string::npos;
    if (!sFolder.empty() && !bInside)
        return 0;
    FuzzPutFile("home/.config/user-dirs.dirs", pData, nSize);
    setenv("HOME", sHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    char szFound[4096];
    if (ZQOSGetDocumentsFolder(szFound, sizeof(szFound))) {
        const std::string sFound = szFound;
        if (sFound.compare(0, sHome.size(), sHome) != 0 || sFound.size() >= sizeof(szFound))
            __builtin_trap();
        std::string sTrimmed = sFolder;
        while (sTrimmed.size() > 1 && sTrimmed.back() == '/')
            sTrimmed.pop_back();
        if (!sFolder.empty() && sFound != sTrimmed)
            __builtin_trap();
    }
    return 0;
}
