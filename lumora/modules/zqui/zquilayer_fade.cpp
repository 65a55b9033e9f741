/*
 * Passes script members on to an embedded fade or solid drawing layer and leaves the names and
 * numbers it does not handle to ZQUILAYER. A fade level is set at once through SetValue or over
 * time: BLENDALPHA primes AlphaBlend and registers CALLBACK_BLEND, and each callback copies the
 * blend's level into the fade until the blend has no step left.
 */
#include "lumora/modules/zqui/zquilayer_fade.h"

#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"

static const CommandTableEntry aFadeMembers[] = {
    {"COLOR", ZQUI_COLOR},
    {"ALPHA", ZQUI_ALPHA},
    {"BLENDALPHA", ZQUI_BLENDALPHA},
    {"CALLBACK_BLEND", ZQUI_CALLBACK_BLEND},
    {nullptr, -1},
};

static const CommandTableEntry aSolidMembers[] = {
    {"COLOR", ZQUI_COLOR},
    {nullptr, -1},
};

ZQUILAYER_FADE::ZQUILAYER_FADE()
{
    // The drawing layer is a member, so it goes with this object.
    pLayer = &fade;
}

ZQUILAYER_FADE::~ZQUILAYER_FADE() = default;

int ZQUILAYER_FADE::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aFadeMembers, szName);
    return nId != -1 ? nId : ZQUILAYER::FindMember(szName);
}

// clang-format off
int ZQUILAYER_FADE::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_COLOR:
        ZQASSERT(args[0]->isInteger());
        fade.SetColor(ZQPIXEL(args[0]->nValue));
        return ZQUI_OK;
    case ZQUI_ALPHA:
        ZQASSERT(args[0]->isInteger());
        fade.SetValue(args[0]->nValue);
        return ZQUI_OK;
    case ZQUI_BLENDALPHA: {
        ZQUISCRIPT* sc = ZQUICallingScript(pCaller);
        ZQASSERT(args[0]->isInteger());
        ZQASSERT(args[1]->isInteger());
        // With (0, 32, 16) the level drops to 0 at once and rises to 32 in 16 steps; with (32, 16)
        // it starts from the level the fade has now.
        if (args.GetCount() == 3) {
            ZQASSERT(args[2]->isInteger());
            fade.SetValue(args[0]->nValue);
            // Reads the level back from the fade instead of using the argument, so the blend
            // starts from what the fade really holds.
            AlphaBlend.Init(fade.nAlpha);
            AlphaBlend.Start(args[1]->nValue, args[2]->nValue);
            Registersubprocess(sc, this, ZQUI_CALLBACK_BLEND);
            fade.Invalidate();
        } else {
            AlphaBlend.Init(fade.nAlpha);
            AlphaBlend.Start(args[0]->nValue, args[1]->nValue);
            Registersubprocess(sc, this, ZQUI_CALLBACK_BLEND);
        }
        return ZQUI_OK;
    }
    case ZQUI_CALLBACK_BLEND:
        // The fade's own: a move started on a fade layer is never stepped.
        if (AlphaBlend.Step())
            fade.SetValue(AlphaBlend.Get());
        else
            Unregistersubprocess(ZQUICallingScript(pCaller), this, ZQUI_CALLBACK_BLEND);
        return ZQUI_OK;
    default:
        return ZQUILAYER::Invoke(pCaller, nId, args);
    }
}
// clang-format on

ZQUILAYER_SOLID::ZQUILAYER_SOLID()
{
    pLayer = &solid;
}

ZQUILAYER_SOLID::~ZQUILAYER_SOLID() = default;

int ZQUILAYER_SOLID::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aSolidMembers, szName);
    return nId != -1 ? nId : ZQUILAYER::FindMember(szName);
}

int ZQUILAYER_SOLID::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    // COLOR is the one member handled here; position, size, showing and moves are the base's.
    if (nId != ZQUI_COLOR)
        return ZQUILAYER::Invoke(pCaller, nId, args);
    ZQASSERT(args[0]->isInteger());
    solid.SetColor(ZQPIXEL(args[0]->nValue));
    return ZQUI_OK;
}
