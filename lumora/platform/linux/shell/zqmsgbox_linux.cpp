// The program's message boxes, drawn inside its own window as the device shows its system
// boxes: over the current screen (dimmed), in the skin's TrueType fonts, with one button (OK)
// or two (Yes, No). A tap on a button, RETURN (the first button) or ESC (the close answer)
// answers it. The box is drawn into the display's frame buffer when a screen is shown, so
// that screenshots have it, and into the window's picture otherwise. While it is open the
// screen stands still: the main window's timers are dropped, its other messages wait until
// the box is answered, and the other windows (the input script's timer) run on. Headless,
// nobody can answer a box that waits for nothing but a person: it answers itself after
// ZQ_BOX_HEADLESS_TIMEOUT ms unless the input script answers it first.
#include "lumora/platform/linux/shell/zqmain_linux.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/truetype/zqttffont.h"
#include "lumora/truetype/zqttfstock.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

const UINT BOX_TIMER = 0xB0C5; // wakes the box's loop, so that it sees signals and time-outs
const UINT BOX_TIMER_PERIOD = 50;
const int VK_RETURN_KEY = 13, VK_ESCAPE_KEY = 27;

// The start page's colours: a dark blue ground, white text, a yellow title.
const ZQPIXEL BOX_GROUND = 0x114A;
const ZQPIXEL BOX_TITLE_BAR = 0x2A32;
const ZQPIXEL BOX_FRAME = 0xFFFF;
const ZQPIXEL BOX_TEXT = 0xFFFF;
const ZQPIXEL BOX_TITLE = 0xFF10;
const ZQPIXEL BOX_BUTTON = 0x3314;

bool bBoxOpen = false;

// The picture the box is drawn over: the display's frame buffer, or a copy of the window's.
struct BOXCANVAS {
    ZQHWND hWnd = nullptr;
    ZQDISPLAY* pDisplay = nullptr;
    std::vector<ZQPIXEL> aWindow; // the window's picture when there is no display
    BYTE* pFirst = nullptr;
    int nPixelStep = 2, nRowStep = 0, nWidth = 0, nHeight = 0;

    ZQPIXEL& At(int x, int y)
    {
        return *reinterpret_cast<ZQPIXEL*>(pFirst + ptrdiff_t(y) * nRowStep +
                                           ptrdiff_t(x) * nPixelStep);
    }
    std::vector<ZQPIXEL> Save()
    {
        std::vector<ZQPIXEL> a;
        a.reserve(size_t(nWidth) * size_t(nHeight));
        for (int y = 0; y < nHeight; y++)
            for (int x = 0; x < nWidth; x++)
                a.push_back(At(x, y));
        return a;
    }
    void Restore(const std::vector<ZQPIXEL>& a)
    {
        size_t i = 0;
        for (int y = 0; y < nHeight; y++)
            for (int x = 0; x < nWidth; x++)
                At(x, y) = a[i++];
    }
    void Present()
    {
        if (pDisplay) {
            pDisplay->Present(nullptr, hWnd);
            return;
        }
        ZQRECT rc = {0, 0, nWidth, nHeight};
        ZQOSPresent(hWnd, aWindow.data(), nWidth * 2, &rc, 1);
    }
    void Fill(int x0, int y0, int w, int h, ZQPIXEL c)
    {
        for (int y = std::max(y0, 0); y < std::min(y0 + h, nHeight); y++)
            for (int x = std::max(x0, 0); x < std::min(x0 + w, nWidth); x++)
                At(x, y) = c;
    }
    void Frame(int x0, int y0, int w, int h, ZQPIXEL c)
    {
        Fill(x0, y0, w, 1, c);
        Fill(x0, y0 + h - 1, w, 1, c);
        Fill(x0, y0, 1, h, c);
        Fill(x0 + w - 1, y0, 1, h, c);
    }
    // Every pixel at half its brightness: the screen behind the box.
    void Dim()
    {
        for (int y = 0; y < nHeight; y++)
            for (int x = 0; x < nWidth; x++)
                At(x, y) = ZQPIXEL((At(x, y) >> 1) & 0x7BEF);
    }
};

