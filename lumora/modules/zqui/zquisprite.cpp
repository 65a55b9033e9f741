/*
 * Turns a short picture name into a path, loads the bitmap behind it and cuts it into equal phases
 * stacked from top to bottom. Load calls LoadFile, which builds the path, checks it, reads the
 * picture and settles the phase count; ApplyPhases then derives the sizes and SetPhase picks the
 * phase. Unload gives pBase back but keeps the name, so the next Load can repeat the whole path.
 * When reading fails, the file is opened a second time just to find words for the fatal message.
 */
#include "lumora/modules/zqui/zquisprite.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqspritestock.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/modules/layers/2dsprite/zqlayer_sprites.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/zqmemory.h"

#include <cstdlib>
#include <cstring>

std::string ZQUIPicturePath(const char* szName, int* pnPhases)
{
    ZQASSERT(szName);
    std::string sPath;
    // The order of the tests matters: "$a/b" still goes to the common folder, while "&a/b"
    // contains a separator and is taken as it stands.
    if (szName[0] == '$') {
        sPath = std::string(GetUiCommonFolder()) + GetUiThemeName() + "/" + (szName + 1);
    } else if (strchr(szName, '/') || strchr(szName, '\\')) {
        sPath = szName;
    } else if (szName[0] == '&') {
        sPath = std::string(GetUiFolder()) + "langspec/" + (szName + 1);
    } else {
        sPath = std::string(GetUiThemeFolder()) + szName;
    }
    int nPhases = 0;
    size_t nHash = sPath.find('#');
    if (nHash != std::string::npos) {
        // A count below one would cut the picture into no phase at all.
        long nCount = strtol(sPath.c_str() + nHash + 1, nullptr, 10);
        // "bar.bmp#4" gives 4 phases; "#0", "#-2" or a "#" without digits gives 1, so 0 keeps its
        // meaning of no suffix.
        nPhases = nCount < 1 ? 1 : nCount > 0x10000 ? 0x10000 : int(nCount);
        sPath.resize(nHash);
    }
    if (pnPhases)
        *pnPhases = nPhases;
    return sPath;
}

ZQUISPRITE::ZQUISPRITE(const char* szName)
    : bLoaded(0), szUiName(szName ? StrDup(szName) : nullptr), nPhaseCount(1), nSavedPhase(0),
      nForcedWidth(-1), nForcedHeight(-1)
{
}

ZQUISPRITE::ZQUISPRITE(const ZQSPRITE* pSprite)
    : ZQSPRITE(pSprite), bLoaded(1), szUiName(nullptr), nPhaseCount(1), nSavedPhase(0),
      nForcedWidth(-1), nForcedHeight(-1)
{
}

ZQUISPRITE::~ZQUISPRITE()
{
    if (bLoaded && pLayer)
        pLayer->RemoveSprite(this);
    ZQFree(szUiName);
}

static bool EndsWithBmp(const std::string& sPath)
{
    return sPath.size() >= 4 && ZQStrICmpA(sPath.c_str() + sPath.size() - 4, ".bmp") == 0;
}

// Each byte becomes one UTF-16 unit of the same value. The unsigned loop variable matters: byte
// 0xE9 becomes 0x00E9, not a sign-extended 0xFFE9.
static std::u16string WidePictureName(const std::string& sPath)
{
    std::u16string sWide;
    for (unsigned char c : sPath)
        sWide += char16_t(c);
    return sWide;
}

static void RefusedPicture(const std::string& sPath)
{
    ZQFatalFileError(WidePictureName(sPath).c_str());
}

