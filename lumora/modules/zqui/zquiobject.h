#pragma once
// The scriptable object model of the UI framework. Every screen, layer, state, script,
// variable, text style and widget is a ZQUIOBJECT: a named, reference-counted object that
// answers member names with member ids (FindMember) and runs members by id (Invoke). The
// ids form one numbering shared by every class (ZQUI_*), so a script resolves a name once
// and afterwards only dispatches integers. Objects live on the main thread only; RefCnt is
// a plain counter. Broken invariants (a wrong argument count, deleting a held object) end
// the program through ZQASSERT; outside mistakes come back as the ZQUI_* status codes.
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqbase.h"

class ZQUIOBJECT;
class ZQUIVAR;
class ZQUISCRIPT;

// Kinds of object (UIObjectType), fixed at construction.
enum {
    UI_OBJECT_SCREEN = 0,
    UI_OBJECT_LAYER = 1,
    UI_OBJECT_STATE = 2,
    UI_OBJECT_SCRIPT = 3,
    UI_OBJECT_VAR = 4,
    UI_OBJECT_FONTTYPE = 5,
    UI_OBJECT_WIDGET = 6,
    UI_OBJECT_APPSTATE = 7,
};

// Status codes of Invoke and of the description parser.
enum {
    ZQUI_OK = 0,
    ZQUI_ERR_UNKNOWN_ATTRIBUTE = 1,
    ZQUI_ERR_UNKNOWN_COMMAND = 2,
    ZQUI_ERR_UNKNOWN_OBJECT = 3,
    ZQUI_ERR_UNKNOWN_LAYER = 4,
    ZQUI_ERR_UNKNOWN_LAYER_TYPE = 5,
    ZQUI_ERR_UNKNOWN_OBJECT_TYPE = 6,
    ZQUI_ERR_ATTRIBUTE_TYPE = 7,
    ZQUI_ERR_PARSE = 8,
    ZQUI_ERR_DUPLICATE_NAME = 9,
    ZQUI_ERR_UNDEFINED = 10,
    ZQUI_ERR_UNKNOWN_LOCAL_VAR = 11,
};

