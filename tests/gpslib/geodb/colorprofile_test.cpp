/*
 * Writes small colour files, icons and zip archives into the fixture's folder, loads them through
 * GEODBCONFIG::LoadProfiles or COLORPROFILE::Read, and checks the colours, fonts and icons that
 * come out. Each source file gets its own shade of red for "road", so the colour read back tells
 * which file was used. Reading a profile fills its lists, Activate loads the icons, and FreeLists
 * drops them again. The later tests select user archives through two program variables and check
 * when an archive is used, when the program's own files take over, and that no archive stays
 * mounted.
 */
#include "gpslib/geodb/colorprofile.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/geodb/profiletesting.h"

#include <gtest/gtest.h>

namespace
{

class COLORPROFILE_TEST : public PROFILEFIXTURE
{
protected:
    // The result of FindVariable is used unchecked, so the name must be that of a registered
    // variable.
    void SetVariable(const char* szName, const std::string& sValue)
    {
        APPSTATE::FindVariable(szName)->SetString(sValue.c_str());
    }
    // A variable that is not a string, or holds no text, reads as empty, so a cleared variable
    // compares equal to "".
    std::string Variable(const char* szName)
    {
        ZQUIVAR* pVar = APPSTATE::FindVariable(szName);
        return pVar->isString() && pVar->szValue ? pVar->szValue : "";
    }
    // The two program files with reds 10 (day) and 20 (night).
    void PutDefaultFiles()
    {
        PutText("daycolor.ini", ColorFile(10 << 3));
        PutText("nightcolor.ini", ColorFile(20 << 3));
    }
    // Takes the five-bit red level. The shift undoes the loss of the low three bits in RGB565, so
    // levels 0 to 31 stay distinct and match the values given to ColorFile.
    WORD Red(int n) { return ProfileRGB(n << 3, 0, 0); }
    GEODBCONFIG config;
};

// The host callback takes no arguments, so the test passes its setting through this variable. It
// must go back to 0 after use.
int nDoubleResolution = 0;
int IsDouble()
{
    return nDoubleResolution;
}

} // namespace

TEST_F(COLORPROFILE_TEST, WithoutProfilesTheDefaultComesFromTheTwoFiles)
{
    PutDefaultFiles();
    PutText("ui_pemo/daycolor.ini", ColorFile(30 << 3));
    PutText("ui_pemo/nightcolor.ini", ColorFile(31 << 3));
    config.LoadProfiles();
    ASSERT_EQ(config.lProfiles.GetCount(), 1);
    EXPECT_EQ(config.pCurrent, config.lProfiles[0]);
    // Loading chooses a current profile but does not activate it.
    EXPECT_EQ(config.pActive, nullptr);
    EXPECT_EQ(config.pCurrent->sName, "Default");
    EXPECT_EQ(config.pCurrent->Day.GetColor("road"), Red(10));
    EXPECT_EQ(config.pCurrent->Night.GetColor("road"), Red(20));
    // The device firm's skin has files of its own.
    theState->bEdition = 1;
    // Loading again replaces the earlier result, so the same test can watch the switch from reds
    // 10 and 20 to 30 and 31.
    config.LoadProfiles();
    EXPECT_EQ(config.pCurrent->Day.GetColor("road"), Red(30));
    EXPECT_EQ(config.pCurrent->Night.GetColor("road"), Red(31));
}

TEST_F(COLORPROFILE_TEST, ProfilesOfSysTxtAreBuiltInOrderAndTheLastIsCurrent)
{
    PutText("a_day.ini", ColorFile(1 << 3));
    PutText("a_night.ini", ColorFile(2 << 3));
    PutText("b_day.ini", ColorFile(3 << 3));
    // Each section adds one profile: its name, then the day file, then the night file. The second
    // names a night file that does not exist, and the profile is still created.
    theSysIni->Parse("[profile]\nadd = \"First\", \"a_day.ini\", \"a_night.ini\"\n"
                     "[profile]\nadd = \"Second\", \"b_day.ini\", \"missing.ini\"\n");
    config.LoadProfiles();
    ASSERT_EQ(config.lProfiles.GetCount(), 2);
    EXPECT_EQ(config.lProfiles[0]->sName, "First");
    EXPECT_EQ(config.lProfiles[0]->Night.GetColor("road"), Red(2));
    EXPECT_EQ(config.pCurrent, config.lProfiles[1]);
    EXPECT_EQ(config.pCurrent->Day.GetColor("road"), Red(3));
    EXPECT_EQ(config.pCurrent->Night.lColors.GetCount(), 0) << "a missing file gives empty lists";
}

