#include "lumora/truetype/zqttfstock.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/modules/rle/rle.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

const char* const STOCK_DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

int nBoxes = 0;
int CountBox(const char16_t*, const char16_t*, UINT)
{
    nBoxes++;
    return 1;
}

void CopyFile(const char* szFrom, const std::string& sTo)
{
    FILE* in = fopen(szFrom, "rb");
    FILE* out = fopen(sTo.c_str(), "wb");
    ASSERT_TRUE(in && out);
    char a[65536];
    size_t n;
    while ((n = fread(a, 1, sizeof(a), in)) > 0)
        fwrite(a, 1, n, out);
    fclose(in);
    fclose(out);
}

void WriteFile(const std::string& sPath, size_t nSize, char c)
{
    FILE* f = fopen(sPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // In pieces: one engine block holds at most 4 MB.
    std::vector<char> v(65536, c);
    for (size_t nDone = 0; nDone < nSize; nDone += v.size())
        fwrite(v.data(), 1, std::min(v.size(), nSize - nDone), f);
    fclose(f);
}

// An engine with a program folder holding fonts/tahoma.ttf, a font too large, and junk.
class TTFSTOCK : public testing::Test
{
protected:
    void SetUp() override
    {
        sOldFolder = ZQGetProgramFolderPath();
        sFolder = ZQMakeTempDir("ttfstock");
        ASSERT_EQ(system(("mkdir -p '" + sFolder + "/fonts'").c_str()), 0);
        CopyFile(STOCK_DEJAVU_SANS, sFolder + "/fonts/tahoma.ttf");
        WriteFile(sFolder + "/fonts/huge.ttf", (4u << 20) + 16, 'x');
        WriteFile(sFolder + "/fonts/junk.ttf", 1000, 'j');
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS();
        ZQStocksCreate();
        ZQTTFInit();
        nBoxes = 0;
        ZQOSSetMessageBoxHook(CountBox);
    }
    void TearDown() override
    {
        ZQOSSetMessageBoxHook(nullptr);
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder(sOldFolder.c_str());
    }

    std::string sFolder, sOldFolder;
};

TEST_F(TTFSTOCK, SameNameAndKeyShareOneFont)
{
    ZQTTFFONT* p1 = theTTFStock->GetFont(u"fonts/tahoma.ttf", 0, true);
    ZQTTFFONT* p2 = theTTFStock->GetFont(u"fonts/TAHOMA.TTF", 0, true);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1, p2) << "names compare ignoring case after the first character";
    EXPECT_EQ(theTTFStock->GetRefs(p1), 2);
    ZQTTFFONT* pOtherKey = theTTFStock->GetFont(u"fonts/tahoma.ttf", 1, true);
    EXPECT_NE(pOtherKey, p1);
    ZQTTFFONT* pSystem = ZQLoadSystemFont("tahoma");
    EXPECT_EQ(ZQLoadSystemFont("tahoma"), pSystem);
    EXPECT_EQ(theTTFStock->GetRefs(pSystem), 2);
    theTTFStock->Release(p1);
    theTTFStock->Release(p1);
    EXPECT_EQ(theTTFStock->GetRefs(p1), -1) << "the last release deletes it";
}

TEST_F(TTFSTOCK, UnusableFilesFailCleanly)
{
    struct FONTCASE {
        const char16_t* pName;
        const char* szWhy;
    };
    static const FONTCASE aCases[] = {
        {u"fonts/huge.ttf", "larger than one engine block"},
        {u"fonts/junk.ttf", "not a font"},
        {u"fonts/absent.ttf", "missing, not required"},
    };
    for (const FONTCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(theTTFStock->GetFont(c.pName, 0, false), nullptr);
    }
    EXPECT_EQ(theTTFStock->GetCount(), 0);
    EXPECT_EQ(nBoxes, 0) << "no memory-full box for a large file";
}

TEST_F(TTFSTOCK, SystemFontThatCannotBeHadIsFatal)
{
    ZQOSSetMessageBoxHook(nullptr);
    EXPECT_EXIT(ZQLoadSystemFont("absent"), testing::ExitedWithCode(1), "Failed to open file");
    EXPECT_EXIT(ZQLoadSystemFont("../fonts/tahoma"), testing::ExitedWithCode(1),
                "Failed to open file");
    EXPECT_DEATH(ZQLoadSystemFont("junk"), "pFont");
}

