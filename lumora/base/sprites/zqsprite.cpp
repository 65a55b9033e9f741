/*
 * Implements sprites that keep their own position, flags, phase, alpha and animation state, while
 * the picture and the default values sit in a base that several sprites can share. Loading takes a
 * base or a bitmap from the stocks and copies the defaults into the sprite; setters such as SetPos
 * then change the sprite's copy and report it to the layer through Invalidate. A phase is a
 * horizontal strip of the picture, found by a pixel offset that hit tests and merging use too.
 * Animate, meant to run once per tick, turns animation letters into phases. Code that changes
 * pixels needs MakePrivate first, or other users of the picture see the change.
 */
#include "lumora/base/sprites/zqsprite.h"

#include "lumora/base/core/zqlayer_blitters_transform.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/base/sprites/zqspritestock.h"
#include "lumora/modules/layers/2dsprite/zqlayer_sprites.h"
#include "lumora/modules/rle/rle.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstdlib>

// Sprites now alive: raised by the default constructor, to which the copying one delegates, so a
// copy counts once, and lowered by the destructor.
int nSpriteCount = 0;

const ZQSPRITEFLAGNAME aSpriteFlagNames[] = {
    {"ALPHA_NONE", ALPHA_NONE},
    {"ALPHA_LAYER", ALPHA_LAYER},
    {"ALPHA_PIXEL", ALPHA_PIXEL},
    {"ALPHA_SEMI", ALPHA_SEMI},
    {"ALPHA_AUTO", ALPHA_AUTO},
    {"TRANS_NONE", TRANS_NONE},
    {"TRANS_COLOR", TRANS_COLOR},
    {"RZ_NONE", RZ_NONE},
    {"RZ_ZOOMED", RZ_ZOOMED},
    {"RZ_ROTOZOOMED", RZ_ROTOZOOMED},
    {"RZ_HQZOOMED", RZ_HQZOOMED},
    {"BLT_NORMAL", BLT_NORMAL},
    {"BLT_LIGHTEN", BLT_LIGHTEN},
    {"BLT_DARKEN", BLT_DARKEN},
    {"BLT_DYNAMIC", BLT_DYNAMIC},
    {"FLIP_NONE", FLIP_NONE},
    {"FLIP_HORIZONTAL", FLIP_HORIZONTAL},
    {"FLIP_VERTICAL", FLIP_VERTICAL},
    {"FLIP_BOTH", FLIP_BOTH},
    {"ROTATE_NONE", ROTATE_NONE},
    {"ROTATE_90", ROTATE_90},
    {"ROTATE_180", ROTATE_180},
    {"ROTATE_270", ROTATE_270},
    {"GRAB_TOP", GRAB_TOP},
    {"GRAB_LEFT", GRAB_LEFT},
    {"GRAB_BOTTOM", GRAB_BOTTOM},
    {"GRAB_RIGHT", GRAB_RIGHT},
    {"GRAB_HCENTER", GRAB_HCENTER},
    {"GRAB_VCENTER", GRAB_VCENTER},
    {"GRAB_TOPLEFT", GRAB_TOPLEFT},
    {"GRAB_CENTER", GRAB_CENTER},
    {"INVISIBLE", INVISIBLE},
    {"COLORCORRECT", LOAD_COLORCORRECT},
    {"GRAYSCALE", LOAD_GRAYSCALE},
    {"FLIPHORZ", 0x10},
    {"FLIPVERT", 0x20},
};
// Derived from the array, so a new entry above needs no second change.
const int nSpriteFlagNames = int(sizeof(aSpriteFlagNames) / sizeof(aSpriteFlagNames[0]));

static const int DEGREES = 65536; // one degree in 16.16

// The caller passes its own __LINE__, so the report points at the failed check and not at this
// helper.
[[noreturn]] static void Fail(int nLine, const char16_t* pExpression)
{
    ZQAssertFailed(ZQ_WIDEN(__FILE__), nLine, pExpression, nullptr, nullptr);
}

// Stocks may be absent while the engine is not started (tools, tests): objects are then
// simply owned by their holder.
static void ReleaseBase(ZQSPRITEBASE* pBase)
{
    if (theSpriteStock)
        theSpriteStock->Release(pBase);
    else
        delete pBase;
}

// A null arrives here when a base is deleted before it got a picture, as LoadBmp does after a
// failed load.
static void ReleaseBitmap(ZQBITMAP* pBmp)
{
    if (theBmpStock)
        theBmpStock->Release(pBmp);
    else
        delete pBmp;
}

// Null and empty text both give null, so the animation code can test the pointer alone, and a part
// that exists has at least one letter.
static char* DupLetters(const char* szText)
{
    return szText && *szText ? StrDup(szText) : nullptr;
}

// Narrow names become wide by widening each byte; at most 255 characters are kept.
static void WidenName(const char* szName, char16_t* pWide)
{
    int n = 0;
    // The BYTE cast stops codes above 127 from being sign-extended: 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    for (; szName[n] && n < 255; n++)
        pWide[n] = char16_t(BYTE(szName[n]));
    // At most index 255, the last element of the 256-character buffers the callers pass.
    pWide[n] = 0;
}

