#pragma once
// The base of every widget of a vector layer: texts, buttons, check boxes, pictures and the
// widgets still to come. A widget is a scriptable UI object that its vector layer made; it
// draws nothing itself but builds sprites and places them in the layer's sprite layer. It
// carries what every widget shares: its box and paddings, alignment, visibility, enabled and
// focus state, the text style it falls back on (its own settings, then its FONTTYPE, then
// its layer's), a picture slot, sounds, raw keys and seven stepping animations (blends).
// Changes are reported, not drawn: ContentChanged asks the layer's next render pass to
// rebuild the widget (Layout, then Render), StateChanged only to restyle and move what is
// built (Render). Main thread only; wrong argument kinds are fatal assertions.
#include "lumora/modules/zqui/vector_objects/zquivectorrules.h"
#include "lumora/modules/zqui/zquiobject.h"

#include <initializer_list>

class ZQSPRITE;
class ZQUISPRITE;
class ZQUIFONT;
class ZQUIFONTTYPE;
class ZQUILAYER_VECTOR;
class ZQUISCREEN;
class ZQUISCRIPT;
struct ZQBLEND;

// Bits of the widget's flag word.
enum : DWORD {
    ZQUIW_VISIBLE = 1u << 0,
    ZQUIW_ENABLED = 1u << 1,
    ZQUIW_SELECTED = 1u << 2,
    ZQUIW_FOCUSED = 1u << 3,
    ZQUIW_HALIGN_SHIFT = 8, // two bits: ALIGN_*
    ZQUIW_VALIGN_SHIFT = 10,
    ZQUIW_NOFOCUSMARK = 1u << 16, // no highlight over the focused widget
    ZQUIW_BASELINE_X = 1u << 17,
    ZQUIW_BASELINE_Y = 1u << 18, // Y is the text's baseline
    ZQUIW_FREED = 1u << 19,      // resources given back
    // Bits 20..25: own style settings (ZQUISET_* of zquifonttype.h).
    ZQUIW_CONTENT_CHANGED = 1u << 30,
    ZQUIW_STATE_CHANGED = 1u << 31,
};

// Key codes of the screen that widgets receive.
enum {
    ZQUIKEY_LEFT = 0,
    ZQUIKEY_RIGHT = 1,
    ZQUIKEY_UP = 2,
    ZQUIKEY_DOWN = 3,
    ZQUIKEY_RETURN = 6,
};
constexpr int ZQUI_RAW_RETURN = 13;

// Indexes of a widget's blends.
enum { BLEND_X, BLEND_Y, BLEND_Z, BLEND_ZOOM, BLEND_ALPHA, BLEND_ROTATE, BLEND_PHASE, BLEND_COUNT };

// An alpha level as a sprite can take it: 0..32.
int ZQUIClampAlpha(int nAlpha);
// The 32-bit integer a script value carries (an integer, a real's raw value, an argument
// number); values that carry none give 0.
int ZQUIIntegerPayload(const ZQUIVAR* v);

class ZQUI_VECTOR_COMMON : public ZQUIOBJECT
{
public:
    explicit ZQUI_VECTOR_COMMON(ZQUILAYER_VECTOR* pLayer);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_COMMON() override;

    // Operations of widgets, in slot order.
    virtual void SetValue(ZQUIVAR* pVar); // SET, and the receiving side of GET
    virtual void GetValue(ZQUIVAR* pVar); // GET
    virtual int OnPenDown(int x, int y);  // layer coordinates; non-zero: the widget holds the pen
    virtual int OnKeyDown(int nKey, int nRawKey);
    virtual int OnKeyUp(int nKey, int nRawKey);
    virtual int OnPenDrag(int x, int y);  // still over the held widget (or a move capture)
    virtual int OnPenLeave(int x, int y); // moved off the held widget
    virtual int OnPenUp(int x, int y);    // lifted over the held widget: the click
    virtual int AcceptsFocus();
    virtual const char* GetTypeName();
    virtual void FreeResources();
    virtual void LoadResources();
    virtual void Layout() = 0; // rebuilds the sprites from the content and places them
    virtual void Render() = 0; // shows, hides and restyles the built sprites
    virtual void Refresh();    // after visibility or focus changed

    // Change reports: both mark the layer for its next render pass.
    void ContentChanged();
    void StateChanged();
    int IsContentChanged() const { return (nFlags & ZQUIW_CONTENT_CHANGED) != 0; }
    void ClearContentChanged() { nFlags &= ~ZQUIW_CONTENT_CHANGED; }
    int IsStateChanged() const { return (nFlags & ZQUIW_STATE_CHANGED) != 0; }
    void ClearStateChanged() { nFlags &= ~ZQUIW_STATE_CHANGED; }

    void Show();
    void Hide();
    void SetVisible(int bVisible);
    int IsVisible() const { return (nFlags & ZQUIW_VISIBLE) != 0; }
    void Enable() { nFlags |= ZQUIW_ENABLED; }
    void Disable() { nFlags &= ~ZQUIW_ENABLED; }
    int IsEnabled() const { return (nFlags & ZQUIW_ENABLED) != 0; }
    int IsFocused() const { return (nFlags & ZQUIW_FOCUSED) != 0; }
    int AreResourcesFreed() const { return (nFlags & ZQUIW_FREED) != 0; }
    void SetFocused();
    void ClearFocused();
    // Gives the focus on (by focus position) when this widget has it; none when nobody takes it.
    void DropFocus();
    void SetPos(int x, int y, int z);
    void MoveTo(int x, int y, int z); // the content to (x, y); X and Y follow
    int GetHAlign() const { return int((nFlags >> ZQUIW_HALIGN_SHIFT) & 3); }
    void SetHAlign(int n);
    int GetVAlign() const { return int((nFlags >> ZQUIW_VALIGN_SHIFT) & 3); }
    void SetVAlign(int n);

