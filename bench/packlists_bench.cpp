// The voice list beside its floor, in one run: 20 voice packs of a fixture folder, each with an
// "info.ini" and a flag picture. The model reads every row as the list shows it (its text and
// its flag, for which each pack is mounted for a moment); the floor lists the folder and reads
// and parses each pack's "info.ini" through the file system. Seven alternating rounds after a
// warm-up; medians and their ratio.
#include "bench/sidebyside.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/visuals/model/packlistmodels.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/filesys/zqzipfs.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/base/tools/zqunireader.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zipwriter.h"
#include "tools/bmppicture.h"

#include <cstdio>
#include <sys/stat.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const int PACKS = 20;
// One round covers 20 x 5 = 100 packs, the count given to CompareSideBySide for its per-pack
// figures.
const int PASSES_PER_ROUND = 5;

// Being volatile, each addition must really happen, which keeps the compiler from discarding the
// values read.
volatile size_t nSink = 0;

// Writes the byte order mark FF FE and then each unit low byte first, so 'A' becomes 41 00.
std::string Utf16(const std::u16string& s)
{
    std::string v = "\xFF\xFE";
    for (char16_t c : s) {
        v += char(c & 0xFF);
        v += char(c >> 8);
    }
    return v;
}

// Turns each byte into one unit, which is enough for the ASCII keys and file names used here.
std::u16string Widen(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Callback for ZQOSListFolder; pContext must point to a vector of strings, which receives a copy
// of each name.
void CollectName(const char* szName, void* pContext)
{
    static_cast<std::vector<std::string>*>(pContext)->push_back(szName);
}

// Builds the packs in a temporary folder, sets up the globals, runs the comparison and takes
// everything down again. A failed step in the setup aborts, so no figures come from an incomplete
// fixture.
void VoiceList()
{
    std::string sFolder = ZQMakeTempDir("packbench");
    ZQSetProgramFolder(sFolder.c_str());
    if (mkdir((sFolder + "/voice").c_str(), 0755) != 0)
        abort();
    toolpic::PICTURE flag(24, 16);
    flag.Fill(0, 0, 24, 16, {200, 30, 30});
    flag.Save(sFolder + "/flag.bmp");
    // The picture is drawn and saved once, then read back as bytes, so all packs carry an
    // identical flag.
    const std::vector<uint8_t> aFlag = ReadTestFile(sFolder + "/flag.bmp");
    for (int i = 0; i < PACKS; i++) {
        // Counting from 100 gives keys of equal length, voice100 to voice119. The key names the
        // archive, the voicekey and the flag picture, and the picture's entry must match the
        // "flag" line of info.ini.
        std::string sKey = "voice" + std::to_string(100 + i);
        ZIPWRITER zip;
        zip.Add("info.ini", Utf16(u"[INFO]\nvoicekey = \"" + Widen(sKey) +
                                  u"\"\nlanguagekey = \"english\"\nlanguagename = \"English " +
                                  Widen(std::to_string(i)) +
                                  u"\"\nname = \"Voice\"\nsex = \"female\"\nversion = 1\n"
                                  u"flag = \"flag_" +
                                  Widen(sKey) + u".bmp\"\ntestsound = \"turn_left\"\n"));
        zip.Add("flag_" + sKey + ".bmp", aFlag);
        if (!WriteTestFile(sFolder + "/voice/" + sKey + ".zip", zip.Build()))
            abort();
    }
    theFileSystem = new ZQFILESYS;
    ZQStocksCreate();
    theLanguageCfg = new LANGUAGECFG;
    std::vector<std::string> aNames;
    ZQOSListFolder((sFolder + "/voice").c_str(), CollectName, &aNames);
    for (const std::string& sName : aNames) {
        // The length is tested first because size() - 4 would wrap round for a shorter name.
        if (sName.size() < 4 || sName.compare(sName.size() - 4, 4, ".zip") != 0)
            continue;
        auto* pPack = new VOICEPACK(Widen("voice\\" + sName).c_str());
        if (!pPack->ReadDescription(nullptr))
            abort();
        theLanguageCfg->lVoices.Add(pPack);
    }
    // The per-pack figures divide by PACKS, so the list must hold exactly that many.
    if (theLanguageCfg->lVoices.GetCount() != PACKS)
        abort();
    {
        VOICELISTMODEL check; // the flags must really be read
        ZQSPRITE* pIcon = check.GetItemIcon(0);
        if (!pIcon)
            abort();
        delete pIcon;
    }
    CompareSideBySide(
        "voice list, 20 packs, every row with its flag", "listing and reading each info.ini",
        "pack", size_t(PACKS) * PASSES_PER_ROUND,
        [] {
            // The model is built anew in each pass, so its construction is part of the measured
            // time.
            return MicrosecondsOf([] {
                for (int n = 0; n < PASSES_PER_ROUND; n++) {
                    VOICELISTMODEL model;
                    for (int i = 0; i < model.GetCount(); i++) {
                        nSink += model.GetItemText(i)[0] + size_t(model.GetItemId(i));
                        ZQSPRITE* pIcon = model.GetItemIcon(i);
                        nSink += pIcon != nullptr;
                        // The icon belongs to the caller and is deleted row by row; deleting null
                        // does nothing.
                        delete pIcon;
                    }
                }
            });
        },
        [sFolder] {
            // The folder is listed again in each pass, as part of the floor's cost. A name that
            // does not open as an archive, or has no info.ini, is skipped.
            return MicrosecondsOf([sFolder] {
                for (int n = 0; n < PASSES_PER_ROUND; n++) {
                    std::vector<std::string> aFiles;
                    ZQOSListFolder((sFolder + "/voice").c_str(), CollectName, &aFiles);
                    for (const std::string& sName : aFiles) {
                        ZQZIPFS zip;
                        if (zip.OpenArchive(Widen("voice\\" + sName).c_str()) != ZQFS_OK)
                            continue;
                        BYTE* pData = nullptr;
                        int nSize = 0;
                        if (zip.ReadFile(u"info.ini", &pData, &nSize) != ZQFS_OK)
                            continue;
                        ZQUNIREAD ini;
                        ini.Parse(pData, size_t(nSize));
                        // ReadFile hands over an array that the caller must release.
                        delete[] pData;
                        nSink += size_t(nSize) + (ini.FindGroup(u"INFO") != nullptr);
                    }
                }
            });
        });
    // The globals go in the reverse order of their creation, and the pointers are cleared so that
    // nothing finds a deleted object. The folder is removed last, once the program folder no
    // longer points to it.
    delete theLanguageCfg;
    theLanguageCfg = nullptr;
    ZQStocksDelete();
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQSetProgramFolder("");
    ZQRemoveTree(sFolder);
}

} // namespace

int main()
{
    ZQInitMathTables();
    VoiceList();
    return 0;
}