TEST_F(COLORPROFILE_TEST, ColoursKeyLettersAndAttributes)
{
    // The first number of an entry is its attribute, the next three are red, green and blue.
    // "road" therefore has attribute 9 and the colour white.
    PutText("c.ini", "[color]\nroad = 9, 255, 255, 255\nA = 1, 8, 4, 8\na = 2, 0, 0, 8\n"
                     "0 = 0, 16, 0, 0\n[color]\nlate = 4, 0, 8, 0\n");
    COLORPROFILE set;
    ASSERT_EQ(set.Read("c.ini"), 1);
    EXPECT_EQ(set.GetColor("Road"), 0xFFFF) << "names ignore case";
    EXPECT_EQ(set.GetColorAttribute("ROAD"), 9);
    // 8, 4, 8 gives 1 in each channel: 1 << 11 is 0x0800, 1 << 5 is 0x0020 and the blue 1 makes
    // 0x0821. The entry "a" differs from "A", which shows that the case counts.
    EXPECT_EQ(set.GetColorByKey('A'), 0x0821);
    EXPECT_EQ(set.GetColorByKey('a'), 0x0001) << "key letters keep their case";
    EXPECT_EQ(set.GetColorByKey('0'), ProfileRGB(16, 0, 0));
    EXPECT_EQ(set.GetColorByKey('z'), 0);
    EXPECT_EQ(set.GetColor("a"), 0) << "a key letter is not a colour name";
    EXPECT_EQ(set.GetColor("late"), ProfileRGB(0, 8, 0)) << "every \"color\" section counts";
    EXPECT_EQ(set.GetColor("unknown"), 0);
    EXPECT_EQ(set.GetColor(""), 0);
    EXPECT_EQ(set.GetColorAttribute("unknown"), 0);
    // User POI look and its defaults.
    EXPECT_EQ(set.sUserPoiFont, "tahoma");
    EXPECT_EQ(set.nUserPoiFontSize, 10);
    EXPECT_EQ(set.nUserPoiColor, 0);
    PutText("u.ini", "[userpoi]\nfont = \"arial\"\ncolor = 255, 0, 0\nfontsize = 14\n");
    // A second profile object, so that the defaults checked above cannot mix with the values of
    // this file.
    COLORPROFILE user;
    user.Read("u.ini");
    EXPECT_EQ(user.sUserPoiFont, "arial");
    EXPECT_EQ(user.nUserPoiFontSize, 14);
    EXPECT_EQ(user.nUserPoiColor, 0xF800);
}

// Red and blue keep their upper five bits, green its upper six. So 8, 4, 8 are the smallest values
// that leave a trace, and 7, 3, 7 become 0.
TEST_F(COLORPROFILE_TEST, RgbBecomesRgb565)
{
    struct CASE {
        int r, g, b;
        WORD n;
    };
    const CASE aCases[] = {{255, 255, 255, 0xFFFF}, {8, 4, 8, 0x0821},   {7, 3, 7, 0},
                           {255, 0, 0, 0xF800},     {0, 255, 0, 0x07E0}, {0, 0, 255, 0x001F}};
    for (const CASE& c : aCases)
        EXPECT_EQ(ProfileRGB(c.r, c.g, c.b), c.n) << c.r << "," << c.g << "," << c.b;
}

