/*
 * Reads colour INI files into lists of RGB565 colours, fonts, icon strips and track colours, and
 * loads the fonts and sprites those lists name. GEODBCONFIG::LoadProfiles builds a day and a night
 * set per profile through ReadSet, which falls back to the program's file when a user archive
 * cannot be mounted, and then passes both to EnsureUsable. Read fills the lists without loading a
 * font or sprite; Activate loads them and FreeLists lets them go. An archive is mounted into
 * theFileSystem just for the length of a read, a check or an activation, with pZip and bMounted
 * recording it. Read appends to the lists, so a set must be cleared before it is read again.
 */
#include "gpslib/geodb/colorprofile.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/filesys/zqzipfs.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/truetype/i_freetype.h"
#include "lumora/truetype/zqttfstock.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

const char* const aszProfileColorNames[23] = {"planned_road",
                                              "planned_road_ext",
                                              "planned_road_inactive",
                                              "planned_road_inactive_ext",
                                              "planned_road_future",
                                              "planned_road_future_ext",
                                              "planned_road_prohibited",
                                              "planned_road_prohibited_ext",
                                              "carcolorint",
                                              "carcolorext",
                                              "carcolorghostint",
                                              "carcolorghostext",
                                              "nextarrowcolor",
                                              "roadlabel_fill",
                                              "roadlabel_frame",
                                              "roadlabel_stick",
                                              "hazecolor",
                                              "space",
                                              "stars",
                                              "zoomcolor1",
                                              "zoomcolor2",
                                              "zoomcolorfont",
                                              "zoomcolorglow"};
// EnsureUsable asks a user's archive for all of these. The three names with leading underscores
// are the ones ReadOther gives to the texture, sky and sun files, so they are found even when the
// colour file names no such picture.
const char* const aszProfileIconNames[10] = {"poi",       "poi2",     "cursor", "trackinglist",
                                             "pins",      "flags",    "gpspos", "__shape_texture",
                                             "__bmp_sky", "__bmp_sun"};

WORD ProfileRGB(int r, int g, int b)
{
    // The masks drop bits above the eighth, so a component of 256 counts as 0, not as full
    // intensity. Example: (255, 128, 64) gives 0xF800 | 0x0400 | 0x0008 = 0xFC08.
    return WORD(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xFF) >> 3));
}

static bool SameName(const char* a, const char* b)
{
    // A null on either side is no match, which lets FindColor walk past key-letter colours, whose
    // szName is null.
    return a && b && ZQStrICmpA(a, b) == 0;
}

// A font is a file of the fonts folder: no folder parts, no "..".
static bool IsPlainFontName(const std::string& s)
{
    // "arial.ttf" passes; "sub/arial.ttf", "c:arial.ttf" and the empty name do not. Two dots in a
    // row are refused anywhere, so "a..ttf" fails too.
    return !s.empty() && s.find_first_of("/\\:") == std::string::npos &&
           s.find("..") == std::string::npos;
}

static std::u16string Widen(const std::string& s)
{
    std::u16string w;
    // Each byte becomes one UTF-16 unit, with no decoding of multi-byte text. The BYTE cast
    // prevents sign extension: 0xE9 becomes 0x00E9 instead of 0xFFE9 where char is signed.
    for (char c : s)
        w += char16_t(BYTE(c));
    return w;
}

// ---- Reading a colour file -------------------------------------------------------------------

COLORPROFILE::~COLORPROFILE()
{
    Clear();
}

void COLORPROFILE::Clear()
{
    // Fonts and sprites are reached through lFonts and lIcons, so they must be let go before those
    // lists are emptied below.
    FreeLists();
    UnmountArchive();
    // PROFILECOLOR has no destructor; the names that ReadColors duplicated would leak if the list
    // were cleared first.
    for (int i = 0; i < lColors.GetCount(); i++)
        ZQFree(lColors[i].szName);
    lColors.Clear();
    lFonts.Clear();
    lIcons.Clear();
    lTrackColors.Clear();
    // With the archive forgotten, a following Read mounts nothing. Callers that want to name the
    // archive in a warning must do so before Clear.
    sArchive.clear();
    sUserPoiFont = "tahoma";
    nUserPoiFontSize = 10;
    nUserPoiColor = 0;
}

