#include "tests/tools/programfolder.h"

#include "lumora/base/filesys/zqpath.h"
#include "tests/tools/tempdir.h"

#include <sys/stat.h>

std::string ZQMakeProgramFolder(const char* szName, std::string* pParent)
{
    std::string sParent = ZQMakeTempDir(szName);
    std::string sRoot = sParent + "/program";
    mkdir(sRoot.c_str(), 0755);
    ZQSetProgramFolder(sRoot.c_str());
    if (pParent)
        *pParent = sParent;
    return sRoot;
}

long ZQFileSize(const std::string& sPath)
{
    struct stat st;
    return lstat(sPath.c_str(), &st) == 0 ? long(st.st_size) : -1;
}