TEST_F(TTFSTOCK, RenderToSpriteGivesAnAlphaOrRunLengthSprite)
{
    ZQTTFFONT* pFont = ZQLoadSystemFont("tahoma");
    int nBaseline = -1;
    ZQSPRITE* pSmall = pFont->RenderToSprite(u"a", 10, 0x1234, &nBaseline, true);
    ASSERT_NE(pSmall, nullptr);
    ZQBITMAP* pBmp = pSmall->pBase->pBmp;
    ASSERT_LT(pBmp->SizeX * pBmp->SizeY, 400);
    EXPECT_FALSE(pBmp->IsRunLength()) << "fewer than 400 pixels stay an alpha sprite";
    EXPECT_NE(pBmp->pAlpha, nullptr);
    EXPECT_TRUE(pSmall->Flags & ALPHA_PIXEL);
    EXPECT_GT(nBaseline, 0);
    EXPECT_LE(nBaseline, pBmp->SizeY);
    delete pSmall;

    ZQSPRITE* pLarge = pFont->RenderToSprite(u"Rendered text", 24, 0x1234, &nBaseline, true);
    ASSERT_NE(pLarge, nullptr);
    EXPECT_TRUE(pLarge->pBase->pBmp->IsRunLength());
    EXPECT_EQ(pLarge->pBase->pBmp->nColors, 33);
    delete pLarge;

    ZQSPRITE* pEmpty = pFont->RenderToSprite(u"", 24, 0x1234, nullptr, false);
    ASSERT_NE(pEmpty, nullptr);
    delete pEmpty;
    theTTFStock->Release(pFont);
}

// Rendered text in run-length form has no row-length table in front of its rows: a private
// copy must take exactly its own bytes and decode to the same pixels.
TEST_F(TTFSTOCK, RunLengthTextClonesToTheSamePixels)
{
    ZQTTFFONT* pFont = ZQLoadSystemFont("tahoma");
    for (const char16_t* pText : {u"Rendered text", u"iiiiiiiiiiiiiiii", u"WWWW MMMM"}) {
        ZQSPRITE* pSprite = pFont->RenderToSprite(pText, 24, 0x1234, nullptr, true);
        ASSERT_NE(pSprite, nullptr);
        const ZQBITMAP* pBmp = pSprite->pBase->pBmp;
        ASSERT_TRUE(pBmp->IsRunLength());
        std::unique_ptr<ZQBITMAP> pCopy(pBmp->Clone());
        ASSERT_TRUE(pCopy);
        EXPECT_EQ(ZQRleDataSize(pCopy.get()), ZQRleDataSize(pBmp));
        for (int y = 0; y < pBmp->SizeY; y++)
            for (int x = 0; x < pBmp->SizeX; x++)
                ASSERT_EQ(pCopy->GetPixel(x, y), pBmp->GetPixel(x, y)) << x << "," << y;
        pSprite->MakePrivate(); // the path that copies a shared text bitmap
        delete pSprite;
    }
    theTTFStock->Release(pFont);
}

// The font draws into the bitmap of the sprite it made; once the caller has deleted that
// sprite, a later draw must not reach freed memory.
TEST_F(TTFSTOCK, DrawingAfterTheTargetSpriteIsGoneWritesNothingFreed)
{
    ZQTTFFONT* pFont = ZQLoadSystemFont("tahoma");
    ZQTTFLAYOUT layout;
    int nWidth = 0, nHeight = 0;
    pFont->Layout(&layout, u"Gone", 20, 0x10000, 0x10000, &nWidth, &nHeight, nullptr, nullptr, -1);
    ZQSPRITE* pSprite = pFont->CreateTargetSprite(nWidth, nHeight, 0x1234);
    ASSERT_NE(pSprite, nullptr);
    ZQBITMAP* pBmp = pSprite->pBase->pBmp;
    delete pSprite;
    EXPECT_EQ(theBmpStock->GetRefs(pBmp), 1) << "the font still holds its target";
    pFont->DrawLayout(&layout, 0x1234, 0, 0, 0);
    // A new target lets the old one go.
    delete pFont->CreateTargetSprite(4, 4, 0);
    EXPECT_EQ(theBmpStock->GetCount(), 1);
    theTTFStock->Release(pFont);
    EXPECT_EQ(theBmpStock->GetCount(), 0) << "the font's reference goes with the font";
}