void COLORPROFILE::ReadColors(const ZQINIREAD& ini)
{
    const ZQINIGROUP* pGroup = ini.FindGroup("color");
    // The keys of all sections are merged into one list; a file without the group gives zero
    // rounds.
    for (int s = 0; pGroup && s < pGroup->lSections.GetCount(); s++) {
        const ZQINISECTION* pSection = pGroup->lSections[s];
        for (int k = 0; k < pSection->lKeys.GetCount(); k++) {
            const ZQINIKEY* pKey = pSection->lKeys[k];
            const char* szName = pKey->szName ? pKey->szName : "";
            PROFILECOLOR color;
            // A one-character name is stored as nKey alone and is found by GetColorByKey, not by
            // name. An empty name fails the test and is kept as an owned empty string with key 0,
            // which FindColor refuses to look up.
            bool bLetter = szName[0] && !szName[1];
            color.nKey = bLetter ? BYTE(szName[0]) : 0;
            color.szName = bLetter ? nullptr : StrDup(szName);
            // The values of a key are the attribute, then red, green and blue: 1, 255, 128, 0
            // gives attribute 1 and colour 0xFC00.
            color.nAttribute = BYTE(pKey->GetInt(0, 0));
            color.nColor = ProfileRGB(pKey->GetInt(0, 1), pKey->GetInt(0, 2), pKey->GetInt(0, 3));
            lColors.Add(color);
        }
    }
}

// Every key of every section of the group: a name and its file.
void COLORPROFILE::ReadNamedFiles(const ZQINIREAD& ini, const char* szGroup, bool bFonts)
{
    const ZQINIGROUP* pGroup = ini.FindGroup(szGroup);
    for (int s = 0; pGroup && s < pGroup->lSections.GetCount(); s++) {
        const ZQINISECTION* pSection = pGroup->lSections[s];
        for (int k = 0; k < pSection->lKeys.GetCount(); k++) {
            const ZQINIKEY* pKey = pSection->lKeys[k];
            const char* szName = pKey->szName ? pKey->szName : "";
            const char* szFile = pKey->GetString("", 0);
            // File names are stored unchecked; LoadFont, LoadIcon and FindMissing test them later.
            // Duplicate names are appended too, and the lookups return the earliest.
            if (bFonts) {
                PROFILEFONT* pFont = new PROFILEFONT;
                pFont->sName = szName, pFont->sFile = szFile;
                lFonts.Add(pFont);
            } else {
                PROFILEICON* pIcon = new PROFILEICON;
                pIcon->sName = szName, pIcon->sFile = szFile;
                lIcons.Add(pIcon);
            }
        }
    }
}

// Keys "1", "2", ... of the only "track" section, up to the first missing number.
void COLORPROFILE::ReadTrackColors(const ZQINIREAD& ini)
{
    const ZQINIGROUP* pGroup = ini.FindGroup("track");
    // Several sections yield no track colours at all, and lSections[0] below relies on exactly one
    // being there.
    if (!pGroup || pGroup->lSections.GetCount() != 1)
        return;
    // Keys 1, 2 and 4 give two entries: the gap at 3 ends the loop and 4 is not read.
    for (int n = 1;; n++) {
        char szKey[16];
        snprintf(szKey, sizeof(szKey), "%d", n);
        const ZQINIKEY* pKey = pGroup->lSections[0]->GetKey(szKey);
        if (!pKey)
            break;
        PROFILETRACKCOLOR track;
        // The first colour is also kept as full bytes because packing loses low bits: a green of
        // 130 stays 130 in g but counts as 128 in nColor1.
        int r = pKey->GetInt(0, 0), g = pKey->GetInt(0, 1), b = pKey->GetInt(0, 2);
        track.nColor1 = ProfileRGB(r, g, b);
        track.nColor2 = ProfileRGB(pKey->GetInt(0, 3), pKey->GetInt(0, 4), pKey->GetInt(0, 5));
        track.r = BYTE(r), track.g = BYTE(g), track.b = BYTE(b);
        lTrackColors.Add(track);
    }
}

