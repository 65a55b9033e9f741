/*
 * Builds the surroundings the colour profile tests need and writes their input files into the
 * program folder. SetUp starts from the stock fixture, adds FreeType, a warning counter, the
 * global state objects and a font; TearDown takes these down in roughly the reverse order. The
 * helpers write icons and colour files and pack folders into archives.
 */
#include "tests/gpslib/geodb/profiletesting.h"

#include "gpslib/geodb/colorprofile.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"

// Points at the running fixture's counter, as the hook has no context argument; null between
// tests.
static int* pWarningCount = nullptr;

static int CountBox(const char16_t*, const char16_t*, UINT)
{
    if (pWarningCount)
        (*pWarningCount)++;
    return 1;
}

void PROFILEFIXTURE::SetUp()
{
    STOCKFIXTURE::SetUp();
    ZQTTFInit();
    // The counter is set before the hook that uses it is installed.
    pWarningCount = &nWarnings;
    ZQOSSetMessageBoxHook(CountBox);
    theState = new APPSTATE;
    theSysIni = new ZQINIREAD;
    // A common font is copied under the file name that ColorFile's font entry refers to.
    RunCommand("mkdir -p '" + sFolder + "/fonts' && cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf '" +
               sFolder + "/fonts/tahoma.ttf'");
}

void PROFILEFIXTURE::TearDown()
{
    delete theSysIni;
    theSysIni = nullptr;
    delete theState;
    theState = nullptr;
    ZQOSSetMessageBoxHook(nullptr);
    pWarningCount = nullptr;
    ZQTTFDone();
    STOCKFIXTURE::TearDown();
}

void PROFILEFIXTURE::PutIcon(const std::string& sName, int nWidth, const std::string& sRoot)
{
    BMPPICTURE bmp;
    bmp.nWidth = nWidth;
    bmp.nHeight = 8;
    bmp.aPixels.assign(size_t(nWidth) * 8, 0x3060A0);
    Put(sRoot + sName + ".bmp", WriteBmp(bmp));
    PutText(sRoot + sName + ".spr", "bmp = \"" + sName + ".bmp\"\nStripes = 4\n");
}

void PROFILEFIXTURE::PutAllIcons(const std::string& sRoot)
{
    for (const char* szIcon : aszProfileIconNames)
        PutIcon(std::string("icons/") + szIcon, 4, sRoot);
}

std::string PROFILEFIXTURE::ColorFile(int nRed, const std::string& sExtra)
{
    // nRed is the part callers vary to tell two colour files apart. The keys r and R differ only
    // in case.
    std::string s = "[color]\nroad = 1, " + std::to_string(nRed) + ", 0, 0\n"
                    "r = 2, 255, 0, 0\nR = 3, 0, 0, 255\nwater = 7, 0, 0, 255\n"
                    "water_border = 0, 0, 0, 128\n[font]\ntahoma = \"tahoma\"\n[icon]\n";
    for (int i = 0; i < 7; i++)
        s += std::string(aszProfileIconNames[i]) + " = \"icons/" + aszProfileIconNames[i] + ".spr\"\n";
    s += "[other]\ntexture = \"icons/__shape_texture.spr\"\nsky = \"icons/__bmp_sky.spr\"\n"
         "sun = \"icons/__bmp_sun.spr\"\n";
    // sExtra lands in [other] unless it opens a section of its own.
    return s + sExtra;
}

bool PROFILEFIXTURE::Zip(const std::string& sArchive, const std::string& sFromFolder)
{
    // The archive's folder is made when it is not there ("scheme/day.zip").
    const std::string sArchivePath = sFolder + "/" + sArchive;
    // Changing into the folder first keeps its name out of the archive's paths. The commands are
    // joined by &&, so true means that all of them succeeded.
    return RunCommand("mkdir -p \"$(dirname '" + sArchivePath + "')\" && cd '" + sFolder + "/" +
                      sFromFolder + "' && zip -q -r '" + sArchivePath + "' .") == 0;
}
