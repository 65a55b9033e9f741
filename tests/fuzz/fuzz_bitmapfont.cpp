// Bitmap fonts: a font description (".fnt") over a fixed strip of glyphs, loaded as the
// program loads fonts, then texts measured and drawn.
#include "lumora/base/sprites/zqfont.h"
#include "lumora/base/sprites/zqsprite.h"
#include "tests/fuzz/fuzzhost.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    FuzzPutPicture("fonts/strip.bmp");
    FuzzPutText("fonts/strip.spr", "bmp = \"fonts/strip.bmp\"\nStripes = 2\n");
    FuzzPutText("fonts/chars.txt", "0123");
    // The file names come first (first match wins): a missing file is fatal by design.
    FuzzPutText("fonts/f.fnt", "Chars = \"fonts/chars.txt\"\nSprite = \"fonts/strip.spr\"\n" +
                                   std::string(reinterpret_cast<const char*>(pData), nSize));
    for (int bDouble = 0; bDouble < 2; bDouble++) {
        ZQFONT font;
        font.Load(u"f", bDouble);
        int nWidth = 0, nHeight = 0;
        font.Measure(u"0123 3210", &nWidth, &nHeight, 2, 1);
        char16_t aText[] = u"01 23 0123 3210 0";
        delete font.Render(aText, 12, 1, 0x0000FF, 1, 1, -1, 1);
        char aNarrow[] = "3 2 1 0";
        delete font.RenderA(aNarrow, 0, 0, 0, 0, 2, 3, 0);
    }
    return 0;
}
