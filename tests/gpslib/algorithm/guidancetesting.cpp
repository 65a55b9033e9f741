/*
 * Gives a test its own temporary program folder and feeds small table texts to the parsers of
 * ITINERCONFIG. TABLEFOLDER swaps the global program folder and file system when it is constructed
 * and puts the old folder back when it is destroyed, so two of them have to be nested, not
 * interleaved. The three loaders share one helper that hands the parser a writable copy. The last
 * functions work as a pair: one prints a fatal report on stderr, the other builds the pattern that
 * finds it there.
 */
#include "tests/gpslib/algorithm/guidancetesting.h"

#include <gtest/gtest.h>

#include "gpslib/gpslibutils/scrambledtable.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>

TABLEFOLDER::TABLEFOLDER()
    : sFolder(ZQMakeTempDir("guidance")), sOldFolder(ZQGetProgramFolderPath())
{
    // fopen makes no directories, so a table can be put under "config/" because this folder exists
    // already.
    mkdir((sFolder + "/config").c_str(), 0755);
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();
}

TABLEFOLDER::~TABLEFOLDER()
{
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQSetProgramFolder(sOldFolder.c_str());
    ZQRemoveTree(sFolder);
}

std::string TABLEFOLDER::Path(const std::string& sName) const
{
    return sFolder + "/" + sName;
}

void TABLEFOLDER::Put(const std::string& sName, const std::string& sBytes) const
{
    // A failed ASSERT leaves this function but not its caller, so the test goes on after a failed
    // Put.
    FILE* f = fopen(Path(sName).c_str(), "wb");
    ASSERT_NE(f, nullptr) << sName;
    fwrite(sBytes.data(), 1, sBytes.size(), f);
    fclose(f);
}

std::string TABLEFOLDER::Read(const std::string& sName) const
{
    return ZQReadFileText(Path(sName));
}

std::string Scrambled(std::string s)
{
    ScrambleBytes(reinterpret_cast<uint8_t*>(&s[0]), int(s.size()));
    return s;
}

const char* const szGuidanceHeader =
    "name,in_frc,in_fow,out_frc,out_fow,any_other_frc,any_other_fow,inner_frc,properties,"
    "angle,name_change,icon\n";

// With {{1, "3,4"}} the line is the name, then "3,4" in quotes, nine stars for columns 2 to 10,
// and an empty icon. Keys outside 1 to 11 are ignored.
std::string GuidanceLine(const std::string& sName, const std::map<int, std::string>& aColumns)
{
    std::string s = sName;
    for (int c = 1; c <= 11; c++) {
        auto it = aColumns.find(c);
        std::string sField = it != aColumns.end() ? it->second : c == 11 ? "" : "*";
        if (sField.find(',') != std::string::npos)
            sField = "\"" + sField + "\"";
        s += "," + sField;
    }
    return s + "\n";
}

const char* const szTestAngles = "name,from,to,group,kind\n"
                                 "straight,-20,20,turn,rel\n"
                                 "left,21,179,turn,rel\n"
                                 "right,-180,-21,turn,rel\n"
                                 "north,-45,45,compass,abs\n"
                                 "no_crossings,-20,20,crossings,rel\n"
                                 "left_crossings,21,179,crossings,rel\n"
                                 "right_crossings,-180,-21,crossings,rel\n";

static void Parse(ITINERCONFIG& config, const std::string& sText,
                  void (ITINERCONFIG::*pfn)(char*, int))
{
    std::vector<char> a(sText.begin(), sText.end());
    // The buffer ends in a zero, which the length passed on does not count.
    a.push_back(0);
    (config.*pfn)(a.data(), int(sText.size()));
}

void LoadAnglesText(ITINERCONFIG& config, const std::string& sText)
{
    Parse(config, sText, &ITINERCONFIG::LoadAngles);
}

void LoadGuidanceText(ITINERCONFIG& config, const std::string& sText)
{
    Parse(config, sText, &ITINERCONFIG::LoadGuidance);
}

void LoadLightsText(ITINERCONFIG& config, const std::string& sText)
{
    Parse(config, sText, &ITINERCONFIG::LoadLights);
}

static int PrintBox(const char16_t* pText, const char16_t*, UINT)
{
    std::u16string sText = pText ? pText : u"";
    // A UTF-16 unit needs at most 3 bytes in UTF-8 (a surrogate pair takes 4 for two units), and
    // one more byte leaves room for a terminator.
    std::string sUtf8(sText.size() * 3 + 1, '\0');
    sUtf8.resize(ZQOSWideToUtf8(sText.c_str(), &sUtf8[0], sUtf8.size()));
    fprintf(stderr, "%s\n", sUtf8.c_str());
    return 1;
}

void ReportFatalsOnStderr()
{
    ZQOSSetMessageBoxHook(PrintBox);
}

std::string FatalPattern(const std::string& sText)
{
    // "0" becomes a line break, 0 and a line break, so a 0 within a longer message does not match.
    std::string s = "\n";
    for (char c : sText) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            s += '\\';
        s += c;
    }
    return s + "\n";
}