// Keeps the low byte of each character, which undoes WidenName but loses anything above 0xFF:
// 0x0141 becomes 0x41. The caller owns the result and frees it with ZQFree; null when there is no
// memory.
static char* NarrowName(const char16_t* pName)
{
    int nLength = ZQStrLenW(pName);
    char* szName = static_cast<char*>(ZQMalloc(size_t(nLength) + 1));
    if (!szName)
        return nullptr;
    // Runs up to and including nLength, so the terminating zero is copied as well.
    for (int i = 0; i <= nLength; i++)
        szName[i] = char(pName[i]);
    return szName;
}

// ZQSPRITEBASE

ZQSPRITEBASE::ZQSPRITEBASE()
    : Sign(ZQSignature("BPSZ")), pBmp(nullptr), Stripes(0), DefFlags(0), DefRotate(0),
      DefZoom(SPRITE_ZOOM_ONE), DefPhase(0), DefAlpha(SPRITE_ALPHA_OPAQUE)
{
}

ZQSPRITEBASE::~ZQSPRITEBASE()
{
    // Stops on a pointer that is not a live base before anything is released through it.
    if (Sign != ZQSignature("BPSZ"))
        Fail(__LINE__, u"Sign == 'BPSZ'");
    ReleaseBitmap(pBmp);
    // The list entries are plain structures holding raw pointers, so the strings AddAnimation
    // duplicated are freed here by hand.
    for (int i = 0; i < lAnims.GetCount(); i++) {
        ZQSPRITEANIM& anim = lAnims[i];
        ZQFree(anim.pName);
        ZQFree(anim.pIntro);
        ZQFree(anim.pLoop);
        ZQFree(anim.pOutro);
    }
}

// Copies the defaults and the animations but not the picture: pBmp of the copy stays null. Whoever
// clones must give it a bitmap before a sprite uses it, since TakeBaseDefaults reads pBmp without
// a check.
ZQSPRITEBASE* ZQSPRITEBASE::Clone() const
{
    ZQSPRITEBASE* pCopy = new ZQSPRITEBASE;
    if (!pCopy)
        return nullptr;
    pCopy->Stripes = Stripes;
    pCopy->DefFlags = DefFlags;
    pCopy->DefRotate = DefRotate;
    pCopy->DefZoom = DefZoom;
    pCopy->DefPhase = DefPhase;
    pCopy->DefAlpha = DefAlpha;
    for (int i = 0; i < lAnims.GetCount(); i++) {
        const ZQSPRITEANIM& anim = lAnims[i];
        // AddAnimation duplicates the strings again, so the copy and the original can each free
        // their own.
        pCopy->AddAnimation(anim.pName, anim.nDelay, anim.pIntro, anim.pLoop, anim.pOutro);
    }
    return pCopy;
}

void ZQSPRITEBASE::AddAnimation(const char* szName, int nDelay, const char* szIntro,
                                const char* szLoop, const char* szOutro)
{
    ZQSPRITEANIM anim;
    // A null name is stored as an empty string, so that SetAnimation has a string in every entry
    // to compare with.
    anim.pName = StrDup(szName ? szName : "");
    anim.nDelay = nDelay;
    anim.pIntro = DupLetters(szIntro);
    anim.pLoop = DupLetters(szLoop);
    anim.pOutro = DupLetters(szOutro);
    lAnims.Add(anim);
}

// ZQSPRITE: construction and loading

ZQSPRITE::ZQSPRITE()
    : Sign(ZQSignature("RPSZ")), pName(nullptr), Flags(0), x(0), y(0), z(0), SizeX(0), SizeY(0),
      pBase(nullptr), pLayer(nullptr), nPhase(0), nRotate(0), nZoom(SPRITE_ZOOM_ONE),
      nPhaseOffset(0), nAnim(-1), nNextAnim(-1), nDelayLeft(0), nNextDelay(0), nPart(0), nFrame(0),
      nAlpha(SPRITE_ALPHA_OPAQUE), bDirty(0)
{
    nSpriteCount++;
    ResetToBase();
}

// The new sprite shares the base of pSpr and starts from that base's defaults. The current
// position, flags, phase and animation of pSpr are not taken over.
ZQSPRITE::ZQSPRITE(const ZQSPRITE* pSpr) : ZQSPRITE()
{
    ZQASSERT(pSpr);
    ZQASSERT(pSpr->pBase);
    pName = pSpr->pName ? StrDup(pSpr->pName) : nullptr;
    pBase = pSpr->pBase;
    if (theSpriteStock)
        theSpriteStock->AddRef(pBase);
    // The delegated constructor reset the sprite while pBase was still null; now that there is a
    // base, its size and defaults can be taken.
    ResetToBase();
}

ZQSPRITE::~ZQSPRITE()
{
    CheckSign();
    ReleaseBase();
    nSpriteCount--;
    ZQFree(pName);
}

void ZQSPRITE::CheckSign() const
{
    if (Sign != ZQSignature("RPSZ"))
        Fail(__LINE__, u"Sign == 'RPSZ'");
}

