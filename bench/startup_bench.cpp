// Start-up, beside its floor in one run: the program started headless in a private copy of
// its folder until the main screen is on the window, against reading every file of that
// folder once (warm cache). Two kinds of start: with the user
// database and registry of an earlier run kept, and a first start that creates them. Rounds
// of a start and a read of the folder alternate; each figure is the median (and the fastest) of its
// rounds. Only the ratios mean anything on a shared machine.
//
// The time of a start runs from the fork to the trace line the program writes once the main
// screen's first frame is on the window ("MAIN SCREEN SHOWN", on the standard error with
// ZQ_TRACE set); the program is then ended with SIGTERM (its shut-down is not timed). The goal
// is judged on the whole of it. Its parts are printed beside it, from the trace's marks: the
// process until its window is made, the shell's start timer with the engine's start up to the
// application's, the application's start before the loading screen, each step the loading
// screen names, and the last step to the main screen's first frame.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

typedef std::chrono::steady_clock CLOCK;

const int ROUNDS = 11;
const char* const szMark = "MAIN SCREEN SHOWN";
// The trace's marks of the parts, in their order: the window's creation (the shell's first
// lines), the application's start and the loading screen's steps ("START STEP " and a name).
const char* const szWindowMade = "Lumora Debug Console 0.3";
const char* const szStepMark = "START STEP ";

// One part of a start: the mark that ends it and its milliseconds.
struct PART {
    std::string sName;
    double fMs;
};

// The private copy of the program folder, removed however the bench ends.
std::string g_sDir;
// The running start, ended with the bench.
pid_t g_nChild = 0;

[[noreturn]] void Fail(const std::string& sWhy)
{
    fprintf(stderr, "startup bench: %s\n", sWhy.c_str());
    if (g_nChild > 0) {
        kill(g_nChild, SIGKILL);
        waitpid(g_nChild, nullptr, 0);
    }
    if (!g_sDir.empty()) {
        std::string sRemove = "rm -rf '" + g_sDir + "'";
        if (system(sRemove.c_str()) != 0)
            fprintf(stderr, "startup bench: %s was not removed\n", g_sDir.c_str());
    }
    exit(1);
}

// The copy's "sys.txt" names the language and the voice, as a device that has been set up
// does: a first start then goes on to the main screen instead of waiting on the language page.
void NameLanguage(const std::string& sDir)
{
    const std::string sPath = sDir + "/sys.txt";
    std::string sText;
    if (FILE* pFile = fopen(sPath.c_str(), "rb")) {
        char aBuffer[4096];
        size_t n;
        while ((n = fread(aBuffer, 1, sizeof(aBuffer), pFile)) > 0)
            sText.append(aBuffer, n);
        fclose(pFile);
    }
    const std::string sSection = "[interface]\n";
    size_t nAt = sText.find(sSection);
    if (nAt == std::string::npos)
        Fail("the program folder's sys.txt has no [interface] section");
    sText.insert(nAt + sSection.size(),
                 "keylanguage = \"english US\"\nkeyvoice = \"english_m1_us\"\n");
    FILE* pFile = fopen(sPath.c_str(), "wb");
    if (!pFile || fwrite(sText.data(), 1, sText.size(), pFile) != sText.size() || fclose(pFile))
        Fail("writing the copy's sys.txt");
}

double MillisecondsSince(CLOCK::time_point t0)
{
    return std::chrono::duration<double, std::milli>(CLOCK::now() - t0).count();
}

// The processor time this process has used, in milliseconds.
double OwnCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The processor time the main thread of a running process has used so far, in milliseconds
// (the scheduler's own count, to the nanosecond). The start's work is all on that thread; the
// sound backend is loaded on another, beside it.
double ChildCpuMs(pid_t pid)
{
    std::string sPath = "/proc/" + std::to_string(pid) + "/schedstat";
    FILE* pFile = fopen(sPath.c_str(), "r");
    unsigned long long nNs = 0;
    bool bRead = pFile && fscanf(pFile, "%llu", &nNs) == 1;
    if (pFile)
        fclose(pFile);
    return bRead ? nNs / 1e6 : -1;
}

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

