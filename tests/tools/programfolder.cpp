/*
 * Prepares program folders for tests and copies or links files into them. ZQMakeProgramFolder
 * creates the folder and sets it as the process's program folder; ZQLendProgramFolder builds on it
 * and fills the folder with links, using ZQIsRunDataName to leave out run data.
 */
#include "tests/tools/programfolder.h"

#include "lumora/base/filesys/zqpath.h"
#include "tests/tools/tempdir.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool ZQCopyFolderFiles(const std::string& sFrom, const std::string& sTo)
{
    mkdir(sTo.c_str(), 0755);
    DIR* pDir = opendir(sFrom.c_str());
    if (!pDir)
        return false;
    bool bOk = true;
    while (dirent* e = readdir(pDir)) {
        std::string sFile = sFrom + "/" + e->d_name;
        struct stat st;
        // Since stat follows links, a link to a regular file is copied as a file. Names starting
        // with a point are skipped, which covers "." and "..".
        if (e->d_name[0] == '.' || stat(sFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::string sText = ZQReadFileText(sFile);
        FILE* f = fopen((sTo + "/" + e->d_name).c_str(), "wb");
        // One failed file makes the result false, but the loop still copies the rest.
        bOk = f && fwrite(sText.data(), 1, sText.size(), f) == sText.size() && bOk;
        if (f)
            fclose(f);
    }
    closedir(pDir);
    return bOk;
}

bool ZQIsRunDataName(const std::string& sName)
{
    // Names match by their beginning, so "route.dat.1" counts as well as "route.dat".
    for (const char* szPrefix : {"registry.ini", "Zerv", "route.dat", "path.log"}) {
        if (sName.compare(0, strlen(szPrefix), szPrefix) == 0)
            return true;
    }
    return false;
}

std::string ZQLendProgramFolder(const char* szFrom, const char* szName,
                                std::initializer_list<const char*> aLeftOut)
{
    std::string sRoot = ZQMakeProgramFolder(szName);
    DIR* pDir = opendir(szFrom);
    while (dirent* e = pDir ? readdir(pDir) : nullptr) {
        std::string sEntry = e->d_name;
        bool bLeftOut = sEntry == "." || sEntry == ".." || ZQIsRunDataName(sEntry);
        for (const char* sz : aLeftOut)
            bLeftOut = bLeftOut || sEntry == sz;
        // The link text is resolved from the new folder, so szFrom has to be an absolute path.
        if (!bLeftOut)
            symlink((std::string(szFrom) + "/" + sEntry).c_str(), (sRoot + "/" + sEntry).c_str());
    }
    if (pDir)
        closedir(pDir);
    return sRoot;
}
