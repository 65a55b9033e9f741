#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

std::string ZQMakeTempDir(const char* szName)
{
    std::string sTemplate = testing::TempDir();
    if (sTemplate.empty() || sTemplate.back() != '/')
        sTemplate += '/';
    sTemplate += std::string("zq_") + szName + "_XXXXXX";
    char* szMade = mkdtemp(&sTemplate[0]);
    return szMade ? std::string(szMade) : std::string();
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
