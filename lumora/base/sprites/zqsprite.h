#pragma once
// Sprites: placed, transformable views of a picture, and the shared bases (picture plus what
// a sprite definition file declares) they are made from.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"

struct ZQBITMAP;
class ZQSPRITELAYER;

// The sprite flag word, shared by sprite files, sprites, sprite layers and blitters.
constexpr DWORD ALPHA_NONE = 0;
constexpr DWORD ALPHA_LAYER = 0x1; // blend with the constant alpha nAlpha
constexpr DWORD ALPHA_PIXEL = 0x2; // blend by the alpha plane (or run-length palette alphas)
constexpr DWORD ALPHA_SEMI = 0x4;  // half-and-half mix with the background
constexpr DWORD ALPHA_AUTO = 0x8;  // alpha follows the sprite layer's alpha
constexpr DWORD TRANS_NONE = 0;
constexpr DWORD TRANS_COLOR = 0x10; // source pixels equal to the key 0xF81F are not drawn
constexpr DWORD RZ_NONE = 0;
constexpr DWORD RZ_ZOOMED = 0x100;
constexpr DWORD RZ_ROTOZOOMED = 0x200;
constexpr DWORD RZ_HQZOOMED = 0x800;
constexpr DWORD RZ_MASK = 0xF00; // one choice, not a set
constexpr DWORD BLT_NORMAL = 0;
constexpr DWORD BLT_LIGHTEN = 0x1000; // saturating addition to the background
constexpr DWORD BLT_DARKEN = 0x2000;  // saturating subtraction from the background
constexpr DWORD BLT_DYNAMIC = 0x4000; // darken over light backgrounds, lighten over dark ones
constexpr DWORD FLIP_NONE = 0;
constexpr DWORD FLIP_HORIZONTAL = 0x10000; // reserved: no blitter acts on it
constexpr DWORD FLIP_VERTICAL = 0x20000;
constexpr DWORD FLIP_BOTH = 0x30000;
constexpr DWORD ROTATE_NONE = 0;
constexpr DWORD ROTATE_90 = 0x100000; // reserved: no blitter acts on it
constexpr DWORD ROTATE_180 = 0x200000;
constexpr DWORD ROTATE_270 = 0x300000;
constexpr DWORD GRAB_TOP = 0;
constexpr DWORD GRAB_LEFT = 0;
constexpr DWORD GRAB_BOTTOM = 0x1000000;  // y is the bottom edge
constexpr DWORD GRAB_RIGHT = 0x2000000;   // x is the right edge
constexpr DWORD GRAB_HCENTER = 0x4000000; // x is the horizontal centre
constexpr DWORD GRAB_VCENTER = 0x8000000; // y is the vertical centre
constexpr DWORD GRAB_TOPLEFT = 0;
constexpr DWORD GRAB_CENTER = 0xC000000;
constexpr DWORD HIT_DIAMOND = 0x10000000; // takes part in the sprite layer's diamond hit test
constexpr DWORD HIT_PIXEL = 0x20000000;   // with HIT_RECT: the near hit test is pixel-accurate
constexpr DWORD HIT_RECT = 0x40000000;    // takes part in the sprite layer's rectangle hit tests
constexpr DWORD INVISIBLE = 0x80000000;   // hidden: not drawn, not hit

constexpr int POS_KEEP = 87654321; // coordinate value meaning "keep the current one"
constexpr int SPRITE_ZOOM_ONE = 1024;
constexpr int SPRITE_ZOOM_MAX = 64 * SPRITE_ZOOM_ONE; // the most a sprite file may ask
constexpr int SPRITE_ALPHA_OPAQUE = 32;

// One flag name of sprite files and the flag value it stands for.
struct ZQSPRITEFLAGNAME {
    const char* szName;
    DWORD nValue;
};
// The names sprite definition files may use for sprite and bitmap load flags.
extern const ZQSPRITEFLAGNAME aSpriteFlagNames[];
extern const int nSpriteFlagNames;

// One named animation: letter strings of phases ('A' = phase 0) for intro, loop and outro.
struct ZQSPRITEANIM {
    char* pName;  // owned
    int nDelay;   // ticks to wait after each frame
    char* pIntro; // owned or null
    char* pLoop;  // owned or null
    char* pOutro; // owned or null
};

// A picture with what a sprite definition declares about it. Owned by theSpriteStock and
// shared by reference count; holds one bitmap-stock reference to its bitmap, and owns its
// animation records. Main thread only.
struct ZQSPRITEBASE {
    ZQSPRITEBASE();
    ~ZQSPRITEBASE();
    ZQSPRITEBASE(const ZQSPRITEBASE&) = delete;
    ZQSPRITEBASE& operator=(const ZQSPRITEBASE&) = delete;

    // A copy of everything but the bitmap (the caller attaches one); null when memory is
    // short.
    ZQSPRITEBASE* Clone() const;
    // Appends an animation with copies of the texts; empty letter strings are stored as none.
    void AddAnimation(const char* szName, int nDelay, const char* szIntro, const char* szLoop,
                      const char* szOutro);