// Member ids: one numbering for every class. Below 10000 members, from 10000 events and
// callbacks that climb the owner chain when a class does not handle them.
enum {
    ZQUI_GET = 1,
    ZQUI_SET = 2,
    ZQUI_STATE = 3,
    ZQUI_NEXTSTATE = 4,
    ZQUI_PREVSTATE = 5,
    ZQUI_EMPTYSTATEQUEUE = 6,
    ZQUI_STATEVAR = 7,
    ZQUI_NEXTSTATEVAR = 8,
    ZQUI_SETMARKER = 9,
    ZQUI_CLEARTOMARKER = 10,
    ZQUI_INITMESSAGEBOX = 11,
    ZQUI_GOTO = 12,
    ZQUI_PLAYMUSIC = 13,
    ZQUI_STOPMUSIC = 14,
    ZQUI_PLAYSOUND = 15,
    ZQUI_RUN = 16,
    ZQUI_TERM = 17,
    ZQUI_CREATE = 18,
    ZQUI_POPUP = 19,
    ZQUI_KEY = 20,
    ZQUI_RUNVAR = 21,
    ZQUI_SHOW = 22,
    ZQUI_HIDE = 23,
    ZQUI_APP_RESTART = 24,
    ZQUI_ENABLE = 25,
    ZQUI_DISABLE = 26,
    ZQUI_SELECT = 27,
    ZQUI_DESELECT = 28,
    ZQUI_FONT = 29,
    ZQUI_ALIGN = 30,
    ZQUI_ICONALIGN = 31,
    ZQUI_SUBICONALIGN = 32,
    ZQUI_ORIENTATION = 33,
    ZQUI_PADDINGTOP = 34,
    ZQUI_PADDINGBOTTOM = 35,
    ZQUI_PADDINGLEFT = 36,
    ZQUI_PADDINGRIGHT = 37,
    ZQUI_ICONPADDING = 38,
    ZQUI_USEFOCUS = 39,
    ZQUI_DESELECTABLE = 40,
    ZQUI_VALIGN = 41,
    ZQUI_ICONVALIGN = 42,
    ZQUI_SUBICONVALIGN = 43,
    ZQUI_SETSELECTION = 44,
    ZQUI_ICONW = 45,
    ZQUI_SHOWFOCUS = 46,
    ZQUI_DONTSHOWFOCUS = 47,
    ZQUI_SETFOCUS = 48,
    ZQUI_X = 49,
    ZQUI_Y = 50,
    ZQUI_Z = 51,
    ZQUI_W = 52,
    ZQUI_H = 53,
    ZQUI_POS = 54,
    ZQUI_SIZE = 55,
    ZQUI_BX = 56,
    ZQUI_BY = 57,
    ZQUI_TEXT = 58,
    ZQUI_ONDBLCLICK = 59,
    ZQUI_ONCLICK = 60,
    ZQUI_ONRELEASE = 61,
    ZQUI_ONDONE = 62,
    ZQUI_ONITEMSELECTED = 63,
    ZQUI_ONMOUSEMOVE = 64,
    ZQUI_ONENDDRAG = 65,
    ZQUI_ONITEMDESELECTED = 66,
    ZQUI_ONSELECT = 67,
    ZQUI_ONDESELECT = 68,
    ZQUI_ONMOUSELEAVE = 69,
    ZQUI_ONCHANGE = 70,
    ZQUI_SPR = 72,
    ZQUI_SPR2 = 73,
    ZQUI_PHASE = 74,
    ZQUI_ALPHA = 75,
    ZQUI_COLOR = 76,
    ZQUI_COLOR2 = 77,
    ZQUI_COLOR3 = 78,
    ZQUI_FONTSIZE = 79,
    ZQUI_FP = 80,
    ZQUI_MIN = 81,
    ZQUI_MAX = 82,
    ZQUI_VALUE = 83,
    ZQUI_UNITINCREMENT = 84,
    ZQUI_BLOCKINCREMENT = 85,
    ZQUI_ENDSIZE = 86,
    ZQUI_SPRIND = 87,
    ZQUI_REFRESH = 88,
    ZQUI_S = 89,
    ZQUI_PH = 90,
    ZQUI_A = 91,
    ZQUI_BMP = 92,
    ZQUI_BMP2 = 93,
    ZQUI_VAR = 95,
    ZQUI_GROUP = 96,
    ZQUI_CLICKED_DX = 97,
    ZQUI_CLICKED_DY = 98,
    ZQUI_CHECKHIT = 99,
    ZQUI_SIMULATEHIT = 100,
    ZQUI_CONTROL = 101,
    ZQUI_LEFT = 102,
    ZQUI_RIGHT = 103,
    ZQUI_UP = 104,
    ZQUI_DOWN = 105,
    ZQUI_HANDLEKEYS = 106,
    ZQUI_SETDEFAULT = 107,
    ZQUI_NOCLICKNEEDED = 108,
    ZQUI_DOUBLEACTIONNEEDED = 109,
    ZQUI_DEACTIVATEDOUBLEACTION = 110,
    ZQUI_DX = 111,
    ZQUI_DY = 112,
    ZQUI_TWOLINEOFFSET = 113,
    ZQUI_ICONSPR = 114,
    ZQUI_ICONSPRPH = 115,
    ZQUI_ICONPHASE = 116,
    ZQUI_VENDSIZE = 117,
    ZQUI_MENUMODE = 118,
    ZQUI_PANEL = 119,
    ZQUI_LOADPANELTYPE = 120,
    ZQUI_SAVEPANELTYPE = 121,
    ZQUI_FILTERPANELS = 122,
    ZQUI_FONTSCALEX = 123,
    ZQUI_FONTSCALEY = 124,
    ZQUI_BLENDPOS = 125,
    ZQUI_BLENDROTATE = 127,
    ZQUI_BLENDZOOM = 128,
    ZQUI_BLENDALPHA = 129,
    ZQUI_BLENDPHASE = 130,
    ZQUI_TITLE = 131,
    ZQUI_VALUEFONTSIZE = 132,
    ZQUI_EMPTYCOLOR = 133,
    ZQUI_VALUECOLOR = 134,
    ZQUI_VALUEFONT = 136,
    ZQUI_HBAR = 137,
    ZQUI_VBAR = 138,
    ZQUI_VBARMODE = 139,
    ZQUI_BG = 140,
    ZQUI_ROWHEIGHT = 141,
    ZQUI_BASELINEINROW = 142,
    ZQUI_XBLEND = 143,
    ZQUI_YBLEND = 144,
    ZQUI_GETINDEX = 145,
    ZQUI_CANSLIDE = 146,
    ZQUI_ANIMTIME = 147,
    ZQUI_COL = 148,
    ZQUI_ROW = 149,
    ZQUI_CELLW = 150,
    ZQUI_CELLH = 151,
    ZQUI_SETNEXTPAGE = 153,
    ZQUI_SETPREVIOUSPAGE = 154,
    ZQUI_STRIPE_ORIENTATION = 155,
    ZQUI_STRIPE_SIZE = 156,
    ZQUI_STRIPE_OFFSETX = 157,
    ZQUI_STRIPE_OFFSETY = 158,
    ZQUI_STRIPE_ALPHA = 159,
    ZQUI_SETCONTROLS = 160,
    ZQUI_RELEASECONTROLS = 161,
    ZQUI_ZOOM = 163,
    ZQUI_UPDATE = 166,
    ZQUI_REDRAW = 167,
    ZQUI_CLEAR = 168,
    ZQUI_GETSELECTEDTEXT = 173,
    ZQUI_SELECTION = 174,
    ZQUI_SELECTNEXT = 175,
    ZQUI_SELECTPREVIOUS = 176,
    ZQUI_GETNTEXT = 182,
    ZQUI_GETITEMNTEXT = 183,
    ZQUI_EXIT = 189,
    ZQUI_GETUID = 190,
    ZQUI_GETADVUID = 191,
    ZQUI_ANIMATE = 192,
    ZQUI_STOPANIM = 193,
    ZQUI_NEXTPHASE = 194,
    ZQUI_PREVPHASE = 195,
    ZQUI_GETSELECTEDITEMTEXT = 197,
    ZQUI_DROPMODEL = 198,
    ZQUI_SETPHASEMODEL = 199,
    ZQUI_CELLBMP = 200,
    ZQUI_SIMPLECLICKSELECT = 201,
    ZQUI_SETCOUNTERSCRIPT = 202,
    ZQUI_GETSELECTIONIDX = 203,
    ZQUI_TERMIF = 204,
    ZQUI_RUNIF = 205,
    ZQUI_RUNIFNOT = 206,
    ZQUI_ELSE_RUN = 207,
    ZQUI_ELSE_RUNIF = 208,
    ZQUI_ELSE_RUNIFNOT = 209,
    ZQUI_RAWKEY = 210,
    ZQUI_RAWNEXT = 211,
    ZQUI_RAWPREV = 212,
    ZQUI_SETUITHEME = 213,
    ZQUI_FONTTYPE = 214,
    ZQUI_TWOLINESMALL = 215,
    ZQUI_EMPTYTITLE = 216,
    ZQUI_MAXLENGTH = 217,
    ZQUI_BACKSPACE = 218,
    ZQUI_TWOLINEMODEL = 219,
    ZQUI_NEEDINITIALAUTOEVENTS = 220,
    ZQUI_GETITEMLABEL = 221,
    ZQUI_ENABLEKEYS = 222,
    ZQUI_SIZEX = 223,
    ZQUI_SIZEY = 224,
    ZQUI_SOUND = 225,
    ZQUI_SOUND2 = 226,
    ZQUI_NOSOUND = 227,
    ZQUI_L2R = 228,
    ZQUI_DELAYED = 229,
    ZQUI_REPLACETAGS = 230,
    ZQUI_KEYBOARDELEMENT = 231,
    ZQUI_KEYBOARDELEMENTR2L = 232,
    ZQUI_KEYBOARDSPECELEMENT = 233,
    ZQUI_FONTTEXTURE = 234,
    ZQUI_GLOWSIZE = 235,
    ZQUI_GLOWALPHA = 236,
    ZQUI_FILENAME = 237,
    ZQUI_MOVECONTROLS = 238,
    ZQUI_INDENT = 239,
    ZQUI_SPECCHARS_EXTENTION = 240,
    ZQUI_POSSIBLEVALUES = 241,
    ZQUI_GETCOUNT = 242,
    ZQUI_VIEW_TOP = 243,
    ZQUI_VIEW_BOTTOM = 244,
    ZQUI_EVENT_STATECHANGED = 10000,
    ZQUI_EVENT_SCROLLINC = 10001,
    ZQUI_EVENT_SCROLLDEC = 10002,
    ZQUI_CALLBACK_BLEND = 20000,
    ZQUI_CALLBACK_SPRITEANIM = 20001,
    ZQUI_GRAB = 59000,
    ZQUI_DO_ANIM = 59001,
};
enum { ZQUI_FIRST_EVENT_ID = 10000 };

