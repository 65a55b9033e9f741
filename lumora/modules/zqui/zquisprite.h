#pragma once
// The picture of the UI: a sprite made from a short name written in a .ui file or by the
// application. The name is found in the UI folders (theme, common, language-specific, and
// the "vga/" variants in double-resolution mode), loaded on demand, and can be unloaded and
// loaded again when a layer frees its resources, keeping its phase and forced size.
// Main thread only.
#include "lumora/base/sprites/zqsprite.h"

#include <string>

// The path a picture name stands for, with the current UI folders:
//   "$name"        -> common folder, theme name, "/", name
//   "a/b" or "a\b" -> the name itself
//   "&name"        -> ui folder, "langspec/", name
//   anything else  -> theme folder, name
// A "#n" suffix is cut off; *pnPhases receives n (at least 1), or 0 when there is none.
std::string ZQUIPicturePath(const char* szName, int* pnPhases);
// What is wrong with a picture file that is there ("The file is empty.", "Not a BMP
// picture.", "The BMP picture is truncated." ...); null when it cannot be opened.
const char16_t* ZQUIPictureProblem(const char* szPath);

class ZQUISPRITE : public ZQSPRITE
{
public:
    explicit ZQUISPRITE(const char* szName);
    // Shares the picture of an existing sprite; loaded for good (it has no name to reload).
    explicit ZQUISPRITE(const ZQSPRITE* pSprite);
    ~ZQUISPRITE() override;

    // Loads the picture when not loaded and selects the phase it showed before. A missing,
    // refused or broken picture file ends the program, naming the file and what is wrong.
    int Load();
    // Gives the picture back (named sprites only); the caller takes it out of its layer.
    void Unload();
    int IsLoaded() const { return bLoaded; }
    // Cuts the picture into its phases and applies the forced size.
    void ApplyPhases();

    int bLoaded;
    char* szUiName;    // owned; null for a copy
    int nPhaseCount;   // phases stacked in the picture
    int nSavedPhase;   // restored by the next Load
    int nForcedWidth;  // -1 = the picture's
    int nForcedHeight; // -1 = the phase height

private:
    int LoadFile();
};
