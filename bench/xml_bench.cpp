// Reading XML beside libexpat, in one run: the fontconfig files of the system and a generated
// XHTML page of about 1 MB. Rounds of the two readers alternate, so both see the same machine;
// each figure is the median of seven rounds, and only the ratios mean anything on a shared
// machine. Ours builds the tree that expat leaves to its caller (expat's handlers only count),
// so the time ratio is an upper bound of the reading cost. The same source is built twice:
// zq_bench_xml reads on the engine's heap, zq_bench_xml_system on the C library's heap.
//
// Memory: a fresh process of this program reads the page from a file and parses it, once with
// our reader (ParseFile) and once with expat; the figures are the processes' peak resident
// sizes, beside one that only reads the file. The tree's own size is the heap it holds once
// parsed, beside the text's bytes.
#include "lumora/platform/zqmemory.h"
#include "lumora/xml/xmlnode.h"

#if !ZQ_BENCH_SYSTEM_HEAP
#include "lumora/platform/gmm.h"
#endif

#include <dirent.h>
#include <expat.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if ZQ_BENCH_SYSTEM_HEAP
// The reader's sources are built into this program with the engine's allocation calls
// renamed to these.
void* XmlBenchMalloc(size_t nSize)
{
    return malloc(nSize ? nSize : 1);
}
void* XmlBenchCalloc(size_t nCount, size_t nSize)
{
    return calloc(nCount, nSize);
}
void* XmlBenchRealloc(void* p, size_t nSize)
{
    return realloc(p, nSize ? nSize : 1);
}
void XmlBenchFree(void* p)
{
    free(p);
}
static const char* const szHeap = "system heap";
#else
static const char* const szHeap = "engine heap";
#endif

namespace
{

std::string ReadFile(const std::string& sPath)
{
    std::string s;
    FILE* pFile = fopen(sPath.c_str(), "rb");
    if (!pFile)
        return s;
    char aBuffer[65536];
    size_t n;
    while ((n = fread(aBuffer, 1, sizeof(aBuffer), pFile)) > 0)
        s.append(aBuffer, n);
    fclose(pFile);
    return s;
}

std::vector<std::string> FontconfigFiles()
{
    std::vector<std::string> aPaths = {"/etc/fonts/fonts.conf"};
    if (DIR* pDir = opendir("/etc/fonts/conf.d")) {
        std::vector<std::string> aNames;
        while (dirent* pEntry = readdir(pDir)) {
            std::string s = pEntry->d_name;
            if (s.size() > 5 && s.compare(s.size() - 5, 5, ".conf") == 0)
                aNames.push_back(s);
        }
        closedir(pDir);
        std::sort(aNames.begin(), aNames.end());
        for (const std::string& s : aNames)
            aPaths.push_back("/etc/fonts/conf.d/" + s);
    }
    std::vector<std::string> aTexts;
    for (const std::string& sPath : aPaths) {
        std::string s = ReadFile(sPath);
        if (!s.empty())
            aTexts.push_back(s);
    }
    return aTexts;
}

// A page as a help or news screen might hold it: head with style, sections of headings,
// paragraphs with inline markup and links, lists, tables and images.
std::string XhtmlPage(size_t nBytes)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n"
                    "<head>\n<title>Generated page</title>\n"
                    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n"
                    "<style type=\"text/css\">body { font-family: sans-serif; } "
                    "td.num { text-align: right; }</style>\n</head>\n<body>\n";
    for (int i = 0; s.size() < nBytes; i++) {
        std::string n = std::to_string(i);
        s += "<div class=\"section\" id=\"s" + n + "\">\n<h2>Section " + n + "</h2>\n";
        s += "<p>Turn <b>left</b> at the <em>second</em> junction, then follow "
             "<a href=\"/route/" +
             n + ".html\" title=\"Route " + n +
             "\">the signs</a> for 2 km &amp; keep right &lt;here&gt;.</p>\n";
        s += "<ul>\n";
        for (int j = 0; j < 4; j++)
            s += "<li class=\"item\">Point " + std::to_string(j) + " of " + n +
                 ": <i>Main Street</i> " + std::to_string(100 + j) + "</li>\n";
        s += "</ul>\n<table summary=\"distances\">\n";
        for (int j = 0; j < 3; j++)
            s += "<tr><td>Stop " + std::to_string(j) + "</td><td class=\"num\">" +
                 std::to_string(j * 7 + i % 13) + " km</td></tr>\n";
        s += "</table>\n<p><img src=\"img/" + n + ".png\" alt=\"Map " + n +
             "\" width=\"64\" height=\"48\"/><br/>Last changed on day " + n + ".</p>\n</div>\n";
    }
    return s + "</body>\n</html>\n";
}