// One entry of a class's member table: an upper-case name and its id. A table is a
// constant array ended by an entry whose name is null (id -1).
struct CommandTableEntry {
    const char* szName;
    int nId;
};

// The id of the first entry whose name equals szName without regard to ASCII case, or -1.
int FindMemberInTable(const CommandTableEntry* pTable, const char* szName);

// The argument list of Invoke: ZQUIVAR pointers; never null.
typedef listof<ZQUIVAR> ZQUIARGS;

// The one empty argument list that every argument-less Invoke passes (events, callbacks,
// state and script hooks). Members must not add to it.
extern ZQUIARGS theEmptyArgs;

enum { ZQUI_NAME_SIZE = 64 }; // UIObjectName: 63 characters and the terminator

// Base of every scriptable UI thing. Created with one reference (the creator's); destroyed
// only by the Release that drops the last one, or by an owning list of a holder at its own
// end. Deleting an object that others still hold is fatal ("RefCnt==1").
class ZQUIOBJECT
{
public:
    explicit ZQUIOBJECT(int nType);
    ZQUIOBJECT(const ZQUIOBJECT&) = delete;
    ZQUIOBJECT& operator=(const ZQUIOBJECT&) = delete;

    void AddRef() { RefCnt++; }
    void Release();
    // Copies at most 63 characters of szName (null gives the empty name).
    void SetName(const char* szName);

