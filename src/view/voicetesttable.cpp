/*
 * Turns a comma-separated table held in memory into lines of text columns. ReadVoiceTestTable cuts
 * the text at newlines, drops the heading and has SplitVoiceTestColumns cut the other lines at
 * their commas. Numbers stay text until Number converts them through Column, which also covers
 * missing columns.
 */
#include "src/view/voicetesttable.h"

#include <cstdlib>

namespace
{

std::vector<std::string> SplitVoiceTestColumns(const std::string& sLine)
{
    std::vector<std::string> a;
    size_t nStart = 0;
    for (;;) {
        size_t n = sLine.find(',', nStart);
        // Empty columns keep their place: "a,,b" gives a, an empty text and b.
        a.push_back(sLine.substr(nStart, n == std::string::npos ? n : n - nStart));
        if (n == std::string::npos)
            return a;
        nStart = n + 1;
    }
}

} // namespace

const std::string& VOICETESTLINE::Column(size_t i) const
{
    static const std::string sEmpty;
    return i < aColumns.size() ? aColumns[i] : sEmpty;
}

int VOICETESTLINE::Number(size_t i) const
{
    // Clamped by strtol; a table's numbers are metres, km/h and small counts.
    long n = strtol(Column(i).c_str(), nullptr, 10);
    // A long may be wider than int, so the value is bounded before the cast.
    return n > 1000000000 ? 1000000000 : n < -1000000000 ? -1000000000 : int(n);
}

std::vector<VOICETESTLINE> ReadVoiceTestTable(const char* pText, size_t nSize)
{
    std::vector<VOICETESTLINE> aLines;
    std::string sText(pText, nSize);
    size_t nStart = 0;
    bool bHeading = true;
    while (nStart < sText.size()) {
        size_t nEnd = sText.find('\n', nStart);
        std::string sLine = sText.substr(nStart, nEnd == std::string::npos ? nEnd : nEnd - nStart);
        nStart = nEnd == std::string::npos ? sText.size() : nEnd + 1;
        if (!sLine.empty() && sLine.back() == '\r')
            sLine.pop_back();
        if (bHeading) {
            bHeading = false;
            continue;
        }
        VOICETESTLINE line;
        line.aColumns = SplitVoiceTestColumns(sLine);
        // An empty line splits into one empty column, so the count is tested before the second is
        // read.
        if (line.aColumns.size() < 2 || line.aColumns[0].empty() || line.aColumns[1].empty())
            continue;
        aLines.push_back(std::move(line));
    }
    return aLines;
}
