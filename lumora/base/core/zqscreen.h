#pragma once
// Screens, their named states, their non-overlapping windows of layers, and the 32 x 32
// dirty-cell grids through which changes reach the display.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"

class ZQDISPLAY;
class ZQLAYER;
class ZQSCREEN;
class ScreenApp;
struct ZQPAINTDATA;

// The overlap of two rectangles into *pOut; 1 when it is not empty, else 0 and *pOut
// becomes the empty rectangle (0, 0, 0, 0). Rectangles that only touch do not overlap.
int IntersectRect(ZQRECT* pOut, const ZQRECT* pA, const ZQRECT* pB);

// 32 rows of 32 cell bits over a rectangle that starts at (0, 0); bit c of row r set means
// cell (c, r) is dirty. Init must be called before any other use. A plain record.
struct ZQDIRTYGRID {
    void Init(const ZQRECT& r); // cell sizes for (0, 0)-(r.right, r.bottom); all clear
    void Mark(const ZQRECT& r); // right and bottom edges count as inside
    void Clear();
    void MarkAll();
    int IsEmpty() const;
    // Appends one rectangle per run of marked columns in each band of equal rows,
    // intersected with rcBound.
    void GetRects(valuelistof<ZQRECT>& lRects, const ZQRECT& rcBound) const;
    int Area() const; // marked pixels

    int nCellWidth;  // pixels, even
    int nCellHeight; // pixels, even
    DWORD aRows[32]; // bit c of row r: cell (c, r) dirty
};

// A named state of a screen with its own activation, ticks and input. Owned by its
// screen (ZQSCREEN::lStates) once added. Main thread only.
class ZQSCREENSTATE
{
public:
    ZQSCREENSTATE();
    virtual ~ZQSCREENSTATE();

    // Virtual operations in slot order (after the destructor); all empty here.
    virtual void Activate(void* pArgument);
    virtual void Deactivate();
    virtual void Hook1();
    virtual void Hook2();
    virtual void TickA();
    virtual void TickB();
    virtual int OnMouse(int nEvent, int x, int y);        // 0 = not handled
    virtual int OnKey(int nEvent, int nKey, int nRawKey); // 0 = not handled
    virtual void Hook3();

    char* pName;       // the screen's copy of the name; owned
    ZQSCREEN* pScreen; // the owning screen, or null before ZQSCREEN::AddState
};

// A rectangle of a screen that holds layers in depth order. Lives in one screen's window
// list from creation until ZQSCREEN::DeleteWindow or the screen's end; owns its layers
// unless lLayers.bAutoDelete was cleared. Main thread only.
class ZQWINDOW
{
public:
    ZQWINDOW();
    ~ZQWINDOW();

    void AddLayer(ZQLAYER* pLayer, int x, int y, int w, int h, int nDepth);
    void AddLayerFull(ZQLAYER* pLayer, int nDepth);
    int RemoveLayer(ZQLAYER* pLayer); // 1 when it was listed; never deletes
    int DeleteLayer(ZQLAYER* pLayer); // 1 when it was listed and is deleted

    void SetPos(int x, int y);
    void SetSize(int w, int h);
    void SetShift(int x, int y);
    void Invalidate(const ZQRECT& r); // window pixels
    void InvalidateAll();
    void ResetDirty();
    void Paint(ZQPAINTDATA* pPaint);
    void Dump();

    sortedlistof<ZQLAYER> lLayers; // keyed by depth, ascending = paint order
    int nX, nY;                    // position on the screen, display pixels
    int nW, nH;                    // size
    int nShiftX, nShiftY;          // handed to layers with ZQLF_FOLLOW_SHIFT
    ZQDIRTYGRID gDirty;            // in window pixels
    ZQSCREEN* pScreen;             // the owning screen, or null
};

// One whole page of the interface: windows of layers, named states, two tick chains and
// the dirty grid of the display. The current screen is theScreen. Constructed and owned by
// the application; deleting it deletes its windows and states. Main thread only.
class ZQSCREEN
{
public:
    ZQSCREEN(ZQDISPLAY* pDisplay, const char* szName);
    virtual ~ZQSCREEN();

    ZQWINDOW* CreateWindow(int x, int y, int w, int h, DWORD nKey); // fatal on overlap
    ZQWINDOW* CreateFullWindow();
    void AttachWindow(ZQWINDOW* pWindow);
    int DeleteWindow(ZQWINDOW* pWindow);
    void Invalidate(const ZQRECT& r); // display pixels
    void PaintWindows(ZQPAINTDATA* pPaint);
    void ResetWindowGrids();
    void SetKeyState(int nEvent, int nKey, int nRawKey);
    void AddState(const char* szName, ZQSCREENSTATE* pState);
    ZQSCREENSTATE* FindState(const char* szName);
    void SetState(const char* szName, void* pArgument); // fatal for an unknown name
    void Dump();

    // Virtual operations in slot order (after the destructor); all empty here.
    virtual void Activate(const char* szState);
    virtual void Deactivate();
    virtual void Load();
    virtual void Hook();
    virtual void BeforePaint();
    virtual void AfterPaint();
    virtual void TickA();
    virtual void TickB();
    virtual void IdleFrame();
    virtual int OnMouse(int nEvent, int x, int y);        // 3 move, 4 down, 5 up; 0 = not handled
    virtual int OnKey(int nEvent, int nKey, int nRawKey); // 1 down, 2 up; 0 = not handled

    DWORD nTickPeriodA;              // ms; 100 after construction
    DWORD nTickPeriodB;              // ms; 100 after construction
    sortedlistof<ZQWINDOW> lWindows; // owning; ascending key = paint order
    DWORD nKeyMask;                  // bit n set while key code n (0..19) is held
    DWORD nDueTimeA;                 // tick count of the next tick of chain A; 0 = not started
    DWORD nDueTimeB;                 // same for chain B
    char* pName;                     // owned copy
    ZQDIRTYGRID gDirty;              // in display pixels
    int bBusy;                       // non-zero while the screen wants idle frames
    ScreenApp* pApplication;         // the application holding the screen, or null
    ZQDISPLAY* pDisplay;             // back buffer drawn into; not owned
    listof<ZQSCREENSTATE> lStates;   // owning; in the order added
    ZQSCREENSTATE* pCurrentState;    // the active state, or null
};

// The current screen, or null. Set by the application; cleared by the shell.
extern ZQSCREEN* theScreen;

// One frame of output of theScreen (which must be set): repaints every window with a
// dirty cell and presents the screen's dirty rectangles. Every 200th frame presents the
// whole display and repaints the first window.
void ZQUpdateScreen();
