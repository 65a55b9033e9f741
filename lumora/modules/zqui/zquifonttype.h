#pragma once
// A named text style of the description and theme files (FONTTYPE): font, size, scales and
// three colours that widgets fall back on when they have no setting of their own. Each
// setting counts only while its bit in nSetMask is set. Made by the description parser,
// held by the screen's text style pool; main thread only. Wrong argument kinds are fatal.
#include "lumora/modules/zqui/zquiobject.h"

class ZQUIFONT;

// Bits of nSetMask (the same bits mark a widget's own settings).
enum : DWORD {
    ZQUISET_COLOR = 1u << 20,
    ZQUISET_FONT = 1u << 21,
    ZQUISET_FONTSIZE = 1u << 22,
    ZQUISET_FONTSCALEX = 1u << 23,
    ZQUISET_FONTSCALEY = 1u << 24,
    ZQUISET_COLOR23 = 1u << 25, // the second and the third colour, one bit for both
};

// COLOR, COLOR2 (VALUECOLOR) and COLOR3 (EMPTYCOLOR), which text styles, widgets and layers
// all take.
extern const CommandTableEntry aColorMembers[];
// Stores the integer argument of one of those members in the colour it names and answers
// the ZQUISET_* bit that marks the colour as set; any other member: 0, nothing stored.
DWORD ZQUISetColorMember(int nId, ZQUIARGS& args, ZQPIXEL& nColor, ZQPIXEL& nColor2,
                         ZQPIXEL& nColor3);

class ZQUIFONTTYPE : public ZQUIOBJECT
{
public:
    ZQUIFONTTYPE();
    // Drops the font; a style that had one forgets every setting, one without keeps them.
    void Reset();

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUIFONTTYPE() override;

    DWORD nSetMask;  // ZQUISET_*
    ZQPIXEL nColor;  // COLOR
    ZQPIXEL nColor2; // COLOR2, VALUECOLOR
    ZQPIXEL nColor3; // COLOR3, EMPTYCOLOR
    int32_t nScaleX; // 16.16
    int32_t nScaleY; // 16.16
    ZQUIFONT* pFont; // one use, or null
    int nFontSize;   // pixels (doubled in double-resolution mode)
};