void ZQSPRITE::ReleaseBase()
{
    ::ReleaseBase(pBase);
    // Leaves null rather than a stale pointer, so a load that fails after this point leaves a
    // sprite without a base, which GetPhaseCount, SetPhase and IsHit accept.
    pBase = nullptr;
}

void ZQSPRITE::ResetToBase()
{
    CheckSign();
    nPhaseOffset = 0;
    if (pBase) {
        TakeBaseDefaults();
    } else {
        // Without a base there is nothing to take a size from: SizeX and SizeY keep their values.
        nAlpha = SPRITE_ALPHA_OPAQUE;
        nRotate = 0;
        nZoom = SPRITE_ZOOM_ONE;
        Flags = 0;
        nPhase = 0;
    }
    x = y = z = 0;
    // nPart and nFrame may stay as they are, because SetAnimation sets both when it starts from
    // the idle state -1.
    nAnim = nNextAnim = -1;
    nDelayLeft = 0;
}

// The base's defaults for everything but position and animation.
void ZQSPRITE::TakeBaseDefaults()
{
    nPhaseOffset = 0;
    nAlpha = pBase->DefAlpha;
    nRotate = pBase->DefRotate;
    Flags = pBase->DefFlags;
    nZoom = pBase->DefZoom;
    SizeX = pBase->pBmp->SizeX;
    // Stripes is the height of one phase, not a number of phases; 0 means that the whole picture
    // is the only one.
    if (pBase->Stripes != 0) {
        SizeY = pBase->Stripes;
        // The offset was zeroed above, so SetPhase must not see its target as already current. A
        // sprite in phase 3 whose DefPhase is 3 would otherwise return early and show phase 0. A
        // DefPhase of -1 picks a random phase.
        nPhase = -1;
        SetPhase(pBase->DefPhase);
    } else {
        SizeY = pBase->pBmp->SizeY;
        nPhase = 0;
    }
}

int ZQSPRITE::Load(const char16_t* pFilename, int bFatal, int bDouble)
{
    CheckSign();
    ZQASSERT(pFilename);
    ZQFree(pName);
    pName = NarrowName(pFilename);
    // The old base goes before the new one is known: after a failed load the sprite has the new
    // name but no base.
    ReleaseBase();
    if (theSpriteStock)
        pBase = theSpriteStock->Get(pFilename, bDouble ? LOAD_DOUBLE : 0, bFatal);
    if (!pBase) {
        // The file exists but does not make a sprite: a required sprite is as missing.
        if (bFatal)
            ZQStockFatalFile(pFilename);
        return 0;
    }
    ZQASSERT(pBase->pBmp);
    ZQASSERT(pBase->pBmp->pData);
    TakeBaseDefaults();
    return 1;
}

// Widens the name and calls Load; a name longer than 255 characters is cut, not refused.
int ZQSPRITE::LoadA(const char* pFilename, int bFatal, int bDouble)
{
    ZQASSERT(pFilename);
    char16_t aWide[256];
    WidenName(pFilename, aWide);
    return Load(aWide, bFatal, bDouble);
}

// Wraps a picture in a new base of its own, as one phase without animations. The bitmap can be
// shared by name through its stock, but the base is not looked up by name as in Load. The position
// is left alone.
int ZQSPRITE::LoadBmp(const char16_t* pFilename, int bFatal, int bDouble)
{
    CheckSign();
    ZQASSERT(pFilename);
    ReleaseBase();
    ZQSPRITEBASE* pNew = new ZQSPRITEBASE;
    if (!pNew)
        return 0;
    if (theBmpStock)
        pNew->pBmp = theBmpStock->Get(pFilename, bDouble ? LOAD_DOUBLE : 0, bFatal);
    // Also taken when there is no bitmap stock. The old base is already released by now, while
    // pName still holds the earlier name.
    if (!pNew->pBmp) {
        delete pNew;
        return 0;
    }
    pBase = pNew;
    if (theSpriteStock)
        theSpriteStock->Add(pBase);
    // The same values go into the base and the sprite, so a later ResetToBase or a copied sprite
    // starts out equal.
    Flags = pBase->DefFlags = 0;
    SizeX = pBase->pBmp->SizeX;
    SizeY = pBase->pBmp->SizeY;
    pBase->Stripes = 0;
    nAlpha = pBase->DefAlpha = SPRITE_ALPHA_OPAQUE;
    pBase->DefPhase = 0;
    nPhase = 0;
    nRotate = pBase->DefRotate = 0;
    nZoom = pBase->DefZoom = SPRITE_ZOOM_ONE;
    nPhaseOffset = 0;
    ZQFree(pName);
    pName = NarrowName(pFilename);
    return 1;
}

int ZQSPRITE::LoadBmpA(const char* pFilename, int bFatal, int bDouble)
{
    ZQASSERT(pFilename);
    char16_t aWide[256];
    WidenName(pFilename, aWide);
    return LoadBmp(aWide, bFatal, bDouble);
}

