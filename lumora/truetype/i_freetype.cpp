#include "lumora/truetype/i_freetype.h"

FT_Library theFTLibrary = nullptr;

void ZQTTFInit()
{
    // A library that cannot start leaves the handle null; every face then fails to open.
    if (FT_Init_FreeType(&theFTLibrary) != 0)
        theFTLibrary = nullptr;
}

void ZQTTFDone()
{
    if (theFTLibrary)
        FT_Done_FreeType(theFTLibrary);
    theFTLibrary = nullptr;
}
