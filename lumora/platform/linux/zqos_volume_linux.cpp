// zqos: what the volumes hold.
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/linux/zqos_userdirs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>

// The result is zeroed before the checks, so a failure reads as no space; pBytes itself must not
// be null. An empty folder name means the current folder.
int ZQOSGetFreeSpace(const char* szFolder, uint64_t* pBytes)
{
    *pBytes = 0;
    struct statvfs st;
    if (!szFolder || statvfs(szFolder[0] ? szFolder : ".", &st) != 0)
        return 0;
    // f_bavail leaves out the blocks kept for the administrator, which this process cannot use.
    *pBytes = uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
    return 1;
}

int ZQOSCreateFolder(const char* szFolder)
{
    if (!szFolder || !szFolder[0])
        return 0;
    if (mkdir(szFolder, 0777) == 0)
        return 1;
    struct stat st;
    // errno is tested before stat can overwrite it. An existing folder counts as success, also
    // through a symbolic link, while a file of that name does not.
    return errno == EEXIST && stat(szFolder, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

// Goes line by line, and the first line that starts with the key decides: a bad value there gives
// an empty result without looking further.
std::string ZQOSDocumentsDirOf(const std::string& sText, const std::string& sHome)
{
    static const char szKey[] = "XDG_DOCUMENTS_DIR=";
    size_t nLine = 0;
    while (nLine < sText.size()) {
        size_t nEnd = sText.find('\n', nLine);
        if (nEnd == std::string::npos)
            nEnd = sText.size();
        size_t p = nLine;
        while (p < nEnd && (sText[p] == ' ' || sText[p] == '\t'))
            p++;
        // The key holds no line break, so a match cannot run on into the next line.
        if (sText.compare(p, sizeof(szKey) - 1, szKey) == 0) {
            p += sizeof(szKey) - 1;
            if (p >= nEnd || sText[p] != '"')
                return "";
            std::string sValue;
            bool bClosed = false;
            for (p++; p < nEnd; p++) {
                char c = sText[p];
                if (c == '"') {
                    bClosed = true;
                    break;
                }
                // The escaped character is taken as it is, so \" adds a quote to the path instead
                // of closing it.
                if (c == '\\' && p + 1 < nEnd)
                    c = sText[++p];
                if (c == 0)
                    return ""; // no path holds a NUL: the folder before it is another one
                sValue += c;
            }
            if (!bClosed)
                return "";
            // With a home of /home/me, "$HOME/Docs" gives /home/me/Docs. "$HOMEwork" is not taken
            // for the variable and then fails the absolute path test below.
            if (sValue.compare(0, 5, "$HOME") == 0 && (sValue.size() == 5 || sValue[5] == '/'))
                return sHome + sValue.substr(5);
            return !sValue.empty() && sValue[0] == '/' ? sValue : "";
        }
        nLine = nEnd + 1;
    }
    return "";
}

// Creates every missing folder of an absolute path; 1 when the whole path is a folder.
static int CreateFolderPath(const std::string& sPath)
{
    // Starting at 1 skips the root slash: for /a/b/c the loop makes /a and /a/b, and the last call
    // makes the whole path.
    for (size_t p = sPath.find('/', 1); p != std::string::npos; p = sPath.find('/', p + 1)) {
        std::string sPart = sPath.substr(0, p);
        if (!ZQOSCreateFolder(sPart.c_str()))
            return 0;
    }
    return ZQOSCreateFolder(sPath.c_str());
}

int ZQOSGetDocumentsFolder(char* szBuffer, size_t nCapacity)
{
    if (!szBuffer || nCapacity == 0)
        return 0;
    // Every later failure leaves an empty string in the buffer.
    szBuffer[0] = 0;
    const char* szHome = getenv("HOME");
    if (!szHome || szHome[0] != '/')
        return 0;
    std::string sHome = szHome;
    while (sHome.size() > 1 && sHome.back() == '/')
        sHome.pop_back();
    const char* szConfig = getenv("XDG_CONFIG_HOME");
    std::string sDirs = szConfig && szConfig[0] == '/' ? std::string(szConfig) : sHome + "/.config";
    sDirs += "/user-dirs.dirs";
    std::string sText;
    // A file that cannot be opened leaves sText empty, which leads to the Documents folder under
    // the home.
    if (FILE* pFile = fopen(sDirs.c_str(), "rb")) {
        char aChunk[4096];
        size_t n;
        // The file is a handful of lines; a larger one is not the one we know.
        while ((n = fread(aChunk, 1, sizeof(aChunk), pFile)) > 0 && sText.size() < 65536)
            sText.append(aChunk, n);
        fclose(pFile);
    }
    std::string sFolder = ZQOSDocumentsDirOf(sText, sHome);
    if (sFolder.empty())
        sFolder = sHome + "/Documents";
    while (sFolder.size() > 1 && sFolder.back() == '/')
        sFolder.pop_back();
    // The capacity is checked first, so a buffer that is too small creates no folders.
    if (sFolder.size() + 1 > nCapacity || !CreateFolderPath(sFolder))
        return 0;
    memcpy(szBuffer, sFolder.c_str(), sFolder.size() + 1);
    return 1;
}