int ZQSPRITE::LoadBmpAt(const char16_t* pFilename, int nX, int nY, int nZ, DWORD nFlags, int bFatal,
                        int bDouble)
{
    if (!LoadBmp(pFilename, bFatal, bDouble))
        return 0;
    // Zero keeps the empty flags LoadBmp has set. Other values also become the base's default, so
    // they survive ResetToBase.
    if (nFlags)
        Flags = pBase->DefFlags = nFlags;
    // Stored as given: POS_KEEP has no special meaning here, unlike in SetPos.
    x = nX;
    y = nY;
    z = nZ;
    return 1;
}

int ZQSPRITE::LoadBmpAtA(const char* pFilename, int nX, int nY, int nZ, DWORD nFlags, int bFatal,
                         int bDouble)
{
    ZQASSERT(pFilename);
    char16_t aWide[256];
    WidenName(pFilename, aWide);
    return LoadBmpAt(aWide, nX, nY, nZ, nFlags, bFatal, bDouble);
}

// Puts an existing bitmap under the sprite as a single phase. With a bitmap stock the new base
// takes its own reference and the caller keeps the one it had; without a stock the base becomes
// the owner.
void ZQSPRITE::AttachBitmap(ZQBITMAP* pBmp)
{
    CheckSign();
    ZQASSERT(pBmp);
    ZQSPRITEBASE* pNew = new ZQSPRITEBASE;
    ZQASSERT2(pNew, "No memory for a sprite base.", nullptr);
    // One phase as high as the picture, so GetPhaseCount divides the height by itself and gives 1.
    pNew->Stripes = pBmp->SizeY;
    pNew->pBmp = pBmp;
    if (theBmpStock)
        theBmpStock->AddRef(pBmp);
    // Only after the AddRef above: if pBmp is the bitmap already under this sprite, releasing
    // first could drop its last reference.
    ReleaseBase();
    pBase = pNew;
    if (theSpriteStock)
        theSpriteStock->Add(pBase);
    nAlpha = SPRITE_ALPHA_OPAQUE;
    nRotate = 0;
    nZoom = SPRITE_ZOOM_ONE;
    nPhaseOffset = 0;
    nPhase = 0;
    Flags = 0;
    x = y = z = 0;
    SizeX = pBmp->SizeX;
    SizeY = pBmp->SizeY;
}

bool ZQSPRITE::Create(int nWidth, int nHeight)
{
    ZQBITMAP* pBmp = ZQBITMAP::Create(nWidth, nHeight, false);
    if (!pBmp)
        return false;
    // Add gives the first reference and AttachBitmap the second; the Release below then gives up
    // the first.
    if (theBmpStock)
        theBmpStock->Add(pBmp);
    AttachBitmap(pBmp);
    if (theBmpStock)
        theBmpStock->Release(pBmp); // the base holds the only reference
    return true;
}

ZQSPRITE* ZQNewBmpSprite(const char16_t* pFilename, DWORD nFlags, int nStripes)
{
    ZQSPRITE* pSpr = new ZQSPRITE;
    ZQASSERT2(pSpr, "No memory for a sprite.", nullptr);
    pSpr->LoadBmpAt(pFilename, 0, 0, 0, 0, 1, 0);
    if (pSpr->pBase) {
        // Assigned directly, as LoadBmpAt would ignore a zero nFlags.
        pSpr->Flags = pSpr->pBase->DefFlags = nFlags;
        pSpr->pBase->Stripes = nStripes;
    }
    return pSpr;
}

// Geometry and hits

int ZQSPRITE::GetPhaseCount() const
{
    if (!pBase || pBase->Stripes <= 0)
        return 1;
    // Rounds down, so an incomplete strip at the bottom is no phase: a height of 100 with strips
    // of 32 gives 3. A strip higher than the picture gives 0.
    return pBase->pBmp->SizeY / pBase->Stripes;
}