void Files(const std::string& sDir, std::vector<std::string>* pFiles)
{
    DIR* pDir = opendir(sDir.c_str());
    if (!pDir)
        return;
    while (dirent* pEntry = readdir(pDir)) {
        std::string sName = pEntry->d_name;
        if (sName == "." || sName == "..")
            continue;
        std::string sPath = sDir + "/" + sName;
        struct stat st;
        if (lstat(sPath.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            Files(sPath, pFiles);
        else if (S_ISREG(st.st_mode))
            pFiles->push_back(sPath);
    }
    closedir(pDir);
}

// The floor: every file of the folder read once, as a start that needed all of them would.
double ReadFolder(const std::string& sDir, size_t* pBytes, double* pCpuMs)
{
    CLOCK::time_point t0 = CLOCK::now();
    const double fCpu0 = OwnCpuMs();
    std::vector<std::string> aFiles;
    Files(sDir, &aFiles);
    size_t nBytes = 0;
    std::vector<char> aBuffer(1 << 20);
    for (const std::string& sPath : aFiles) {
        int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t n;
        while ((n = read(fd, aBuffer.data(), aBuffer.size())) > 0)
            nBytes += size_t(n);
        close(fd);
    }
    *pBytes = nBytes;
    *pCpuMs = OwnCpuMs() - fCpu0;
    return MillisecondsSince(t0);
}

// The part that a mark ends, by the mark's name.
std::string PartName(const std::string& sMark)
{
    if (sMark == szWindowMade)
        return "process and its window";
    if (sMark == "APPSTART")
        return "start timer and engine start";
    if (sMark == "GEODB CTOR")
        return "application object, sound";
    return "";
}

// One headless start in the folder; the milliseconds until the start is complete, and in
// *pParts the parts its trace marks, each ending at its mark (the first from the fork, the
// last at the main screen's first frame, named after the step before it).
double Start(const std::string& sDir, bool bFirst, double* pCpuMs, std::vector<PART>* pParts)
{
    if (bFirst) {
        for (const char* szName :
             {"registry.ini", "Zerv.db", "Zerv.db-journal", "Zerv.db-wal", "Zerv.db-shm"})
            unlink((sDir + "/" + szName).c_str());
    }
    int aPipe[2];
    if (pipe2(aPipe, O_CLOEXEC) != 0)
        Fail("pipe");
    CLOCK::time_point t0 = CLOCK::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(sDir.c_str()) != 0)
            _exit(126);
        int fdNull = open("/dev/null", O_WRONLY);
        dup2(fdNull, 1);
        dup2(aPipe[1], 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        setenv("ZQ_TRACE", "1", 1);
        execl("./zerv", "zerv", nullptr);
        _exit(127);
    }
    g_nChild = pid;
    close(aPipe[1]);
    fcntl(aPipe[0], F_SETFL, O_NONBLOCK); // the reading end only: the program writes as usual
    double fMs = -1, fLast = 0;
    std::string sLine, sLastStep;
    pParts->clear();
    // A mark ends the part before it.
    auto Mark = [&](const std::string& sMark, double fAt) {
        std::string sName = PartName(sMark);
        if (sName.empty())
            sName = sLastStep.empty() ? "unmarked, to the map's first frame" : sLastStep;
        pParts->push_back(PART{sName, fAt - fLast});
        fLast = fAt;
    };
    while (fMs < 0) {
        // The guard is checked on every pass: a program that writes its trace without end
        // must not keep the bench waiting.
        if (MillisecondsSince(t0) > 120000)
            Fail("no complete start within two minutes");
        struct pollfd pfd = {aPipe[0], POLLIN, 0};
        poll(&pfd, 1, 1000);
        char aBuffer[4096];
        ssize_t n = read(aPipe[0], aBuffer, sizeof(aBuffer));
        if (n == 0)
            Fail("the program ended before its start was complete");
        const double fAt = MillisecondsSince(t0);
        for (ssize_t i = 0; i < n; i++) {
            if (aBuffer[i] != '\n') {
                sLine += aBuffer[i];
                continue;
            }
            // Another thread's trace (the sound libraries' complaints, written in pieces)
            // may begin the line a mark ends.
            const size_t nStep = sLine.find(szStepMark);
            if (sLine.find(szWindowMade) != std::string::npos && pParts->empty())
                Mark(szWindowMade, fAt);
            else if (nStep != std::string::npos) {
                std::string sStep = sLine.substr(nStep + strlen(szStepMark));
                Mark(sStep, fAt);
                sLastStep = sStep;
            } else if (sLine.find(szMark) != std::string::npos && fMs < 0) {
                Mark(szMark, fAt);
                fMs = fAt;
                *pCpuMs = ChildCpuMs(pid);
            }
            sLine.clear();
        }
    }
    kill(pid, SIGTERM);
    // The rest of its trace is read away, so that it never waits on a full pipe.
    fcntl(aPipe[0], F_SETFL, 0);
    char aBuffer[4096];
    while (read(aPipe[0], aBuffer, sizeof(aBuffer)) > 0) {
    }
    close(aPipe[0]);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    g_nChild = 0;
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
        Fail("the program did not end cleanly after SIGTERM");
    return fMs;
}

void Compare(const char* szName, const std::string& sDir, bool bFirst, double fGoal)
{
    size_t nBytes = 0;
    double fCpu = 0, fFloorCpu = 0;
    std::vector<PART> aParts;
    Start(sDir, bFirst, &fCpu, &aParts); // warm caches, and leave the database a kept start finds
    ReadFolder(sDir, &nBytes, &fFloorCpu);
    std::vector<double> aStart, aFloor, aRatios, aStartCpu, aFloorCpu;
    std::vector<std::vector<PART>> aRoundParts;
    for (int r = 0; r < ROUNDS; r++) {
        aStart.push_back(Start(sDir, bFirst, &fCpu, &aParts));
        aRoundParts.push_back(aParts);
        aStartCpu.push_back(fCpu);
        aFloor.push_back(ReadFolder(sDir, &nBytes, &fFloorCpu));
        aFloorCpu.push_back(fFloorCpu);
        aRatios.push_back(aStart.back() / aFloor.back());
    }
    std::sort(aRatios.begin(), aRatios.end());
    double fStart = Median(aStart), fFloor = Median(aFloor);
    double fFastest = *std::min_element(aStart.begin(), aStart.end());
    double fFloorFastest = *std::min_element(aFloor.begin(), aFloor.end());
    printf("%s (reading the folder: %zu KB)\n", szName, nBytes / 1024);
    printf("  elapsed     start %6.1f ms (fastest %6.1f)   floor %5.1f ms (fastest %5.1f)   ratio"
           " %6.2f (fastest to fastest %.2f; rounds %.2f to %.2f)\n",
           fStart, fFastest, fFloor, fFloorFastest, fStart / fFloor, fFastest / fFloorFastest,
           aRatios.front(), aRatios.back());
    // The parts, each the median of its rounds (so they need not add up to the median of the
    // whole), and each beside the floor.
    printf("  its parts (median ms, and / floor):\n");
    for (size_t i = 0; i < aRoundParts[0].size(); i++) {
        std::vector<double> aMs;
        for (const std::vector<PART>& a : aRoundParts) {
            if (a.size() != aRoundParts[0].size() || a[i].sName != aRoundParts[0][i].sName)
                Fail("the rounds' traces mark different parts");
            aMs.push_back(a[i].fMs);
        }
        const double fMs = Median(aMs);
        printf("    %-36s %7.1f   %5.2f\n", aRoundParts[0][i].sName.c_str(), fMs, fMs / fFloor);
    }
    double fCpuStart = Median(aStartCpu), fCpuFloor = Median(aFloorCpu);
    printf("  processor   start %6.1f ms (main thread)   floor %5.1f ms   ratio %6.2f\n", fCpuStart,
           fCpuFloor, fCpuStart / fCpuFloor);
    const double fRatio = fStart / fFloor;
    printf("  goal: start / floor <= %.0f, the whole start: ratio %.2f (%s)\n", fGoal, fRatio,
           fRatio <= fGoal ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        Fail("usage: zq_bench_startup <program folder>");
    const char* szTmp = getenv("TMPDIR");
    std::string sTemplate = std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/zq_startup_XXXXXX";
    std::vector<char> aDir(sTemplate.begin(), sTemplate.end());
    aDir.push_back(0);
    if (!mkdtemp(aDir.data()))
        Fail("mkdtemp");
    const std::string sDir = aDir.data();
    g_sDir = sDir;
    // A private copy of the program folder, so that no registry or database of another run
    // answers for these.
    std::string sCopy = "cp -a '" + std::string(argv[1]) + "/.' '" + sDir + "/'";
    int nCopied = system(sCopy.c_str());
    if (nCopied == 0) {
        NameLanguage(sDir);
        printf("Start-up headless, from the fork to the main screen's first presented frame,\n"
               "beside reading the program folder once (median and fastest of %d alternating\n"
               "rounds; a shared machine: only the ratios mean anything)\n",
               ROUNDS);
        Compare("kept user database", sDir, false, 5);
        Compare("first start", sDir, true, 10);
    }
    std::string sRemove = "rm -rf '" + sDir + "'";
    int nRemoved = system(sRemove.c_str());
    g_sDir.clear();
    if (nCopied != 0 || nRemoved != 0)
        Fail("copying or removing the program folder failed");
    return 0;
}
