/*
 * Serves list items straight from the aItems table, one field per getter. Item indexes must lie
 * between 0 and GetCount() - 1, as the getters do not check them.
 */
#include "tests/tools/zquitestlistmodel.h"

#include "lumora/base/sprites/zqsprite.h"

TESTLISTMODEL::TESTLISTMODEL(std::vector<TESTITEM> aItemsIn, const ZQSPRITE* pIconsIn,
                             int* pDestroyedIn)
    : aItems(std::move(aItemsIn)), pIcons(pIconsIn), pDestroyed(pDestroyedIn)
{
}

TESTLISTMODEL* TESTLISTMODEL::Numbered(int n, int* pDestroyed)
{
    TESTLISTMODEL* p = new TESTLISTMODEL({}, nullptr, pDestroyed);
    // The items point into these strings, and short strings keep their characters inside the
    // object, so moving them would break the pointers. The reserve and the separate second loop
    // both keep the texts in place once pointers are taken.
    p->aOwnedTexts.reserve(size_t(n));
    for (int i = 0; i < n; i++) {
        std::string s = "item " + std::to_string(i);
        p->aOwnedTexts.emplace_back(s.begin(), s.end());
    }
    for (int i = 0; i < n; i++) {
        TESTITEM t;
        t.pText = p->aOwnedTexts[size_t(i)].c_str();
        t.nId = 100 + i;
        p->aItems.push_back(t);
    }
    p->bAdvIds = 1;
    return p;
}

TESTLISTMODEL::~TESTLISTMODEL()
{
    // The counter belongs to the creator and must outlive the model.
    if (pDestroyed)
        (*pDestroyed)++;
}

const char16_t* TESTLISTMODEL::GetItemLabel(int i)
{
    return aItems[size_t(i)].pLabel;
}
const char16_t* TESTLISTMODEL::GetItemText(int i)
{
    nTextCalls++;
    return aItems[size_t(i)].pText;
}
const char16_t* TESTLISTMODEL::GetItemSubText(int i)
{
    return aItems[size_t(i)].pSubText;
}
int TESTLISTMODEL::GetCount()
{
    return int(aItems.size());
}
int TESTLISTMODEL::GetItemId(int i)
{
    return aItems[size_t(i)].nId;
}
int TESTLISTMODEL::GetItemAdvId(int i)
{
    return bAdvIds ? 200 + i : i;
}
ZQSPRITE* TESTLISTMODEL::GetItemIcon(int i)
{
    // Counted even when there is no icon to return.
    nIconCalls++;
    int nPhase = aItems[size_t(i)].nIconPhase;
    if (!pIcons || nPhase < 0)
        return nullptr;
    // Every call makes a new sprite, so setting the phase leaves the shared picture and earlier
    // icons alone.
    ZQSPRITE* p = new ZQSPRITE(pIcons);
    p->SetPhase(nPhase);
    return p;
}
int TESTLISTMODEL::GetItemIconPhase(int i)
{
    return aItems[size_t(i)].nIconPhase;
}
int TESTLISTMODEL::GetRowHeight(int i)
{
    return aItems[size_t(i)].nRowHeight;
}
int TESTLISTMODEL::GetTextIndent(int i)
{
    return aItems[size_t(i)].nIndent;
}
int TESTLISTMODEL::GetFontSize(int i)
{
    return aItems[size_t(i)].nFontSize;
}
int TESTLISTMODEL::GetBaseline(int i)
{
    return aItems[size_t(i)].nBaseline;
}
int TESTLISTMODEL::HasChanged()
{
    // Reading clears the flag: after one Changed() the first call returns 1 and the next 0.
    int b = bChanged;
    bChanged = 0;
    return b;
}