// The box the sprite may cover, with right and bottom exclusive, after taking off the shift dx,
// dy. The GRAB flags say which point of the box x and y stand for.
ZQRECT ZQSPRITE::GetRect(int dx, int dy) const
{
    CheckSign();
    DWORD nHorizontal = Flags & (GRAB_RIGHT | GRAB_HCENTER);
    DWORD nVertical = Flags & (GRAB_BOTTOM | GRAB_VCENTER);
    int nLeft = x - dx, nTop = y - dy;
    int w = SizeX, h = SizeY;
    DWORD nTransform = Flags & RZ_MASK;
    if (nTransform == RZ_ZOOMED || nTransform == RZ_HQZOOMED) {
        // Zoom has 10 fraction bits, and 512 rounds to the nearest pixel: a width of 100 at zoom
        // 1536 gives 150, plus 2 pixels of margin. The 64-bit product cannot overflow.
        w = int((int64_t(SizeX) * nZoom + 512) >> 10) + 2;
        h = int((int64_t(SizeY) * nZoom + 512) >> 10) + 2;
    } else if (nTransform != 0) {
        // Rotated: placed by the centre, and the box grows to hold every angle's corners.
        nHorizontal = GRAB_HCENTER;
        nVertical = GRAB_VCENTER;
        w = int((int64_t(SizeX) * nZoom + 512) >> 10);
        h = int((int64_t(SizeY) * nZoom + 512) >> 10);
        // The angle is taken modulo 180 degrees as a non-negative remainder, so that a
        // turn of -90 degrees gets the same box as one of 90.
        int nHalfTurn = nRotate % (180 * DEGREES);
        if (nHalfTurn < 0)
            nHalfTurn += 180 * DEGREES;
        // Distance from a quarter turn, so a large value means nearly unturned. A 40 by 20 sprite
        // turned by 5 degrees has a = 85 and grows by a third, at 15 degrees (75) by half, and at
        // 45 degrees it gets a 60 by 60 square from its longer side.
        int a = abs(nHalfTurn - 90 * DEGREES);
        if (a > 80 * DEGREES) {
            w = 4 * w / 3;
            h = 4 * h / 3;
        } else if (a > 70 * DEGREES) {
            w = 3 * w / 2;
            h = 3 * h / 2;
        } else {
            w = h = 3 * (w > h ? w : h) / 2;
        }
        w += 2;
        h += 2;
    }
    if (nHorizontal == GRAB_RIGHT) {
        nLeft -= w;
    } else if (nHorizontal == GRAB_HCENTER) {
        // The extra pixel makes the half round up, so an odd width is covered on both sides of the
        // centre. IsHit discards the columns this adds beyond the picture.
        w++;
        nLeft -= w / 2;
    }
    if (nVertical == GRAB_BOTTOM) {
        nTop -= h;
    } else if (nVertical == GRAB_VCENTER) {
        h++;
        nTop -= h / 2;
    }
    ZQRECT r{nLeft, nTop, nLeft + w, nTop + h};
    if (nTransform != 0 && nTransform != RZ_ZOOMED && nTransform != RZ_HQZOOMED) {
        // The estimate above is too small for a long, narrow sprite turned a little: widen
        // it to the turned box the rotated blitter draws, so that no drawn pixel is left
        // behind when the sprite moves.
        ZQROTBOX box = ZQRotatedBox(SizeX, SizeY, nRotate, nZoom);
        r.left = std::min(r.left, x - dx + box.nMinX);
        r.top = std::min(r.top, y - dy + box.nMinY);
        r.right = std::max(r.right, x - dx + box.nMaxX);
        r.bottom = std::max(r.bottom, y - dy + box.nMaxY);
    }
    return r;
}

bool ZQSPRITE::IsInRect(int px, int py, int dx, int dy) const
{
    ZQRECT r = GetRect(dx, dy);
    return px >= r.left && px < r.right && py >= r.top && py < r.bottom;
}

bool ZQSPRITE::IsHit(int px, int py, int dx, int dy) const
{
    ZQRECT r = GetRect(dx, dy);
    if (px < r.left || px >= r.right || py < r.top || py >= r.bottom)
        return false;
    // Zoomed and rotated sprites are hit anywhere in their box; pixels are looked up only for
    // untransformed ones.
    if ((Flags & RZ_MASK) != 0 || !pBase || !pBase->pBmp)
        return true;
    const ZQBITMAP* pBmp = pBase->pBmp;
    int c = px - r.left, nRow = py - r.top;
    // The anchor margins of the rectangle can lie outside the picture itself, and a sprite
    // taller than one phase past phase 0 outside its bitmap.
    int64_t nBmpRow = int64_t(nRow) + nPhaseOffset / pBmp->SizeX;
    // The box test above already rules out negative c and nRow. nPhaseOffset divided by the
    // picture width is the first row of the phase: phase 2 of 32-row strips starts at row 64.
    if (c >= pBmp->SizeX || nRow >= SizeY || nBmpRow >= pBmp->SizeY)
        return false;
    if (pBmp->IsRunLength())
        return ZQRleGetPixel(pBmp, c, int(nBmpRow)) != ZQ_KEY_COLOR;
    int64_t i = nBmpRow * pBmp->SizeX + c;
    if (pBmp->pData[i] == ZQ_KEY_COLOR)
        return false;
    // The alpha plane counts only with ALPHA_PIXEL set; without the flag each pixel that is not
    // the key colour is a hit.
    if ((Flags & ALPHA_PIXEL) && pBmp->pAlpha)
        return pBmp->pAlpha[i] != 0;
    return true;
}

// State setters

void ZQSPRITE::Invalidate()
{
    // bDirty makes sure the layer is told once, however many setters follow. Setters that move or
    // resize the sprite call this before they store the new value, so the layer still sees the old
    // rectangle.
    if (pLayer && !bDirty)
        pLayer->InvalidateSprite(this);
    bDirty = 1;
}

void ZQSPRITE::SetPhase(int n)
{
    CheckSign();
    if (!pBase || pBase->Stripes <= 0)
        return;
    int nPhases = GetPhaseCount();
    // The count can be 0 when a strip is higher than the picture, and the remainder would then
    // divide by zero.
    if (n == -1 && nPhases > 0)
        n = rand() % nPhases;
    // Values out of range are ignored without a report, and the present phase stays. A random pick
    // may also land on the present phase and change nothing.
    if (n == nPhase || n < 0 || n >= nPhases)
        return;
    // The offset counts pixels, not bytes: phase 2 of strips 32 high in a picture 64 wide starts
    // at 2 * 32 * 64 = 4096.
    nPhase = n;
    // Pictures are held to a pixel count whose every offset fits 32 bits.
    nPhaseOffset = int32_t(int64_t(n) * pBase->Stripes * pBase->pBmp->SizeX);
    Invalidate();
}