static uint32_t PictureLe32(const BYTE* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What is wrong with a picture file that is there but did not load; null when it cannot be
// opened at all.
const char16_t* ZQUIPictureProblem(const char* szPath)
{
    if (!theFileSystem)
        return nullptr;
    std::u16string sWide = WidePictureName(szPath);
    ZQFILESTREAM* pStream = theFileSystem->Open(sWide.c_str());
    if (!pStream)
        return nullptr;
    // Taken before Close, since the stream must not be read afterwards.
    const int32_t nSize = pStream->nSize;
    BYTE aHead[54] = {};
    int nRead = theFileSystem->Read(pStream, aHead, sizeof(aHead));
    theFileSystem->Close(pStream);
    if (nSize <= 0)
        return u"The file is empty.";
    const bool bBmpName = EndsWithBmp(szPath);
    const bool bBmp = nRead >= 2 && aHead[0] == 'B' && aHead[1] == 'M';
    if (!bBmp) {
        const bool bOther = nRead >= 2 && ((aHead[0] == 'R' && aHead[1] == 'L') ||
                                           (aHead[0] == 0xFF && aHead[1] == 0xD8));
        // The name decides first: a ".bmp" file with JPEG content is reported as not a BMP
        // picture, not as damaged.
        if (bBmpName || !bOther)
            return bBmpName ? u"Not a BMP picture." : u"Not a picture.";
        return u"The picture is damaged or truncated.";
    }
    if (nRead < int(sizeof(aHead)))
        return u"The BMP picture is truncated.";
    // Uncompressed rows: the pixels must all be in the file.
    const uint32_t nOffset = PictureLe32(aHead + 10);
    const int32_t nWidth = int32_t(PictureLe32(aHead + 18));
    const int32_t nHeight = int32_t(PictureLe32(aHead + 22));
    const unsigned nBits = unsigned(aHead[28]) | unsigned(aHead[29]) << 8;
    const uint32_t nCompression = PictureLe32(aHead + 30);
    if (nCompression == 0 && nWidth > 0 && nHeight != 0 && nBits > 0 && nBits <= 32) {
        // BMP rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which round up to 16
        // bytes.
        const uint64_t nRow = (uint64_t(nWidth) * nBits + 31) / 32 * 4;
        // A negative height means rows stored top-down. Widening before the negation keeps the
        // lowest int32 value valid.
        const uint64_t nRows = uint64_t(nHeight < 0 ? -int64_t(nHeight) : int64_t(nHeight));
        if (uint64_t(nOffset) + nRow * nRows > uint64_t(nSize))
            return u"The BMP picture is truncated.";
    }
    return u"The BMP picture is damaged or of a kind this program does not read.";
}

// A picture that did not load: missing, or there and broken; both end the program.
static void FailedPicture(const std::string& sPath)
{
    const char16_t* pProblem = ZQUIPictureProblem(sPath.c_str());
    if (!pProblem)
        RefusedPicture(sPath);
    ZQFatalFileProblem(WidePictureName(sPath).c_str(), pProblem);
}

int ZQUISPRITE::LoadFile()
{
    ZQASSERT(!pBase);
    ZQASSERT(szUiName);
    int nPhases = 0;
    std::string sPath = ZQUIPicturePath(szUiName, &nPhases);
    // Picture names come from data files: they may only reach files inside the program
    // folder, like any other name the data gives.
    if (!ZQIsConfinedNameA(sPath.c_str()))
        RefusedPicture(sPath);
    int bDouble = IsDoubleResolution();
    std::string sVga = "vga/" + sPath;
    bool bBmp = EndsWithBmp(sPath);
    int bOk = 0;
    // A missing "vga/" variant is no error: bOk stays 0 and the plain path is tried next.
    if (bDouble)
        bOk = bBmp ? LoadBmpA(sVga.c_str(), 0, 0) : LoadA(sVga.c_str(), 0, 0);
    if (!bOk)
        bOk = bBmp ? LoadBmpA(sPath.c_str(), 0, bDouble) : LoadA(sPath.c_str(), 0, bDouble);
    if (!bOk)
        FailedPicture(sPath);
    if (bBmp) {
        if (pBase->pBmp && pBase->pBmp->pAlpha)
            Flags |= ALPHA_PIXEL;
        // A plain picture has no definition to ask for it: the key colour is a hole, as in
        // every sprite picture.
        Flags |= TRANS_COLOR;
        nPhaseCount = 1;
    } else {
        // A picture 120 rows high with Stripes 30 has 4 phases; Stripes 0 must not reach the
        // division.
        nPhaseCount = pBase->Stripes > 0 ? pBase->pBmp->SizeY / pBase->Stripes : 1;
        if (nPhaseCount < 1)
            nPhaseCount = 1;
    }
    // A "#n" in the name overrides the count found above, for both kinds of file.
    if (nPhases)
        nPhaseCount = nPhases;
    return 1;
}

int ZQUISPRITE::Load()
{
    if (bLoaded)
        return 1;
    nSavedPhase = nPhase < 0 ? 0 : nPhase;
    if (!LoadFile())
        return 0;
    // Must be set before ApplyPhases, which does nothing on a sprite that is not loaded.
    bLoaded = 1;
    ApplyPhases();
    // With -1 in place, a phase still negative after SetPhase shows that the saved one was not
    // accepted.
    nPhase = -1;
    SetPhase(nSavedPhase);
    if (nPhase < 0) {
        // A phase the new picture does not have: its first one.
        nPhase = 0;
        nPhaseOffset = 0;
    }
    return 1;
}

void ZQUISPRITE::Unload()
{
    // A copy has no name to load from again, so it keeps its picture.
    if (!bLoaded || !szUiName)
        return;
    nSavedPhase = nPhase < 0 ? 0 : nPhase;
    if (pBase) {
        if (theSpriteStock)
            theSpriteStock->Release(pBase);
        else
            delete pBase;
        // LoadFile asserts a null pBase, so a reload depends on this.
        pBase = nullptr;
    }
    ZQASSERT(!pBase);
    bLoaded = 0;
}

void ZQUISPRITE::ApplyPhases()
{
    if (!bLoaded || !pBase || !pBase->pBmp)
        return;
    // Integer division drops leftover rows: 100 rows in 3 phases give 33 each, and the last row is
    // unused.
    int nHeight = pBase->pBmp->SizeY / (nPhaseCount < 1 ? 1 : nPhaseCount);
    if (nHeight < 1)
        nHeight = 1;
    // Stripes is written into the picture itself, so other users of the same pBase see it; the
    // forced sizes below change only this sprite.
    pBase->Stripes = nHeight;
    SizeY = nHeight;
    if (nForcedWidth != -1)
        SizeX = nForcedWidth;
    if (nForcedHeight != -1)
        SizeY = nForcedHeight;
}
