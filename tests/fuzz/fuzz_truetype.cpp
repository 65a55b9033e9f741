// TrueType fonts: a font file opened by FreeType through the engine's font object, from memory
// and read from the file as FreeType asks, texts laid out, drawn into a target sprite and
// turned into run-length form.
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/truetype/zqttffont.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdio>
#include <cstring>

static void DrawTexts(ZQTTFFONT& font)
{
    for (const char16_t* pText : {u"Route 66 ^calculated^", u"\u05E9\u05DC\u05D5\u05DD", u"W"}) {
        int nBaseline = 0;
        delete font.RenderToSprite(pText, 14, 0x1234, &nBaseline, true);
        ZQTTFLAYOUT layout;
        int nWidth = 0, nHeight = 0;
        font.Layout(&layout, pText, 20, 0x8000, 0x10000, &nWidth, &nHeight, nullptr, nullptr, 60);
        if (nWidth > 0 && nHeight > 0 && nWidth < 2048 && nHeight < 2048) {
            ZQSPRITE* pSprite = font.CreateTargetSprite(nWidth, nHeight, 0xFFFF);
            font.DrawLayout(&layout, 0xFFFF, 0xF800, 0, 0);
            delete ZQTTFMakeRleSprite(pSprite);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    if (nSize > (4u << 20))
        return 0;
    BYTE* pBuffer = static_cast<BYTE*>(ZQMalloc(nSize + 1));
    if (!pBuffer)
        return 0;
    memcpy(pBuffer, pData, nSize);
    {
        ZQTTFFONT font;
        if (font.LoadFromMemory(pBuffer, nSize))
            DrawTexts(font);
    }
    // The same bytes as a file of its own (removed when closed).
    FILE* pFile = tmpfile();
    if (!pFile)
        return 0;
    if (fwrite(pData, 1, nSize, pFile) != nSize || fflush(pFile) != 0) {
        fclose(pFile);
        return 0;
    }
    ZQTTFFONT streamed;
    if (streamed.LoadFromFile(pFile, nSize))
        DrawTexts(streamed);
    return 0;
}