    // The effective text style: own setting, else the style's, else the layer's.
    ZQUIFONT* GetFont() const;
    int GetFontSize() const;
    int32_t GetFontScaleX() const;
    int32_t GetFontScaleY() const;
    ZQPIXEL GetColor() const;
    ZQPIXEL GetColor2() const;

    // Works out the screen position from the content size and rebuilds the focus highlight.
    void PlaceContent();
    // The text rendered with the effective style into a new sprite (not in a layer), cut with
    // "..." when it does not fit nMaxWidth (-1: no limit); null without text or font.
    ZQSPRITE* RenderTextFit(const char16_t* pText, int nMaxWidth, int* pOutX, int* pOutY,
                            int nHAlign, int nVAlign, int bCompress);
    ZQSPRITE* RenderText(const char16_t* pText, int* pOutX, int* pOutY, int bCompress);
    // Stores the script of an event in the slot under the name "<widget>_<event>", registered
    // with the screen.
    int AttachScript(ZQUISCRIPT*& pSlot, ZQUIVAR* pValue, const char* szEvent);
    static int RunScript(ZQUISCRIPT* pScript); // 1 when there was one to run
    // A new picture of that name in the slot, loaded at once unless the resources are freed.
    void SetPicture(const char* szName, ZQUISPRITE*& pSlot);
    // A picture member (SPR, BMP, ICONSPR, ...): the picture named by the text argument.
    int InvokePicture(ZQUIARGS& args, ZQUISPRITE*& pSlot);
    // Pictures out of their layer and unloaded, or loaded again; empty slots are passed over.
    static void FreePictures(std::initializer_list<ZQUISPRITE*> lPictures);
    static void LoadPictures(std::initializer_list<ZQUISPRITE*> lPictures);
    // The variable an object argument holds (GROUP, VAR); null for any other object.
    static ZQUIVAR* VarObject(const ZQUIVAR* pArg);
    // Listens to pVar, which must exist, in place of the slot's variable; holds no reference.
    void ListenTo(ZQUIVAR*& pSlot, ZQUIVAR* pVar);
    // The focus highlight follows the widget's zoom, rotation and place.
    void PlaceFocusSprite();
    void DeleteLayerSprite(ZQSPRITE*& pSlot);         // deleted, out of its layer; the slot emptied
    static void RemoveLayerSprite(ZQSPRITE* pSprite); // out of its layer, not deleted
    void AddLayerSprite(ZQSPRITE* pSprite, int x, int y, int z);
    // Plays the widget's sound of an event type (unless NOSOUND).
    void PlaySound(int nType);
    ZQBLEND* GetBlends();
    ZQUISCREEN* Screen() const;

    int RawKey;                     // RAWKEY: activates the widget; 0 none
    int nRawNext;                   // RAWNEXT: moves the focus on
    int nRawPrev;                   // RAWPREV: moves the focus back
    DWORD nFlags;                   // ZQUIW_*, ZQUISET_*
    int aPadding[4];                // left, top, right, bottom
    int nFocusPos;                  // FP; 0 = not in the focus order
    int nScreenX;                   // where the content is drawn, layer coordinates
    int nScreenY;                   //
    int nContentW;                  // size of what the widget draws
    int nContentH;                  //
    int Z;                          // depth of the widget's sprites
    int X, Y;                       // the box given by the script
    int W, H;                       // -1 = not given
    int nZoom;                      // 1024 = 1:1
    BYTE nAlpha;                    // 0..32
    int nPhase;                     // picture phase: a button's state, a sprite's frame
    int nRotate;                    // as ZQSPRITE::SetRotate takes it (16.16 degrees)
    ZQSPRITE* pFocusSprite;         // the highlight over the focused widget, in the sprite layer
    char* szSound;                  // SOUND; owned
    char* szSound2;                 // SOUND2; owned
    BYTE bNoSound;                  // NOSOUND
    ZQUISPRITE* pBaseSprite;        // a button's picture; owned
    ZQBLEND* pBlends;               // BLEND_COUNT, made on first use; owned
    int bKeysEnabled;               // ENABLEKEYS
    int bLeftToRight;               // L2R: never mirrored
    ZQUILAYER_VECTOR* pVectorLayer; // the layer that made the widget; not held
    ZQPIXEL nColor;                 // own COLOR
    ZQPIXEL nColor2;                // own COLOR2
    ZQPIXEL nColor3;                // own COLOR3
    int32_t nScaleX;                // own FONTSCALEX, 16.16
    int32_t nScaleY;                // own FONTSCALEY, 16.16
    ZQUIFONT* pFont;                // own FONT; one use
    int nFontSize;                  // own FONTSIZE, pixels
    int nTwoLineFlags;              // ZQUIFONT_SECOND_SMALL, ZQUIFONT_FIRST_SMALL
    ZQUIFONTTYPE* pStyle;           // FONTTYPE; not held

protected:
    int InvokeBlend(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args);
    int CallbackBlend(ZQUIOBJECT* pCaller);
    int Get(ZQUIARGS& args);
};