bool OpenCanvas(ZQHWND hWnd, BOXCANVAS* c)
{
    c->hWnd = hWnd;
    ZQDISPLAY* pDisplay = theScreen ? theScreen->pDisplay : nullptr;
    if (pDisplay && pDisplay->pFrameBuffer && pDisplay->nWidth > 0 && pDisplay->nHeight > 0) {
        c->pDisplay = pDisplay;
        c->pFirst = reinterpret_cast<BYTE*>(pDisplay->GetFirstPixel());
        c->nPixelStep = pDisplay->nPixelStep;
        c->nRowStep = pDisplay->nRowStep;
        c->nWidth = pDisplay->nWidth;
        c->nHeight = pDisplay->nHeight;
        return true;
    }
    int w = 0, h = 0;
    const ZQPIXEL* pShown = ZQOSGetPresented(hWnd, &w, &h);
    if (!pShown || w <= 0 || h <= 0)
        return false;
    c->aWindow.assign(pShown, pShown + size_t(w) * size_t(h));
    c->pFirst = reinterpret_cast<BYTE*>(c->aWindow.data());
    c->nPixelStep = 2;
    c->nRowStep = w * 2;
    c->nWidth = w;
    c->nHeight = h;
    return true;
}

// A font of the skin's fonts folder, or null when it is not there (never fatal: the box may
// be reporting exactly that).
ZQTTFFONT* SkinFont(const char16_t* pPath)
{
    return theTTFStock ? theTTFStock->GetFont(pPath, 0, false) : nullptr;
}

int TextWidth(ZQTTFFONT* pFont, int nSize, const std::u16string& s)
{
    ZQTTFLAYOUT layout;
    int w = 0;
    pFont->Layout(&layout, s.c_str(), nSize, 0x10000, 0x10000, &w, nullptr, nullptr, nullptr, -1);
    return w;
}

// Whether a line ending before s[n] would split a character stored as two UTF-16 units.
bool SplitsPair(const std::u16string& s, size_t n)
{
    return n > 0 && n < s.size() && (s[n - 1] & 0xFC00) == 0xD800 && (s[n] & 0xFC00) == 0xDC00;
}

// How many units of s from nFrom on make a line no wider than nMaxWidth: all of them when
// the rest fits, else as many as fit but one whole character at least. Found by doubling,
// then halving, so that a long word is laid out a few times per line, not once per character,
// and only as far as a line reaches.
size_t FittingPrefix(ZQTTFFONT* pFont, int nSize, const std::u16string& s, size_t nFrom,
                     int nMaxWidth)
{
    const size_t nRest = s.size() - nFrom;
    auto Fits = [&](size_t n) { return TextWidth(pFont, nSize, s.substr(nFrom, n)) <= nMaxWidth; };
    const size_t nFirst = SplitsPair(s, nFrom + 1) ? 2 : 1;
    if (nRest <= nFirst)
        return nRest;
    size_t nTaken = nFirst, nTooLong = nRest;
    for (size_t n = nFirst * 2;; n *= 2) {
        if (n >= nRest) {
            if (Fits(nRest))
                return nRest;
            break;
        }
        if (!Fits(n)) {
            nTooLong = n;
            break;
        }
        nTaken = n;
    }
    while (nTooLong - nTaken > 1) {
        size_t n = nTaken + (nTooLong - nTaken) / 2;
        if (Fits(n))
            nTaken = n;
        else
            nTooLong = n;
    }
    if (SplitsPair(s, nFrom + nTaken))
        nTaken--; // nTaken > nFirst here: nFirst never splits
    return nTaken;
}

} // namespace