void COLORPROFILE::ReadOther(const ZQINIREAD& ini)
{
    // The fallbacks for font and size are the same values that Clear sets, so a file without this
    // section leaves the defaults.
    sUserPoiFont = ini.GetString("tahoma", "font", "userpoi", 0, 0);
    nUserPoiColor =
        ProfileRGB(ini.GetInt(0, "color", "userpoi", 0, 0), ini.GetInt(0, "color", "userpoi", 0, 1),
                   ini.GetInt(0, "color", "userpoi", 0, 2));
    nUserPoiFontSize = ini.GetInt(10, "fontsize", "userpoi", 0, 0);
    static const char* const aszOther[3][2] = {
        {"texture", "__shape_texture"}, {"sky", "__bmp_sky"}, {"sun", "__bmp_sun"}};
    // An entry is added even when no file is given. FindIcon then succeeds with an empty sFile,
    // Activate skips it, and GetIconList answers null instead of failing.
    for (const auto& other : aszOther) {
        PROFILEICON* pIcon = new PROFILEICON;
        pIcon->sName = other[1];
        pIcon->sFile = ini.GetString("", other[0], "other", 0, 0);
        // Keeps LoadIcon from looking for a "vga/" copy of these pictures.
        pIcon->bVga = 0;
        lIcons.Add(pIcon);
    }
}

int COLORPROFILE::Read(const char* szFile)
{
    // Only this exact name is taken from the archive; any other file is read with nothing mounted,
    // even if sArchive is set.
    bool bArchive = strcmp(szFile, "color.ini") == 0 && !sArchive.empty();
    // The lists are still untouched on this path, so the caller can clear the set and read another
    // file into it.
    if (bArchive && !MountArchive())
        return 0;
    ZQINIREAD ini;
    ini.LoadA(szFile);
    // The reads below use what LoadA has taken in. Leaving the archive mounted would trip the
    // assertion in the next MountArchive.
    if (bArchive)
        UnmountArchive();
    ReadColors(ini);
    ReadNamedFiles(ini, "font", true);
    ReadTrackColors(ini);
    // Comes before ReadOther, so an "icon" key named "__bmp_sky" would win over the entry
    // ReadOther appends under that name.
    ReadNamedFiles(ini, "icon", false);
    ReadOther(ini);
    return 1;
}

// ---- Lookups ---------------------------------------------------------------------------------

static const PROFILECOLOR* FindColor(const valuelistof<PROFILECOLOR>& lColors, const char* szName)
{
    // ReadColors can store a colour with an empty name; this test keeps an empty request from
    // matching it.
    if (!szName || !*szName)
        return nullptr;
    for (int i = 0; i < lColors.GetCount(); i++) {
        if (SameName(lColors[i].szName, szName))
            return &lColors[i];
    }
    return nullptr;
}

WORD COLORPROFILE::GetColor(const char* szName) const
{
    // An unknown name and a real black both give 0; HasColor tells them apart.
    const PROFILECOLOR* pColor = FindColor(lColors, szName);
    return pColor ? pColor->nColor : 0;
}

bool COLORPROFILE::HasColor(const char* szName) const
{
    return FindColor(lColors, szName) != nullptr;
}

BYTE COLORPROFILE::GetColorAttribute(const char* szName) const
{
    const PROFILECOLOR* pColor = FindColor(lColors, szName);
    return pColor ? pColor->nAttribute : 0;
}

WORD COLORPROFILE::GetColorByKey(char cKey) const
{
    for (int i = 0; i < lColors.GetCount(); i++) {
        // Colours with longer names carry nKey 0, so without the null test a request for key 0
        // would return one of them.
        if (!lColors[i].szName && lColors[i].nKey == BYTE(cKey))
            return lColors[i].nColor;
    }
    return 0;
}

