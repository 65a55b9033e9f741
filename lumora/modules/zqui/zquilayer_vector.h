#pragma once
// The vector layer ("VECTOR"): the UI layer that holds widgets. Its drawing layer is an embedded
// sprite layer into which every widget places the sprites it builds, so the window paints
// widgets as ordinary sprites. It makes widgets by type name for the description parser,
// brings changed widgets up to date before a paint (content changes rebuild one widget,
// state changes only move and restyle), routes pen events to the widget under the pen with a
// pressed-widget protocol and an optional move capture, keeps the keyboard focus and routes
// keys, and lends its widgets a default font, size, alignment, alpha and paddings. Main
// thread only; wrong argument kinds are fatal assertions.
#include "lumora/modules/layers/2dsprite/zqlayer_sprites.h"
#include "lumora/modules/zqui/zquilayer.h"

class ZQUI_VECTOR_COMMON;
class ZQUIFONT;
class ZQUILAYER_VECTOR;

// The one pen of the program: the layer whose widget took the last pen down, and the place
// just after that widget in the layer's children. Not cleared when the pen goes up.
struct ZQUIPENCAPTURE {
    ZQUILAYER_VECTOR* pLayer;
    int nNext;
};
extern ZQUIPENCAPTURE thePenCapture;

class ZQUILAYER_VECTOR : public ZQUILAYER
{
public:
    ZQUILAYER_VECTOR();

    ZQUI_VECTOR_COMMON* Widget(int i) const;
    int IndexOf(const ZQUIOBJECT* pObject) const; // -1 when not a child
    // Focus: by widget (waits until the layer is attached), by index, and the moves by focus
    // position; FocusNext and FocusPrevious leave it where it is when nobody takes it.
    void SetFocus(ZQUI_VECTOR_COMMON* pWidget);
    void SetFocusIndex(int i);
    void ResetFocus();
    void FocusNext();
    void FocusPrevious();
    // From *pIndex on, the next visible widget whose placed rectangle holds (x, y); *pIndex
    // ends just after it. Null when there is none.
    ZQUI_VECTOR_COMMON* FindWidgetAt(int* pIndex, int x, int y) const;
    void SetMoveCapture(ZQUI_VECTOR_COMMON* pWidget, int x, int y);
    void ReleaseMoveCapture();
    // The alignment code of a script value (a narrow text: fatal otherwise); see
    // ZQUIParseAlign.
    static int ParseAlign(const ZQUIVAR* pValue, int* pOffset, int bNoMirror, int bMirrorOffset);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUILAYER_VECTOR() override;
    int Tick() override;

    // ZQUILAYER overrides
    ZQUIOBJECT* CreateObject(const char* szType) override;
    ZQUIOBJECT* RemoveChild(ZQUIOBJECT* pObject) override;
    void OnAttach() override;
    int OnMouse(int nEvent, int x, int y) override;
    int OnKey(int nEvent, int nKey, int nRawKey) override;
    void FreeResources() override;
    void Render() override;

    ZQSPRITELAYER SpriteLayer;        // the drawing layer (pLayer): the widgets' sprites
    int bMoveCaptured;                // a widget takes every pen move
    ZQUI_VECTOR_COMMON* pMoveCapture; // that widget
    ZQUI_VECTOR_COMMON* pPressed;     // the widget that took the current pen down, or null
    int nCaptureX, nCaptureY;         // the point given with the move capture
    int nPenOriginX, nPenOriginY;     // the layer's position at the last pen down
    int Focus;                        // index of the focused widget in lChildren; -1 none
    int nAlign;                       // ALIGN: copied into new widgets
    int bRightToLeft;                 // ORIENTATION "R2L"; kept only
    int nFontSize;                    // FONTSIZE: the widgets' default size
    int nAlpha;                       // ALPHA: copied into new widgets
    int bUseFocus;                    // USEFOCUS; kept only
    ZQUIFONT* DefFont;                // FONT: the widgets' default font; one use
    int nPaddingLeft, nPaddingTop, nPaddingRight, nPaddingBottom; // copied into new widgets
    ZQUI_VECTOR_COMMON* pPendingFocus; // asked for the focus before the layer was attached

private:
    int KeyToWidget(int nEvent, int b, int nTarget);
    int PickFocus(unsigned nLow, unsigned nHigh, bool bSmallest) const;
    void PenWidgets(int x, int y, ZQUI_VECTOR_COMMON** pW1, ZQUI_VECTOR_COMMON** pW2) const;
};