// The text broken into lines no wider than nMaxWidth: at blanks, inside a longer word at the
// last character that fits. Nothing is cut, and no character is split.
std::vector<std::u16string> ZQShellWrapText(ZQTTFFONT* pFont, int nSize,
                                            const std::u16string& sText, int nMaxWidth)
{
    std::vector<std::u16string> aLines;
    size_t nStart = 0;
    for (;;) {
        size_t nEnd = sText.find(u'\n', nStart);
        std::u16string sPara = sText.substr(
            nStart, nEnd == std::u16string::npos ? std::u16string::npos : nEnd - nStart);
        std::u16string sLine;
        size_t i = 0;
        while (i <= sPara.size()) {
            size_t j = sPara.find(u' ', i);
            std::u16string sWord =
                sPara.substr(i, j == std::u16string::npos ? std::u16string::npos : j - i);
            std::u16string sTry = sLine.empty() ? sWord : sLine + u' ' + sWord;
            if (sLine.empty() || TextWidth(pFont, nSize, sTry) <= nMaxWidth) {
                sLine = sTry;
            } else {
                aLines.push_back(sLine);
                sLine = sWord;
            }
            // A word wider than a line is broken where it stops fitting; the rest is moved
            // down once, not once per line.
            size_t nFrom = 0;
            for (;;) {
                size_t n = FittingPrefix(pFont, nSize, sLine, nFrom, nMaxWidth);
                if (nFrom + n >= sLine.size())
                    break;
                aLines.push_back(sLine.substr(nFrom, n));
                nFrom += n;
            }
            sLine.erase(0, nFrom);
            if (j == std::u16string::npos)
                break;
            i = j + 1;
        }
        aLines.push_back(sLine);
        if (nEnd == std::u16string::npos)
            break;
        nStart = nEnd + 1;
    }
    return aLines;
}

