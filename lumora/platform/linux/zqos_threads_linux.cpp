// zqos: threads over pthreads (detached from the start, with a shared record that tells
// whether the thread has ended), plain and recursive locks, the sleeper and its test source,
// and the per-thread last error of the calls that report one.
#include "lumora/platform/linux/zqos.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Shared by the handle and the running thread; whichever lets go last frees it.
struct ZQOSTHREAD_ {
    ZQOSTHREADPROC pfnProc = nullptr;
    void* pParam = nullptr;
    std::mutex mtx;
    std::condition_variable cv;
    uint32_t nId = 0;    // guarded by mtx; set once the thread runs
    bool bEnded = false; // guarded by mtx
    // Starts at two, one hold for the handle the caller gets and one for the running thread, so
    // closing the handle early does not free the record under the thread.
    std::atomic<int> nHolders{2};
};

// Each thread has its own value. Only failing calls write it here, so a success leaves an older
// error standing.
static thread_local uint32_t nLastError = 0;

uint32_t ZQOSGetLastError()
{
    return nLastError;
}

void ZQOSSetLastError(uint32_t nError)
{
    nLastError = nError;
}

uint32_t ZQOSGetCurrentThreadId()
{
    // The kernel's thread id rather than the pthread_t, because getpriority and setpriority in
    // ZQOSRaiseThreadPriority take this one.
    return uint32_t(syscall(SYS_gettid));
}

static void ReleaseThreadRecord(ZQOSTHREAD hThread)
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last hold.
    if (hThread->nHolders.fetch_sub(1) == 1)
        delete hThread;
}

static void* ThreadStart(void* pArg)
{
    auto* hThread = static_cast<ZQOSTHREAD>(pArg);
    {
        std::lock_guard<std::mutex> lock(hThread->mtx);
        hThread->nId = ZQOSGetCurrentThreadId();
    }
    hThread->cv.notify_all();
    hThread->pfnProc(hThread->pParam);
    {
        std::lock_guard<std::mutex> lock(hThread->mtx);
        hThread->bEnded = true;
    }
    // Notifying after the unlock is sound because the thread still has its own hold: a waiter that
    // wakes and closes the handle cannot free the record before the release below.
    hThread->cv.notify_all();
    ReleaseThreadRecord(hThread);
    return nullptr;
}

ZQOSTHREAD ZQOSCreateThread(ZQOSTHREADPROC pfnProc, void* pParam, uint32_t* pId)
{
    auto* hThread = new (std::nothrow) ZQOSTHREAD_;
    if (!hThread) {
        nLastError = ENOMEM;
        return nullptr;
    }
    hThread->pfnProc = pfnProc;
    hThread->pParam = pParam;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins the thread; its end is learned from bEnded in the shared record instead.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int nError = pthread_create(&thread, &attr, ThreadStart, hThread);
    pthread_attr_destroy(&attr);
    if (nError != 0) {
        // No thread exists to drop the second hold, so the record is deleted directly; a release
        // would only bring the count from 2 to 1.
        delete hThread;
        nLastError = uint32_t(nError);
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(hThread->mtx);
    // Waits for ThreadStart to store the id, so that pId and a later priority change never see 0.
    // By then pfnProc may already be running, or even have returned.
    hThread->cv.wait(lock, [hThread] { return hThread->nId != 0; });
    if (pId)
        *pId = hThread->nId;
    return hThread;
}

int ZQOSWaitThread(ZQOSTHREAD hThread, uint32_t nTimeout)
{
    std::unique_lock<std::mutex> lock(hThread->mtx);
    // The condition is tested before any waiting, so a thread that has ended gives 1 at once and a
    // timeout of 0 is a plain poll. A result of 1 means pfnProc has returned.
    return hThread->cv.wait_for(lock, std::chrono::milliseconds(nTimeout),
                                [hThread] { return hThread->bEnded; })
               ? 1
               : 0;
}

void ZQOSCloseThread(ZQOSTHREAD hThread)
{
    if (hThread)
        ReleaseThreadRecord(hThread);
}

int ZQOSRaiseThreadPriority(ZQOSTHREAD hThread)
{
    uint32_t nId;
    {
        std::lock_guard<std::mutex> lock(hThread->mtx);
        if (hThread->bEnded)
            return 0;
        nId = hThread->nId;
    }
    // -1 is also a valid nice value, so only errno, cleared first, tells a failed getpriority from
    // a real answer.
    errno = 0;
    int nNice = getpriority(PRIO_PROCESS, id_t(nId));
    // A lower nice value means a higher priority: from 0 the thread goes to -1, which the system
    // may refuse to an ordinary user.
    if (errno != 0 || setpriority(PRIO_PROCESS, id_t(nId), nNice - 1) != 0) {
        nLastError = uint32_t(errno);
        return 0;
    }
    return 1;
}

int ZQOSTerminateThread(ZQOSTHREAD)
{
    nLastError = ZQOS_ERROR_NOT_SUPPORTED;
    return 0;
}

// ---- Locks -------------------------------------------------------------------------------

struct ZQOSLOCK_ {
    pthread_mutex_t mutex;
};

ZQOSLOCK ZQOSCreateLock(int bRecursive)
{
    auto* hLock = new (std::nothrow) ZQOSLOCK_;
    if (!hLock)
        return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A recursive lock may be entered again by its owner and must be left as many times; with a
    // plain one, a second enter by the same thread blocks for good.
    pthread_mutexattr_settype(&attr, bRecursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
    int nError = pthread_mutex_init(&hLock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (nError != 0) {
        delete hLock;
        return nullptr;
    }
    return hLock;
}

void ZQOSDestroyLock(ZQOSLOCK hLock)
{
    if (!hLock)
        return;
    pthread_mutex_destroy(&hLock->mutex);
    delete hLock;
}

void ZQOSEnterLock(ZQOSLOCK hLock)
{
    pthread_mutex_lock(&hLock->mutex);
}

int ZQOSTryEnterLock(ZQOSLOCK hLock)
{
    return pthread_mutex_trylock(&hLock->mutex) == 0 ? 1 : 0;
}

void ZQOSLeaveLock(ZQOSLOCK hLock)
{
    pthread_mutex_unlock(&hLock->mutex);
}

// ---- Sleeper -----------------------------------------------------------------------------

static std::atomic<void (*)(uint32_t)> pfnSleepSource{nullptr};

void ZQOSSleep(uint32_t nMilliseconds)
{
    void (*pfn)(uint32_t) = pfnSleepSource.load();
    if (pfn) {
        pfn(nMilliseconds);
        return;
    }
    timespec ts;
    ts.tv_sec = time_t(nMilliseconds / 1000);
    // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    ts.tv_nsec = long(nMilliseconds % 1000) * 1000000L;
    // An interrupted nanosleep writes the time left back into ts, so a signal does not shorten the
    // sleep.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void ZQOSSetSleepSource(void (*pfnSleep)(uint32_t))
{
    pfnSleepSource = pfnSleep;
}