void ZQSPRITE::SetPos(int nNewX, int nNewY, int nNewZ)
{
    CheckSign();
    if (nNewX == POS_KEEP)
        nNewX = x;
    if (nNewY == POS_KEEP)
        nNewY = y;
    if (nNewZ == POS_KEEP)
        nNewZ = z;
    if (nNewX == x && nNewY == y && nNewZ == z)
        return;
    // Before x and y change, so that the layer gets the place the sprite is leaving.
    Invalidate();
    x = nNewX;
    y = nNewY;
    if (nNewZ != z && pLayer) {
        // Paint order follows z: take the sprite out and put it back behind equal depths.
        pLayer->lSprites.RemoveItem(this);
        pLayer->lSprites.Add(this, DWORD(nNewZ));
    }
    z = nNewZ;
}

void ZQSPRITE::SetPosInLayer(int nNewX, int nNewY, int nNewZ)
{
    SetPos(nNewX, nNewY, nNewZ);
    if (!pLayer)
        return;
    // With the layer's shift taken off, the rectangle can be compared directly with 0 and the
    // layer's width and height.
    ZQRECT r = GetRect(pLayer->nShiftX, pLayer->nShiftY);
    int nPushX = 0, nPushY = 0;
    // A left edge at -5 gives a push of 6 and ends at 1. The pushes for the right and bottom edges
    // are added to these, so a sprite larger than the layer gets the sum of both.
    if (r.left < 0)
        nPushX = 1 - r.left;
    if (r.top < 0)
        nPushY = 1 - r.top;
    if (pLayer->nW < r.right)
        nPushX += pLayer->nW - r.right + 1;
    if (pLayer->nH < r.bottom)
        nPushY += pLayer->nH - r.bottom + 1;
    if (nPushX || nPushY) {
        Invalidate();
        x += nPushX;
        y += nPushY;
    }
}

// The low four bits of nAlign choose the horizontal place (2 centre, 3 right), the high four the
// vertical one (0x20 centre, 0x40 bottom); nNewX and nNewY are then offsets from it. In a layer
// 640 wide, a centred sprite of 100 with nNewX 10 lands at 280. POS_KEEP overrides the alignment.
// SizeX and SizeY are used as they are, without zoom or GRAB anchor.
void ZQSPRITE::SetPosAligned(int nAlign, int nNewX, int nNewY)
{
    CheckSign();
    ZQASSERT(pLayer);
    Invalidate();
    if (nNewX == POS_KEEP) {
        nNewX = x;
    } else if ((nAlign & 0x0F) == 2) {
        nNewX += (pLayer->nW - SizeX) / 2;
    } else if ((nAlign & 0x0F) == 3) {
        nNewX += pLayer->nW - SizeX;
    }
    if (nNewY == POS_KEEP) {
        nNewY = y;
    } else if ((nAlign & 0xF0) == 0x20) {
        nNewY += (pLayer->nH - SizeY) / 2;
    } else if ((nAlign & 0xF0) == 0x40) {
        nNewY += pLayer->nH - SizeY;
    }
    SetPos(nNewX, nNewY, z);
}

// Leaves z alone, so the layer's list needs no new sorting.
void ZQSPRITE::Move(int dx, int dy)
{
    CheckSign();
    if (dx == 0 && dy == 0)
        return;
    Invalidate();
    x += dx;
    y += dy;
}

void ZQSPRITE::SetRotate(int nAngle)
{
    CheckSign();
    if (nAngle == nRotate)
        return;
    Invalidate();
    // Stored without reducing it to one turn; GetRect takes its own remainder and accepts negative
    // angles.
    nRotate = nAngle;
}

void ZQSPRITE::SetZoom(DWORD nNewZoom)
{
    CheckSign();
    if (nNewZoom == 0)
        Fail(__LINE__, u"_Zoom");
    if (nNewZoom == nZoom)
        return;
    bDirty = 0; // the current rectangle is always handed to the layer
    Invalidate();
    nZoom = nNewZoom;
}

void ZQSPRITE::Show(int bVisible)
{
    if (bVisible)
        RemoveFlags(INVISIBLE);
    else
        AddFlags(INVISIBLE);
}

void ZQSPRITE::AddFlags(DWORD nBits)
{
    CheckSign();
    if (nBits == 0)
        Fail(__LINE__, u"_Flags");
    // Returns only when all the bits are already there. Bits are OR-ed in, so to replace one value
    // of a field such as RZ_MASK the old one has to be removed first.
    if ((Flags & nBits) == nBits)
        return;
    Invalidate();
    Flags |= nBits;
}

void ZQSPRITE::RemoveFlags(DWORD nBits)
{
    CheckSign();
    if (nBits == 0)
        Fail(__LINE__, u"_Flags");
    if ((Flags & nBits) == 0)
        return;
    Invalidate();
    Flags &= ~nBits;
}