namespace
{

// One line drawn with its left end at x and its baseline at y.
void DrawText(BOXCANVAS* c, ZQTTFFONT* pFont, int nSize, const std::u16string& s, int x, int y,
              ZQPIXEL nColour)
{
    if (s.empty())
        return;
    ZQTTFLAYOUT layout;
    int w = 0, h = 0, nYMax = 0;
    pFont->Layout(&layout, s.c_str(), nSize, 0x10000, 0x10000, &w, &h, nullptr, &nYMax, -1);
    if (w <= 0 || h <= 0)
        return;
    ZQBITMAP* pBmp = pFont->CreateTargetBitmap(w, h, nColour);
    if (!pBmp)
        return;
    pFont->DrawLayout(&layout, nColour, nColour, 0, 0);
    const int x0 = x, y0 = y - nYMax;
    for (int ty = 0; ty < h; ty++) {
        for (int tx = 0; tx < w; tx++) {
            int px = x0 + tx, py = y0 + ty;
            int a = pBmp->pAlpha[size_t(ty) * size_t(w) + size_t(tx)];
            if (a == 0 || px < 0 || py < 0 || px >= c->nWidth || py >= c->nHeight)
                continue;
            ZQPIXEL& d = c->At(px, py);
            if (a >= 32) {
                d = nColour;
                continue;
            }
            int r = ((nColour >> 11) * a + (d >> 11) * (32 - a)) / 32;
            int g = (((nColour >> 5) & 63) * a + ((d >> 5) & 63) * (32 - a)) / 32;
            int b = ((nColour & 31) * a + (d & 31) * (32 - a)) / 32;
            d = ZQPIXEL((r << 11) | (g << 5) | b);
        }
    }
    pFont->DeleteTargetBitmap(pBmp); // the font is shared: it must not keep drawing into it
}

struct BOXBUTTON {
    int x, y, w, h;
    int nAnswer;
    const char16_t* pLabel;
};

// Draws the box; its buttons' places in aButtons. False when the picture is too small.
bool DrawBox(BOXCANVAS* c, ZQTTFFONT* pFont, ZQTTFFONT* pBold, const std::u16string& sTitle,
             const std::u16string& sText, bool bYesNo, std::vector<BOXBUTTON>* pButtons)
{
    const int W = c->nWidth, H = c->nHeight;
    if (W < 60 || H < 60)
        return false;
    const int nSize = std::max(10, W * 12 / 240); // the skin's 12 points, doubled on VGA
    const int nLine = nSize * 5 / 4;
    const int nMargin = W / 16, nPad = std::max(4, W / 40);
    const int nBoxW = W - 2 * nMargin, nInner = nBoxW - 2 * nPad;
    const int nButtonH = nSize * 2, nTitleH = nLine + nPad;
    std::vector<std::u16string> aLines = ZQShellWrapText(pFont, nSize, sText, nInner);
    const int nMaxLines = std::max(1, (H - 2 * nMargin - nTitleH - nButtonH - 4 * nPad) / nLine);
    if (int(aLines.size()) > nMaxLines) {
        aLines.resize(size_t(nMaxLines));
        aLines.back() += u"\u2026";
    }
    const int nBoxH = nTitleH + nPad + int(aLines.size()) * nLine + nPad + nButtonH + nPad;
    const int x0 = nMargin, y0 = std::max(0, (H - nBoxH) / 2);
    c->Dim();
    c->Fill(x0, y0, nBoxW, nBoxH, BOX_GROUND);
    c->Fill(x0, y0, nBoxW, nTitleH, BOX_TITLE_BAR);
    c->Frame(x0, y0, nBoxW, nBoxH, BOX_FRAME);
    std::vector<std::u16string> aTitle = ZQShellWrapText(pBold, nSize, sTitle, nInner);
    DrawText(c, pBold, nSize, aTitle.empty() ? u"" : aTitle[0], x0 + nPad, y0 + nPad / 2 + nSize,
             BOX_TITLE);
    int y = y0 + nTitleH + nPad + nSize;
    for (const std::u16string& s : aLines) {
        DrawText(c, pFont, nSize, s, x0 + nPad, y, BOX_TEXT);
        y += nLine;
    }
    pButtons->clear();
    const int nButtons = bYesNo ? 2 : 1;
    const int nButtonW = std::min(nInner / 2 - nPad, nSize * 5);
    const int nGap = (nBoxW - nButtons * nButtonW) / (nButtons + 1);
    const int yb = y0 + nBoxH - nPad - nButtonH;
    for (int i = 0; i < nButtons; i++) {
        BOXBUTTON b = {x0 + nGap + i * (nButtonW + nGap),
                       yb,
                       nButtonW,
                       nButtonH,
                       bYesNo ? (i == 0 ? ZQID_YES : ZQID_NO) : ZQID_OK,
                       bYesNo ? (i == 0 ? u"Yes" : u"No") : u"OK"};
        c->Fill(b.x, b.y, b.w, b.h, BOX_BUTTON);
        c->Frame(b.x, b.y, b.w, b.h, BOX_FRAME);
        int nLabel = TextWidth(pBold, nSize, b.pLabel);
        DrawText(c, pBold, nSize, b.pLabel, b.x + (b.w - nLabel) / 2, b.y + (b.h + nSize) / 2 - 2,
                 BOX_TEXT);
        pButtons->push_back(b);
    }
    return true;
}

int ButtonAt(const std::vector<BOXBUTTON>& aButtons, LPARAM lParam)
{
    int x = int(lParam & 0xFFFF), y = int((lParam >> 16) & 0xFFFF);
    for (size_t i = 0; i < aButtons.size(); i++) {
        const BOXBUTTON& b = aButtons[i];
        if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h)
            return int(i);
    }
    return -1;
}

} // namespace

