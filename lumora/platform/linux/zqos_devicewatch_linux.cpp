// zqos: serial devices that come and go while the program runs. A thread of its own watches
// the device folder and its "serial", "serial/by-id" and "serial/by-path" folders (inotify)
// and posts WM_DEVICECHANGE to a window for each serial device node or link that appears or
// goes, as the desktop's device broadcasts do; the window's thread handles them.
#include "lumora/platform/linux/zqos_devices.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace
{
const ZQOSDEVBROADCAST thePortBroadcast = {sizeof(ZQOSDEVBROADCAST), ZQOS_DBT_DEVTYP_PORT, 0};

std::mutex mtxRoot;
std::string sRootOverride; // tests; empty: none
bool bRootOverride = false;

struct WATCH {
    std::mutex mtx; // Start and Stop
    std::thread thread;
    int fdNotify = -1;
    int fdStop = -1;
    ZQHWND hWnd = nullptr;
    int wdRoot = -1, wdSerial = -1, wdById = -1, wdByPath = -1;
    std::atomic<bool> bHeld{false}; // tests: the thread reads no events meanwhile
};
WATCH theWatch;

const uint32_t WATCH_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Device nodes of the serial devices that can be plugged in: USB serial adapters, USB modems
// (most receivers of today) and Bluetooth serial links.
bool IsSerialNode(const char* szName)
{
    static const char* const aPrefixes[] = {"ttyUSB", "ttyACM", "rfcomm"};
    for (const char* szPrefix : aPrefixes)
        if (strncmp(szName, szPrefix, strlen(szPrefix)) == 0)
            return true;
    return false;
}

void Post(bool bArrival)
{
    ZQOSPostMessage(theWatch.hWnd, WM_DEVICECHANGE,
                    bArrival ? ZQOS_DBT_DEVICEARRIVAL : ZQOS_DBT_DEVICEREMOVECOMPLETE,
                    LPARAM(&thePortBroadcast));
}

// True when a folder holds any entry.
bool HoldsEntries(const std::string& sFolder)
{
    DIR* pDir = opendir(sFolder.c_str());
    if (!pDir)
        return false;
    bool bFound = false;
    while (dirent* pEntry = readdir(pDir))
        bFound = bFound || pEntry->d_name[0] != '.';
    closedir(pDir);
    return bFound;
}

// Watches the serial folders as far as they exist; true when a folder newly watched holds
// links already (made with the folder, before the watch could see them).
bool AddSerialWatches(const std::string& sRoot)
{
    const uint32_t nEvents = WATCH_EVENTS | IN_ONLYDIR;
    if (theWatch.wdSerial < 0)
        theWatch.wdSerial =
            inotify_add_watch(theWatch.fdNotify, (sRoot + "/serial").c_str(), nEvents);
    if (theWatch.wdSerial < 0)
        return false;
    bool bFound = false;
    for (auto [pWatch, szFolder] :
         {std::pair<int*, const char*>{&theWatch.wdById, "/serial/by-id"},
          std::pair<int*, const char*>{&theWatch.wdByPath, "/serial/by-path"}}) {
        if (*pWatch >= 0)
            continue;
        *pWatch = inotify_add_watch(theWatch.fdNotify, (sRoot + szFolder).c_str(), nEvents);
        bFound = bFound || (*pWatch >= 0 && HoldsEntries(sRoot + szFolder));
    }
    return bFound;
}

void Run(std::string sRoot)
{
    alignas(inotify_event) char aBuffer[4096];
    for (;;) {
        pollfd aFds[2] = {{theWatch.fdNotify, POLLIN, 0}, {theWatch.fdStop, POLLIN, 0}};
        if (poll(aFds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (aFds[1].revents)
            return;
        if (theWatch.bHeld) { // events wait in the kernel's queue; a stop request is still heard
            pollfd stop = {theWatch.fdStop, POLLIN, 0};
            poll(&stop, 1, 10);
            continue;
        }
        ssize_t nRead = read(theWatch.fdNotify, aBuffer, sizeof aBuffer);
        if (nRead <= 0)
            continue;
        bool bArrival = false, bRemoval = false;
        for (ssize_t nAt = 0; nAt < nRead;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(aBuffer + nAt);
            nAt += ssize_t(sizeof(inotify_event) + pEvent->len);
            const char* szName = pEvent->len ? pEvent->name : "";
            const bool bCame = (pEvent->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
            const bool bWent = (pEvent->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
            if (pEvent->mask & IN_Q_OVERFLOW) {
                // Events were lost: what came or went is unknown, so the folders are watched
                // again as at the start and the ports are scanned afresh. The lost events may
                // include a watched folder's end, so no watch is taken to be still there: a
                // folder still watched keeps its number, one made anew gets a watch of its own.
                theWatch.wdSerial = theWatch.wdById = theWatch.wdByPath = -1;
                AddSerialWatches(sRoot);
                bArrival = true;
                continue;
            }
            if (pEvent->mask & IN_IGNORED) { // a watched folder went
                if (pEvent->wd == theWatch.wdSerial)
                    theWatch.wdSerial = -1;
                if (pEvent->wd == theWatch.wdById)
                    theWatch.wdById = -1;
                if (pEvent->wd == theWatch.wdByPath)
                    theWatch.wdByPath = -1;
                continue;
            }
            if (pEvent->wd == theWatch.wdRoot) {
                if (strcmp(szName, "serial") == 0 && bCame)
                    bArrival = AddSerialWatches(sRoot) || bArrival;
                else if (IsSerialNode(szName)) {
                    bArrival = bArrival || bCame;
                    bRemoval = bRemoval || bWent;
                }
            } else if (pEvent->wd == theWatch.wdSerial) {
                if (bCame)
                    bArrival = AddSerialWatches(sRoot) || bArrival;
            } else if (pEvent->wd == theWatch.wdById || pEvent->wd == theWatch.wdByPath) {
                bArrival = bArrival || bCame;
                bRemoval = bRemoval || bWent;
            }
        }
        // One message of each kind for what one read brought: a device's node and links
        // arrive together.
        if (bRemoval)
            Post(false);
        if (bArrival)
            Post(true);
    }
}
} // namespace

void ZQOSHoldDeviceWatch(bool bHold)
{
    theWatch.bHeld = bHold;
}

void ZQOSSetDeviceRoot(const char* szRoot)
{
    std::lock_guard<std::mutex> lock(mtxRoot);
    bRootOverride = szRoot != nullptr;
    sRootOverride = szRoot ? szRoot : "";
}

std::string ZQOSDeviceRoot(bool* pChosen)
{
    {
        std::lock_guard<std::mutex> lock(mtxRoot);
        if (bRootOverride) {
            if (pChosen)
                *pChosen = true;
            return sRootOverride;
        }
    }
    // Whole-program tests stand a folder of their own in for the machine's devices.
    const char* szEnv = getenv("ZQ_DEVICE_ROOT");
    if (pChosen)
        *pChosen = szEnv && *szEnv;
    return szEnv && *szEnv ? szEnv : "/dev";
}

static void CloseWatchHandles()
{
    if (theWatch.fdNotify >= 0)
        close(theWatch.fdNotify);
    if (theWatch.fdStop >= 0)
        close(theWatch.fdStop);
    theWatch.fdNotify = theWatch.fdStop = -1;
    theWatch.hWnd = nullptr;
}

int ZQOSStartDeviceWatch(ZQHWND hWnd)
{
    std::lock_guard<std::mutex> lock(theWatch.mtx);
    if (theWatch.thread.joinable())
        return 1;
    std::string sRoot = ZQOSDeviceRoot(nullptr);
    theWatch.hWnd = hWnd;
    theWatch.fdNotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    theWatch.fdStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    theWatch.wdRoot = theWatch.wdSerial = theWatch.wdById = theWatch.wdByPath = -1;
    if (theWatch.fdNotify >= 0 && theWatch.fdStop >= 0)
        theWatch.wdRoot =
            inotify_add_watch(theWatch.fdNotify, sRoot.c_str(), WATCH_EVENTS | IN_ONLYDIR);
    if (theWatch.wdRoot < 0) {
        CloseWatchHandles();
        return 0;
    }
    AddSerialWatches(sRoot);
    // A program that ends without stopping the watch (exit after a fatal error) ends it
    // here: a thread still running when the statics go would end the process abnormally.
    static const bool bStoppedAtExit = atexit(ZQOSStopDeviceWatch) == 0;
    (void)bStoppedAtExit;
    try {
        theWatch.thread = std::thread(Run, sRoot);
    } catch (...) {
        CloseWatchHandles();
        return 0;
    }
    return 1;
}

void ZQOSStopDeviceWatch()
{
    std::lock_guard<std::mutex> lock(theWatch.mtx);
    if (!theWatch.thread.joinable())
        return;
    uint64_t nOne = 1;
    (void)!write(theWatch.fdStop, &nOne, sizeof nOne);
    theWatch.thread.join();
    CloseWatchHandles();
}
