#pragma once
// Colour profiles: the named colours, key letters, fonts, icon strips, track colours and user
// POI look that the map view and the screens draw with. A profile (COLORPROFILESET) has a day
// and a night set, each read from one colour file ("daycolor.ini", "nightcolor.ini", or the
// "color.ini" of a user's colour-scheme archive, mounted only while it is read). The map
// database owns them in its GEODBCONFIG; the day/night switch makes one set active, which
// loads its fonts and sprites until another becomes active. Main thread only. A name that the
// program's own colour files lack is a broken install (fatal); a user's scheme that cannot
// serve is refused with a warning and the program's files are used instead.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"

#include <string>
#include <vector>

class ZQINIREAD;
class ZQSPRITE;
class ZQTTFFONT;
class ZQZIPFS;

struct PROFILECOLOR {
    BYTE nKey;       // the key letter; 0 for a colour with a longer name
    BYTE nAttribute; // read by the drawing style
    char* szName;    // owned (ZQFree); null for a key letter
    WORD nColor;     // RGB565
};

class PROFILEFONT
{
public:
    ZQTTFFONT* pFont = nullptr; // loaded at activation or first use; released by FreeLists
    std::string sName, sFile;
};

class PROFILEICON
{
public:
    std::string sName, sFile;
    ZQSPRITE* pSprite = nullptr; // loaded at activation; deleted by FreeLists
    int bVga = 1;                // a "vga/" copy may serve in double resolution
};

struct PROFILETRACKCOLOR {
    WORD nColor1, nColor2; // RGB565
    BYTE r, g, b;          // of colour 1
};

// RGB565 of 8-bit components.
WORD ProfileRGB(int r, int g, int b);

class COLORPROFILE
{
public:
    COLORPROFILE() = default;
    ~COLORPROFILE();
    COLORPROFILE(const COLORPROFILE&) = delete;
    COLORPROFILE& operator=(const COLORPROFILE&) = delete;

    // Reads a colour file through the file system ("color.ini" from the set's archive); an
    // unreadable file gives empty lists. 0 when the archive cannot be mounted.
    int Read(const char* szFile);
    void Clear(); // frees the lists and forgets the archive

    WORD GetColor(const char* szName) const; // 0 when unknown
    WORD GetColorByKey(char cKey) const;
    BYTE GetColorAttribute(const char* szName) const;
    bool HasColor(const char* szName) const;
    ZQTTFFONT* GetFont(const char* szName);     // none for an empty name; unknown is fatal
    ZQSPRITE* GetIconList(const char* szName); // none for an empty name; unknown is fatal
    const PROFILEFONT* FindFont(const char* szName) const;
    const PROFILEICON* FindIcon(const char* szName) const;

    void Activate();
    void FreeLists();
    // 1 when mounted (or nothing to mount); 0 when the archive cannot be opened.
    int MountArchive();
    void UnmountArchive();
    bool IsMounted() const { return bMounted; }

    // The first of the fonts and icons asked for that this set cannot serve (unknown name,
    // a font file with folder parts, an icon file outside the data folder), or "" when
    // none.
    std::string FindMissing(const std::vector<std::string>& aFonts,
                            const std::vector<std::string>& aIcons) const;

    std::string sArchive; // the user's scheme archive; "" for the program's files
    std::string sUserPoiFont = "tahoma";
    int nUserPoiFontSize = 10;
    WORD nUserPoiColor = 0;
    valuelistof<PROFILECOLOR> lColors;
    listof<PROFILEFONT> lFonts;
    listof<PROFILEICON> lIcons;
    valuelistof<PROFILETRACKCOLOR> lTrackColors;

private:
    void ReadColors(const ZQINIREAD& ini);
    void ReadNamedFiles(const ZQINIREAD& ini, const char* szGroup, bool bFonts);
    void ReadTrackColors(const ZQINIREAD& ini);
    void ReadOther(const ZQINIREAD& ini);
    void LoadIcon(PROFILEICON* pIcon);

    bool bMounted = false;
    ZQZIPFS* pZip = nullptr;
};

class COLORPROFILESET
{
public:
    std::string sName;
    COLORPROFILE Day, Night;
};

// The names the program asks of every colour set.
extern const char* const aszProfileColorNames[23];
extern const char* const aszProfileIconNames[10];

class GEODBCONFIG
{
public:
    GEODBCONFIG() : lProfiles(1) {}
    GEODBCONFIG(const GEODBCONFIG&) = delete;
    GEODBCONFIG& operator=(const GEODBCONFIG&) = delete;

    // Builds the profiles of "sys.txt" (or the default one); no set is active afterwards.
    void LoadProfiles();
    // A user scheme set that cannot serve the names asked for (the program's icon strips and
    // the given fonts and icons) is read again from the program's file, with a warning.
    void EnsureUsable(COLORPROFILE* pSet, bool bNight, const std::vector<std::string>& aFonts,
                      const std::vector<std::string>& aIcons);

    listof<COLORPROFILESET> lProfiles; // owned, in the order built
    COLORPROFILE* pActive = nullptr;
    COLORPROFILESET* pCurrent = nullptr;

private:
    void ReadSet(COLORPROFILE* pSet, const std::string& sFile, const char* szZipVar, bool bNight);
};

// The program's own colour file of the day or the night set.
const char* DefaultColorFile(bool bNight);
