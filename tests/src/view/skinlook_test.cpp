// The bundled skins as a driver sees them: every state the walk reaches (skinwalking.h) is
// drawn headless with the real skin, upright and on its side, by day and by night, and read
// off the drawn frame. Every text fits its box (no glyph cut by the box, the layer or the screen
// edge, no label shortened with "..."); no two widgets that take taps overlap unless the table
// below says one lies over the other on purpose; every text stands out from the pixels behind
// it by a contrast of at least 3:1; the text and the icon of a list row share the row. A
// failure names the layout, the colours, the state and the widget.
//
// With ZQ_SCREENS_DIR set (`make screens`) the same walk writes a picture of every state there,
// "<layout>_<colours>_<state>.bmp", to look at before a skin change is committed.
#include "tests/src/view/skinwalking.h"

#include "tests/tools/mapviewhost.h"

#include "src/view/directionslayer.h"
#include "src/view/routeinfolayer.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/itinerlistmodel.h"
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectorbutton.h"
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"
#include "lumora/modules/zqui/vector_objects/zquivectorkeytable.h"
#include "lumora/modules/zqui/vector_objects/zquivectorkeytable2.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlisttable.h"
#include "lumora/modules/zqui/vector_objects/zquivectorslider.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquifont.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquilayer_fade.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquilayer_xhtml.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquistate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace skinwalking;

