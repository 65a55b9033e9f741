// Build-time tool: writes the Unicode property table "ctype.dat" that the engine loads at
// start, from the derived general-category and bidi-class files of the Unicode character
// database (Debian package unicode-data).
//
// Usage: zq_ctypegen <DerivedGeneralCategory.txt> <DerivedBidiClass.txt> <ctype.dat>
//
// The file: a 0xFEFF mark, the property count N, the byte size S of the two arrays, an
// offset array of N + 1 16-bit entries padded to 4 bytes (index of each property's first
// value in the range array, 0xFFFF for an empty property; entry N = number of values), then
// the range array: (first, last) pairs of 32-bit code points per property, ascending and
// merged. Values are written in the byte order of the build machine; the mark tells.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Property numbers are fixed: the engine's bidi reordering asks for them by number.
struct PROPNAME {
    int nNumber;
    const char* szName;
    bool bBidi; // bidi class (true) or general category (false)
};

const PROPNAME aProperties[] = {
    {0, "Mn", false},  {1, "Mc", false},  {2, "Me", false},  {3, "Nd", false},  {4, "Nl", false},
    {5, "No", false},  {6, "Zs", false},  {7, "Zl", false},  {8, "Zp", false},  {9, "Cc", false},
    {10, "Cf", false}, {11, "Cs", false}, {12, "Co", false}, {13, "Cn", false}, {14, "Lu", false},
    {15, "Ll", false}, {16, "Lt", false}, {17, "Lm", false}, {18, "Lo", false}, {19, "Pc", false},
    {20, "Pd", false}, {21, "Ps", false}, {22, "Pe", false}, {23, "Po", false}, {24, "Sm", false},
    {25, "Sc", false}, {26, "Sk", false}, {27, "So", false}, {28, "L", true},   {29, "R", true},
    {30, "EN", true},  {31, "ES", true},  {32, "ET", true},  {33, "AN", true},  {34, "CS", true},
    {35, "B", true},   {36, "S", true},   {37, "WS", true},  {38, "ON", true},  {39, "Pi", false},
    {40, "Pf", false}, {41, "LRE", true}, {42, "LRO", true}, {43, "RLE", true}, {44, "RLO", true},
    {45, "PDF", true}, {46, "NSM", true}, {47, "BN", true},  {49, "AL", true},  {50, "LRI", true},
    {51, "RLI", true}, {52, "FSI", true}, {53, "PDI", true},
};
const int PROPERTY_COUNT = 54;

typedef std::pair<uint32_t, uint32_t> RANGE;

int FindProperty(const std::string& sName, bool bBidi)
{
    for (const PROPNAME& p : aProperties)
        if (p.bBidi == bBidi && sName == p.szName)
            return p.nNumber;
    return -1;
}

std::string Trim(const std::string& s)
{
    size_t nFirst = s.find_first_not_of(" \t");
    if (nFirst == std::string::npos)
        return "";
    size_t nLast = s.find_last_not_of(" \t\r");
    return s.substr(nFirst, nLast - nFirst + 1);
}

// Reads lines "XXXX[..YYYY] ; Value # comment" into the ranges of the named properties.
bool ReadDerivedFile(const char* szPath, bool bBidi, std::vector<RANGE>* aRanges)
{
    std::ifstream in(szPath);
    if (!in) {
        fprintf(stderr, "zq_ctypegen: cannot read %s\n", szPath);
        return false;
    }
    std::string sLine;
    while (std::getline(in, sLine)) {
        sLine = sLine.substr(0, sLine.find('#'));
        size_t nSemi = sLine.find(';');
        if (nSemi == std::string::npos)
            continue;
        std::string sCodes = Trim(sLine.substr(0, nSemi));
        int nProp = FindProperty(Trim(sLine.substr(nSemi + 1)), bBidi);
        if (nProp < 0 || sCodes.empty())
            continue;
        size_t nDots = sCodes.find("..");
        uint32_t nFirst = uint32_t(strtoul(sCodes.c_str(), nullptr, 16));
        uint32_t nLast = nDots == std::string::npos
                             ? nFirst
                             : uint32_t(strtoul(sCodes.c_str() + nDots + 2, nullptr, 16));
        aRanges[nProp].push_back(RANGE(nFirst, nLast));
    }
    return true;
}

void SortAndMerge(std::vector<RANGE>& v)
{
    std::sort(v.begin(), v.end());
    std::vector<RANGE> vMerged;
    for (const RANGE& r : v) {
        if (!vMerged.empty() && r.first <= vMerged.back().second + 1)
            vMerged.back().second = std::max(vMerged.back().second, r.second);
        else
            vMerged.push_back(r);
    }
    v.swap(vMerged);
}

template <typename T> void Put(std::string& s, T v)
{
    s.append(reinterpret_cast<const char*>(&v), sizeof(v));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: zq_ctypegen DerivedGeneralCategory.txt DerivedBidiClass.txt out\n");
        return 2;
    }
    std::vector<RANGE> aRanges[PROPERTY_COUNT];
    if (!ReadDerivedFile(argv[1], false, aRanges) || !ReadDerivedFile(argv[2], true, aRanges))
        return 1;

    std::vector<uint16_t> aOffsets;
    std::vector<uint32_t> aValues;
    for (int p = 0; p < PROPERTY_COUNT; p++) {
        SortAndMerge(aRanges[p]);
        if (aRanges[p].empty()) {
            aOffsets.push_back(0xFFFF);
            continue;
        }
        aOffsets.push_back(uint16_t(aValues.size()));
        for (const RANGE& r : aRanges[p]) {
            aValues.push_back(r.first);
            aValues.push_back(r.second);
        }
        if (aValues.size() >= 0xFFFF) {
            fprintf(stderr, "zq_ctypegen: too many ranges for 16-bit offsets\n");
            return 1;
        }
    }
    aOffsets.push_back(uint16_t(aValues.size()));
    while (aOffsets.size() % 2)
        aOffsets.push_back(0); // pad the offset array to a multiple of 4 bytes

    std::string sOut;
    Put<uint16_t>(sOut, 0xFEFF);
    Put<uint16_t>(sOut, PROPERTY_COUNT);
    Put<uint32_t>(sOut, uint32_t(aOffsets.size() * 2 + aValues.size() * 4));
    for (uint16_t n : aOffsets)
        Put(sOut, n);
    for (uint32_t n : aValues)
        Put(sOut, n);

    std::string sTemp = std::string(argv[3]) + ".tmp";
    FILE* f = fopen(sTemp.c_str(), "wb");
    if (!f || fwrite(sOut.data(), 1, sOut.size(), f) != sOut.size() || fclose(f) != 0) {
        fprintf(stderr, "zq_ctypegen: cannot write %s\n", sTemp.c_str());
        return 1;
    }
    if (rename(sTemp.c_str(), argv[3]) != 0) {
        fprintf(stderr, "zq_ctypegen: cannot rename to %s\n", argv[3]);
        return 1;
    }
    return 0;
}