TEST_F(COLORPROFILE_TEST, TrackColoursNeedOneSectionAndRunToTheFirstGap)
{
    // The reader puts a repeated key into a second section.
    PutText("two.ini", "[track]\n1 = 1,2,3,4,5,6\n[track]\n1 = 1,2,3,4,5,6\n");
    COLORPROFILE two;
    two.Read("two.ini");
    // Two "track" sections give no colours at all, not the colours of one of them.
    EXPECT_EQ(two.lTrackColors.GetCount(), 0);
    PutText("gap.ini", "[track]\n1 = 255,0,0,0,0,255\n2 = 0,255,0,0,0,0\n4 = 0,0,0,0,0,0\n");
    COLORPROFILE gap;
    gap.Read("gap.ini");
    // Entry 3 is missing, so reading stops after 2 and entry 4 is not reached. Each entry holds
    // two colours of three numbers; the first here is red followed by blue.
    ASSERT_EQ(gap.lTrackColors.GetCount(), 2);
    EXPECT_EQ(gap.lTrackColors[0].nColor1, 0xF800);
    EXPECT_EQ(gap.lTrackColors[0].nColor2, 0x001F);
    EXPECT_EQ(gap.lTrackColors[0].r, 255);
    EXPECT_EQ(gap.lTrackColors[1].g, 255);
}

TEST_F(COLORPROFILE_TEST, ActivationLoadsFontsAndIconsAndFreeListsDropsThem)
{
    PutAllIcons();
    PutText("c.ini", ColorFile(8));
    COLORPROFILE set;
    set.Read("c.ini");
    EXPECT_EQ(set.GetIconList("poi"), nullptr) << "nothing is loaded before activation";
    set.Activate();
    for (const char* szIcon : aszProfileIconNames)
        EXPECT_NE(set.GetIconList(szIcon), nullptr) << szIcon;
    // The same list comes back for both spellings, so icon names ignore case and the strip is not
    // loaded twice.
    EXPECT_EQ(set.GetIconList("POI2"), set.GetIconList("poi2"));
    EXPECT_EQ(set.GetIconList(""), nullptr);
    EXPECT_EQ(set.GetIconList("poi")->GetPhaseCount(), 2);
    EXPECT_EQ(set.FindFont("tahoma")->pFont, nullptr) << "a font is read when first asked for";
    EXPECT_NE(set.GetFont("Tahoma"), nullptr);
    EXPECT_EQ(set.GetFont(""), nullptr);
    // The entries stay in the profile after this and only their loaded data goes, which is why
    // FindIcon and FindFont can still be followed.
    set.FreeLists();
    EXPECT_EQ(set.FindIcon("poi")->pSprite, nullptr);
    EXPECT_EQ(set.FindFont("tahoma")->pFont, nullptr);
    EXPECT_NE(set.GetFont("tahoma"), nullptr) << "a font loads again when asked for";
}

TEST_F(COLORPROFILE_TEST, DoubleResolutionPrefersVgaIconsButNotTheOtherPictures)
{
    PutAllIcons();
    // The wide copies are 12 across, a width that neither a normal nor a doubled picture has here,
    // so the size tells which file was loaded.
    PutIcon("vga/icons/poi", 12);
    PutIcon("vga/icons/__bmp_sky", 12);
    PutText("c.ini", ColorFile(8));
    ZQUIHOST host = {};
    host.pfnIsDoubleResolution = IsDouble;
    ZQUISetHost(&host);
    nDoubleResolution = 1;
    COLORPROFILE set;
    // The host and the flag must be set before Activate, since that is when the icons are loaded.
    set.Read("c.ini");
    set.Activate();
    EXPECT_EQ(set.GetIconList("poi")->SizeX, 12) << "the vga copy";
    EXPECT_EQ(set.GetIconList("poi2")->SizeX, 8) << "no copy: loaded double";
    EXPECT_EQ(set.GetIconList("__bmp_sky")->SizeX, 4) << "never a vga copy";
    set.FreeLists();
    // Puts back the state that other tests share. Only EXPECT checks come before this, so a failed
    // one does not skip the cleanup.
    nDoubleResolution = 0;
    ZQUISetHost(nullptr);
}

