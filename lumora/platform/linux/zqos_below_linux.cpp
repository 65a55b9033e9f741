// zqos: files below a root folder reached part by part with openat and O_NOFOLLOW, for names
// that come from outside the program.
#include "lumora/platform/linux/zqos.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// The folder that holds the last part, opened part by part below the root; its descriptor
// (or -1) and the last part's name.
static int OpenParentBelow(const char* szRoot, const char* szRelative, std::string* pLeaf)
{
    if (!szRoot || !szRelative || szRelative[0] == '/' || !szRelative[0]) {
        ZQOSSetLastError(EINVAL);
        return -1;
    }
    int fd = open(szRoot[0] ? szRoot : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ZQOSSetLastError(uint32_t(errno));
        return -1;
    }
    std::string sRest = szRelative;
    size_t nStart = 0;
    for (;;) {
        size_t nSlash = sRest.find('/', nStart);
        if (nSlash == std::string::npos)
            break;
        std::string sPart = sRest.substr(nStart, nSlash - nStart);
        nStart = nSlash + 1;
        if (sPart.empty() || sPart == ".")
            continue;
        if (sPart == "..") {
            close(fd);
            ZQOSSetLastError(EACCES);
            return -1;
        }
        int fdNext = openat(fd, sPart.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        if (fdNext < 0) {
            ZQOSSetLastError(uint32_t(errno));
            return -1;
        }
        fd = fdNext;
    }
    *pLeaf = sRest.substr(nStart);
    if (pLeaf->empty() || *pLeaf == "." || *pLeaf == "..") {
        close(fd);
        ZQOSSetLastError(EINVAL);
        return -1;
    }
    return fd;
}

FILE* ZQOSOpenBelow(const char* szRoot, const char* szRelative, const char* szMode)
{
    int nFlags;
    if (strcmp(szMode, "rb") == 0)
        nFlags = O_RDONLY;
    else if (strcmp(szMode, "wb") == 0)
        nFlags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (strcmp(szMode, "ab") == 0)
        nFlags = O_WRONLY | O_CREAT | O_APPEND;
    else {
        ZQOSSetLastError(EINVAL);
        return nullptr;
    }
    std::string sLeaf;
    int fdParent = OpenParentBelow(szRoot, szRelative, &sLeaf);
    if (fdParent < 0)
        return nullptr;
    int fd = openat(fdParent, sLeaf.c_str(), nFlags | O_NOFOLLOW | O_CLOEXEC, 0644);
    int nError = errno;
    close(fdParent);
    if (fd < 0) {
        ZQOSSetLastError(uint32_t(nError));
        return nullptr;
    }
    FILE* pFile = fdopen(fd, szMode);
    if (!pFile) {
        ZQOSSetLastError(uint32_t(errno));
        close(fd);
    }
    return pFile;
}

int ZQOSDeleteBelow(const char* szRoot, const char* szRelative)
{
    std::string sLeaf;
    int fdParent = OpenParentBelow(szRoot, szRelative, &sLeaf);
    if (fdParent < 0)
        return 0;
    // A symbolic link is removed itself; what it points to stays.
    int nResult = unlinkat(fdParent, sLeaf.c_str(), 0);
    int nError = errno;
    close(fdParent);
    if (nResult != 0) {
        ZQOSSetLastError(uint32_t(nError));
        return 0;
    }
    return 1;
}

int ZQOSReplaceBelow(const char* szRoot, const char* szFrom, const char* szTo)
{
    std::string sFromLeaf, sToLeaf;
    int fdFrom = OpenParentBelow(szRoot, szFrom, &sFromLeaf);
    if (fdFrom < 0)
        return 0;
    int fdTo = OpenParentBelow(szRoot, szTo, &sToLeaf);
    if (fdTo < 0) {
        close(fdFrom);
        return 0;
    }
    // The new content is on the disk before its name is: a power cut leaves either the old
    // file or the new one, whole.
    int nResult = -1;
    int fd = openat(fdFrom, sFromLeaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (fsync(fd) == 0)
            nResult = renameat(fdFrom, sFromLeaf.c_str(), fdTo, sToLeaf.c_str());
        close(fd);
    }
    int nError = errno;
    if (nResult == 0)
        fsync(fdTo);
    close(fdFrom);
    close(fdTo);
    if (nResult != 0) {
        ZQOSSetLastError(uint32_t(nError));
        return 0;
    }
    return 1;
}