void ZQSPRITE::SetFlags(DWORD nNewFlags)
{
    CheckSign();
    const ZQBITMAP* pBmp = pBase ? pBase->pBmp : nullptr;
    // Per-pixel alpha needs a source: a run-length picture or a plain one with an alpha plane. A
    // sprite without a base cannot take the flag.
    if ((nNewFlags & ALPHA_PIXEL) && !(pBmp && (pBmp->IsRunLength() || pBmp->pAlpha)))
        Fail(__LINE__, u"(pBase->pBmp->Flags & GFX_RLE) || (!((_Flags & 2) && "
                       u"!pBase->pBmp->pAlpha))");
    Flags = nNewFlags;
}

void ZQSPRITE::SetAlpha(BYTE nNewAlpha)
{
    CheckSign();
    if (nNewAlpha > SPRITE_ALPHA_OPAQUE)
        Fail(__LINE__, u"_Alpha <= 32");
    if (nNewAlpha == nAlpha)
        return;
    Invalidate();
    nAlpha = nNewAlpha;
}

int ZQSPRITE::AddAlpha(int nChange)
{
    CheckSign();
    if (nChange == 0)
        Fail(__LINE__, u"Change");
    // Calculated as int, because a BYTE would wrap: 2 - 5 gives -3 and is held at 0. From 30 a
    // change of 5 stops at 32 and returns 1; repeating it returns 0, which tells a fading caller
    // that the end is reached.
    int nNew = nAlpha + nChange;
    nNew = nNew < 0 ? 0 : nNew > SPRITE_ALPHA_OPAQUE ? SPRITE_ALPHA_OPAQUE : nNew;
    if (nNew == nAlpha)
        return 0;
    Invalidate();
    nAlpha = BYTE(nNew);
    return 1;
}

// Animation. A frame stays nDelay + 1 ticks; a queued animation starts when the running
// one has played its loop pass (and its outro) to the end.

const char* ZQSPRITE::PartLetters() const
{
    // nAnim must be a valid index, not -1 or -2. The result is null for a part the animation
    // lacks, so Animate moves past such parts before it asks.
    const ZQSPRITEANIM& anim = pBase->lAnims[nAnim];
    return nPart == 0 ? anim.pIntro : nPart == 1 ? anim.pLoop : anim.pOutro;
}

void ZQSPRITE::SwitchToNextAnim()
{
    // With nothing queued this copies -1 and the sprite becomes idle; after StopAnimation it
    // copies -2, which the next Animate turns into -1. nPart restarts at 0 even without an intro,
    // as Animate skips missing parts.
    nAnim = nNextAnim;
    nDelayLeft = nNextDelay;
    nFrame = 0;
    nPart = 0;
    nNextAnim = -1;
}

void ZQSPRITE::SetAnimation(const char* pAnimName)
{
    CheckSign();
    if (!pAnimName)
        Fail(__LINE__, u"pName");
    int nFound = -1;
    for (int i = 0; pBase && i < pBase->lAnims.GetCount() && nFound < 0; i++) {
        if (ZQStrICmpA(pBase->lAnims[i].pName, pAnimName) == 0)
            nFound = i;
    }
    if (nFound < 0) {
        // An unknown name drops what was queued, a pending stop included, and the running
        // animation goes on.
        nNextAnim = -1;
        return;
    }
    const ZQSPRITEANIM& anim = pBase->lAnims[nFound];
    // An idle or just stopped sprite starts at once: with no delay left, the next Animate shows
    // the first letter. Otherwise the animation is queued and replaces one queued earlier.
    if (nAnim == -1 || nAnim == -2) {
        nAnim = int16_t(nFound);
        nPart = anim.pIntro ? 0 : anim.pLoop ? 1 : 2;
        nFrame = 0;
        nDelayLeft = 0;
        nNextAnim = -1;
    } else {
        nNextAnim = int16_t(nFound);
        nNextDelay = int16_t(anim.nDelay);
    }
}

void ZQSPRITE::StopAnimation()
{
    CheckSign();
    // The stop is queued like an animation, so the current part and the outro still play to their
    // end.
    nNextAnim = -2;
}

// What happens when the letters of the current part are used up.
void ZQSPRITE::EndOfPart(const char* pLetters)
{
    (void)pLetters;
    const ZQSPRITEANIM& anim = pBase->lAnims[nAnim];
    // A pending stop (-2) counts as queued too. Anything queued during the intro leads straight to
    // the outro, so the loop is then not played.
    bool bQueued = nNextAnim != -1;
    if (nPart == 2) {
        if (bQueued)
            SwitchToNextAnim();
        else
            nAnim = -1;
    } else if (bQueued) {
        if (anim.pOutro) {
            nFrame = 0;
            nPart = 2;
        } else {
            SwitchToNextAnim();
        }
    } else {
        nFrame = 0;
        nPart = 1; // after the intro the loop; the loop repeats
    }
}