TEST_F(COLORPROFILE_TEST, UnknownFontsAndIconsOfTheProgramsFilesAreFatal)
{
    PutAllIcons();
    PutText("c.ini", ColorFile(8));
    COLORPROFILE set;
    set.Read("c.ini");
    set.Activate();
    ZQOSSetMessageBoxHook(nullptr); // the report goes to stderr
    // The fatal call runs in a child process, so this profile is unchanged afterwards and can
    // still be freed normally.
    EXPECT_DEATH(set.GetFont("helvetica"), "0");
    EXPECT_DEATH(set.GetIconList("arrows"), "COLORPROFILE::GetIconList Failed");
    set.FreeLists();
}

TEST_F(COLORPROFILE_TEST, AMissingUserArchiveIsClearedAndTheOtherStillCounts)
{
    PutDefaultFiles();
    PutAllIcons("stage/");
    PutText("stage/color.ini", ColorFile(5 << 3));
    ASSERT_TRUE(Zip("scheme/night.zip", "stage"));
    SetVariable("vColorSchemeDayZip", "gone.zip");
    SetVariable("vColorSchemeNightZip", "night.zip");
    // Taken before loading, to show afterwards that each mounted archive was removed again.
    int nBackends = theFileSystem->lBackends.GetCount();
    config.LoadProfiles();
    // Only the variable of the missing archive is emptied. The day side then uses the program's
    // file, red 10, while the night side takes red 5 from its archive.
    EXPECT_EQ(Variable("vColorSchemeDayZip"), "");
    EXPECT_EQ(Variable("vColorSchemeNightZip"), "night.zip");
    EXPECT_EQ(config.pCurrent->sName, "User defined colors");
    EXPECT_EQ(config.pCurrent->Day.GetColor("road"), Red(10));
    EXPECT_EQ(config.pCurrent->Night.GetColor("road"), Red(5));
    EXPECT_EQ(config.pCurrent->Night.sArchive, "scheme\\night.zip");
    EXPECT_EQ(theFileSystem->lBackends.GetCount(), nBackends) << "mounted only while read";
    EXPECT_EQ(nWarnings, 0);
}

TEST_F(COLORPROFILE_TEST, AUserArchiveIsMountedOnlyWhileItsFilesAreRead)
{
    PutDefaultFiles();
    PutAllIcons("stage/"); // the icons live only in the archive
    PutText("stage/color.ini", ColorFile(5 << 3));
    ASSERT_TRUE(Zip("scheme/day.zip", "stage"));
    // Removes the unpacked copies, so the icons can only come out of the archive.
    RunCommand("rm -r '" + sFolder + "/stage'");
    SetVariable("vColorSchemeDayZip", "day.zip");
    int nBackends = theFileSystem->lBackends.GetCount();
    config.LoadProfiles();
    COLORPROFILE* pDay = &config.pCurrent->Day;
    EXPECT_EQ(pDay->GetColor("road"), Red(5));
    // Loads the icons after LoadProfiles has already unmounted the archive, so the profile has to
    // mount it once more and release it again.
    pDay->Activate();
    EXPECT_FALSE(pDay->IsMounted());
    EXPECT_EQ(theFileSystem->lBackends.GetCount(), nBackends);
    EXPECT_NE(pDay->GetIconList("cursor"), nullptr);
    EXPECT_EQ(nWarnings, 0);
    pDay->FreeLists();
}

