/*
 * Turns key events and script calls into edits of one string and draws that string beside a title.
 * OnKeyDown filters a character, hands it to the plain or coordinate typing step, then either
 * announces the change at once or sets a due time that Tick later finds expired. Layout rebuilds
 * the two sprites and works out their offsets; Render shows and positions what Layout left. The
 * due time nChangeDue links typing and drawing: while it is not zero, ValueLine holds the cursor
 * on its hollow form.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"

#include "lumora/modules/zqui/vector_objects/zquivectorrules.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquifont.h"
#include "lumora/modules/zqui/zquifonttype.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>

// The closing entry carries -1, the id that FindMember takes as "not here" before it asks the base
// class.
static const CommandTableEntry aInputTextMembers[] = {
    {"TITLE", ZQUI_TITLE},
    {"VALUE", ZQUI_VALUE},
    {"VALUEFONTSIZE", ZQUI_VALUEFONTSIZE},
    {"VALUEFONT", ZQUI_VALUEFONT},
    {"ONCHANGE", ZQUI_ONCHANGE},
    {"BACKSPACE", ZQUI_BACKSPACE},
    {"EMPTYTITLE", ZQUI_EMPTYTITLE},
    {"DELAYED", ZQUI_DELAYED},
    {"MAXLENGTH", ZQUI_MAXLENGTH},
    {"SPECCHARS_EXTENTION", ZQUI_SPECCHARS_EXTENTION},
    {nullptr, -1},
};

static const int DEFAULT_MAX_LENGTH = 512;
static const uint32_t WORD_PAUSE_MS = 1000; // a pause this long after a letter ends typing
static const uint32_t SPACE_PAUSE_MS = 100; // after a space or a backspace the word is done
static const uint32_t BLINK_MS = 250;
static const char16_t CURSOR_ON = u'\u25AA';  // black small square
static const char16_t CURSOR_OFF = u'\u25AB'; // white small square: also "not yet announced"
static const int SOUND_KEY = 13;
static const int SOUND_INVALID = 4;
static const int32_t INPUT_SCALE_ONE = 65536;

// A due time that can never read as "none".
static uint32_t DueIn(uint32_t nMs)
{
    uint32_t t = ZQOSGetTickCount() + nMs;
    // At tick 0xFFFFFF9C a pause of 100 wraps to exactly 0, which nChangeDue reads as nothing
    // pending, so 1 is returned instead.
    return t ? t : 1;
}

static bool IsHemisphere(char16_t c)
{
    return c == 'W' || c == 'S' || c == 'N' || c == 'E';
}

// What a device key may type; the on-screen keyboards are not filtered.
static bool PassesFilter(char16_t ch, bool bCoordinates)
{
    // Only capitals pass, so a small letter from a device key is refused; TypePlain does the
    // lowering afterwards.
    if (ch == ' ' || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
        return true;
    if (ch >= 0x05D0 && ch <= 0x05EF)
        return true; // Hebrew letters
    return bCoordinates && (ch == '+' || ch == '-' || ch == '.' || ch == '\'');
}

static std::u16string Translated(const char* szKey)
{
    // A null result becomes empty text, because a u16string must not be built from a null pointer.
    const char16_t* p = theDictionary.Translate(szKey);
    return p ? p : u"";
}

ZQUI_VECTOR_INPUTTEXT::ZQUI_VECTOR_INPUTTEXT(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_TEXT(pLayerIn), nSpecChars(INPUT_PLAIN), nMaxLength(DEFAULT_MAX_LENGTH),
      pValueFont(pLayerIn->DefFont), pValueSprite(nullptr), pOnChange(nullptr),
      nValueFontSize(pLayerIn->nFontSize), nValueX(0), nValueY(0), nTitleX(0), nTitleY(0),
      bDelayed(0), bCursorOn(0), nChangeDue(0), nLastBlink(0)
{
    // The font is shared with the layer, so this object takes its own use of it, given back by the
    // destructor or when VALUEFONT replaces the font.
    if (pValueFont)
        pValueFont->AddRef();
}

ZQUI_VECTOR_INPUTTEXT::~ZQUI_VECTOR_INPUTTEXT()
{
    DeleteLayerSprite(pValueSprite);
    if (pValueFont)
        pValueFont->Release();
}

int ZQUI_VECTOR_INPUTTEXT::AcceptsFocus()
{
    return 1;
}

const char* ZQUI_VECTOR_INPUTTEXT::GetTypeName()
{
    return "INPUTTEXT";
}

// ---- Value ----------------------------------------------------------------------------------

void ZQUI_VECTOR_INPUTTEXT::Announce()
{
    // The owner is called only when RunScript returns 0, so a script that ran replaces the
    // callback rather than adding to it.
    if (!RunScript(pOnChange))
        ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
}

void ZQUI_VECTOR_INPUTTEXT::SetValue(ZQUIVAR* v)
{
    std::u16string sNew;
    // A narrow string goes through the dictionary, a wide one is taken as it stands. MAXLENGTH and
    // the coordinate check act on typed characters, not on a value set here.
    if (v->isString())
        sNew = Translated(v->szValue);
    else if (v->isWString())
        sNew = v->wValue;
    else
        ZQASSERT(FALSE);
    // Only a real difference is announced, so an ONCHANGE script that sets the same value again
    // ends here instead of calling itself without end. The text is stored first, so that script
    // already reads the new value.
    if (sNew != sText) {
        sText = sNew;
        Announce();
    }
    ContentChanged();
}

void ZQUI_VECTOR_INPUTTEXT::GetValue(ZQUIVAR* v)
{
    v->SetWString(sText.c_str());
}

void ZQUI_VECTOR_INPUTTEXT::RemoveLast()
{
    // pop_back on an empty string is undefined, and the BACKSPACE member gets here without the
    // empty test that OnKeyDown makes.
    if (sText.empty())
        return;
    // "N5" shrinks to "N" and then stays there, so the hemisphere can be swapped but not deleted
    // by backspacing.
    if (IsCoordinateMode() && IsHemisphere(sText.back()))
        return;
    sText.pop_back();
}

// ---- Typing ---------------------------------------------------------------------------------

// '+' and '-' set or swap the hemisphere; anything else is appended and must leave a
// coordinate that the check accepts (the check may rewrite a typed apostrophe).
int ZQUI_VECTOR_INPUTTEXT::TypeCoordinate(char16_t ch)
{
    // OnKeyDown calls this in the two coordinate modes only, so whatever is not latitude is
    // longitude.
    const bool bLatitude = nSpecChars == INPUT_LATITUDE;
    const char16_t cPlus = bLatitude ? 'N' : 'E', cMinus = bLatitude ? 'S' : 'W';
    // Both keys act alike. In a latitude field an empty text becomes "N", the next press makes it
    // "S" and another one "N" again; a text that starts with neither letter is left alone.
    if (ch == '+' || ch == '-') {
        if (sText.empty())
            sText = std::u16string(1, cPlus);
        else if (sText[0] == cMinus)
            sText[0] = cPlus;
        else if (sText[0] == cPlus)
            sText[0] = cMinus;
        ContentChanged();
        return 1;
    }
    // The character is added first because the check judges the whole text. It gets a pointer into
    // the string's own buffer, so what it rewrites there is the stored value, and a refusal takes
    // off just the character added.
    sText += ch;
    if (!ZQUICheckCoordinateText(&sText[0], nSpecChars))
        sText.pop_back();
    return 1;
}

// The first letter of the text and of each word keeps its case, the others are lowered.
void ZQUI_VECTOR_INPUTTEXT::TypePlain(char16_t ch)
{
    // The keys N, E, W, space, Y, O give "New Yo": N meets an empty text and Y follows a space, so
    // both keep their case. A letter after a digit is lowered too.
    if (!sText.empty() && sText.back() != ' ' && ch >= 'A' && ch <= 'Z')
        ch = char16_t(ch - 'A' + 'a');
    sText += ch;
}

int ZQUI_VECTOR_INPUTTEXT::OnKeyDown(int nKey, int nRawKey)
{
    // A raw code of -1 marks an on-screen key, and the character is then in nKey; for a device key
    // the raw code is the character.
    const bool bPanel = nRawKey == -1;
    const int c = bPanel ? nKey : nRawKey;
    const char16_t ch = char16_t(c & 0xFFFF);
    // Direction keys, escape and return belong to the layer and the screen.
    if ((nKey >= ZQUIKEY_LEFT && nKey <= ZQUIKEY_DOWN) || nKey == 5 || nKey == ZQUIKEY_RETURN)
        return 0;
    // The key table sends its delete key with raw code 8, so it takes this branch like a device
    // backspace.
    if (c == 8) {
        // The key counts as handled even with nothing to delete, so it is not offered to the layer
        // or the screen.
        if (sText.empty()) {
            PlayUISound(SOUND_INVALID, nullptr);
            return 1;
        }
        RemoveLast();
        if (bDelayed)
            nChangeDue = DueIn(SPACE_PAUSE_MS);
    } else {
        // A refused device key returns 0 and stays free for others to use.
        if (!bPanel && !PassesFilter(ch, IsCoordinateMode()))
            return 0;
        // With MAXLENGTH 3 the fourth character gets the error sound and is not taken. The length
        // counts UTF-16 units.
        if (int(sText.size()) >= nMaxLength) {
            PlayUISound(SOUND_INVALID, nullptr);
            return 0;
        }
        if (IsCoordinateMode())
            TypeCoordinate(ch);
        else
            TypePlain(ch);
        // Each key moves the due time on, so a burst of typing gives one announcement. Letters at
        // 0, 400 and 800 ms announce just after 1800; were the last one a space, just after 900.
        if (bDelayed)
            nChangeDue = DueIn(ch == ' ' ? SPACE_PAUSE_MS : WORD_PAUSE_MS);
    }
    if (!bDelayed) {
        PlayUISound(SOUND_KEY, nullptr);
        Announce();
        // A due time left standing would keep the cursor hollow.
        nChangeDue = 0;
    }
    ContentChanged();
    return 1;
}

int ZQUI_VECTOR_INPUTTEXT::Tick()
{
    // With a due time of 1800, a reading of 1790 gives -10 and waits, and 1801 gives 1 and
    // announces. While the widget is hidden or disabled the change stays pending for a later Tick.
    const uint32_t nNow = ZQOSGetTickCount();
    // Compared by difference: the tick count wraps.
    if (bDelayed && nChangeDue != 0 && IsVisible() && IsEnabled() &&
        int32_t(nNow - nChangeDue) > 0) {
        PlayUISound(SOUND_KEY, nullptr);
        Announce();
        nChangeDue = 0;
        // With nothing pending the cursor may blink filled again, so the line has to be rebuilt.
        ContentChanged();
    }
    // The unsigned difference stays right when the tick count wraps between two flips.
    if (nNow - nLastBlink > BLINK_MS) {
        nLastBlink = nNow;
        bCursorOn = !bCursorOn;
        ContentChanged();
    }
    return 0;
}

// ---- Members --------------------------------------------------------------------------------

int ZQUI_VECTOR_INPUTTEXT::FindMember(const char* szName)
{
    // The own table is asked first, so a name listed there hides the same name in the base class.
    int nId = FindMemberInTable(aInputTextMembers, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_TEXT::FindMember(szName);
}

int ZQUI_VECTOR_INPUTTEXT::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_TITLE:
        if (!args[0]->isString())
            ZQASSERT(FALSE);
        sTitle = Translated(args[0]->szValue);
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_VALUE:
        // VALUE is passed on as ZQUI_SET with the same arguments, so both names share the base
        // class's handling.
        return ZQUI_VECTOR_TEXT::Invoke(pCaller, ZQUI_SET, args);
    case ZQUI_VALUEFONTSIZE:
        ZQASSERT(args[0]->isInteger());
        // The size is clamped as given and once more after doubling, so the doubled figure passes
        // the limit as well.
        nValueFontSize =
            ZQUIClampFontSize(ZQUIClampFontSize(args[0]->nValue) * (IsDoubleResolution() ? 2 : 1));
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_VALUEFONT:
        ZQASSERT(args[0]->isString());
        // The old font's use is given back before the pointer is replaced. The new object gets no
        // AddRef, unlike the layer's shared font in the constructor.
        if (pValueFont)
            pValueFont->Release();
        pValueFont = new ZQUIFONT;
        pValueFont->Load(args[0]->szValue);
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_ONCHANGE:
        return AttachScript(pOnChange, args[0], "ONCHANGED");
    case ZQUI_BACKSPACE:
        // A script's backspace is announced at once, even under DELAYED, and without the key
        // sound.
        RemoveLast();
        Announce();
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_EMPTYTITLE:
        // As in SetValue, a narrow string is a dictionary key and a wide one is finished text.
        if (args[0]->isString())
            sEmptyTitle = Translated(args[0]->szValue);
        else if (args[0]->isWString())
            sEmptyTitle = args[0]->wValue;
        else
            ZQASSERT(FALSE);
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_DELAYED:
        bDelayed = 1;
        return ZQUI_OK;
    case ZQUI_MAXLENGTH:
        ZQASSERT(args[0]->isInteger());
        // A limit of -5 is kept as 0, which refuses every typed character. Text that is already
        // longer is not cut.
        nMaxLength = std::max(0, args[0]->nValue);
        return ZQUI_OK;
    case ZQUI_SPECCHARS_EXTENTION:
        ZQASSERT(args[0]->isInteger());
        nSpecChars = args[0]->nValue;
        return ZQUI_OK;
    default:
        return ZQUI_VECTOR_TEXT::Invoke(pCaller, nId, args);
    }
}

// ---- Resources, layout, render --------------------------------------------------------------

void ZQUI_VECTOR_INPUTTEXT::FreeResources()
{
    // The value font stays: it comes from the constructor or VALUEFONT, not from LoadResources.
    DeleteLayerSprite(pValueSprite);
    ZQUI_VECTOR_TEXT::FreeResources();
}

void ZQUI_VECTOR_INPUTTEXT::LoadResources()
{
    ZQUI_VECTOR_TEXT::LoadResources();
}

ZQPIXEL ZQUI_VECTOR_INPUTTEXT::GetEmptyColor() const
{
    // The widget's own colour comes before the style's, and that before the layer's. The set bit
    // decides, not the colour's value, so a colour of 0 counts once it is set.
    if (nFlags & ZQUISET_COLOR23)
        return nColor3;
    if (pStyle && (pStyle->nSetMask & ZQUISET_COLOR23))
        return pStyle->nColor3;
    return pVectorLayer->nColor3;
}

int ZQUI_VECTOR_INPUTTEXT::LineWidth(const std::u16string& sLine) const
{
    // Measuring lays the line out in the font object itself, so the font's current line changes
    // although this method is const. pValueFont must not be null.
    int nWidth = 0;
    pValueFont->Layout(sLine.c_str(), nValueFontSize, INPUT_SCALE_ONE, INPUT_SCALE_ONE, &nWidth,
                       nullptr, 0, 0, -1, 0);
    return nWidth;
}

// The line as it fits nAvailable pixels (-1: any): whole, or the longest start of it that
// fits with "..." after it (the cursor goes first). Found by halving: a few layouts at most.
std::u16string ZQUI_VECTOR_INPUTTEXT::FitLine(const std::u16string& sLine, int nAvailable) const
{
    if (nAvailable < 0 || LineWidth(sLine) <= nAvailable)
        return sLine;
    size_t nLow = 0, nHigh = sLine.size(); // the first nLow characters fit, nHigh do not
    // If 6 of 10 characters fit, the middle 5 fits, 7 does not and 6 does, which leaves 6 and 7
    // next to each other and ends the loop. nLow 0 is assumed without measuring, so the least
    // result is "..." alone.
    while (nHigh - nLow > 1) {
        size_t nMid = (nLow + nHigh) / 2;
        if (LineWidth(sLine.substr(0, nMid) + u"...") <= nAvailable)
            nLow = nMid;
        else
            nHigh = nMid;
    }
    return sLine.substr(0, nLow) + u"...";
}

std::u16string ZQUI_VECTOR_INPUTTEXT::ValueLine(ZQPIXEL* pColor) const
{
    if (sText.empty()) {
        *pColor = GetEmptyColor();
        return sEmptyTitle;
    }
    *pColor = GetColor2();
    // One of the two squares stands at the end in either blink phase, so blinking swaps a
    // character and does not shorten the line.
    return sText + (bCursorOn && nChangeDue == 0 ? CURSOR_ON : CURSOR_OFF);
}

// The title in the widget's style, then the value (or the placeholder) in the value font on
// one line, cut with "..." where the box ends; both stand on one baseline.
void ZQUI_VECTOR_INPUTTEXT::Layout()
{
    // Size and offsets are cleared before the first return, so a hidden widget or one without a
    // font claims no room.
    nContentW = nContentH = 0;
    nValueX = nValueY = nTitleX = nTitleY = 0;
    if (!IsVisible() || !GetFont() || !pValueFont)
        return;
    DeleteLayerSprite(pTextSprite);
    int nTitleBase = 0;
    pTextSprite = RenderText(sTitle.c_str(), nullptr, &nTitleBase, 1);
    if (!pTextSprite)
        return;
    AddLayerSprite(pTextSprite, 0, 0, Z);
    nContentW = pTextSprite->SizeX;
    nContentH = pTextSprite->SizeY;

    DeleteLayerSprite(pValueSprite);
    // nContentW still holds the title's width alone here. A box of 200 with a title of 60 leaves
    // 140, a title of 230 leaves 0, and a negative W sets no limit.
    const int nAvailable = W < 0 ? -1 : std::max(0, W - nContentW);
    ZQPIXEL nColor1 = 0;
    const std::u16string sShown = ValueLine(&nColor1);
    const std::u16string sFitted = FitLine(sShown, nAvailable);
    // Render takes no text and draws the font's last layout. FitLine's trials may have left
    // another line there, so the chosen one is laid out again.
    pValueFont->Layout(sFitted.c_str(), nValueFontSize, INPUT_SCALE_ONE, INPUT_SCALE_ONE, nullptr,
                       nullptr, 0, 0, -1, 0);
    int nValueBase = 0;
    pValueSprite =
        pValueFont->Render(nColor1, GetColor(), GetHAlign(), GetVAlign(), nullptr, &nValueBase, 0);
    if (!pValueSprite)
        return;
    pValueSprite->Flags |= ALPHA_LAYER;

    const int nTitleW = nContentW, nTitleH = nContentH;
    nValueX = nTitleW;
    // The part with the smaller baseline is pushed down. With a title baseline of 20 and a value
    // baseline of 14, nValueY becomes 6 and nTitleY stays 0.
    if (nFlags & ZQUIW_BASELINE_Y) {
        nValueY = std::max(0, nTitleBase - nValueBase);
        nTitleY = std::max(0, nValueBase - nTitleBase);
    }
    nContentW += pValueSprite->SizeX;
    nContentH = std::max(nTitleH + nTitleY, int(pValueSprite->SizeY) + nValueY);
    AddLayerSprite(pValueSprite, 0, 0, Z);
    // With end alignment the value comes first: a value 90 wide puts the title at 90 and the value
    // at 0.
    if (GetHAlign() == ALIGN_END) {
        nTitleX = pValueSprite->SizeX;
        nValueX = 0;
    }
    if (nContentW != 0)
        PlaceContent();
    // The offsets are raised by the larger baseline, so that baseline falls on nScreenY. With 20
    // and 14 the title goes to -20 and the value to 6 - 20 = -14.
    const int nBase = std::max(nTitleBase, nValueBase);
    nValueY -= nBase;
    nTitleY -= nBase;
}

void ZQUI_VECTOR_INPUTTEXT::Render()
{
    // The title is index 0 and the value index 1, the same order as in aX and aY. Either may be
    // null after an early return in Layout.
    ZQSPRITE* aSprites[2] = {pTextSprite, pValueSprite};
    if (!IsVisible()) {
        for (ZQSPRITE* p : aSprites) {
            if (p)
                p->Show(0);
        }
        // Focus must have moved away before the widget is hidden.
        ZQASSERT(!IsFocused());
        DeleteLayerSprite(pFocusSprite);
        return;
    }
    if (pFocusSprite)
        pFocusSprite->SetPos(nScreenX, nScreenY, Z + 99);
    const int aX[2] = {nTitleX, nValueX}, aY[2] = {nTitleY, nValueY};
    for (int i = 0; i < 2; i++) {
        ZQSPRITE* p = aSprites[i];
        if (!p)
            continue;
        p->Show(1);
        p->SetZoom(DWORD(nZoom));
        p->SetPhase(nPhase);
        if (nAlpha != SPRITE_ALPHA_OPAQUE)
            p->AddFlags(ALPHA_LAYER);
        p->SetAlpha(nAlpha);
        p->SetRotate(nRotate);
        p->SetPos(nScreenX + aX[i], nScreenY + aY[i], Z);
    }
}
