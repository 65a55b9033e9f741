// zqos: what the volumes hold.
#include "lumora/platform/linux/zqos.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>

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
    return errno == EEXIST && stat(szFolder, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}