TEST_F(COLORPROFILE_TEST, ABrokenUserSchemeIsRefusedWithAWarning)
{
    PutDefaultFiles();
    // These icons belong to the program itself and are needed below, when a refused scheme falls
    // back to them.
    PutAllIcons();
    // Not a zip archive at all.
    PutText("scheme/broken.zip", "this is no archive");
    // An archive whose colour file lacks the icon strip "pins".
    std::string sLacking = ColorFile(5 << 3);
    size_t nPins = sLacking.find("pins =");
    // Cuts the line including its line break. If ColorFile wrote no such line, erase would throw,
    // so the test cannot go on with a complete file by mistake.
    sLacking.erase(nPins, sLacking.find('\n', nPins) - nPins + 1);
    PutText("lacking/color.ini", sLacking);
    ASSERT_TRUE(Zip("scheme/lacking.zip", "lacking"));
    // An archive whose font lies outside the fonts folder.
    PutText("outside/color.ini", "[font]\ntahoma = \"../tahoma\"\n" + ColorFile(5 << 3));
    ASSERT_TRUE(Zip("scheme/outside.zip", "outside"));
    for (const char* szArchive : {"broken.zip", "lacking.zip", "outside.zip"}) {
        // Reset for each archive, so that exactly one warning is expected per refused scheme and
        // not a running total.
        nWarnings = 0;
        SetVariable("vColorSchemeDayZip", szArchive);
        config.LoadProfiles();
        // Fetched again after each LoadProfiles, because loading rebuilds the profiles and an
        // older pointer may no longer be valid.
        COLORPROFILE* pDay = &config.pCurrent->Day;
        EXPECT_EQ(nWarnings, 1) << szArchive;
        EXPECT_EQ(pDay->GetColor("road"), Red(10)) << szArchive << ": the program's colours";
        EXPECT_EQ(pDay->sArchive, "") << szArchive;
        pDay->Activate(); // the program's files serve
        EXPECT_NE(pDay->GetIconList("pins"), nullptr);
        pDay->FreeLists();
    }
}

TEST_F(COLORPROFILE_TEST, OnlyAPackFileNameInTheSchemeFolderIsMounted)
{
    PutDefaultFiles();
    PutAllIcons("stage/");
    PutText("stage/color.ini", ColorFile(5 << 3));
    ASSERT_TRUE(Zip("scheme/day.zip", "stage"));
    // Both archives are complete and would give red 5. Red 10 below therefore shows that a path
    // was refused, not that its file was missing or broken.
    ASSERT_TRUE(Zip("day.zip", "stage")); // beside the folder: not a pack
    // The values try both kinds of slash, a step to the parent folder before and after the name,
    // and a drive prefix.
    for (const char* szValue :
         {"scheme/day.zip", "scheme\\day.zip", "../scheme/day.zip", "day.zip/..", "c:day.zip"}) {
        SetVariable("vColorSchemeDayZip", szValue);
        config.LoadProfiles();
        EXPECT_EQ(Variable("vColorSchemeDayZip"), "") << szValue;
        EXPECT_EQ(config.pCurrent->Day.sArchive, "") << szValue;
        EXPECT_EQ(config.pCurrent->Day.GetColor("road"), Red(10)) << szValue;
    }
}

TEST_F(COLORPROFILE_TEST, AUserSchemeMustServeTheNamesTheStylesAskFor)
{
    PutDefaultFiles();
    PutAllIcons("stage/");
    PutText("stage/color.ini", ColorFile(5 << 3));
    ASSERT_TRUE(Zip("scheme/day.zip", "stage"));
    SetVariable("vColorSchemeDayZip", "day.zip");
    config.LoadProfiles();
    COLORPROFILE* pDay = &config.pCurrent->Day;
    // The archive has this font and this icon, so it stays in use without a warning. That makes
    // the missing font the only reason for the change after the next call.
    config.EnsureUsable(pDay, false, {"tahoma"}, {"poi"});
    EXPECT_EQ(pDay->sArchive, "scheme\\day.zip");
    EXPECT_EQ(nWarnings, 0);
    // A single name the scheme lacks is enough: the profile gives up the archive, reads the
    // program's day colours again and warns once.
    config.EnsureUsable(pDay, false, {"verdana"}, {});
    EXPECT_EQ(pDay->sArchive, "");
    EXPECT_EQ(pDay->GetColor("road"), Red(10));
    EXPECT_EQ(nWarnings, 1);
}