namespace
{

// Faults the check finds that the skin does not mend yet, each a known issue: "state widget
// check" (the state "*" for every state). A fault not listed here fails, so that the list only
// shrinks.
const char* const aKnownFaults[] = {
    nullptr,
};

// Widgets that lie over another tap-taking widget on purpose: the first is drawn over the
// second and takes the taps there.
const struct {
    const char* szOver;
    const char* szUnder;
} aOverlays[] = {
    {nullptr, nullptr},
};

const double MIN_CONTRAST = 3.0;
// Pixels a row's text may reach into its neighbours: the blank above and below the letters.
const int ROW_SLACK = 2;
// The map's idle steps a state may take to complete its frame.
const int MAP_STEPS = 400;

double Channel(int c, int nBits)
{
    double v = double(c) / double((1 << nBits) - 1);
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The relative luminance of an RGB565 pixel.
double Luminance(ZQPIXEL p)
{
    return 0.2126 * Channel((p >> 11) & 31, 5) + 0.7152 * Channel((p >> 5) & 63, 6) +
           0.0722 * Channel(p & 31, 5);
}

double Contrast(ZQPIXEL a, ZQPIXEL b)
{
    double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ZQRECT Intersect(const ZQRECT& a, const ZQRECT& b)
{
    ZQRECT r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

bool Empty(const ZQRECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

bool Inside(const ZQRECT& a, const ZQRECT& b, int nSlack)
{
    return a.left >= b.left - nSlack && a.top >= b.top - nSlack && a.right <= b.right + nSlack &&
           a.bottom <= b.bottom + nSlack;
}

std::string Text(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += *p == u'\n' ? ' ' : char(*p < 128 ? *p : '?');
    return s;
}

// One text drawn on the frame: a widget's label, value or list row.
struct TEXTITEM {
    std::string sWidget;
    ZQUI_VECTOR_COMMON* pWidget = nullptr;
    ZQSPRITE* pSprite = nullptr;
    ZQSPRITELAYER* pLayer = nullptr;
    ZQRECT rcBox = {0, 0, 0, 0};   // where it must stay, frame pixels; empty: the layer only
    bool bBoxVertical = true;      // the box limits it up and down too
    bool bCutAllowedBelow = false; // a list's last row may show cut: the list scrolls
    bool bFlowing = false;         // a word of a page's flowing text, placed by the page
};

// A widget that takes taps, and where the pen finds it.
struct TAPITEM {
    std::string sWidget;
    ZQRECT rc;
};

ZQRECT LayerRect(const ZQSPRITELAYER& l)
{
    return {l.nX, l.nY, l.nX + l.nW, l.nY + l.nH};
}

ZQRECT SpriteRect(const ZQSPRITE* p, const ZQSPRITELAYER& l)
{
    return p->GetRect(l.nShiftX - l.nX, l.nShiftY - l.nY);
}

// A box of content coordinates of the widget's layer, in frame pixels.
ZQRECT ContentRect(const ZQSPRITELAYER& l, int x, int y, int w, int h)
{
    return {l.nX + x - l.nShiftX, l.nY + y - l.nShiftY, l.nX + x - l.nShiftX + w,
            l.nY + y - l.nShiftY + h};
}

const char16_t* WidgetText(ZQUI_VECTOR_COMMON* w)
{
    auto* t = dynamic_cast<ZQUI_VECTOR_TEXT*>(w);
    return t ? t->GetText() : nullptr;
}

bool Shown(const ZQSPRITE* p)
{
    return p && p->pLayer && !(p->Flags & INVISIBLE) && p->SizeX > 0 && p->SizeY > 0;
}

} // namespace

class SKINLOOK : public SKINWALKING
{
protected:
    // Walks the open screen and checks every state it reaches.
    void WalkAndLook(const std::string& sLayout, bool bNight)
    {
        sLook = sLayout + (bNight ? "_night" : "_day");
        const char* szPictures = getenv("ZQ_SCREENS_DIR");
        sPictures = szPictures ? szPictures : "";
        std::set<std::string> aReached = Walk([&](ZQUISTATE* pState) { Look(pState); });
        ExpectEveryStateReached(aReached);
    }
    // The colours of day or night, as the program switches them: the theme's files and the
    // map's colours.
    void UseColours(bool bNight)
    {
        if (theState)
            theState->SetNightMode(bNight ? 1 : 0);
        SetUiTheme(bNight ? "night" : "daylight");
        pScreen->LoadScheme();
    }

    ZQDISPLAY* Display() { return aDisplays.back().get(); }
    std::vector<ZQPIXEL> Frame()
    {
        ZQDISPLAY* d = Display();
        return std::vector<ZQPIXEL>(d->pFrameBuffer, d->pFrameBuffer + d->nWidth * d->nHeight);
    }
    // Draws the screen as it stands, the map completed.
    std::vector<ZQPIXEL> Paint()
    {
        ZQDISPLAY* d = Display();
        theScreen = pScreen;
        if (pView && pScreen == pView) {
            // The map's tick loads its pictures; a still frame is completed in idle steps.
            pView->TickA();
            if (pView->pMapLayer)
                pView->pMapLayer->Refresh(0);
        }
        pScreen->Invalidate(ZQRECT{0, 0, d->nWidth, d->nHeight});
        ZQUpdateScreen();
        if (pView && pScreen == pView) {
            for (int i = 0; i < MAP_STEPS && (pView->bBusy & 1); i++)
                pView->IdleFrame();
            pScreen->Invalidate(ZQRECT{0, 0, d->nWidth, d->nHeight});
            ZQUpdateScreen();
        }
        return Frame();
    }

    void Fault(const std::string& sState, const std::string& sWidget, const std::string& sCheck,
               const std::string& sWhat)
    {
        std::string sKey = sState + " " + sWidget + " " + sCheck;
        for (const char* sz : aKnownFaults) {
            if (!sz)
                continue;
            std::string sKnown = sz;
            if (sKnown == sKey || sKnown == "* " + sWidget + " " + sCheck) {
                aKnownSeen.insert(sKnown);
                return;
            }
        }
        ADD_FAILURE() << sLook << " " << sState << ": " << sWidget << " " << sCheck << ": "
                      << sWhat;
    }

    bool InLayerOfState(ZQUISTATE* pState, ZQUI_VECTOR_COMMON* w)
    {
        for (int j = 0; j < pState->lLayers.GetCount(); j++)
            if (pState->lLayers[j] == static_cast<ZQUILAYER*>(w->pVectorLayer))
                return true;
        return false;
    }

    // The widgets of the state that are on the frame: visible, in a shown layer that has room.
    std::vector<ZQUI_VECTOR_COMMON*> ShownWidgets(ZQUISTATE* pState)
    {
        std::vector<ZQUI_VECTOR_COMMON*> a;
        for (int i = 0; i < pScreen->lWidgets.GetCount(); i++) {
            auto* w = dynamic_cast<ZQUI_VECTOR_COMMON*>(pScreen->lWidgets[i]);
            if (!w || !w->IsVisible() || !InLayerOfState(pState, w))
                continue;
            const ZQSPRITELAYER& l = w->pVectorLayer->SpriteLayer;
            if (!w->pVectorLayer->IsVisible() || !l.IsShown() || l.nW <= 0 || l.nH <= 0)
                continue;
            a.push_back(w);
        }
        return a;
    }

    static void AddText(std::vector<TEXTITEM>& a, ZQUI_VECTOR_COMMON* w, ZQSPRITE* p,
                        const ZQRECT& rcBox, const std::string& sName, bool bVertical = true,
                        bool bCutBelow = false)
    {
        if (!Shown(p))
            return;
        TEXTITEM t;
        t.sWidget = sName;
        t.pWidget = w;
        t.pSprite = p;
        t.pLayer = &w->pVectorLayer->SpriteLayer;
        t.rcBox = rcBox;
        t.bBoxVertical = bVertical;
        t.bCutAllowedBelow = bCutBelow;
        t.bFlowing = dynamic_cast<ZQUILAYER_XHTML*>(w->pVectorLayer) != nullptr;
        a.push_back(t);
    }

    // Every text the widgets draw, with the box it must stay in.
    std::vector<TEXTITEM> Texts(const std::vector<ZQUI_VECTOR_COMMON*>& aWidgets)
    {
        std::vector<TEXTITEM> a;
        for (ZQUI_VECTOR_COMMON* w : aWidgets) {
            const ZQSPRITELAYER& l = w->pVectorLayer->SpriteLayer;
            std::string sName = w->UIObjectName;
            ZQRECT rcGiven =
                w->W > 0 && w->H > 0 ? ContentRect(l, w->X, w->Y, w->W, w->H) : ZQRECT{0, 0, 0, 0};
            bool bBaseline = (w->nFlags & ZQUIW_BASELINE_Y) != 0;
            if (auto* b = dynamic_cast<ZQUI_VECTOR_BUTTON*>(w)) {
                // A button's label stays on its picture.
                ZQRECT rc = Shown(b->pBaseSprite) ? SpriteRect(b->pBaseSprite, l) : rcGiven;
                AddText(a, w, b->pButtonText, rc, sName);
                AddText(a, w, b->pTextSprite, rc, sName);
            } else if (auto* s = dynamic_cast<ZQUI_VECTOR_SLIDER*>(w)) {
                AddText(a, w, s->pLabelSprite, rcGiven, sName, !bBaseline);
            } else if (auto* f = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(w)) {
                // A field's value stands on the field's line: its box limits it sideways.
                AddText(a, w, f->pValueSprite, rcGiven, sName, false);
            } else if (auto* t = dynamic_cast<ZQUI_VECTOR_TEXT*>(w)) {
                AddText(a, w, t->pTextSprite, rcGiven, sName, !bBaseline);
            } else if (auto* lb = dynamic_cast<ZQUI_VECTOR_LISTBOX*>(w)) {
                ZQRECT rc =
                    ContentRect(l, lb->nScreenX, lb->nScreenY, lb->nContentW, lb->nContentH);
                for (int i = 0; i < lb->lRows.GetCount(); i++)
                    AddText(a, w, lb->lRows[i].pText, rc,
                            sName + " row " + std::to_string(lb->lRows[i].nItem), true,
                            i == lb->lRows.GetCount() - 1);
            } else if (auto* lt = dynamic_cast<ZQUI_VECTOR_LISTTABLE*>(w)) {
                ZQRECT rc =
                    ContentRect(l, lt->nScreenX, lt->nScreenY, lt->nContentW, lt->nContentH);
                for (int i = 0; i < lt->lRows.GetCount(); i++)
                    AddText(a, w, lt->lRows[i].pText, rc,
                            sName + " row " + std::to_string(lt->lRows[i].nItem));
            }
        }
        return a;
    }

    // The widgets that take taps, where the pen finds them.
    std::vector<TAPITEM> Taps(const std::vector<ZQUI_VECTOR_COMMON*>& aWidgets)
    {
        std::vector<TAPITEM> a;
        ZQRECT rcScreen = {0, 0, Display()->nWidth, Display()->nHeight};
        for (ZQUI_VECTOR_COMMON* w : aWidgets) {
            bool bTaps = false;
            if (auto* b = dynamic_cast<ZQUI_VECTOR_BUTTON*>(w))
                bTaps = b->pOnClick || strcmp(w->GetTypeName(), "BUTTON") != 0;
            else
                bTaps = dynamic_cast<ZQUI_MODELBASED_COMMON*>(w) ||
                        dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(w) ||
                        dynamic_cast<ZQUI_VECTOR_SLIDER*>(w) ||
                        dynamic_cast<ZQUI_VECTOR_KEYTABLE*>(w) ||
                        dynamic_cast<ZQUI_VECTOR_KEYTABLE2*>(w);
            if (!bTaps || !w->IsEnabled())
                continue;
            const ZQSPRITELAYER& l = w->pVectorLayer->SpriteLayer;
            ZQRECT rc = Intersect(
                Intersect(ContentRect(l, w->nScreenX, w->nScreenY, w->nContentW, w->nContentH),
                          LayerRect(l)),
                rcScreen);
            if (!Empty(rc))
                a.push_back({w->UIObjectName, rc});
        }
        return a;
    }

    static bool DeclaredOverlay(const std::string& a, const std::string& b)
    {
        for (const auto& o : aOverlays)
            if (o.szOver &&
                ((a == o.szOver && b == o.szUnder) || (b == o.szOver && a == o.szUnder)))
                return true;
        return false;
    }

    // A button the user is to press says what it does: a text or an icon on its picture.
    void CheckLabels(const std::string& sState, const std::vector<ZQUI_VECTOR_COMMON*>& aWidgets)
    {
        for (ZQUI_VECTOR_COMMON* w : aWidgets) {
            auto* b = dynamic_cast<ZQUI_VECTOR_BUTTON*>(w);
            if (!b || !Shown(b->pBaseSprite) || Shown(b->pButtonText) || Shown(b->pTextSprite) ||
                Shown(b->pIconSprite))
                continue;
            Fault(sState, w->UIObjectName, "label", "the button shows no text and no icon");
        }
    }

    void CheckTaps(const std::string& sState, const std::vector<TAPITEM>& aTaps)
    {
        for (size_t i = 0; i < aTaps.size(); i++)
            for (size_t j = i + 1; j < aTaps.size(); j++) {
                ZQRECT r = Intersect(aTaps[i].rc, aTaps[j].rc);
                if (Empty(r) || DeclaredOverlay(aTaps[i].sWidget, aTaps[j].sWidget))
                    continue;
                Fault(sState, aTaps[i].sWidget, "overlaps",
                      aTaps[j].sWidget + " (" + std::to_string(r.right - r.left) + "x" +
                          std::to_string(r.bottom - r.top) + " pixels)");
            }
    }

    // Whether a solid layer of the state lies over the text's place.
    bool Covered(const TEXTITEM& t, const ZQRECT& rc)
    {
        ZQUISTATE* pState = pScreen->CurrentState();
        const int nOwnZ = t.pWidget->pVectorLayer->nZ;
        for (int j = 0; pState && j < pState->lLayers.GetCount(); j++) {
            ZQUILAYER* p = pState->lLayers[j];
            if (!dynamic_cast<ZQUILAYER_SOLID*>(p) || !p->IsVisible() || !p->pLayer ||
                p->nZ <= nOwnZ || !p->pLayer->IsShown())
                continue;
            const ZQLAYER& l = *p->pLayer;
            if (Inside(rc, ZQRECT{l.nX, l.nY, l.nX + l.nW, l.nY + l.nH}, 0))
                return true;
        }
        return false;
    }

    // The texts read off two frames: with them (aWith) and without them (aWithout).
    void CheckTexts(const std::string& sState, const std::vector<TEXTITEM>& aTexts,
                    const std::vector<ZQPIXEL>& aWith, const std::vector<ZQPIXEL>& aWithout)
    {
        const int W = Display()->nWidth, H = Display()->nHeight;
        const ZQRECT rcScreen = {0, 0, W, H};
        for (const TEXTITEM& t : aTexts) {
            const ZQRECT rcSprite = SpriteRect(t.pSprite, *t.pLayer);
            const ZQRECT rcVisible = Intersect(LayerRect(*t.pLayer), rcScreen);
            const ZQRECT rcShown = Intersect(rcSprite, rcVisible);
            // The ink: the pixels the text changes.
            ZQRECT rcInk = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            std::vector<int> aInk;
            for (int y = rcShown.top; y < rcShown.bottom; y++)
                for (int x = rcShown.left; x < rcShown.right; x++) {
                    int n = y * W + x;
                    if (aWith[n] == aWithout[n])
                        continue;
                    aInk.push_back(n);
                    rcInk = {std::min(rcInk.left, x), std::min(rcInk.top, y),
                             std::max(rcInk.right, x + 1), std::max(rcInk.bottom, y + 1)};
                }
            if (aInk.empty()) {
                // A text that changes nothing: outside its layer, under a layer over it, or in
                // the very colour behind it. A page's words out of view are scrolled to.
                if (t.bFlowing)
                    continue;
                if (Empty(rcShown)) {
                    Fault(sState, t.sWidget, "cut",
                          "the text lies outside its layer or the screen");
                    continue;
                }
                // Mostly outside its layer: a line the layer leaves out on purpose (a popup
                // sized to the lines it shows).
                auto Area = [](const ZQRECT& r) { return (r.right - r.left) * (r.bottom - r.top); };
                if (Area(rcShown) * 2 < Area(rcSprite))
                    continue;
                if (Covered(t, rcShown))
                    continue;
                std::vector<double> aBehind;
                for (int y = rcShown.top; y < rcShown.bottom; y++)
                    for (int x = rcShown.left; x < rcShown.right; x++)
                        aBehind.push_back(Contrast(t.pWidget->GetColor(), aWithout[y * W + x]));
                std::nth_element(aBehind.begin(), aBehind.begin() + aBehind.size() / 2,
                                 aBehind.end());
                if (aBehind[aBehind.size() / 2] < MIN_CONTRAST)
                    Fault(sState, t.sWidget, "contrast",
                          "the text \"" + Text(WidgetText(t.pWidget)) +
                              "\" is invisible on its background");
                continue;
            }
            // Cut by the layer or the screen: the text runs on beyond an edge its ink touches.
            const char* szEdge = nullptr;
            if (rcSprite.top < rcVisible.top && rcInk.top == rcVisible.top)
                szEdge = "top";
            else if (rcSprite.bottom > rcVisible.bottom && rcInk.bottom == rcVisible.bottom &&
                     !t.bCutAllowedBelow)
                szEdge = "bottom";
            else if (rcSprite.left < rcVisible.left && rcInk.left == rcVisible.left)
                szEdge = "left";
            else if (rcSprite.right > rcVisible.right && rcInk.right == rcVisible.right)
                szEdge = "right";
            if (szEdge)
                Fault(sState, t.sWidget, "cut",
                      std::string("the text is cut at the ") + szEdge + " edge of its layer");
            // A list cuts a row's picture to its box: the row's text must not be cut at the top.
            if (auto* lb = dynamic_cast<ZQUI_VECTOR_LISTBOX*>(t.pWidget)) {
                for (int i = 0; i < lb->lRows.GetCount(); i++) {
                    const LISTBOX_ROW& r = lb->lRows[i];
                    if (r.pText == t.pSprite && r.pText->SizeY < r.nTextHeight &&
                        r.pText->y == lb->nScreenY && rcInk.top == rcSprite.top)
                        Fault(sState, t.sWidget, "cut", "the row's text is cut at the list's top");
                }
            }
            if (!Empty(t.rcBox) && !t.bFlowing) {
                ZQRECT rcBox = t.rcBox;
                if (!t.bBoxVertical)
                    rcBox.top = INT32_MIN / 2, rcBox.bottom = INT32_MAX / 2;
                if (!Inside(rcInk, rcBox, 1))
                    Fault(sState, t.sWidget, "box",
                          "the text (" + std::to_string(rcInk.left) + "," +
                              std::to_string(rcInk.top) + ")-(" + std::to_string(rcInk.right) +
                              "," + std::to_string(rcInk.bottom) + ") runs out of its box (" +
                              std::to_string(rcBox.left) + "," + std::to_string(rcBox.top) + ")-(" +
                              std::to_string(rcBox.right) + "," + std::to_string(rcBox.bottom) +
                              ")");
            }
            // Shortened with "...": only a list's rows may be.
            if (auto* w = dynamic_cast<ZQUI_VECTOR_TEXT*>(t.pWidget)) {
                int nLimit = -1;
                if (dynamic_cast<ZQUI_VECTOR_BUTTON*>(w) && Shown(w->pBaseSprite))
                    nLimit = w->W > 0 ? w->W : w->pBaseSprite->SizeX;
                else if (!dynamic_cast<ZQUI_VECTOR_BUTTON*>(w) &&
                         !dynamic_cast<ZQUI_VECTOR_SLIDER*>(w) &&
                         !dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(w))
                    nLimit = w->W;
                const char16_t* pText = w->GetText();
                if (nLimit > 0 && pText && pText[0] && w->GetFont()) {
                    int nLength = 0;
                    while (pText[nLength])
                        nLength++;
                    int nFit = w->GetFont()->Layout(pText, w->GetFontSize(), w->GetFontScaleX(),
                                                    w->GetFontScaleY(), nullptr, nullptr, 0, 0,
                                                    nLimit, w->nTwoLineFlags);
                    if (nFit < nLength)
                        Fault(sState, t.sWidget, "cut",
                              "\"" + Text(pText) + "\" is shortened to fit its box");
                }
            }
            // A greyed widget may be faint: it takes no taps.
            if (!t.pWidget->IsEnabled())
                continue;
            // The contrast: the text's own colour, where it differs most from what lies behind,
            // against the pixels behind each of its pixels; half of them must stand out.
            ZQPIXEL nInk = 0;
            double dMost = -1;
            for (int n : aInk) {
                double d = std::fabs(Luminance(aWith[n]) - Luminance(aWithout[n]));
                if (d > dMost)
                    dMost = d, nInk = aWith[n];
            }
            std::vector<double> aContrast;
            for (int n : aInk)
                aContrast.push_back(Contrast(nInk, aWithout[n]));
            std::nth_element(aContrast.begin(), aContrast.begin() + aContrast.size() / 2,
                             aContrast.end());
            double dMedian = aContrast[aContrast.size() / 2];
            if (dMedian < MIN_CONTRAST) {
                char sz[32];
                snprintf(sz, sizeof(sz), "%.2f", dMedian);
                Fault(sState, t.sWidget, "contrast",
                      std::string("contrast ") + sz + ":1 against what lies behind");
            }
        }
    }

    // The text and the icon of a list row share the row.
    void CheckRows(const std::string& sState, const std::vector<ZQUI_VECTOR_COMMON*>& aWidgets)
    {
        auto Centre = [](const ZQSPRITE* p, const ZQSPRITELAYER& l) {
            ZQRECT r = SpriteRect(p, l);
            return (r.top + r.bottom) / 2;
        };
        for (ZQUI_VECTOR_COMMON* w : aWidgets) {
            const ZQSPRITELAYER& l = w->pVectorLayer->SpriteLayer;
            struct ROW {
                int nItem, nTop, nBottom;
                ZQSPRITE *pText, *pIcon;
            };
            std::vector<ROW> aRows;
            if (auto* lb = dynamic_cast<ZQUI_VECTOR_LISTBOX*>(w)) {
                int y = ContentRect(l, 0, lb->nScreenY, 0, 0).top;
                for (int i = lb->nFirstVisible; i < lb->nLastCount; i++) {
                    LISTBOX_ROW* r = nullptr;
                    for (int j = 0; j < lb->lRows.GetCount(); j++)
                        if (lb->lRows[j].nItem == i)
                            r = &lb->lRows[j];
                    if (!r)
                        break;
                    int h = lb->RowHeight(i);
                    aRows.push_back({i, y, y + h, r->pText, r->pIcon});
                    y += h;
                }
            } else if (auto* lt = dynamic_cast<ZQUI_VECTOR_LISTTABLE*>(w)) {
                int y = ContentRect(l, 0, lt->nScreenY, 0, 0).top;
                for (int i = 0; i < lt->lRows.GetCount(); i++) {
                    const LISTTABLE_ROW& r = lt->lRows[i];
                    int nTop = y + (r.nItem - lt->nFirstVisible) * lt->nRowHeight;
                    aRows.push_back({r.nItem, nTop, nTop + lt->nRowHeight, r.pText, r.pIcon});
                }
            }
            // The list's box: a row that runs on below it is the one a list cuts.
            const int nBoxBottom = ContentRect(l, 0, w->nScreenY, 0, w->nContentH).bottom;
            for (const ROW& r : aRows) {
                std::string sName =
                    std::string(w->UIObjectName) + " row " + std::to_string(r.nItem);
                // The text's lines stay within the row, a lone row or a last row that the
                // box holds whole too (a list cuts only a last row that runs below it).
                const bool bCut = r.nItem == aRows.back().nItem && r.nBottom > nBoxBottom;
                if (Shown(r.pText) && !bCut) {
                    const ZQRECT rc = SpriteRect(r.pText, l);
                    if (rc.top < r.nTop - ROW_SLACK || rc.bottom > r.nBottom + ROW_SLACK)
                        Fault(sState, sName, "row",
                              "the text (" + std::to_string(rc.top) + ".." +
                                  std::to_string(rc.bottom) + ") runs out of its row (" +
                                  std::to_string(r.nTop) + ".." + std::to_string(r.nBottom) + ")");
                }
                if (Shown(r.pIcon) && Shown(r.pText)) {
                    int c = Centre(r.pIcon, l);
                    if (c < r.nTop || c >= r.nBottom)
                        Fault(sState, sName, "row", "the icon stands outside its row");
                    int d = std::abs(c - Centre(r.pText, l));
                    if (d > (r.nBottom - r.nTop) / 4)
                        Fault(sState, sName, "row",
                              "the text and the icon stand " + std::to_string(d) + " pixels apart");
                }
            }
        }
    }

    // A row's highlighted runs ("^...^", drawn in the list's second colour) stand out from the
    // row behind them as the rest of its text does.
    void CheckHighlights(const std::string& sState,
                         const std::vector<ZQUI_VECTOR_COMMON*>& aWidgets,
                         const std::vector<ZQPIXEL>& aWithout)
    {
        const int W = Display()->nWidth, H = Display()->nHeight;
        for (ZQUI_VECTOR_COMMON* w : aWidgets) {
            auto* pModelled = dynamic_cast<ZQUI_MODELBASED_COMMON*>(w);
            ZQUILISTMODEL* pModel = pModelled ? pModelled->GetModel() : nullptr;
            if (!pModel)
                continue;
            const ZQSPRITELAYER& l = w->pVectorLayer->SpriteLayer;
            std::vector<std::pair<int, ZQSPRITE*>> aRows;
            if (auto* lb = dynamic_cast<ZQUI_VECTOR_LISTBOX*>(w))
                for (int i = 0; i < lb->lRows.GetCount(); i++)
                    aRows.push_back({lb->lRows[i].nItem, lb->lRows[i].pText});
            else if (auto* lt = dynamic_cast<ZQUI_VECTOR_LISTTABLE*>(w))
                for (int i = 0; i < lt->lRows.GetCount(); i++)
                    aRows.push_back({lt->lRows[i].nItem, lt->lRows[i].pText});
            for (const auto& row : aRows) {
                const char16_t* pText = pModel->GetItemText(row.first);
                if (!Shown(row.second) || !pText ||
                    std::u16string(pText).find(u'^') == std::u16string::npos)
                    continue;
                const ZQRECT rc = Intersect(SpriteRect(row.second, l), ZQRECT{0, 0, W, H});
                std::vector<double> aBehind;
                for (int y = rc.top; y < rc.bottom; y++)
                    for (int x = rc.left; x < rc.right; x++)
                        aBehind.push_back(Contrast(w->GetColor2(), aWithout[y * W + x]));
                if (aBehind.empty())
                    continue;
                std::nth_element(aBehind.begin(), aBehind.begin() + aBehind.size() / 2,
                                 aBehind.end());
                if (aBehind[aBehind.size() / 2] < MIN_CONTRAST)
                    Fault(sState,
                          std::string(w->UIObjectName) + " row " + std::to_string(row.first),
                          "contrast", "the highlighted part is invisible on its row");
            }
        }
    }

    // The map's scale bar with its labels, at their widest: the whole label begins at the bar's
    // end at most and is up to 40 pixels wide ("200km" and its glow). No button may lie there,
    // at any scale.
    void CheckScaleBar(const std::string& sState, const std::vector<TAPITEM>& aTaps)
    {
        ZQMAPLAYER* m = pView ? pView->pMapLayer : nullptr;
        if (!m || !m->IsVisible() || !m->bZoomControlShow)
            return;
        const int k = IsDoubleResolution() ? 2 : 1;
        const int x = m->ZQVECTORLAYER::nX + m->nZoomControlX;
        const int y = m->ZQVECTORLAYER::nY + m->nZoomControlY;
        const ZQRECT rcBar = {x, y - 12 * k, x + (128 + 40) * k, y + 16 * k};
        for (const TAPITEM& tap : aTaps)
            if (!Empty(Intersect(rcBar, tap.rc)))
                Fault(sState, tap.sWidget, "overlaps", "the scale bar's labels");
    }

    // Whether a layer of the state is on the frame.
    bool ShownInState(ZQUISTATE* pState, ZQUILAYER* p)
    {
        if (!p || !p->IsVisible() || !p->pLayer || !p->pLayer->IsShown())
            return false;
        for (int j = 0; j < pState->lLayers.GetCount(); j++)
            if (pState->lLayers[j] == p)
                return true;
        return false;
    }

    // Every picture stands whole on the frame: a button's or a picture widget's within the
    // screen and its layer's sides; the cockpit's manoeuvre picture within its layer with no layer
    // of the state drawn over it; the route bar's strip within its layer.
    void CheckPictures(const std::string& sState, const std::vector<ZQUI_VECTOR_COMMON*>& aWidgets)
    {
        const ZQRECT rcScreen = {0, 0, Display()->nWidth, Display()->nHeight};
        auto Where = [](const ZQRECT& r) {
            return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
                   std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
        };
        for (ZQUI_VECTOR_COMMON* w : aWidgets) {
            if (dynamic_cast<ZQUILAYER_XHTML*>(w->pVectorLayer))
                continue; // a page scrolls its pictures into view
            const ZQSPRITELAYER& l = w->pVectorLayer->SpriteLayer;
            ZQSPRITE* p = nullptr;
            if (auto* b = dynamic_cast<ZQUI_VECTOR_BUTTON*>(w))
                p = b->pBaseSprite;
            else if (auto* sp = dynamic_cast<ZQUI_VECTOR_SPRITE*>(w))
                p = sp->pPicture;
            if (!Shown(p))
                continue;
            // A layer may cut a picture below and above (a popup or a bar sized to what it
            // shows), never at its sides, and the screen never.
            const ZQRECT rc = SpriteRect(p, l);
            const ZQRECT rcLayer = LayerRect(l);
            if (!Inside(rc, rcScreen, 0) || rc.left < rcLayer.left || rc.right > rcLayer.right)
                Fault(sState, w->UIObjectName, "picture",
                      "the picture " + Where(rc) + " is cut by its layer " + Where(rcLayer) +
                          " or the screen");
        }
        ZQUISTATE* pCurrent = pScreen->CurrentState();
        if (!pView || !pCurrent)
            return;
        if (DirectionsLayer* d = pView->pDirections;
            d && d->bCockpit && ShownInState(pCurrent, d)) {
            const ZQRECT rc = d->PictureRect();
            const ZQRECT rcLayer = {d->ZQLAYER::nX, d->ZQLAYER::nY, d->ZQLAYER::nX + d->ZQLAYER::nW,
                                    d->ZQLAYER::nY + d->ZQLAYER::nH};
            if (!Inside(rc, rcLayer, 0))
                Fault(sState, "directions", "picture",
                      "the manoeuvre's picture " + Where(rc) + " runs out of its layer " +
                          Where(rcLayer));
            for (int j = 0; j < pCurrent->lLayers.GetCount(); j++) {
                ZQUILAYER* o = pCurrent->lLayers[j];
                if (o == d || o->nZ <= d->ZQUILAYER::nZ || !ShownInState(pCurrent, o))
                    continue;
                const ZQLAYER& ol = *o->pLayer;
                if (!Empty(Intersect(rc, ZQRECT{ol.nX, ol.nY, ol.nX + ol.nW, ol.nY + ol.nH})))
                    Fault(sState, "directions", "picture",
                          std::string("the layer ") + o->UIObjectName +
                              " lies over the manoeuvre's picture " + Where(rc));
            }
        }
        if (auto* r = dynamic_cast<RouteInfoLayer*>(pView->pRouteInfoLayer);
            r && ShownInState(pCurrent, r)) {
            const ZQRECT rc = r->StripRect();
            const ZQRECT rcLayer = LayerRect(r->SpriteLayer);
            if (!Inside(rc, rcLayer, 0))
                Fault(sState, "routeinfo", "picture",
                      "the route bar's strip " + Where(rc) + " runs out of its layer " +
                          Where(rcLayer));
        }
    }

    void Look(ZQUISTATE* pState)
    {
        std::string sState = StateName(pState);
        std::vector<ZQPIXEL> aWith = Paint();
        if (!sPictures.empty()) {
            EXPECT_TRUE(WriteMapPaintBmp(sPictures + "/" + sLook + "_" + sState + ".bmp", aWith,
                                         Display()->nWidth, Display()->nHeight));
        }
        std::vector<ZQUI_VECTOR_COMMON*> aWidgets = ShownWidgets(pState);
        std::vector<TEXTITEM> aTexts = Texts(aWidgets);
        for (const TEXTITEM& t : aTexts)
            t.pSprite->Show(0);
        theScreen = pScreen;
        ZQUpdateScreen();
        std::vector<ZQPIXEL> aWithout = Frame();
        for (const TEXTITEM& t : aTexts)
            t.pSprite->Show(1);
        theScreen = pScreen;
        ZQUpdateScreen();
        CheckTexts(sState, aTexts, aWith, aWithout);
        CheckHighlights(sState, aWidgets, aWithout);
        CheckTaps(sState, Taps(aWidgets));
        CheckScaleBar(sState, Taps(aWidgets));
        CheckLabels(sState, aWidgets);
        CheckRows(sState, aWidgets);
        CheckPictures(sState, aWidgets);
        nLooked++;
    }

    void TearDown() override
    {
        theScreen = nullptr;
        SKINWALKING::TearDown();
    }

    std::string sLook;     // "<layout>_<colours>"
    std::string sPictures; // where the pictures go; empty: none
    std::set<std::string> aKnownSeen;
    int nLooked = 0;
};

// The main screen, upright and on its side, by day and by night.
class SKINLOOKMAIN : public SKINLOOK, public ::testing::WithParamInterface<int>
{
};

TEST_P(SKINLOOKMAIN, EveryStateIsReadableAndWorkable)
{
    const bool bLandscape = (GetParam() & 1) != 0, bNight = (GetParam() & 2) != 0;
    if (bLandscape)
        OpenMain("uil/", 320, 240);
    else
        OpenMain("ui/", 240, 320);
    UseColours(bNight);
    WalkAndLook(bLandscape ? "landscape" : "portrait", bNight);
    EXPECT_GT(nLooked, 20);
}

INSTANTIATE_TEST_SUITE_P(LayoutsAndColours, SKINLOOKMAIN, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param & 1 ? "Landscape" : "Portrait") +
                                    (info.param & 2 ? "Night" : "Day");
                         });

// The first start's language screen, upright and on its side, by day and by night.
TEST_F(SKINLOOK, TheLanguageScreenIsReadableAndWorkable)
{
    struct {
        const char* szFolder;
        int nWidth, nHeight;
        const char* szLayout;
    } aSkins[] = {{"ui/", 240, 320, "portrait"}, {"uil/", 320, 240, "landscape"}};
    for (const auto& skin : aSkins)
        for (bool bNight : {false, true}) {
            OpenLanguage(skin.szFolder, skin.nWidth, skin.nHeight);
            UseColours(bNight);
            WalkAndLook(skin.szLayout, bNight);
            pLangView->Deactivate();
            pLangView->Release();
            pLangView = nullptr;
        }
    EXPECT_GT(nLooked, 0);
}

// Every page that shows the keyboard types with it: the keys tapped through the screen, as
// the pen taps them, reach the page's field.
TEST_F(SKINLOOK, TheKeyboardTypesIntoTheFieldOfEveryPageThatShowsIt)
{
    OpenMain("ui/", 240, 320);
    theScreen = pScreen;
    // The shell's record of where the pen went down, which the layers ask at the release.
    static int nDownX = -1, nDownY = -1;
    const ZQUIHOST savedHost = ZQUIGetHost();
    ZQUIHOST host = savedHost;
    host.pfnGetPenDownPoint = [](int* pX, int* pY) { *pX = nDownX, *pY = nDownY; };
    ZQUISetHost(&host);
    int nPages = 0;
    for (int i = 0; i < pScreen->lStates.GetCount(); i++) {
        auto* pState = static_cast<ZQUISTATE*>(pScreen->lStates[i]);
        ZQUILAYER* pKeys = pScreen->FindLayer("find_kb");
        bool bKeyboard = false;
        for (int j = 0; j < pState->lLayers.GetCount(); j++)
            bKeyboard |= pState->lLayers[j] == pKeys;
        if (!bKeyboard)
            continue;
        SCOPED_TRACE(StateName(pState));
        Enter(pState);
        Paint();
        ZQUI_VECTOR_INPUTTEXT* pField = nullptr;
        for (ZQUI_VECTOR_COMMON* w : ShownWidgets(pState))
            if (auto* f = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(w))
                pField = f;
        ASSERT_NE(pField, nullptr) << "a page with the keyboard has a field";
        pField->sText.clear();
        for (const char* szKey : {"key_v", "key_a"}) {
            auto* pKey = dynamic_cast<ZQUI_VECTOR_COMMON*>(pScreen->FindWidget(szKey));
            ASSERT_NE(pKey, nullptr);
            const ZQSPRITELAYER& l = pKey->pVectorLayer->SpriteLayer;
            ZQRECT r =
                ContentRect(l, pKey->nScreenX, pKey->nScreenY, pKey->nContentW, pKey->nContentH);
            int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
            nDownX = x, nDownY = y;
            pScreen->OnMouse(ZQUI_PEN_DOWN, x, y);
            pScreen->OnMouse(ZQUI_PEN_UP, x, y);
            nDownX = nDownY = -1;
        }
        EXPECT_EQ(Text(pField->sText.c_str()), "Va") << "the field sets the case";
        nPages++;
    }
    ZQUISetHost(&savedHost);
    EXPECT_GE(nPages, 5) << "the address pages and the POI name pages";
}

// With a route planned the itinerary and the route menu's trip list have rows, the cockpit its
// route bar, and a search has several hits: the rows' lines stand within their rows and their
// distances and ordinals (a row's highlighted part) read on them, the cockpit's pictures in
// their places, upright and on its side, by day and by night.
TEST_F(SKINLOOK, TheListsOfARouteAndASearchAreReadable)
{
    struct {
        const char* szFolder;
        int nWidth, nHeight;
        const char* szLayout;
    } aSkins[] = {{"ui/", 240, 320, "portrait"}, {"uil/", 320, 240, "landscape"}};
    RegisterItineraryListModel(); // as the start registers it
    for (const auto& skin : aSkins)
        for (bool bNight : {false, true}) {
            OpenMain(skin.szFolder, skin.nWidth, skin.nHeight);
            UseColours(bNight);
            sLook = std::string(skin.szLayout) + (bNight ? "_night" : "_day");
            sPictures = getenv("ZQ_SCREENS_DIR") ? getenv("ZQ_SCREENS_DIR") : "";
            ALGORITHM* pPlanner = pView->GetRoutePlanner();
            ASSERT_NE(pPlanner, nullptr);
            if (!pPlanner->HasRoute()) {
                auto At = [](double x, double y) {
                    return GEOCOORD(int32_t(std::lround(x * 8388608)),
                                    int32_t(std::lround(y * 8388608)));
                };
                ASSERT_GE(pPlanner->AddStartPoint(At(9.5227962, 47.1392862), nullptr, nullptr), 0);
                ASSERT_EQ(pPlanner->AddEndPoint(At(9.510312, 47.1663397), nullptr, nullptr), 1);
                pView->bBusy |= MainView::BUSY_ROUTESEARCH;
                for (int n = 0; n < 100000 && (pView->bBusy & MainView::BUSY_ROUTESEARCH); n++)
                    pView->IdleFrame();
                ASSERT_TRUE(pPlanner->HasRoute());
            }
            // The cockpit with the route: its manoeuvre's picture and the route bar drawn.
            for (const char* szState : {"st_itinerary", "st_route_menu", "ST_NAVIGATE"}) {
                ZQUISTATE* pState = pScreen->FindState(szState);
                ASSERT_NE(pState, nullptr) << szState;
                Enter(pState);
                Look(pState);
            }
            // "Via here" in the route menu: the trip list shows the change at once.
            {
                ZQUISTATE* pMenu = pScreen->FindState("st_route_menu");
                Enter(pMenu);
                Paint();
                auto* pTrip = dynamic_cast<ZQUI_VECTOR_LISTBOX*>(pScreen->FindWidget("lb_advnav"));
                auto* pVia =
                    dynamic_cast<ZQUI_VECTOR_BUTTON*>(pScreen->FindWidget("btn_route_via"));
                ASSERT_TRUE(pTrip && pVia && pView->pMapLayer);
                const int nBefore = pTrip->nLastCount;
                pView->pMapLayer->SetCursor(int32_t(std::lround(9.5190 * 8388608)),
                                            int32_t(std::lround(47.1520 * 8388608)), 0);
                RunToEnd(pVia->pOnClick);
                Paint();
                // A via point there is added (or, standing on one, taken away again).
                EXPECT_NE(pPlanner->GetWaypointCount(), nBefore);
                EXPECT_EQ(pTrip->nLastCount, pPlanner->GetWaypointCount())
                    << "the trip list shows the change at once";
                for (int n = 0; n < 100000 && (pView->bBusy & MainView::BUSY_ROUTESEARCH); n++)
                    pView->IdleFrame();
            }
            // A search with several hits: the find list's two-line rows.
            ZQUISTATE* pFind = pScreen->FindState("st_find_city");
            ASSERT_NE(pFind, nullptr);
            Enter(pFind);
            auto* pField = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(pScreen->FindWidget("in_city"));
            ASSERT_NE(pField, nullptr);
            pField->sText = u"Sch";
            pView->RunScript("sc_city_changed");
            auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(pScreen->FindWidget("lb_city"));
            ASSERT_TRUE(pList && pList->GetModel());
            EXPECT_GE(pList->GetModel()->GetCount(), 2);
            Look(pFind);
            theState->UnregisterSettings(pView);
            delete pView;
            pView = nullptr;
            pScreen = nullptr;
        }
    EXPECT_EQ(nLooked, 16);
}
