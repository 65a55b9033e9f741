/*
 * Stores the members of a named text style and marks each stored setting in nSetMask. FindMember
 * turns a name into an id by trying the font table, the shared colour table and then the base
 * class; Invoke takes that id, tries the colours first, then the font members, and hands the rest
 * to the base class.
 */
#include "lumora/modules/zqui/zquifonttype.h"

#include "lumora/modules/zqui/vector_objects/zquivectorrules.h"
#include "lumora/modules/zqui/zquifont.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquivar.h"

const CommandTableEntry aColorMembers[] = {
    {"COLOR", ZQUI_COLOR},           {"COLOR2", ZQUI_COLOR2},         {"COLOR3", ZQUI_COLOR3},
    {"EMPTYCOLOR", ZQUI_EMPTYCOLOR}, {"VALUECOLOR", ZQUI_VALUECOLOR}, {nullptr, -1},
};

static const CommandTableEntry aFontTypeMembers[] = {
    {"FONT", ZQUI_FONT},
    {"FONTSIZE", ZQUI_FONTSIZE},
    {"FONTSCALEX", ZQUI_FONTSCALEX},
    {"FONTSCALEY", ZQUI_FONTSCALEY},
    {nullptr, -1},
};

DWORD ZQUISetColorMember(int nId, ZQUIARGS& args, ZQPIXEL& nColor, ZQPIXEL& nColor2,
                         ZQPIXEL& nColor3)
{
    // The member is chosen before args is touched, so an id that is no colour returns 0 whatever
    // arguments came with it.
    ZQPIXEL* pColor;
    switch (nId) {
    case ZQUI_COLOR:
        pColor = &nColor;
        break;
    case ZQUI_COLOR2:
    case ZQUI_VALUECOLOR:
        pColor = &nColor2;
        break;
    case ZQUI_COLOR3:
    case ZQUI_EMPTYCOLOR:
        pColor = &nColor3;
        break;
    default:
        return 0;
    }
    ZQASSERT(args[0]->isInteger());
    *pColor = ZQPIXEL(args[0]->nValue);
    // Setting either the second or the third colour marks both, so the one not given counts with
    // the value it already holds, 0 in a new style.
    return nId == ZQUI_COLOR ? ZQUISET_COLOR : ZQUISET_COLOR23;
}

ZQUIFONTTYPE::ZQUIFONTTYPE()
    : ZQUIOBJECT(UI_OBJECT_FONTTYPE), nSetMask(0), nColor(0), nColor2(0), nColor3(0),
      nScaleX(0x10000), nScaleY(0x10000), pFont(nullptr), nFontSize(0)
{
}

ZQUIFONTTYPE::~ZQUIFONTTYPE()
{
    Reset();
}

// The values stay in their fields; clearing the mask is what makes them stop counting.
void ZQUIFONTTYPE::Reset()
{
    if (!pFont)
        return;
    pFont->Release();
    pFont = nullptr;
    nSetMask = 0;
}

int ZQUIFONTTYPE::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aFontTypeMembers, szName);
    if (nId == -1)
        nId = FindMemberInTable(aColorMembers, szName);
    return nId != -1 ? nId : ZQUIOBJECT::FindMember(szName);
}

// clang-format off
int ZQUIFONTTYPE::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    if (DWORD nSet = ZQUISetColorMember(nId, args, nColor, nColor2, nColor3)) {
        nSetMask |= nSet;
        return ZQUI_OK;
    }
    switch (nId) {
    case ZQUI_FONT:
        ZQASSERT(args[0]->isString());
        if (pFont)
            pFont->Release();
        // The new font starts with one use, which belongs to this style and is given back by Reset
        // or the next FONT.
        pFont = new ZQUIFONT;
        ZQASSERT(pFont);
        pFont->Load(args[0]->szValue);
        nSetMask |= ZQUISET_FONT;
        return ZQUI_OK;
    case ZQUI_FONTSIZE:
        ZQASSERT(args[0]->isInteger());
        // In double resolution the size is clamped before doubling, which keeps the product small,
        // and again after; 12 becomes 24 when the limits allow it.
        nFontSize = ZQUIClampFontSize(IsDoubleResolution() ? ZQUIClampFontSize(args[0]->nValue) * 2
                                                           : args[0]->nValue);
        nSetMask |= ZQUISET_FONTSIZE;
        return ZQUI_OK;
    case ZQUI_FONTSCALEX:
        ZQASSERT(args[0]->isReal());
        nScaleX = args[0]->fValue;
        nSetMask |= ZQUISET_FONTSCALEX;
        return ZQUI_OK;
    case ZQUI_FONTSCALEY:
        ZQASSERT(args[0]->isReal());
        nScaleY = args[0]->fValue;
        nSetMask |= ZQUISET_FONTSCALEY;
        return ZQUI_OK;
    default:
        return ZQUIOBJECT::Invoke(pCaller, nId, args);
    }
}
// clang-format on