// The alpha plane of a text drawn by the font, as rows of coverage.
std::vector<BYTE> TextAlpha(ZQTTFFONT* pFont, const char16_t* pText, int nSize, int* pWidth)
{
    ZQSPRITE* pSprite = pFont->RenderToSprite(pText, nSize, 0x1234, nullptr, false);
    std::vector<BYTE> a;
    if (!pSprite)
        return a;
    const ZQBITMAP* pBmp = pSprite->pBase->pBmp;
    *pWidth = pBmp->SizeX;
    if (pBmp->pAlpha)
        a.assign(pBmp->pAlpha, pBmp->pAlpha + size_t(pBmp->SizeX) * size_t(pBmp->SizeY));
    delete pSprite;
    return a;
}

// A font of the program folder is read from its file as FreeType asks for its parts: it draws
// exactly what a face opened over a copy of the whole file draws, at every size and in every
// letter the copy has.
TEST_F(TTFSTOCK, FontReadFromItsFileDrawsAsACopyOfTheFile)
{
    ZQTTFFONT* pStreamed = ZQLoadSystemFont("tahoma");
    FILE* f = fopen(STOCK_DEJAVU_SANS, "rb");
    ASSERT_NE(f, nullptr);
    std::vector<BYTE> aFile;
    BYTE aPart[65536];
    size_t n;
    while ((n = fread(aPart, 1, sizeof(aPart), f)) > 0)
        aFile.insert(aFile.end(), aPart, aPart + n);
    fclose(f);
    BYTE* pCopy = static_cast<BYTE*>(ZQMalloc(aFile.size()));
    ASSERT_NE(pCopy, nullptr);
    memcpy(pCopy, aFile.data(), aFile.size());
    ZQTTFFONT copy;
    ASSERT_TRUE(copy.LoadFromMemory(pCopy, aFile.size()));
    for (int nSize : {9, 12, 24, 60}) {
        for (const char16_t* pText : {u"The quick brown fox jumps over the lazy dog.",
                                      u"\u00C4\u00D6\u00DC \u00DF \u20AC 0123456789",
                                      u"\u0416\u0438\u0437\u043D\u044C \u03A9\u03B1"}) {
            SCOPED_TRACE(nSize);
            int nStreamedWidth = 0, nCopyWidth = 0;
            std::vector<BYTE> aStreamed = TextAlpha(pStreamed, pText, nSize, &nStreamedWidth);
            std::vector<BYTE> aCopy = TextAlpha(&copy, pText, nSize, &nCopyWidth);
            ASSERT_FALSE(aCopy.empty());
            EXPECT_EQ(nStreamedWidth, nCopyWidth);
            EXPECT_TRUE(aStreamed == aCopy);
        }
    }
    theTTFStock->Release(pStreamed);
}

// The file of an open font cut short on the disk (written over in place): the glyphs it no
// longer holds are missing from the text, and nothing reads past what is there.
TEST_F(TTFSTOCK, FontFileCutShortWhileOpenLosesItsGlyphsOnly)
{
    ZQTTFFONT* pFont = ZQLoadSystemFont("tahoma");
    int nWidth = 0;
    ASSERT_FALSE(TextAlpha(pFont, u"Before", 20, &nWidth).empty());
    WriteFile(sFolder + "/fonts/tahoma.ttf", 2000, 'x');
    // Letters far from those drawn before must be read from the file now.
    std::vector<BYTE> aAfter =
        TextAlpha(pFont, u"\u0416\u0438\u0437\u043D\u044C\u03A9\u03B1", 20, &nWidth);
    EXPECT_TRUE(std::all_of(aAfter.begin(), aAfter.end(), [](BYTE a) { return a == 0; }));
    theTTFStock->Release(pFont);
}

} // namespace
