// zq_textmask: texts drawn by the program's own TrueType layer, for the whole-program tests that
// read the screen. Each text is laid out and drawn exactly as a text widget lays it out (one
// line, no width limit, the face's default switches) and printed as its alpha plane:
//   zq_textmask FONTFILE PIXELSIZE TEXT...
// prints, for each text, a line "WIDTH HEIGHT BASELINE" and HEIGHT lines of WIDTH alphas
// (0..32), top row first. Texts are UTF-8; characters beyond the basic plane are refused.
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/truetype/i_freetype.h"
#include "lumora/truetype/zqttffont.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

// UTF-8 to UTF-16, basic plane only; false for anything else.
bool Widen(const char* p, std::u16string* pOut)
{
    pOut->clear();
    while (*p) {
        unsigned char c = static_cast<unsigned char>(*p++);
        unsigned n = 0;
        int nMore = 0;
        if (c < 0x80)
            n = c;
        else if ((c & 0xE0) == 0xC0)
            n = c & 0x1F, nMore = 1;
        else if ((c & 0xF0) == 0xE0)
            n = c & 0x0F, nMore = 2;
        else
            return false;
        for (; nMore > 0; nMore--) {
            unsigned char d = static_cast<unsigned char>(*p);
            if ((d & 0xC0) != 0x80)
                return false;
            n = (n << 6) | (d & 0x3F);
            p++;
        }
        pOut->push_back(char16_t(n));
    }
    return pOut->size() < size_t(TTF_TEXT_LENGTH);
}

bool LoadFace(const char* szPath, ZQTTFFONT* pFont)
{
    FILE* f = fopen(szPath, "rb");
    if (!f)
        return false;
    std::string sBytes;
    char aChunk[65536];
    size_t n;
    while ((n = fread(aChunk, 1, sizeof aChunk, f)) > 0)
        sBytes.append(aChunk, n);
    fclose(f);
    BYTE* pBuffer = static_cast<BYTE*>(ZQMalloc(sBytes.size() + 1));
    if (!pBuffer)
        return false;
    memcpy(pBuffer, sBytes.data(), sBytes.size());
    return pFont->LoadFromMemory(pBuffer, sBytes.size()); // owns the buffer either way
}

int Print(ZQTTFFONT* pFont, const std::u16string& sText, int nSize)
{
    ZQTTFLAYOUT layout;
    int nWidth = 0, nHeight = 0, nYMax = 0;
    pFont->Layout(&layout, sText.c_str(), nSize, 0x10000, 0x10000, &nWidth, &nHeight, nullptr,
                  &nYMax, -1);
    nWidth = nWidth > 0 ? nWidth : 1;
    nHeight = nHeight > 0 ? nHeight : 1;
    std::unique_ptr<ZQBITMAP> bmp(pFont->CreateTargetBitmap(nWidth, nHeight, 0xFFFF));
    if (!bmp)
        return 0;
    pFont->DrawLayout(&layout, 0xFFFF, 0xFFFF, 0, 0);
    printf("%d %d %d\n", nWidth, nHeight, nYMax);
    for (int y = 0; y < nHeight; y++) {
        for (int x = 0; x < nWidth; x++)
            printf(x ? " %d" : "%d", bmp->pAlpha[y * nWidth + x]);
        printf("\n");
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: zq_textmask FONTFILE PIXELSIZE TEXT...\n");
        return 2;
    }
    int nSize = atoi(argv[2]);
    if (nSize < 1 || nSize > 200) {
        fprintf(stderr, "zq_textmask: the size must be 1 to 200 pixels\n");
        return 2;
    }
    ZQTTFInit();
    int nStatus = 0;
    {
        ZQTTFFONT font;
        if (!LoadFace(argv[1], &font)) {
            fprintf(stderr, "zq_textmask: cannot open the face %s\n", argv[1]);
            nStatus = 1;
        }
        for (int i = 3; i < argc && nStatus == 0; i++) {
            std::u16string sText;
            if (!Widen(argv[i], &sText)) {
                fprintf(stderr, "zq_textmask: not a text of the basic plane: %s\n", argv[i]);
                nStatus = 1;
            } else if (!Print(&font, sText, nSize)) {
                nStatus = 1;
            }
        }
    }
    ZQTTFDone();
    return nStatus;
}
