#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

namespace
{

int RemoveEntry(const char* szPath, const struct stat*, int, struct FTW*)
{
    remove(szPath);
    return 0;
}

// Every folder a test program makes lives under one parent folder of that program, removed
// when the program ends: a test run leaves nothing behind in the shared temporary folder,
// which thousands of runs would otherwise fill. A child process that a test forks inherits
// the object but never removes what its parent still uses.
struct TEMPROOT {
    std::string sPath;
    pid_t nOwner = 0;

    ~TEMPROOT()
    {
        if (!sPath.empty() && getpid() == nOwner)
            ZQRemoveTree(sPath);
    }
};

// The root's path for the test programs this one starts, among them a death test's re-executed
// child: such a child makes its folders inside this root, which this program removes, because
// the child may end by _exit without running any destructor.
const char* const TEMPROOT_VARIABLE = "ZQ_TEST_TEMP_ROOT";

TEMPROOT& TempRoot()
{
    static TEMPROOT root;
    if (root.sPath.empty()) {
        const char* szParent = getenv(TEMPROOT_VARIABLE);
        const bool bChild = szParent && *szParent;
        std::string sTemplate = bChild ? std::string(szParent) + "/" : testing::TempDir();
        if (sTemplate.empty() || sTemplate.back() != '/')
            sTemplate += '/';
        sTemplate += "zqtest_XXXXXX";
        if (char* szMade = mkdtemp(&sTemplate[0])) {
            root.sPath = szMade;
            if (!bChild) {
                root.nOwner = getpid();
                setenv(TEMPROOT_VARIABLE, szMade, 1);
            }
        }
    }
    return root;
}

} // namespace

std::string ZQMakeTempDir(const char* szName)
{
    const std::string& sRoot = TempRoot().sPath;
    if (sRoot.empty())
        return std::string();
    std::string sTemplate = sRoot + "/zq_" + szName + "_XXXXXX";
    char* szMade = mkdtemp(&sTemplate[0]);
    return szMade ? std::string(szMade) : std::string();
}

void ZQRemoveTempDirs()
{
    TEMPROOT& root = TempRoot();
    if (!root.sPath.empty() && getpid() == root.nOwner)
        ZQRemoveTree(root.sPath);
}

void ZQRemoveTree(const std::string& sPath)
{
    if (!sPath.empty())
        nftw(sPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ZQReadFileText(const std::string& sPath)
{
    FILE* pFile = fopen(sPath.c_str(), "rb");
    if (!pFile)
        return "";
    std::string s;
    char aBuffer[4096];
    size_t n;
    while ((n = fread(aBuffer, 1, sizeof(aBuffer), pFile)) > 0)
        s.append(aBuffer, n);
    fclose(pFile);
    return s;
}
