#pragma once
// A list model for widget tests, built from a table of items. Texts are handed out from the
// table itself (a null text stays null), icons are copies of a picture of numbered phases set
// to the item's icon phase (-1: no icon), and the change flag is raised by Changed() and
// cleared by HasChanged as a real model does. The model counts its calls of GetItemText and
// GetItemIcon (to show what the widgets cache) and can report its destruction.
#include "lumora/modules/zqui/zquilistmodel.h"

#include <string>
#include <vector>

struct TESTITEM {
    const char16_t* pText;
    const char16_t* pLabel = nullptr;
    const char16_t* pSubText = nullptr;
    int nId = 0;
    int nIconPhase = -1;
    int nRowHeight = 0;
    int nIndent = 0;
    int nFontSize = 0;
    int nBaseline = 0;
};

class TESTLISTMODEL : public ZQUILISTMODEL
{
public:
    explicit TESTLISTMODEL(std::vector<TESTITEM> aItems, const ZQSPRITE* pIcons = nullptr,
                           int* pDestroyed = nullptr);
    // Items "item 0" .. "item n-1", ids 100 + i, advanced ids 200 + i.
    static TESTLISTMODEL* Numbered(int n, int* pDestroyed = nullptr);
    ~TESTLISTMODEL() override;

    const char16_t* GetItemLabel(int nIndex) override;
    const char16_t* GetItemText(int nIndex) override;
    const char16_t* GetItemSubText(int nIndex) override;
    int GetCount() override;
    int GetItemId(int nIndex) override;
    int GetItemAdvId(int nIndex) override;
    ZQSPRITE* GetItemIcon(int nIndex) override;
    int GetItemIconPhase(int nIndex) override;
    int GetRowHeight(int nIndex) override;
    int GetTextIndent(int nIndex) override;
    int GetFontSize(int nIndex) override;
    int GetBaseline(int nIndex) override;
    int HasChanged() override;

    void Changed() { bChanged = 1; }

    std::vector<TESTITEM> aItems;
    std::vector<std::u16string> aOwnedTexts; // texts of Numbered models
    const ZQSPRITE* pIcons;
    int* pDestroyed;
    int bChanged = 0;
    int nTextCalls = 0;
    int nIconCalls = 0;
    int bAdvIds = 0; // advanced ids 200 + i instead of the index
};
