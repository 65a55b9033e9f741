/*
 * Script members store values in fields and report through StateChanged or ContentChanged; Layout
 * measures the picture and adds it to the layer's sprite layer, and Render then updates it there.
 * Layout has to come first, since Render does nothing for a picture without a layer. nPhase is the
 * shared state: the bound variable, the phase members and the end of an animation write it, and
 * Render passes it to the picture. ANIMATE registers the calling script, whose polls come back
 * into Invoke until EndAnimation unregisters it.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"

static const CommandTableEntry aSpriteMembers[] = {
    {"BMP", ZQUI_BMP},
    {"CALLBACK_SPRITEANIM", ZQUI_CALLBACK_SPRITEANIM},
    {"CANSLIDE", ZQUI_CANSLIDE},
    {"ANIMTIME", ZQUI_ANIMTIME},
    {"ANIMATE", ZQUI_ANIMATE},
    {"STOPANIM", ZQUI_STOPANIM},
    {"NEXTPHASE", ZQUI_NEXTPHASE},
    {"PREVPHASE", ZQUI_PREVPHASE},
    {"EXIT", ZQUI_EXIT},
    {"ONCLICK", ZQUI_ONCLICK},
    {"ONRELEASE", ZQUI_ONRELEASE},
    {"ZOOM", ZQUI_ZOOM},
    {"SIZEX", ZQUI_SIZEX},
    {"SIZEY", ZQUI_SIZEY},
    {nullptr, -1},
};

// The members below follow pBase->pBmp without testing it, so this check has to come before
// LastPhase and the size members.
static bool SpriteHasPicture(const ZQUISPRITE* p)
{
    return p && p->IsLoaded() && p->pBase && p->pBase->pBmp;
}

// The cast is a static one, so the object type is compared first; a null caller or another kind of
// object gives null.
static ZQUISCRIPT* AsScript(ZQUIOBJECT* pCaller)
{
    return pCaller && pCaller->UIObjectType == UI_OBJECT_SCRIPT ? static_cast<ZQUISCRIPT*>(pCaller)
                                                                : nullptr;
}

ZQUI_VECTOR_SPRITE::ZQUI_VECTOR_SPRITE(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_COMMON(pLayerIn), pPicture(nullptr), bCanSlide(0), bAnimating(0), nAnimTime(0),
      nAnimCounter(0), pOnClick(nullptr), pOnRelease(nullptr), pAnimScript(nullptr)
{
    for (int& n : aPadding)
        n = 0;
}

ZQUI_VECTOR_SPRITE::~ZQUI_VECTOR_SPRITE()
{
    // The registration names this widget, so a running animation must be unregistered before the
    // object is gone.
    if (bAnimating && pAnimScript)
        Unregistersubprocess(pAnimScript, this, ZQUI_CALLBACK_SPRITEANIM);
    delete pPicture;
}

const char* ZQUI_VECTOR_SPRITE::GetTypeName()
{
    return "SPRITE";
}

// The bitmap stacks the phases, each Stripes high: 96 rows with Stripes 32 make 3 phases, so the
// result is 2. Stripes of 0 counts as one phase. Needs a picture that passed SpriteHasPicture.
int ZQUI_VECTOR_SPRITE::LastPhase() const
{
    const ZQSPRITEBASE* b = pPicture->pBase;
    int nPhases = b->Stripes > 0 ? b->pBmp->SizeY / b->Stripes : 1;
    return nPhases > 0 ? nPhases - 1 : 0;
}

// The animation is over: the picture stops, phase 0, nobody polls the widget any more.
void ZQUI_VECTOR_SPRITE::EndAnimation()
{
    // A poll can end the animation when there is no picture left, so null is allowed here.
    if (pPicture) {
        pPicture->nAnim = -1;
        pPicture->nNextAnim = -1;
    }
    nPhase = 0;
    if (pAnimScript)
        Unregistersubprocess(pAnimScript, this, ZQUI_CALLBACK_SPRITEANIM);
    // Cleared together with bAnimating, so neither the destructor nor a second call unregisters
    // the script twice.
    pAnimScript = nullptr;
    bAnimating = 0;
}

// ---- Members ----------------------------------------------------------------------------------

int ZQUI_VECTOR_SPRITE::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aSpriteMembers, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_COMMON::FindMember(szName);
}

// SIZEX and SIZEY: at most the picture's own size, compared unsigned (so -1 is the picture's).
static int ForcedSize(int nValue, int nLimit)
{
    // With double resolution 50 becomes 100, which a picture 80 wide cuts to 80. A value of -1
    // becomes -2, a huge unsigned number, and so gives the limit as well.
    unsigned n = unsigned(nValue * (IsDoubleResolution() ? 2 : 1));
    return n < unsigned(nLimit) ? int(n) : nLimit;
}

// clang-format off
int ZQUI_VECTOR_SPRITE::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_BMP:
        return InvokePicture(args, pPicture);
    case ZQUI_CALLBACK_SPRITEANIM:
        // Without a picture there is nothing to step, and ending here also stops the polling.
        if (!SpriteHasPicture(pPicture)) {
            EndAnimation();
            return ZQUI_OK;
        }
        // The counter is compared before it grows, so an nAnimTime of 3 gives steps at 0, 1, 2 and
        // 3; the fifth poll ends the animation.
        if (nAnimCounter <= nAnimTime) {
            nAnimCounter++;
            pPicture->Animate();
            return ZQUI_OK;
        }
        nAnimCounter = 0;
        EndAnimation();
        StateChanged();
        return ZQUI_OK;
    case ZQUI_CANSLIDE:
        ZQASSERT(args[0]->isInteger());
        // Other integers leave the flag as it was.
        if (args[0]->nValue == 1)
            bCanSlide = 1;
        return ZQUI_OK;
    case ZQUI_ANIMTIME:
        ZQASSERT(args[0]->isInteger());
        nAnimTime = unsigned(args[0]->nValue);
        StateChanged();
        return ZQUI_OK;
    case ZQUI_ANIMATE: {
        ZQASSERT(args[0]->isString());
        // Nothing to animate without a picture; one animation at a time.
        if (!SpriteHasPicture(pPicture) || bAnimating)
            return ZQUI_OK;
        // The caller does the polling, so it must be a script; this is only asserted once there is
        // something to animate.
        ZQUISCRIPT* sc = AsScript(pCaller);
        ZQASSERT(sc);
        pPicture->SetAnimation(args[0]->szValue);
        Registersubprocess(sc, this, ZQUI_CALLBACK_SPRITEANIM);
        pAnimScript = sc;
        bAnimating = 1;
        nAnimCounter = 0;
        StateChanged();
        return ZQUI_OK;
    }
    case ZQUI_STOPANIM:
        if (bAnimating)
            EndAnimation();
        StateChanged();
        return ZQUI_OK;
    case ZQUI_NEXTPHASE:
        if (!SpriteHasPicture(pPicture))
            return ZQUI_OK;
        // The wrap test reads the picture's phase, while the step counts from the widget's nPhase,
        // which Render hands to the picture. With 3 phases, phase 2 is followed by 0.
        nPhase = pPicture->nPhase >= LastPhase() ? 0 : nPhase + 1;
        StateChanged();
        return ZQUI_OK;
    case ZQUI_PREVPHASE:
        if (!SpriteHasPicture(pPicture))
            return ZQUI_OK;
        nPhase = pPicture->nPhase <= 0 ? LastPhase() : nPhase - 1;
        StateChanged();
        return ZQUI_OK;
    case ZQUI_EXIT:
        ZQUIPostClose();
        return ZQUI_OK;
    case ZQUI_ONCLICK:
        return AttachScript(pOnClick, args[0], "ONCLICK");
    case ZQUI_ONRELEASE:
        return AttachScript(pOnRelease, args[0], "ONRELEASE");
    case ZQUI_ZOOM:
        ZQASSERT(args[0]->isInteger());
        nZoom = args[0]->nValue;
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_SIZEX:
        ZQASSERT(args[0]->isInteger());
        if (SpriteHasPicture(pPicture)) {
            pPicture->SizeX = ForcedSize(args[0]->nValue, pPicture->pBase->pBmp->SizeX);
            pPicture->nForcedWidth = pPicture->SizeX;
        }
        StateChanged();
        return ZQUI_OK;
    case ZQUI_SIZEY:
        ZQASSERT(args[0]->isInteger());
        if (SpriteHasPicture(pPicture)) {
            pPicture->SizeY = ForcedSize(args[0]->nValue, pPicture->pBase->pBmp->SizeY);
            pPicture->nForcedHeight = pPicture->SizeY;
        }
        StateChanged();
        return ZQUI_OK;
    case ZQUI_ALPHA:
        ZQASSERT(args[0]->isInteger());
        if (pPicture) {
            // Clamped before the cast, because a BYTE keeps only the low eight bits and 256 would
            // turn into 0.
            nAlpha = BYTE(ZQUIClampAlpha(args[0]->nValue));
            StateChanged();
        }
        return ZQUI_OK;
    default:
        return ZQUI_VECTOR_COMMON::Invoke(pCaller, nId, args);
    }
}
// clang-format on

void ZQUI_VECTOR_SPRITE::SetValue(ZQUIVAR* v)
{
    // The variable's integer is used as the phase without a range check; a value of another kind
    // leaves the phase alone.
    if (!v->isInteger())
        return;
    nPhase = v->nValue;
    StateChanged();
}

// ---- Pen and keys -------------------------------------------------------------------------------

// Without an ONRELEASE script a press is only reported, and goes on to the widgets below.
int ZQUI_VECTOR_SPRITE::OnPenDown(int, int)
{
    // A script that ran takes the press, and the owner then gets no event.
    if (RunScript(pOnClick))
        return 1;
    ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
    return pOnRelease ? 1 : 0;
}

int ZQUI_VECTOR_SPRITE::OnPenUp(int, int)
{
    if (RunScript(pOnRelease))
        return 1;
    ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
    return 0;
}

int ZQUI_VECTOR_SPRITE::OnKeyDown(int, int)
{
    return 0;
}

int ZQUI_VECTOR_SPRITE::OnKeyUp(int, int)
{
    return 0;
}

// ---- Resources, layout, render ----------------------------------------------------------------

void ZQUI_VECTOR_SPRITE::FreeResources()
{
    FreePictures({pPicture});
    ZQUI_VECTOR_COMMON::FreeResources();
}

void ZQUI_VECTOR_SPRITE::LoadResources()
{
    if (pPicture)
        pPicture->Load();
    ZQUI_VECTOR_COMMON::LoadResources();
}

void ZQUI_VECTOR_SPRITE::Layout()
{
    if (!IsVisible() || !SpriteHasPicture(pPicture))
        return;
    // Layout can run again while the picture is still in the layer, so it is taken out before
    // AddSprite puts it back.
    RemoveLayerSprite(pPicture);
    nScreenX = X;
    nScreenY = Y;
    nContentW = pPicture->SizeX;
    nContentH = pPicture->SizeY;
    // Zoom counts in 1024ths: a width of 100 at 1536 gives 153600 >> 10 = 150, plus 1 is 151. The
    // product is 64 bits wide so that large values don't overflow.
    if (nZoom != SPRITE_ZOOM_ONE) {
        nContentW = int((int64_t(nContentW) * nZoom) >> 10) + 1;
        nContentH = int((int64_t(nContentH) * nZoom) >> 10) + 1;
        pPicture->Flags = (pPicture->Flags & ~RZ_MASK) | RZ_ZOOMED;
        pPicture->SetZoom(DWORD(nZoom));
    }
    // Needs the final content size, and has to run before AddSprite reads nScreenX and nScreenY.
    PlaceContent();
    pVectorLayer->SpriteLayer.AddSprite(pPicture, nScreenX, nScreenY, Z, nPhase, ALPHA_LAYER, 0);
}

void ZQUI_VECTOR_SPRITE::Render()
{
    if (!SpriteHasPicture(pPicture) || !pPicture->pLayer)
        return;
    if (!IsVisible()) {
        pPicture->Show(0);
        return;
    }
    pPicture->SetPhase(nPhase);
    pPicture->SetAlpha(nAlpha);
    pPicture->Show(1);
    // A rotation replaces the zoom mode that Layout set and puts the zoom back to one.
    if (nRotate != 0) {
        pPicture->Flags = (pPicture->Flags & ~RZ_MASK) | RZ_ROTOZOOMED;
        pPicture->SetRotate(nRotate);
        pPicture->SetZoom(SPRITE_ZOOM_ONE);
    }
    pPicture->SetPos(nScreenX, nScreenY, Z);
    pPicture->Invalidate();
}