void ZQSPRITE::Animate()
{
    CheckSign();
    if (nAnim == -1)
        return;
    if (nAnim == -2) {
        nAnim = -1;
        return;
    }
    // With nDelay 2 and the loop AB, A appears on tick 1, ticks 2 and 3 count down, and B appears
    // on tick 4.
    if (nDelayLeft > 0) {
        nDelayLeft--;
        return;
    }
    const ZQSPRITEANIM& anim = pBase->lAnims[nAnim];
    // The order of these tests matters: an animation with only an outro falls from part 0 through
    // 1 to 2 in one call. Part 3 means that nothing is left to play.
    if (nPart == 0 && !anim.pIntro)
        nPart = 1;
    if (nPart == 1 && !anim.pLoop)
        nPart = 2;
    if (nPart == 2 && !anim.pOutro)
        nPart = 3;
    if (nPart == 3) {
        SwitchToNextAnim();
        return;
    }
    const char* pLetters = PartLetters();
    // The letter A is phase 0, B phase 1. The character before A, @, gives -1 and so a random
    // phase; a letter beyond the last phase leaves the picture as it is.
    SetPhase(pLetters[nFrame] - 'A');
    nFrame++;
    if (pLetters[nFrame] == 0)
        EndOfPart(pLetters);
    // EndOfPart may have changed nAnim, so the delay is read from the list again, and not at all
    // when the sprite became idle or stopping.
    if (nAnim >= 0)
        nDelayLeft = int16_t(pBase->lAnims[nAnim].nDelay);
}

// Sharing

void ZQSPRITE::MakePrivate()
{
    CheckSign();
    if (!pBase || !theSpriteStock || !theBmpStock)
        return;
    // The base comes first: putting a private bitmap into a base that is still shared would change
    // the picture of the other sprites as well.
    ZQSPRITEBASE* pOwn = theSpriteStock->Unshare(pBase);
    if (!pOwn)
        return; // no memory for a copy: the sprite keeps sharing
    pBase = pOwn;
    ZQBITMAP* pOwnBmp = theBmpStock->Unshare(pBase->pBmp);
    if (pOwnBmp)
        pBase->pBmp = pOwnBmp;
}

// Source over destination with alphas on the 0..32 scale.
static void MergePixel(ZQPIXEL s, BYTE sa, ZQPIXEL& d, BYTE& da)
{
    if (sa == 0)
        return;
    // An opaque source hides the destination, and a transparent destination adds nothing, so the
    // source is copied in both cases. From here on both alphas are above 0, and h cannot be 0.
    if (sa == 32 || da == 0) {
        da = sa == 32 ? 32 : sa;
        d = s;
        return;
    }
    // Combined coverage: two alphas of 16 give 16 + 16 - 8 = 24.
    int h = da + sa - (da * sa) / 32;
    // Widens the RGB565 channels to 8-bit scale, with the missing low bits left 0.
    int sc[3] = {(s >> 8) & 0xF8, (s >> 3) & 0xFC, (s << 3) & 0xF8};
    int dc[3] = {(d >> 8) & 0xF8, (d >> 3) & 0xFC, (d << 3) & 0xF8};
    int c[3];
    // Weights the source by sa and the destination by the part the source leaves uncovered. With
    // both alphas 16, a source channel of 248 over 0 gives 3968 / 24 = 165, while 0 over 248 gives
    // 1984 / 24 = 82.
    for (int i = 0; i < 3; i++)
        c[i] = (da * dc[i] + sa * sc[i] - ((sa * dc[i] * da) >> 5)) / h;
    d = ZQPIXEL((c[0] & 0xF8) << 8 | (c[1] & 0xFC) << 3 | c[2] >> 3);
    da = BYTE(h);
}

// Lays the current phase of pSprite2 over the current phase of this sprite. The result is written
// into this sprite's bitmap, colours and alpha, so each sprite sharing that bitmap shows it. Both
// sprites must have a base.
void ZQSPRITE::Merge(const ZQSPRITE* pSprite2)
{
    if (pSprite2->SizeX != SizeX)
        Fail(__LINE__, u"pSprite2->SizeX == SizeX");
    if (pSprite2->SizeY != SizeY)
        Fail(__LINE__, u"pSprite2->SizeY == SizeY");
    ZQBITMAP* pDst = pBase->pBmp;
    const ZQBITMAP* pSrc = pSprite2->pBase->pBmp;
    ZQASSERT2(!pDst->IsRunLength() && !pSrc->IsRunLength() && pDst->pAlpha && pSrc->pAlpha &&
                  pDst->SizeX == pSrc->SizeX,
              "Merging needs plain pictures of one width with alpha planes.", nullptr);
    // One row length serves both pictures because their widths were checked to be equal; only the
    // phase offsets differ.
    int w = pDst->SizeX;
    for (int r = 0; r < SizeY; r++) {
        for (int c = 0; c < SizeX; c++) {
            int64_t s = pSprite2->nPhaseOffset + int64_t(r) * w + c;
            int64_t d = nPhaseOffset + int64_t(r) * w + c;
            MergePixel(pSrc->pData[s], pSrc->pAlpha[s], pDst->pData[d], pDst->pAlpha[d]);
        }
    }
}
