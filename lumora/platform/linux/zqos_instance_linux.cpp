// zqos: one running program per program folder. Two copies on one folder would share the user
// database, the stored route and the track recorder's safety file, and each would write over
// what the other keeps. A copy claims the folder with a write lock on "zerv.lock" there before
// it opens any file of it; a second start finds the lock held, learns the holder from the
// kernel (not from the file, which anyone may write) and asks it to come to the front.
#include "lumora/platform/linux/zqos.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
const char LOCK_NAME[] = "zerv.lock";
int nLockFile = -1;
std::string sLockPath;
} // namespace

// The whole file, for writing, as a record lock: unlike flock, its holder can be asked for.
static struct flock WholeFile()
{
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return fl;
}

int ZQOSClaimProgramFolder(long* pHolder)
{
    *pHolder = 0;
    if (nLockFile >= 0)
        return 1; // a restart of this run keeps its claim
    char szPath[4096];
    if (!ZQOSGetProgramPath(szPath, sizeof(szPath)))
        return 1;
    std::string sFolder = szPath;
    sFolder.erase(sFolder.rfind('/') + 1);
    const std::string sPath = sFolder + LOCK_NAME;
    // A copy that ends removes the file while it holds the lock; one that opened the name
    // just before then locks a file no longer there, and opens the name again.
    for (;;) {
        // Close-on-exec: a program this one starts (a box) must not keep the claim alive.
        int fd = open(sPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return 1; // a folder nothing can be written into: no copy keeps files there
        struct flock fl = WholeFile();
        if (fcntl(fd, F_SETLK, &fl) != 0) {
            const int nError = errno;
            struct flock held = WholeFile();
            bool bHeld = nError == EACCES || nError == EAGAIN;
            if (bHeld && fcntl(fd, F_GETLK, &held) == 0 && held.l_type == F_UNLCK) {
                close(fd); // let go of in between: try again
                continue;
            }
            close(fd);
            if (!bHeld)
                return 1; // a file system without record locks: run as before
            *pHolder = held.l_type != F_UNLCK && held.l_pid > 0 ? long(held.l_pid) : 0;
            return 0;
        }
        struct stat stLocked, stNamed;
        if (fstat(fd, &stLocked) == 0 && stat(sPath.c_str(), &stNamed) == 0 &&
            stLocked.st_dev == stNamed.st_dev && stLocked.st_ino == stNamed.st_ino) {
            nLockFile = fd;
            sLockPath = sPath;
            return 1;
        }
        close(fd);
    }
}

void ZQOSReleaseProgramFolder()
{
    if (nLockFile < 0)
        return;
    unlink(sLockPath.c_str()); // still held: nobody takes the name in between
    close(nLockFile);
    nLockFile = -1;
    sLockPath.clear();
}

int ZQOSClaimSharedFolder(const char* szFolder)
{
    // The folders this process holds, each open as it was locked. A folder removed and made
    // again under the same name is another folder, to be claimed anew.
    static std::vector<std::pair<std::string, int>> aHeld;
    struct stat stNamed;
    if (stat(szFolder, &stNamed) != 0)
        return 1;
    for (const auto& held : aHeld) {
        struct stat stHeld;
        if (held.first == szFolder && fstat(held.second, &stHeld) == 0 &&
            stHeld.st_dev == stNamed.st_dev && stHeld.st_ino == stNamed.st_ino)
            return 1;
    }
    // flock, not a record lock: a folder cannot be opened for writing. Close-on-exec: a
    // program this one starts must not keep the claim alive.
    int fd = open(szFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool bHeld = errno == EWOULDBLOCK;
        close(fd);
        return bHeld ? 0 : 1; // without locks on this file system: run as before
    }
    aHeld.emplace_back(szFolder, fd);
    return 1;
}

int ZQOSRequestFront(long nProcess)
{
    // SIGURG: ignored unless caught, so a holder that does not listen (yet) comes to no harm.
    return nProcess > 0 && kill(pid_t(nProcess), SIGURG) == 0;
}
