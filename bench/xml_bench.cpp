// Reading XML: a generated document of about 1 MB (nested elements, quoted attributes, texts
// with entity references, comments) parsed into a node tree, against libexpat on the same
// bytes with handlers that only count what it reports. Ours also builds the tree that expat
// leaves to its caller, so the ratio is an upper bound of the reading cost. ToText writes the
// tree back.
#include "lumora/platform/zqmemory.h"
#include "lumora/xml/xmlnode.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

namespace
{

std::string GeneratedDocument()
{
    std::string s = "<?xml version=\"1.0\"?>\n<catalog>\n";
    for (int i = 0; s.size() < 1000000; i++) {
        s += "  <group id=\"g" + std::to_string(i) + "\" kind='list'>\n";
        s += "    <!-- entries of group " + std::to_string(i) + " -->\n";
        for (int j = 0; j < 8; j++)
            s += "    <item n=\"" + std::to_string(j) + "\" name=\"A &amp; B " + std::to_string(j) +
                 "\">text of item " + std::to_string(j) + " &lt;&gt; more words here</item>\n";
        s += "  </group>\n";
    }
    return s + "</catalog>\n";
}

const std::string& Document()
{
    static const std::string s = GeneratedDocument();
    return s;
}

std::u16string Widened()
{
    const std::string& s = Document();
    return std::u16string(s.begin(), s.end());
}

void BM_ParseText(benchmark::State& state)
{
    const std::u16string sText = Widened();
    for (auto _ : state) {
        XMLNODEREF root = XMLNODEREF::ParseText(sText.c_str(), nullptr);
        benchmark::DoNotOptimize(root.pRec);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond);

// The file entry's share: the bytes widened, then parsed.
void BM_ParseBytes(benchmark::State& state)
{
    const std::string& s = Document();
    for (auto _ : state) {
        std::u16string sText(s.begin(), s.end());
        XMLNODEREF root = XMLNODEREF::ParseText(sText.c_str(), nullptr);
        benchmark::DoNotOptimize(root.pRec);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_ParseBytes)->Unit(benchmark::kMillisecond);

void BM_ToText(benchmark::State& state)
{
    const std::u16string sText = Widened();
    XMLNODEREF root = XMLNODEREF::ParseText(sText.c_str(), nullptr);
    for (auto _ : state) {
        int n = 0;
        char16_t* p = root.ToText(1, &n);
        benchmark::DoNotOptimize(p);
        ZQFree(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}
BENCHMARK(BM_ToText)->Unit(benchmark::kMillisecond);

struct COUNTS {
    long nElements = 0, nTexts = 0;
};

void XMLCALL OnStart(void* p, const XML_Char*, const XML_Char**)
{
    static_cast<COUNTS*>(p)->nElements++;
}
void XMLCALL OnEnd(void*, const XML_Char*) {}
void XMLCALL OnText(void* p, const XML_Char*, int)
{
    static_cast<COUNTS*>(p)->nTexts++;
}

void BM_Expat(benchmark::State& state)
{
    const std::string& s = Document();
    for (auto _ : state) {
        COUNTS counts;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, OnStart, OnEnd);
        XML_SetCharacterDataHandler(parser, OnText);
        if (XML_Parse(parser, s.data(), int(s.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("expat refused the document");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(counts.nElements);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