    DWORD Sign;                       // ZQSignature("BPSZ")
    ZQBITMAP* pBmp;                   // one bitmap-stock reference
    valuelistof<ZQSPRITEANIM> lAnims; // in file order; texts owned
    int32_t Stripes;                  // rows per phase; 0 = one phase
    DWORD DefFlags;                   // sprite flags of new sprites
    int32_t DefRotate;                // degrees, 16.16
    DWORD DefZoom;                    // 1024 = 1:1
    int32_t DefPhase;                 // -1 = a random phase
    BYTE DefAlpha;                    // 0..32
};

// A placed appearance of a sprite base: position, depth, phase, transform, alpha, flags and
// animation. Owned by its sprite layer (or by whoever made it, until it joins one); holds
// one sprite-stock reference to its base. Main thread only. Misuse is fatal; a file that
// cannot be loaded makes the Load operations answer 0.
class ZQSPRITE
{
public:
    ZQSPRITE();
    ZQSPRITE(const ZQSPRITE* pSpr); // shares the base; state from the base's defaults
    virtual ~ZQSPRITE();
    ZQSPRITE(const ZQSPRITE&) = delete;
    ZQSPRITE& operator=(const ZQSPRITE&) = delete;

    // Loading: 1 on success, 0 when the file cannot be had and bFatal is 0.
    int Load(const char16_t* pFilename, int bFatal, int bDouble);
    int LoadA(const char* pFilename, int bFatal, int bDouble);
    int LoadBmp(const char16_t* pFilename, int bFatal, int bDouble);
    int LoadBmpA(const char* pFilename, int bFatal, int bDouble);
    int LoadBmpAt(const char16_t* pFilename, int x, int y, int z, DWORD nFlags, int bFatal,
                  int bDouble);
    int LoadBmpAtA(const char* pFilename, int x, int y, int z, DWORD nFlags, int bFatal,
                   int bDouble);
    void AttachBitmap(ZQBITMAP* pBmp);
    // A new plain picture of the given size (pixels not cleared); false when memory is short.
    bool Create(int nWidth, int nHeight);
    void ResetToBase();

    // Geometry and hits; dx, dy are subtracted from the position.
    ZQRECT GetRect(int dx, int dy) const;
    bool IsInRect(int px, int py, int dx, int dy) const;
    bool IsHit(int px, int py, int dx, int dy) const;
    int GetPhaseCount() const;

    // State setters; each marks the old rectangle dirty first, and only when something
    // changes.
    void SetPhase(int n);
    void SetPos(int x, int y, int z);
    void SetPosInLayer(int x, int y, int z);
    void SetPosAligned(int nAlign, int x, int y);
    void Move(int dx, int dy);
    void SetRotate(int nAngle);
    void SetZoom(DWORD nNewZoom);
    void Show(int bVisible);
    void AddFlags(DWORD nBits);
    void RemoveFlags(DWORD nBits);
    void SetFlags(DWORD nNewFlags); // does not invalidate
    void SetAlpha(BYTE nNewAlpha);
    int AddAlpha(int nChange); // 1 when nAlpha changed

    // Animation.
    void SetAnimation(const char* pAnimName);
    void StopAnimation();
    void Animate();

    // Sharing.
    void MakePrivate();
    void Merge(const ZQSPRITE* pSprite2);

    void Invalidate();

    DWORD Sign;            // ZQSignature("RPSZ")
    char* pName;           // owned copy of the file name, or null
    DWORD Flags;           // sprite flags
    int32_t x, y, z;       // anchor point in layer coordinates; z = paint order key
    int32_t SizeX, SizeY;  // one phase, pixels
    ZQSPRITEBASE* pBase;   // one sprite-stock reference
    ZQSPRITELAYER* pLayer; // the layer showing it, or null; not owned
    int32_t nPhase;
    int32_t nRotate;      // degrees, 16.16 (65536 = 1 degree)
    DWORD nZoom;          // 1024 = 1:1
    int32_t nPhaseOffset; // pixel index of the current phase's first pixel
    int16_t nAnim;        // running animation; -1 none; -2 stop at the next tick
    int16_t nNextAnim;    // queued animation; -1 none; -2 stop after the running one
    int16_t nDelayLeft;   // ticks before the next frame
    int16_t nNextDelay;   // delay of the queued animation
    int8_t nPart;         // 0 intro, 1 loop, 2 outro, 3 finished
    int32_t nFrame;       // position in the current part's letters (any length)
    BYTE nAlpha;          // 0..32
    BYTE bDirty;          // 1 while the layer holds a pending change of this sprite

private:
    void CheckSign() const;
    void ReleaseBase();
    void TakeBaseDefaults();
    void SwitchToNextAnim();
    void EndOfPart(const char* pLetters);
    const char* PartLetters() const;
};

// Number of live sprites (shown on the debug console).
extern int nSpriteCount;

// A new one-phase sprite over a picture file (missing file fatal) with the given flags and
// rows per phase on its base.
ZQSPRITE* ZQNewBmpSprite(const char16_t* pFilename, DWORD nFlags, int nStripes);
