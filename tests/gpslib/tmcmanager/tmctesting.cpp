/*
 * Plain CSV text goes in and scrambled files come out: each writer scrambles its own copy of a
 * table in place and stores the bytes under "config/" of a given folder. The fixture points the
 * program folder at a temporary one for a test's duration, then puts the old one back. The sample
 * tables refer to each other by name, from event to phrase to weight, so a renamed row must be
 * changed in all of them.
 */
#include "tests/gpslib/tmcmanager/tmctesting.h"

#include "gpslib/gpslibutils/scrambledtable.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "tests/tools/tempdir.h"

#include <cstdio>
#include <sys/stat.h>

const char* const szWeights = "name,weight,dist,distmax\n"
                              "closed,-1,0,0\n"
                              "slow,50,1000,5000\n"
                              " heavy , 20 ,0,0\n"
                              ",,,\n";

// Event 101 lists A1.B12E; A1 links to *queue, whose weight is slow, and slow is 50 in the
// weights.
const char* const szPhrases = "key,link,weight,icon,text\n"
                              "; a comment\n"
                              "*queue,,slow,7,tmc_queue\n"
                              "A1,*queue(3),,,\n"
                              "A2,#closedlink,closed,12,tmc_closed\n"
                              "A3,*closedlink,,,tmc_closed_both\n"
                              "B12E,x(2),slow,,tmc_queue\n"
                              "C5,,heavy,9,tmc_dist\n"
                              "D7D,,,,\n";

const char* const szEvents = "name,code,phrases\n"
                             "queue,101,A1.B12E\n"
                             "closed,401,A2.A3\n"
                             "mixed,500,C5.B12E.A2.A3\n"
                             "none,502,D7D\n"
                             "; a comment,600,A1\n"
                             "empty,601,\n";

void TMCTABLESTEST::SetUp()
{
    sFolder = ZQMakeTempDir("tmc");
    // Read before the folder is switched below, or TearDown would have nothing to restore.
    sOldFolder = ZQGetProgramFolderPath();
    mkdir((sFolder + "/config").c_str(), 0755);
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();
}

void TMCTABLESTEST::TearDown()
{
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQSetProgramFolder(sOldFolder.c_str());
    ZQRemoveTree(sFolder);
}

void TMCTABLESTEST::Put(const std::string& sName, std::string sText) const
{
    ScrambleBytes(reinterpret_cast<uint8_t*>(&sText[0]), int(sText.size()));
    FILE* f = fopen((sFolder + "/config/" + sName).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(sText.data(), 1, sText.size(), f);
    fclose(f);
}

void TMCTABLESTEST::PutTables(const std::string& sWeights, const std::string& sPhrases,
                              const std::string& sEvents) const
{
    WriteTmcTables(sFolder, sWeights, sPhrases, sEvents);
}

void WriteTmcTables(const std::string& sFolder, const std::string& sWeights,
                    const std::string& sPhrases, const std::string& sEvents)
{
    // The result is ignored because the folder may already exist, as after SetUp; sFolder itself
    // must exist, since mkdir makes one level.
    mkdir((sFolder + "/config").c_str(), 0755);
    const std::pair<const char*, std::string> aTables[] = {
        {"tmcweight.dat", sWeights}, {"tmccode.dat", sPhrases}, {"tmcevents.dat", sEvents}};
    for (const auto& t : aTables) {
        std::string sText = t.second;
        ScrambleBytes(reinterpret_cast<uint8_t*>(&sText[0]), int(sText.size()));
        FILE* f = fopen((sFolder + "/config/" + t.first).c_str(), "wb");
        // A failed assertion leaves only this function, so the caller runs on with the remaining
        // tables unwritten.
        ASSERT_NE(f, nullptr);
        fwrite(sText.data(), 1, sText.size(), f);
        fclose(f);
    }
}

int TmcPrintBox(const char16_t* pText, const char16_t*, unsigned int)
{
    std::string s;
    // Each unit is cut to its low byte, so only ASCII text prints correctly; a null text gives an
    // empty line.
    for (; pText && *pText; pText++)
        s += char(*pText);
    fprintf(stderr, "%s\n", s.c_str());
    return 1;
}

// The pattern of a fatal report with this text.
std::string FatalPattern(const std::string& sText)
{
    std::string s;
    for (char c : sText) {
        // Escaping makes the text match literally as a regular expression: "a.b(1)" becomes
        // "a\.b\(1\)".
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            s += '\\';
        s += c;
    }
    return s;
}