const PROFILEFONT* COLORPROFILE::FindFont(const char* szName) const
{
    for (int i = 0; i < lFonts.GetCount(); i++) {
        if (SameName(lFonts[i]->sName.c_str(), szName))
            return lFonts[i];
    }
    return nullptr;
}

const PROFILEICON* COLORPROFILE::FindIcon(const char* szName) const
{
    for (int i = 0; i < lIcons.GetCount(); i++) {
        if (SameName(lIcons[i]->sName.c_str(), szName))
            return lIcons[i];
    }
    return nullptr;
}

static void LoadFont(PROFILEFONT* pFont)
{
    // The program's own files are checked like any other: a font outside the fonts folder
    // is as missing.
    if (!IsPlainFontName(pFont->sFile))
        ZQFatalFileError(Widen(pFont->sFile).c_str());
    // The font obtained here goes back through theTTFStock->Release in FreeLists; it is not
    // deleted.
    pFont->pFont = ZQLoadSystemFont(pFont->sFile.c_str());
}

ZQTTFFONT* COLORPROFILE::GetFont(const char* szName)
{
    if (!szName || !*szName)
        return nullptr;
    PROFILEFONT* pFont = const_cast<PROFILEFONT*>(FindFont(szName));
    if (!pFont)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"0", szName, nullptr);
    // Serves sets whose fonts Activate left unread, and loads again after FreeLists. No archive is
    // mounted here, which is why Activate loads an archive's fonts beforehand.
    if (!pFont->pFont)
        LoadFont(pFont);
    return pFont->pFont;
}

ZQSPRITE* COLORPROFILE::GetIconList(const char* szName)
{
    if (!szName || !*szName)
        return nullptr;
    const PROFILEICON* pIcon = FindIcon(szName);
    if (!pIcon)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"\"COLORPROFILE::GetIconList Failed\"",
                       szName, nullptr);
    // Unlike GetFont this loads nothing: before Activate, after FreeLists or for an entry without
    // a file the answer is null.
    return pIcon->pSprite;
}

std::string COLORPROFILE::FindMissing(const std::vector<std::string>& aFonts,
                                      const std::vector<std::string>& aIcons) const
{
    for (const std::string& s : aFonts) {
        const PROFILEFONT* pFont = FindFont(s.c_str());
        // Checks names and paths only and opens no file. Empty requests are skipped, so the empty
        // result can stand for "nothing missing". A font entry without a file counts as missing.
        if (!s.empty() && (!pFont || !IsPlainFontName(pFont->sFile)))
            return s;
    }
    for (const std::string& s : aIcons) {
        const PROFILEICON* pIcon = FindIcon(s.c_str());
        // An icon entry without a file is acceptable, unlike a font: a scheme may leave out the
        // sky picture.
        if (!s.empty() &&
            (!pIcon || (!pIcon->sFile.empty() && !ZQIsConfinedNameA(pIcon->sFile.c_str()))))
            return s;
    }
    return "";
}

// ---- Activation ------------------------------------------------------------------------------

int COLORPROFILE::MountArchive()
{
    // Success here leaves bMounted false, so the matching UnmountArchive does nothing and Activate
    // skips its font loop.
    if (sArchive.empty())
        return 1;
    ZQASSERT2(!pZip, "!zip", nullptr);
    pZip = new ZQZIPFS;
    if (pZip->OpenArchiveA(sArchive.c_str()) != ZQFS_OK) {
        // A failed open leaves pZip null again, so a later attempt passes the assertion above.
        delete pZip;
        pZip = nullptr;
        return 0;
    }
    theFileSystem->lBackends.Add(pZip);
    // Set only once the archive is in lBackends, since UnmountArchive takes it as proof that there
    // is something to remove.
    bMounted = true;
    return 1;
}

