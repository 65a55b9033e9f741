#include "lumora/modules/zqui/zquilistmodel.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/zquisprite.h"

const char16_t* ZQUILISTMODEL::GetItemLabel(int)
{
    return nullptr;
}
const char16_t* ZQUILISTMODEL::GetItemText(int)
{
    return nullptr;
}
const char16_t* ZQUILISTMODEL::GetItemSubText(int)
{
    return nullptr;
}
int ZQUILISTMODEL::GetCount()
{
    return 0;
}
int ZQUILISTMODEL::GetItemId(int nIndex)
{
    return nIndex;
}
int ZQUILISTMODEL::GetItemAdvId(int nIndex)
{
    return nIndex;
}
ZQSPRITE* ZQUILISTMODEL::GetItemIcon(int)
{
    return nullptr;
}
int ZQUILISTMODEL::GetItemIconPhase(int)
{
    return 0;
}
void ZQUILISTMODEL::SetSearchText(const char16_t*) {}
int ZQUILISTMODEL::Reserved()
{
    return -1;
}
int ZQUILISTMODEL::GetRowHeight(int)
{
    return 0;
}
int ZQUILISTMODEL::GetTextIndent(int)
{
    return 0;
}
int ZQUILISTMODEL::GetFontSize(int)
{
    return 0;
}
int ZQUILISTMODEL::GetBaseline(int)
{
    return 0;
}
int ZQUILISTMODEL::HasChanged()
{
    return 0;
}

ZQUILISTMODEL::~ZQUILISTMODEL()
{
    if (!pWidget)
        return;
    // The model is going now: the widget must only let go of it, never delete it again.
    bOwnedByWidget = 0;
    pWidget->SetModel(nullptr);
    // Still held (as secondary model of a widget whose main model is another)? SetModel
    // with none drops both, so this cannot remain; guard anyway against a dangling pointer.
    if (pWidget)
        pWidget->ForgetModel(this);
}

static bool SameModelText(const char16_t* a, const char16_t* b)
{
    if (!a || !b)
        return false;
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

int ZQUILISTMODEL::FindId(int nId)
{
    int n = GetCount();
    for (int i = 0; i < n; i++) {
        if (GetItemId(i) == nId)
            return i;
    }
    return -1;
}

const char16_t* ZQUILISTMODEL::GetTextById(int nId)
{
    int i = FindId(nId);
    return i >= 0 ? GetItemText(i) : nullptr;
}

int ZQUILISTMODEL::FindText(const char16_t* pText)
{
    int n = GetCount();
    for (int i = 0; i < n; i++) {
        if (SameModelText(GetItemText(i), pText))
            return i;
    }
    return -1;
}

int ZQUILISTMODEL::FindLabel(const char16_t* pText)
{
    int n = GetCount();
    for (int i = 0; i < n; i++) {
        if (SameModelText(GetItemLabel(i), pText))
            return i;
    }
    return -1;
}

// ---- Phase model ------------------------------------------------------------------------------

ZQUIPHASEMODEL::ZQUIPHASEMODEL(ZQUISPRITE* pSpriteIn) : pSprite(pSpriteIn), nCount(0)
{
    // A picture that did not load, or has no phase height, has no phases.
    if (pSprite && pSprite->pBase && pSprite->pBase->pBmp && pSprite->pBase->Stripes > 0)
        nCount = int(pSprite->pBase->pBmp->SizeY / pSprite->pBase->Stripes);
}

ZQUIPHASEMODEL::~ZQUIPHASEMODEL()
{
    delete pSprite;
}

const char16_t* ZQUIPHASEMODEL::GetItemText(int)
{
    return u"";
}

int ZQUIPHASEMODEL::GetCount()
{
    return nCount;
}

int ZQUIPHASEMODEL::GetItemId(int nIndex)
{
    return nIndex;
}

ZQSPRITE* ZQUIPHASEMODEL::GetItemIcon(int nIndex)
{
    if (!pSprite || !pSprite->pBase)
        return nullptr;
    ZQSPRITE* pIcon = new ZQSPRITE(pSprite);
    pIcon->SetPhase(nIndex);
    return pIcon;
}
