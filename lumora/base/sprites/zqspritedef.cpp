#include "lumora/base/sprites/zqspritestock.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/base/tools/zqiniread.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

// The whole definition file as zero-terminated text; null when it cannot be read.
static char* ReadText(ZQFILESTREAM* pStream)
{
    int nSize = pStream->nSize;
    if (nSize < 0 || nSize > ZQFS_MAX_WHOLE_FILE)
        return nullptr;
    char* szText = new (std::nothrow) char[size_t(nSize) + 1];
    if (!szText)
        return nullptr;
    int nRead = theFileSystem->Read(pStream, szText, unsigned(nSize));
    szText[nRead > 0 ? nRead : 0] = 0;
    return szText;
}

// The picture named by "bmp", through the bitmap stock; a missing file is fatal. Names
// from data stay inside the data folder.
static ZQBITMAP* TakePicture(const char* szName, DWORD nPictureFlags)
{
    if (!szName || !theBmpStock || !ZQIsConfinedNameA(szName))
        return nullptr;
    char16_t aWide[256];
    int n = 0;
    for (; szName[n] && n < 255; n++)
        aWide[n] = char16_t(BYTE(szName[n]));
    aWide[n] = 0;
    return theBmpStock->Get(aWide, nPictureFlags, 1);
}

static void ReadAnimations(const ZQINIREAD& ini, ZQSPRITEBASE* pBase)
{
    for (int n = 0;; n++) {
        ZQINIKEY* pKey = ini.GetKey(nullptr, n, "Animation");
        if (!pKey)
            break;
        pBase->AddAnimation(pKey->GetString("", 0), pKey->GetInt(1, 1), pKey->GetString(nullptr, 2),
                            pKey->GetString(nullptr, 3), pKey->GetString(nullptr, 4));
    }
}

ZQSPRITEBASE* ZQSPRITESTOCK::ReadDefinition(ZQFILESTREAM* pStream, DWORD nFlags)
{
    std::unique_ptr<char[]> szText(ReadText(pStream));
    std::unique_ptr<ZQSPRITEBASE> pNew(new (std::nothrow) ZQSPRITEBASE);
    if (!szText || !pNew)
        return nullptr;
    ZQINIREAD ini;
    for (int i = 0; i < nSpriteFlagNames; i++)
        ini.RegisterFlag(aSpriteFlagNames[i].szName, aSpriteFlagNames[i].nValue);
    ini.Parse(szText.get());
    // A file may hold an alpha the sprite's setter refuses as fatal; the blend loops know
    // only 0..32, so such a value falls back to opaque.
    int nAlpha = ini.GetInt(SPRITE_ALPHA_OPAQUE, "DefAlpha", nullptr, 0, 0);
    pNew->DefAlpha =
        BYTE(nAlpha >= 0 && nAlpha <= SPRITE_ALPHA_OPAQUE ? nAlpha : SPRITE_ALPHA_OPAQUE);
    pNew->DefFlags = DWORD(ini.GetInt(0, "DefFlags", nullptr, 0, 0));
    pNew->DefPhase = ini.GetInt(0, "DefPhase", nullptr, 0, 0);
    pNew->DefRotate = ini.GetInt(0, "DefRotate", nullptr, 0, 0);
    // Zoom 0 draws nothing and is fatal to the rotated blitter; a huge zoom overflows every
    // rectangle: the blitters are given what they can draw.
    int nZoom = ini.GetInt(SPRITE_ZOOM_ONE, "DefZoom", nullptr, 0, 0);
    pNew->DefZoom = DWORD(nZoom <= 0 ? SPRITE_ZOOM_ONE : std::min(nZoom, SPRITE_ZOOM_MAX));
    pNew->Stripes = ini.GetInt(0, "Stripes", nullptr, 0, 0);
    DWORD nPictureFlags = DWORD(ini.GetInt(0, "bmpflags", nullptr, 0, 0));
    if (!(pNew->DefFlags & (BLT_LIGHTEN | BLT_DARKEN)))
        nPictureFlags |= LOAD_COLORCORRECT;
    if (nFlags & LOAD_DOUBLE) {
        // A larger value is taller than any picture: it is dropped below, not overflowed here.
        if (pNew->Stripes > 0 && pNew->Stripes <= INT_MAX / 2)
            pNew->Stripes *= 2;
        nPictureFlags |= LOAD_DOUBLE;
    }
    pNew->pBmp = TakePicture(ini.GetString(nullptr, "bmp", nullptr, 0, 0), nPictureFlags);
    if (!pNew->pBmp)
        return nullptr;
    // Phases must lie inside the picture, whatever the file claims.
    if (pNew->Stripes < 0 || pNew->Stripes > pNew->pBmp->SizeY)
        pNew->Stripes = 0;
    if (!pNew->pBmp->IsRunLength() && !pNew->pBmp->pAlpha)
        pNew->DefFlags &= ~ALPHA_PIXEL;
    ReadAnimations(ini, pNew.get());
    return pNew.release();
}
