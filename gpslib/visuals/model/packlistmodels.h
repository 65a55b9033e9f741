#pragma once
// The lists of the settings screens that choose what the program looks and sounds like: the
// map's colour schemes (the packs in "scheme"), the interface languages and the voices (the
// packs of theLanguageCfg, a row number being the pack's index there) and the languages of
// alternative street names (a fixed table). Each is owned by the widget that shows it. Main
// thread only.
#include "lumora/base/libc/listof.h"
#include "lumora/modules/zqui/zquilistmodel.h"

class ZQUISPRITE;

// The flag pictures of the language and voice rows are loaded at double size while this is set
// (a display 480 pixels wide or high).
void PackListModelsSetDoubleIcons(int bDouble);

// One colour scheme: "Default Colors" (no archive) or a pack of the folder "scheme".
struct COLORSCHEMEREC {
    COLORSCHEMEREC() = default;
    ~COLORSCHEMEREC();
    COLORSCHEMEREC(const COLORSCHEMEREC&) = delete;
    COLORSCHEMEREC& operator=(const COLORSCHEMEREC&) = delete;

    char* szName = nullptr;        // owned; the dictionary key of its name
    char16_t* pArchive = nullptr;  // owned; "scheme\<file>.zip", null for "Default Colors"
    char16_t* pIconFile = nullptr; // owned; null when the pack names none
    char* szThemeFile = nullptr;   // owned; "" for "Default Colors"
    int nNight = 2;                // 0 day, 1 night, 2 both
};

class COLORPROFILELISTMODEL : public ZQUILISTMODEL
{
public:
    enum {
        PATH_CHARS = 256, // the pattern and each pack's path; longer names are skipped
        NAME_CHARS = 256, // a pack's name key; longer names are cut
    };
    // Reads the folder "scheme" once: "Default Colors" first, then every pack with a
    // "color.ini", in name order. bNight: the model chooses the night half.
    explicit COLORPROFILELISTMODEL(int bNight);
    ~COLORPROFILELISTMODEL() override;

    const char16_t* GetItemLabel(int n) override;
    const char16_t* GetItemText(int n) override;
    int GetCount() override;
    ZQSPRITE* GetItemIcon(int n) override; // "uicommon/schemetype.bmp#3" in the night phase

    // The row's scheme into the state ("vColorScheme{Day,Night}Zip" the pack's file name below
    // "scheme", "" for the default; "...Name" its name key), stored, and the map's colours
    // built again for the current day or night mode. 1, or 0 for a row that does not exist.
    int Apply(int nRow);

    // The file name a zip variable may hold: a plain name of a pack in "scheme" ("" the
    // program's colours); false for anything else (a folder, "..", a drive).
    static bool IsSchemeFileName(const char* szValue);
    // The icon's phase for a scheme's night value: the value when it is 0, 1 or 2, else 0.
    static int IconPhase(int nNight) { return nNight >= 0 && nNight <= 2 ? nNight : 0; }

    int bNight;
    listof<COLORSCHEMEREC> lSchemes; // owned, in row order
    char16_t aFolder[PATH_CHARS];    // "scheme\"

private:
    void ReadPack(const char16_t* pPath);
    ZQUISPRITE* pIcons = nullptr;
};

class LANGUAGELISTMODEL : public ZQUILISTMODEL
{
public:
    enum { TEXT_CHARS = 512 };
    const char16_t* GetItemText(int n) override; // the pack's name, "?" without one
    int GetCount() override;                     // 0 without theLanguageCfg
    ZQSPRITE* GetItemIcon(int n) override;       // the pack's flag picture

private:
    char16_t aText[TEXT_CHARS] = {};
};

class VOICELISTMODEL : public ZQUILISTMODEL
{
public:
    enum { TEXT_CHARS = 512 };
    // "<language name>\n<voice kind> - <voice name>".
    const char16_t* GetItemText(int n) override;
    int GetCount() override;
    ZQSPRITE* GetItemIcon(int n) override;

private:
    char16_t aText[TEXT_CHARS] = {};
};

// The languages of alternative street names: 18 codes and a row that shows none.
class ALTLANGLISTMODEL : public ZQUILISTMODEL
{
public:
    enum { ROWS = 19 };
    const char16_t* GetItemLabel(int n) override; // the three-letter code; "" for the last row
    const char16_t* GetItemText(int n) override;  // the language's name in the dictionary
    int GetCount() override { return ROWS; }
};