std::u16string Widened(const std::string& s)
{
    return std::u16string(s.begin(), s.end()); // the texts are ASCII
}

double Microseconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

long nTheElements = 0;

void XMLCALL OnStart(void* p, const XML_Char*, const XML_Char**)
{
    ++*static_cast<long*>(p);
}
void XMLCALL OnEnd(void*, const XML_Char*) {}
void XMLCALL OnText(void*, const XML_Char*, int) {}

bool ExpatParse(const std::string& s)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &nTheElements);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    bool bOk = XML_Parse(parser, s.data(), int(s.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return bOk;
}

bool OursParse(const std::u16string& s)
{
    XMLPARSERESULT result = {};
    XMLNODEREF root = XMLNODEREF::ParseText(s.c_str(), nullptr, &result);
    return result.nError == 0 && !root.IsEmpty();
}

// Ours and expat over the same documents, alternating rounds; prints and returns the ratio.
double Compare(const char* szName, const std::vector<std::string>& aTexts)
{
    std::vector<std::u16string> aWide;
    size_t nBytes = 0;
    for (const std::string& s : aTexts) {
        aWide.push_back(Widened(s));
        nBytes += s.size();
    }
    bool bOk = true;
    auto ours = [&] {
        auto t0 = std::chrono::steady_clock::now();
        for (const std::u16string& s : aWide)
            bOk &= OursParse(s);
        return Microseconds(t0);
    };
    auto expat = [&] {
        auto t0 = std::chrono::steady_clock::now();
        for (const std::string& s : aTexts)
            bOk &= ExpatParse(s);
        return Microseconds(t0);
    };
    ours();
    expat();
    std::vector<double> aOurs, aExpat;
    for (int r = 0; r < 7; r++) {
        aOurs.push_back(ours());
        aExpat.push_back(expat());
    }
    double fOurs = Median(aOurs), fExpat = Median(aExpat);
    printf("%-26s %4zu files %8zu bytes   ours %9.1f us   libexpat %9.1f us   ratio %5.2f%s\n",
           szName, aTexts.size(), nBytes, fOurs, fExpat, fOurs / fExpat,
           bOk ? "" : "   (a reader refused a document)");
    return fOurs / fExpat;
}

// Heap bytes in use (the engine's: committed pages, heap pages' slack included).
size_t HeapBytes()
{
#if ZQ_BENCH_SYSTEM_HEAP
    return mallinfo2().uordblks;
#else
    return GmmGetInstance() ? size_t(GmmGetInstance()->GetCommittedPages()) * GMM_PAGE_BYTES : 0;
#endif
}

void TreeSize(const char* szName, const std::string& sText)
{
    std::u16string sWide = Widened(sText);
    size_t nBefore = HeapBytes();
    XMLNODEREF root = XMLNODEREF::ParseText(sWide.c_str(), nullptr);
    size_t nAfter = HeapBytes();
    size_t nTree = nAfter > nBefore ? nAfter - nBefore : 0;
    printf("%-26s tree %8zu KB for %zu KB of text: %.2f times the text\n", szName, nTree / 1024,
           sText.size() / 1024, double(nTree) / double(sText.size()));
}

// The process's peak resident size (VmHWM): the figure of this program's own memory, where
// the resource usage's maximum would also count the forking parent's.
long PeakKilobytes()
{
    FILE* pStatus = fopen("/proc/self/status", "r");
    if (!pStatus)
        return -1;
    char szLine[256];
    long nKilobytes = -1;
    while (fgets(szLine, sizeof(szLine), pStatus)) {
        if (strncmp(szLine, "VmHWM:", 6) == 0)
            nKilobytes = atol(szLine + 6);
    }
    fclose(pStatus);
    return nKilobytes;
}

// The child's side of the memory figures: reads the file the way its reader does and prints
// its peak resident kilobytes.
int PeakChild(const char* szMode, const char* szPath)
{
    bool bOk = true;
    if (strcmp(szMode, "ours") == 0) {
        XMLPARSERESULT result = {};
        XMLNODEREF root = XMLNODEREF::ParseFile(szPath, nullptr, &result);
        bOk = result.nError == 0 && !root.IsEmpty();
        printf("%ld\n", PeakKilobytes());
    } else {
        std::string s = ReadFile(szPath);
        if (strcmp(szMode, "expat") == 0)
            bOk = ExpatParse(s);
        printf("%ld\n", PeakKilobytes());
    }
    return bOk ? 0 : 1;
}

long RunPeakChild(const char* szMode, const std::string& sPath)
{
    int aPipe[2];
    if (pipe(aPipe) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(aPipe[1], 1);
        close(aPipe[0]);
        close(aPipe[1]);
        execl("/proc/self/exe", "xml_bench", "--peak", szMode, sPath.c_str(), nullptr);
        _exit(127);
    }
    close(aPipe[1]);
    char szLine[64] = {};
    ssize_t n = read(aPipe[0], szLine, sizeof(szLine) - 1);
    close(aPipe[0]);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    if (n <= 0 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
        return -1;
    return atol(szLine);
}

void PeakMemory(const std::string& sPage)
{
    const char* szDir = getenv("TMPDIR");
    std::string sPath = std::string(szDir && *szDir ? szDir : "/tmp") + "/zq_bench_xml_XXXXXX";
    std::vector<char> aPath(sPath.begin(), sPath.end());
    aPath.push_back(0);
    int fd = mkstemp(aPath.data());
    if (fd < 0) {
        printf("peak memory: no temporary file\n");
        return;
    }
    bool bWritten = write(fd, sPage.data(), sPage.size()) == ssize_t(sPage.size());
    close(fd);
    long nRead = -1, nOurs = -1, nExpat = -1;
    if (bWritten) {
        nRead = RunPeakChild("read", aPath.data());
        nOurs = RunPeakChild("ours", aPath.data());
        nExpat = RunPeakChild("expat", aPath.data());
    }
    unlink(aPath.data());
    if (nOurs < 0 || nExpat < 0) {
        printf("peak memory: a reader failed\n");
        return;
    }
    printf("peak memory, 1 MB page         ours %6ld KB   libexpat %6ld KB   ratio %5.2f   "
           "(reading the file alone %ld KB)\n",
           nOurs, nExpat, double(nOurs) / double(nExpat), nRead);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "--peak") == 0)
        return PeakChild(argv[2], argv[3]);
    printf("XML reading on the %s beside libexpat (median of 7 alternating rounds; a shared\n"
           "machine: only the ratios mean anything)\n",
           szHeap);
    std::vector<std::string> aFontconfig = FontconfigFiles();
    if (aFontconfig.empty())
        printf("fontconfig files: none found (make deps installs fontconfig-config)\n");
    else
        Compare("fontconfig files", aFontconfig);
    const std::string sPage = XhtmlPage(1000000);
    Compare("generated XHTML page", {sPage});
    TreeSize("generated XHTML page", sPage);
    PeakMemory(sPage);
    return 0;
}