void COLORPROFILE::UnmountArchive()
{
    // Clear and Activate call this unconditionally, so having nothing mounted must be harmless.
    if (!bMounted)
        return;
    // The archive leaves the list before it is deleted, or the file system would keep a dangling
    // pointer. The null test covers a set that outlives theFileSystem.
    if (theFileSystem)
        theFileSystem->lBackends.RemoveItem(pZip);
    pZip->Unmount();
    delete pZip;
    pZip = nullptr;
    bMounted = false;
}

void COLORPROFILE::LoadIcon(PROFILEICON* pIcon)
{
    if (!ZQIsConfinedNameA(pIcon->sFile.c_str()))
        ZQFatalFileError(Widen(pIcon->sFile).c_str());
    pIcon->pSprite = new ZQSPRITE;
    // In double resolution "poi.bmp" is first tried as "vga/poi.bmp"; only if that fails is the
    // plain file loaded, with bDouble passed along.
    bool bDouble = pIcon->bVga && IsDoubleResolution();
    if (bDouble && pIcon->pSprite->LoadA(("vga/" + pIcon->sFile).c_str(), 0, 0))
        return;
    pIcon->pSprite->LoadA(pIcon->sFile.c_str(), 1, bDouble);
}

void COLORPROFILE::Activate()
{
    // A failed mount only warns. The font loop is then skipped, and the icons are loaded from
    // whatever the file system can reach.
    if (!MountArchive())
        ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"ret", Widen(sArchive).c_str());
    // A font is read whole: one that no style of the map asks for is read only when some
    // caller does (GetFont). The profile's own archive is mounted for this call alone, so
    // its fonts are read now.
    for (int i = 0; bMounted && i < lFonts.GetCount(); i++) {
        if (!lFonts[i]->pFont)
            LoadFont(lFonts[i]);
    }
    // Entries that already have a sprite are passed over, so a repeated call loads only what is
    // absent.
    for (int i = 0; i < lIcons.GetCount(); i++) {
        if (!lIcons[i]->sFile.empty() && !lIcons[i]->pSprite)
            LoadIcon(lIcons[i]);
    }
    UnmountArchive();
}

void COLORPROFILE::FreeLists()
{
    // The entries stay and only their loaded objects go. The pointers are reset so that Activate
    // or GetFont can load them again.
    for (int i = 0; i < lFonts.GetCount(); i++) {
        if (lFonts[i]->pFont && theTTFStock)
            theTTFStock->Release(lFonts[i]->pFont);
        lFonts[i]->pFont = nullptr;
    }
    for (int i = 0; i < lIcons.GetCount(); i++) {
        delete lIcons[i]->pSprite;
        lIcons[i]->pSprite = nullptr;
    }
}

// ---- The profiles ----------------------------------------------------------------------------

const char* DefaultColorFile(bool bNight)
{
    // While theState does not exist yet, the plain file names are used.
    bool bDeviceSkin = theState && theState->bEdition;
    if (bNight)
        return bDeviceSkin ? "ui_pemo/nightcolor.ini" : "nightcolor.ini";
    return bDeviceSkin ? "ui_pemo/daycolor.ini" : "daycolor.ini";
}

// The scheme archive a state variable names: the file name of a pack in the folder "scheme",
// when that file is there; else the variable is cleared and "" answered. The setting is stored
// data and must not choose what gets mounted: a value with a folder, "..", or a drive in it is
// refused the same way.
static std::string UserArchive(const char* szVariable)
{
    ZQUIVAR* pVar = APPSTATE::FindVariable(szVariable);
    if (!pVar || !pVar->isString() || !pVar->szValue || !*pVar->szValue)
        return "";
    const char* szName = pVar->szValue;
    std::string sPath = std::string("scheme\\") + szName;
    // The name is tested before the disk is asked. "winter.zip" gives "scheme\winter.zip" if that
    // file exists; "a/winter.zip" is refused without a lookup.
    if (!strpbrk(szName, "/\\:") && !strstr(szName, "..") && ZQFileExistsA(sPath.c_str()))
        return sPath;
    pVar->SetString("");
    return "";
}

static void WarnScheme(const std::string& sArchive, const char16_t* pWhy)
{
    std::u16string sText = Widen(sArchive) + u": " + pWhy;
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"colour scheme refused", sText.c_str());
}