int ZQShellMessageBox(ZQHWND hWnd, const char16_t* pText, const char16_t* pTitle, UINT nFlags)
{
    if (bBoxOpen)
        return 0; // a box asked for while one is open takes its default answer
    ZQTTFFONT* pFont = SkinFont(u"\\fonts\\tahoma.ttf");
    ZQTTFFONT* pBold = SkinFont(u"\\fonts\\tahomabd.ttf");
    if (!pBold && pFont) {
        pBold = pFont;
        theTTFStock->AddRef(pFont);
    }
    BOXCANVAS canvas;
    if (!pFont || !pBold || !OpenCanvas(hWnd, &canvas)) {
        if (pFont)
            theTTFStock->Release(pFont);
        if (pBold)
            theTTFStock->Release(pBold);
        return 0;
    }
    bBoxOpen = true;
    const bool bYesNo = (nFlags & 0x0F) == ZQMB_YESNO;
    const int nDefault = bYesNo ? ZQID_YES : ZQID_OK;
    const int nClosed = bYesNo ? ZQID_NO : ZQID_OK;
    const std::vector<ZQPIXEL> aBehind = canvas.Save();
    std::vector<BOXBUTTON> aButtons;
    int nAnswer = 0;
    if (DrawBox(&canvas, pFont, pBold, pTitle ? pTitle : u"", pText ? pText : u"", bYesNo,
                &aButtons)) {
        canvas.Present();
        ZQOSHoldTermination(1);
        ZQOSSetTimer(hWnd, BOX_TIMER, BOX_TIMER_PERIOD);
        const bool bHeadless = ZQOSIsHeadless() != 0;
        const uint32_t nOpened = ZQOSGetTickCount();
        std::vector<ZQMSG> aWaiting; // the window's messages for after the box
        int nPressed = -1;
        while (!nAnswer) {
            if (ZQOSTerminationRequested()) {
                nAnswer = nClosed; // the signal stays pending: the shut-down follows
                break;
            }
            if (bHeadless && ZQOSGetTickCount() - nOpened >= ZQ_BOX_HEADLESS_TIMEOUT) {
                nAnswer = nDefault;
                break;
            }
            ZQMSG m;
            if (!ZQOSGetMessage(&m)) {
                ZQOSPostQuitMessage(int(m.wParam)); // the loop outside ends as asked
                nAnswer = nClosed;
                break;
            }
            if (m.hWnd != hWnd) {
                ZQOSDispatchMessage(&m);
                continue;
            }
            switch (m.nMessage) {
            case WM_TIMER:
            case WM_KEYUP:
            case WM_MOUSEMOVE:
                break;
            case WM_PAINT:
            case WM_ERASEBKGND:
                canvas.Present();
                break;
            case WM_KEYDOWN:
                if (m.lParam & (LPARAM(1) << 30))
                    break; // a key held since before
                if (m.wParam == WPARAM(VK_RETURN_KEY))
                    nAnswer = nDefault;
                else if (m.wParam == WPARAM(VK_ESCAPE_KEY))
                    nAnswer = nClosed;
                else if (m.wParam == WPARAM(VK_F8)) {
                    bScreenshotRequested = 1; // the box is on the screenshot
                    canvas.Present();
                }
                break;
            case WM_LBUTTONDOWN:
                nPressed = ButtonAt(aButtons, m.lParam);
                break;
            case WM_LBUTTONUP: {
                int nButton = ButtonAt(aButtons, m.lParam);
                if (nButton >= 0 && nButton == nPressed)
                    nAnswer = aButtons[size_t(nButton)].nAnswer;
                nPressed = -1;
                break;
            }
            case WM_CLOSE:
                aWaiting.push_back(m);
                nAnswer = nClosed;
                break;
            default:
                aWaiting.push_back(m);
                break;
            }
        }
        ZQOSKillTimer(hWnd, BOX_TIMER);
        ZQOSHoldTermination(0);
        canvas.Restore(aBehind);
        canvas.Present();
        for (const ZQMSG& m : aWaiting)
            ZQOSPostMessage(m.hWnd, m.nMessage, m.wParam, m.lParam);
    }
    theTTFStock->Release(pFont);
    theTTFStock->Release(pBold);
    bBoxOpen = false;
    return nAnswer;
}
