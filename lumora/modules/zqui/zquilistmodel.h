#pragma once
// The list model: what another part of the program hands a list or table widget to show.
// The widget never copies the items; it asks the model item by item whenever it lays out or
// draws. Texts a model returns stay the model's and live until the next call on the same
// model; icons are new sprites that the caller owns. A model whose bOwnedByWidget is set is
// destroyed by the widget that shows it; the program destroys only models whose flag it
// cleared, and destroying one while it is shown detaches it from its widget first.
// Main thread only.
#include "lumora/base/tools/zqbase.h"

class ZQSPRITE;
class ZQUISPRITE;
class ZQUI_MODELBASED_COMMON;

class ZQUILISTMODEL
{
public:
    ZQUILISTMODEL() : bOwnedByWidget(1), pWidget(nullptr) {}
    ZQUILISTMODEL(const ZQUILISTMODEL&) = delete;
    ZQUILISTMODEL& operator=(const ZQUILISTMODEL&) = delete;

    // Operations, by item index 0 .. count-1 (widgets never pass another).
    virtual const char16_t* GetItemLabel(int nIndex);   // a second name; null: use the text
    virtual const char16_t* GetItemText(int nIndex);    // a line feed makes two lines
    virtual const char16_t* GetItemSubText(int nIndex); //
    virtual int GetCount();
    virtual int GetItemId(int nIndex);                 // the index by default
    virtual int GetItemAdvId(int nIndex);              // the index by default
    virtual ZQSPRITE* GetItemIcon(int nIndex);         // new, owned by the caller; null: no icon
    virtual int GetItemIconPhase(int nIndex);          // -1: no icon
    virtual void SetSearchText(const char16_t* pText); // "" clears the filter
    virtual int Reserved();                            // -1; nobody asks it
    virtual int GetRowHeight(int nIndex);              // 0: the widget's own
    virtual int GetTextIndent(int nIndex);
    virtual int GetFontSize(int nIndex); // 0: the widget's own
    virtual int GetBaseline(int nIndex); // 0: the widget's default
    virtual int HasChanged();            // 1 once per change
    // Detaches the model from the widget that shows it (the widget then shows nothing).
    virtual ~ZQUILISTMODEL();

    // First item whose id, text or label matches (texts compared exactly); -1 when none.
    int FindId(int nId);
    const char16_t* GetTextById(int nId); // null when no item has that id
    int FindText(const char16_t* pText);
    int FindLabel(const char16_t* pText); // an item without a label never matches

    // Which family of list a model is, for the commands that act on a widget's model (0 until
    // a model sets it).
    void SetModelKind(int nKind) { nModelKind = nKind; }
    int GetModelKind() const { return nModelKind; }

    int bOwnedByWidget;
    ZQUI_MODELBASED_COMMON* pWidget; // kept by the widget's SetModel and SetPhaseModel only
    int nModelKind = 0;
};

// One item per phase of a picture, each with the empty text, its index as id and the
// picture in that phase as icon: a chooser over the phases of one sprite.
class ZQUIPHASEMODEL : public ZQUILISTMODEL
{
public:
    explicit ZQUIPHASEMODEL(ZQUISPRITE* pSprite); // takes the sprite
    ~ZQUIPHASEMODEL() override;

    const char16_t* GetItemText(int nIndex) override;
    int GetCount() override;
    int GetItemId(int nIndex) override;
    ZQSPRITE* GetItemIcon(int nIndex) override;

    ZQUISPRITE* pSprite;
    int nCount;
};