void GEODBCONFIG::ReadSet(COLORPROFILE* pSet, const std::string& sFile, const char* szZipVar,
                          bool bNight)
{
    // Any other file name leaves sArchive empty, which also exempts the set from EnsureUsable.
    if (sFile == "color.ini")
        pSet->sArchive = UserArchive(szZipVar);
    if (pSet->Read(sFile.c_str()))
        return;
    // Must precede Clear, which empties sArchive.
    WarnScheme(pSet->sArchive, u"the archive cannot be opened; the program's colours are used");
    pSet->Clear();
    pSet->Read(DefaultColorFile(bNight));
}

void GEODBCONFIG::LoadProfiles()
{
    pActive = nullptr;
    pCurrent = nullptr;
    for (int i = 0;; i++) {
        // Entries are numbered from 0 and the first missing number ends the list. Only when number
        // 0 itself is missing is one default profile built.
        const ZQINIKEY* pAdd = theSysIni ? theSysIni->GetKey("profile", i, "add") : nullptr;
        std::string sName, sDay, sNight;
        if (pAdd) {
            sName = pAdd->GetString("", 0), sDay = pAdd->GetString("", 1);
            sNight = pAdd->GetString("", 2);
        } else if (i > 0) {
            break;
        } else {
            sName = "Default";
            // Day and night are decided separately, so a user's day scheme can be paired with the
            // program's night file. ReadSet asks UserArchive again to store the path.
            bool bDayZip = !UserArchive("vColorSchemeDayZip").empty();
            bool bNightZip = !UserArchive("vColorSchemeNightZip").empty();
            sDay = bDayZip ? "color.ini" : DefaultColorFile(false);
            sNight = bNightZip ? "color.ini" : DefaultColorFile(true);
            if (bDayZip || bNightZip)
                sName = "User defined colors";
        }
        COLORPROFILESET* pSet = new COLORPROFILESET;
        pSet->sName = sName;
        ReadSet(&pSet->Day, sDay, "vColorSchemeDayZip", false);
        ReadSet(&pSet->Night, sNight, "vColorSchemeNightZip", true);
        lProfiles.Add(pSet);
        // After the loop pCurrent is the last profile built.
        pCurrent = pSet;
    }
    for (int i = 0; i < lProfiles.GetCount(); i++) {
        EnsureUsable(&lProfiles[i]->Day, false, {}, {});
        EnsureUsable(&lProfiles[i]->Night, true, {}, {});
    }
}

void GEODBCONFIG::EnsureUsable(COLORPROFILE* pSet, bool bNight,
                               const std::vector<std::string>& aFonts,
                               const std::vector<std::string>& aIcons)
{
    if (pSet->sArchive.empty())
        return;
    std::vector<std::string> aAllFonts = aFonts, aAllIcons = aIcons;
    // The name comes from the archive's own colour file, or is "tahoma" when that gives none; the
    // scheme must list a font under it.
    aAllFonts.push_back(pSet->sUserPoiFont);
    for (const char* szIcon : aszProfileIconNames)
        aAllIcons.push_back(szIcon);
    std::string sMissing = pSet->FindMissing(aAllFonts, aAllIcons);
    const char16_t* pWhy = u"it lacks a font or an icon strip; the program's colours are used";
    if (sMissing.empty()) {
        // The archive must still open when the set is activated.
        if (pSet->MountArchive()) {
            pSet->UnmountArchive();
            return;
        }
        pWhy = u"the archive cannot be opened; the program's colours are used";
    }
    // The text reads like "scheme\winter.zip (pins)" when the strip "pins" is missing, and has no
    // bracket when the archive would not open.
    WarnScheme(pSet->sArchive + (sMissing.empty() ? "" : " (" + sMissing + ")"), pWhy);
    // The set is refilled in place: pointers to it stay valid, but fonts and sprites obtained from
    // it earlier are released.
    pSet->Clear();
    pSet->Read(DefaultColorFile(bNight));
}