    // Virtual operations in slot order.
    virtual int FindMember(const char* szName);                       // -1: not a member
    virtual int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args); // ZQUI_* status
    virtual ~ZQUIOBJECT();
    virtual void OnVarChanged(ZQUIVAR* pVar, int nReserved);
    virtual int Tick(); // the result means something only to scripts (1: ended)

    int RefCnt;                        // holders; 1 after construction
    char UIObjectName[ZQUI_NAME_SIZE]; // empty after construction; unique per screen, any case
    int UIObjectType;                  // UI_OBJECT_*
    ZQUIOBJECT* owner;                 // receives this object's events; not held
};

// Runs pTarget's Invoke(pCaller, nId, theEmptyArgs) and marks its layer dirty; with no
// target nothing happens and the result is 0.
int ZQUICallback(ZQUIOBJECT* pCaller, ZQUIOBJECT* pTarget, int nId);

// The layer that shows pTarget: the target itself when it is a layer, else its owner when
// that is a layer, else null.
ZQUIOBJECT* ZQUITargetLayer(ZQUIOBJECT* pTarget);
// Marks the layer that shows pTarget for repaint after a member of pTarget ran.
void ZQUIMarkTargetLayerDirty(ZQUIOBJECT* pTarget);

// What the UI error box shows: a status, the offending name, and the script whose command
// failed (or null).
struct ZQUIErrorInfo {
    int nCode;
    const char16_t* pText;
    ZQUISCRIPT* pScript;
};

// The short name of a status ("OK", "Unknown command", ..., "UNDEFINED_ERROR").
const char* ZQUIStatusName(int nCode);
// The UI error box: title "ZQUI error.", the status's text with the info's text in place
// of the name, and "\nScript [name] at tick n" when a script is given (the info's script is
// cleared). Owned by the main window; returns when the box is closed.
void ZQUIError(ZQUIErrorInfo* pInfo);
// The same for a narrow name (at most 255 characters of it are shown).
void ZQUIErrorA(int nCode, const char* szName, ZQUISCRIPT* pScript);
// The box's text for an info, as ZQUIError shows it (the info is left unchanged).
void ZQUIErrorText(const ZQUIErrorInfo* pInfo, char16_t* pBuffer, size_t nBufferSize);

// Narrow debugger output of the framework ("Run script: [%s]\n", ...): formatted by the
// engine's formatter and sent to the trace sink.
void ZQUITraceText(const char* szText);
template <class... ARGS> void ZQUITrace(const char* szFormat, ARGS... args)
{
    ZQUITraceText(ZQFormatA(szFormat, args...).GetChars());
}
