// Build-time tool: draws the pictures of the bundled screens, so that the repository holds no
// binary pictures.
//
// Usage: zq_uipicgen [--night] <output folder>
//   button.bmp  a 96 x 32 button in three phases stacked top to bottom: up, down, disabled;
//   smallbutton.bmp  the same at 48 x 26, for the buttons over the map;
//   popup.bmp   a 120 x 140 pale panel behind the map cursor's popup (dark with --night);
//   popuprule.bmp  a 120 x 1 rule of the popup's frame colour;
//   listbg.bmp  a 220 x 96 list background: a dark face in a light frame;
//   listsel.bmp a 220 x 24 bar behind a list's selected row;
//   logo.bmp    a 64 x 64 compass rose on the colour key 0xF81F (magenta), which the
//               blitters leave out;
//   listrow.bmp, listrowsel.bmp  a 232 x 40 row of the menus' lists, and the selected row;
//   sliderleft.bmp, sliderright.bmp  the two 100 x 32 halves of a chooser's bar (up and
//               pressed), each with its arrow at the outer end;
//   trackstate.bmp  16 x 16 marks in two phases stacked top to bottom: a red dot while a track
//               is recorded, a green arrow while one is replayed, both on the colour key;
//   guidebar.bmp a 52 x 6 bar the cockpit shows in part as the next manoeuvre nears;
//   scrollbar.bmp, scrollthumb.bmp  a 200 x 20 scroll bar's track, a step arrow 20 wide at
//               each end, and its 16 x 20 thumb;
//   vscrollbar.bmp, vscrollthumb.bmp  a list's 14 x 96 upright track, a step arrow 14 high at
//               each end, and its 14 x 20 thumb.
// Usage: zq_uipicgen --loading <program folder>
//   title/loading1.bmp, loading2.bmp, loading3.bmp  the loading screen's pictures for the
//               240 x 320, 320 x 240 and 240 x 240 displays, and the same at twice the size
//               in vga/title/;
//   fonts/version.fnt, fonts/version_vga.fnt  the bitmap fonts of the loading screen's step
//               names (capitals, digits and a few signs), with their strips (".bmp"),
//               sprite definitions (".spr") and character lists (".chr").
//
// Usage: zq_uipicgen --schemes <program folder>
//   uicommon/schemetype.bmp (and its day and night theme copies)  the colour scheme list's
//               16 x 16 icons in three phases stacked top to bottom: a day scheme (a sun), a
//               night scheme (a moon), a scheme for both (half sun, half moon).
//
// Pictures are 24-bit BMP files, bottom-up, as any picture editor writes them.
#include "tools/bmppicture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace
{

using namespace toolpic;

// One phase of the button: a vertical gradient framed by a light and a dark edge; pressed
// swaps the edges and the gradient so the face looks pushed in.
void DrawButtonPhase(PICTURE& pic, int y0, int w, int h, RGB top, RGB bottom, bool bPressed)
{
    for (int y = 0; y < h; y++)
        pic.Fill(0, y0 + y, w, y0 + y + 1,
                 Mix(bPressed ? bottom : top, bPressed ? top : bottom, y * 256 / (h - 1)));
    RGB light = Mix(top, {255, 255, 255}, 160);
    RGB dark = Mix(bottom, {0, 0, 0}, 128);
    RGB lt = bPressed ? dark : light;
    RGB rb = bPressed ? light : dark;
    pic.Fill(0, y0, w, y0 + 1, lt);
    pic.Fill(0, y0, 1, y0 + h, lt);
    pic.Fill(0, y0 + h - 1, w, y0 + h, rb);
    pic.Fill(w - 1, y0, w, y0 + h, rb);
}

PICTURE DrawButton(int w, int h)
{
    PICTURE pic(w, h * 3);
    DrawButtonPhase(pic, 0, w, h, {70, 130, 210}, {20, 60, 130}, false);
    DrawButtonPhase(pic, h, w, h, {60, 110, 180}, {15, 45, 100}, true);
    // Greyed, yet dark enough that its white label stays readable.
    DrawButtonPhase(pic, 2 * h, w, h, {110, 110, 115}, {70, 70, 75}, false);
    return pic;
}

// The cursor popup's colours: a pale face in a dark frame by day, a dark face in a light frame
// by night, so that it does not dazzle.
struct POPUPCOLOURS {
    RGB frame, face;
};

POPUPCOLOURS PopupColours(bool bNight)
{
    return bNight ? POPUPCOLOURS{{150, 160, 185}, {44, 50, 64}}
                  : POPUPCOLOURS{{40, 50, 70}, {250, 248, 225}};
}

// The cursor popup's panel, 120 x 140: the face in the frame on three sides; the map sets the
// popup's height, which cuts the panel where the lines end.
PICTURE DrawPopup(bool bNight)
{
    const int w = 120, h = 140;
    const POPUPCOLOURS c = PopupColours(bNight);
    PICTURE pic(w, h);
    pic.Fill(0, 0, w, h, c.frame);
    pic.Fill(1, 1, w - 1, h, c.face);
    return pic;
}

// A rule of the popup's frame colour, 120 x 1, under each of its lines: the one where the map
// cuts the panel is its bottom edge.
PICTURE DrawPopupRule(bool bNight)
{
    PICTURE pic(120, 1);
    pic.Fill(0, 0, 120, 1, PopupColours(bNight).frame);
    return pic;
}

// A list row of the menus' lists, 232 x 40: a band a shade lighter than the menus' background,
// parted from the next row by a line; the selection is the same band in the buttons' blue.
PICTURE DrawListRow(bool bSelected)
{
    const int w = 232, h = 40;
    PICTURE pic(w, h);
    pic.Fill(0, 0, w, h, bSelected ? RGB{50, 100, 180} : RGB{24, 52, 100});
    pic.Fill(0, h - 1, w, h, {90, 120, 170});
    return pic;
}

// A four-pointed compass rose in a ring: north half red, the rest white and blue.
PICTURE DrawLogo()
{
    const int n = 64;
    const double c = (n - 1) / 2.0;
    PICTURE pic(n, n);
    pic.Fill(0, 0, n, n, rgbKey);
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            double dx = x - c, dy = y - c;
            double r = std::sqrt(dx * dx + dy * dy);
            if (r <= 31 && r >= 27)
                pic.Set(x, y, {30, 70, 150});
            // The rose: |dx| + |dy| scaled so the points reach the ring on the axes.
            double ax = std::fabs(dx), ay = std::fabs(dy);
            bool bVertical = ax * 6 + ay <= 26;
            bool bHorizontal = ay * 6 + ax <= 26;
            if (bVertical || bHorizontal) {
                RGB col = {240, 240, 240};
                if (bVertical && dy < 0)
                    col = dx < 0 ? RGB{220, 40, 40} : RGB{160, 20, 20};
                else if (dx * dy < 0)
                    col = {200, 200, 210};
                pic.Set(x, y, col);
            }
        }
    }
    return pic;
}

// ---- The loading screen -------------------------------------------------------------------

// The step names' glyphs, 5 x 7, '#' for ink; blank columns at the sides are trimmed.
struct GLYPH {
    char c;
    const char* aRows[7];
};

const GLYPH aGlyphs[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {"###", " # ", " # ", " # ", " # ", " # ", "###"}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {" # ", "## ", " # ", " # ", " # ", " # ", "###"}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'.', {" ", " ", " ", " ", " ", " ", "#"}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {':', {" ", " ", "#", " ", " ", "#", " "}},
};

// The strip: a blank row above and below the glyphs, each glyph's ink columns followed by
// one column of the key colour, which separates them. The top-left pixel is the key.
PICTURE DrawFontStrip(int s)
{
    const RGB ink = {255, 255, 255};
    int nWidth = 1;
    for (const GLYPH& g : aGlyphs)
        nWidth += (int(strlen(g.aRows[0])) + 1) * s;
    PICTURE pic(nWidth, 9 * s);
    pic.Fill(0, 0, pic.w, pic.h, rgbKey);
    int x0 = 1;
    for (const GLYPH& g : aGlyphs) {
        const int w = int(strlen(g.aRows[0]));
        for (int y = 0; y < 7; y++)
            for (int x = 0; x < w; x++)
                if (g.aRows[y][x] == '#')
                    pic.Fill(x0 + x * s, (1 + y) * s, x0 + (x + 1) * s, (2 + y) * s, ink);
        x0 += (w + 1) * s;
    }
    return pic;
}

// A glyph that is blank in a whole column would split in two: every column holds ink.
bool GlyphsAreSolid()
{
    for (const GLYPH& g : aGlyphs) {
        const size_t w = strlen(g.aRows[0]);
        for (size_t x = 0; x < w; x++) {
            bool bInk = false;
            for (const char* szRow : g.aRows)
                bInk = bInk || (strlen(szRow) == w && szRow[x] == '#');
            if (!bInk) {
                fprintf(stderr, "zq_uipicgen: glyph '%c' has a blank column\n", g.c);
                return false;
            }
        }
    }
    return true;
}

bool WriteText(const std::string& sPath, const std::string& sText)
{
    FILE* pFile = fopen(sPath.c_str(), "wb");
    if (!pFile)
        return false;
    bool bOk = fwrite(sText.data(), 1, sText.size(), pFile) == sText.size();
    return fclose(pFile) == 0 && bOk;
}

bool WriteFont(const std::string& sFolder, const std::string& sName, int s)
{
    std::string sChars;
    for (const GLYPH& g : aGlyphs)
        sChars += g.c;
    const std::string sBase = "fonts/" + sName;
    return DrawFontStrip(s).Save(sFolder + "/" + sBase + ".bmp") &&
           WriteText(sFolder + "/" + sBase + ".spr", "bmp = \"" + sBase + ".bmp\"\n") &&
           WriteText(sFolder + "/" + sBase + ".chr", sChars) &&
           WriteText(sFolder + "/" + sBase + ".fnt",
                     "; The loading screen's step names: white capitals on the sprites' "
                     "transparent colour.\nSprite = \"" +
                         sBase + ".spr\"\nChars = \"" + sBase + ".chr\"\nMode = MAGENTA\n");
}

// A night road towards the horizon under the compass rose: the sky darkens upwards, the road
// narrows to the vanishing point, its centre line dashed; the bottom stays dark for the step
// names. s is the scale (2 for the doubled pictures).
PICTURE DrawLoading(int w, int h, int s)
{
    PICTURE pic(w, h);
    const int nHorizon = h * 11 / 20;
    for (int y = 0; y < h; y++) {
        RGB c = y < nHorizon ? Mix({8, 16, 48}, {40, 90, 150}, y * 256 / nHorizon)
                             : Mix({24, 40, 30}, {6, 10, 8}, (y - nHorizon) * 256 / (h - nHorizon));
        pic.Fill(0, y, w, y + 1, c);
    }
    // The road: its half-width grows linearly from the vanishing point.
    for (int y = nHorizon; y < h; y++) {
        const int t = y - nHorizon;
        const int nHalf = 2 * s + t * w * 2 / (5 * (h - nHorizon));
        const int cx = w / 2;
        pic.Fill(cx - nHalf, y, cx + nHalf, y + 1,
                 Mix({70, 70, 75}, {40, 40, 45}, t * 256 / (h - nHorizon)));
        const int nEdge = std::max(1, nHalf / 24);
        pic.Fill(cx - nHalf, y, cx - nHalf + nEdge, y + 1, {200, 200, 200});
        pic.Fill(cx + nHalf - nEdge, y, cx + nHalf, y + 1, {200, 200, 200});
        // Dashes grow towards the viewer: their period follows the depth.
        const int nPeriod = 4 * s + t / 3;
        if ((t / std::max(1, nPeriod / 2)) % 2 == 0) {
            const int nDash = std::max(1, nHalf / 30);
            pic.Fill(cx - nDash, y, cx + nDash, y + 1, {240, 220, 120});
        }
    }
    // The rose, scaled, centred above the horizon; its key colour leaves the sky.
    PICTURE logo = DrawLogo();
    const int nLogo = 64 * s;
    const int lx = (w - nLogo) / 2, ly = nHorizon / 2 - nLogo / 2;
    for (int y = 0; y < nLogo; y++)
        for (int x = 0; x < nLogo; x++) {
            RGB c = logo.aPixels[size_t(y / s) * 64 + size_t(x / s)];
            if (c.r != rgbKey.r || c.g != rgbKey.g || c.b != rgbKey.b)
                pic.Set(lx + x, ly + y, c);
        }
    // "ZERV" under the rose in the step names' glyphs, four times their size.
    const char* szTitle = "ZERV";
    const int g = 3 * s;
    int nTitle = 0;
    for (const char* p = szTitle; *p; p++)
        for (const GLYPH& gl : aGlyphs)
            if (gl.c == *p)
                nTitle += (int(strlen(gl.aRows[0])) + 1) * g;
    int x0 = (w - nTitle) / 2;
    const int y0 = ly + nLogo + 4 * s;
    for (const char* p = szTitle; *p; p++)
        for (const GLYPH& gl : aGlyphs) {
            if (gl.c != *p)
                continue;
            const int gw = int(strlen(gl.aRows[0]));
            for (int y = 0; y < 7; y++)
                for (int x = 0; x < gw; x++)
                    if (gl.aRows[y][x] == '#')
                        pic.Fill(x0 + x * g, y0 + y * g, x0 + (x + 1) * g, y0 + (y + 1) * g,
                                 {255, 224, 128});
            x0 += (gw + 1) * g;
        }
    return pic;
}

bool MakeFolder(const std::string& sPath)
{
    return mkdir(sPath.c_str(), 0755) == 0 || errno == EEXIST;
}

int WriteLoadingData(const std::string& sFolder)
{
    if (!GlyphsAreSolid())
        return 1;
    bool bOk = MakeFolder(sFolder + "/title") && MakeFolder(sFolder + "/vga") &&
               MakeFolder(sFolder + "/vga/title") && MakeFolder(sFolder + "/fonts");
    struct SIZE {
        const char* szName;
        int w, h;
    };
    static const SIZE aSizes[] = {
        {"loading1", 240, 320}, {"loading2", 320, 240}, {"loading3", 240, 240}};
    for (const SIZE& size : aSizes) {
        bOk =
            bOk && DrawLoading(size.w, size.h, 1).Save(sFolder + "/title/" + size.szName + ".bmp");
        bOk = bOk && DrawLoading(size.w * 2, size.h * 2, 2)
                         .Save(sFolder + "/vga/title/" + size.szName + ".bmp");
    }
    bOk = bOk && WriteFont(sFolder, "version", 1) && WriteFont(sFolder, "version_vga", 2);
    if (!bOk) {
        fprintf(stderr, "zq_uipicgen: cannot write into %s\n", sFolder.c_str());
        return 1;
    }
    return 0;
}

} // namespace

// One phase of the scheme icon: a sun on a day sky, a moon on a night sky, or the two halves.
void DrawSchemePhase(PICTURE& pic, int y0, int nKind)
{
    const int n = 16;
    const RGB sky = {120, 180, 240}, night = {20, 30, 80}, sun = {255, 210, 40},
              moon = {230, 230, 200};
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            const bool bDay = nKind == 0 || (nKind == 2 && x < n / 2);
            const int dx = 2 * x - (n - 1), dy = 2 * y - (n - 1);
            const bool bDisc = dx * dx + dy * dy <= 100;
            // The moon is the disc less a disc moved to the upper right.
            const int mx = dx - 5, my = dy + 4;
            const bool bMoon = bDisc && mx * mx + my * my > 64;
            RGB c = bDay ? sky : night;
            if (bDay && bDisc)
                c = sun;
            else if (!bDay && bMoon)
                c = moon;
            pic.Set(x, y0 + y, c);
        }
    }
}

int WriteSchemePictures(const std::string& sFolder)
{
    PICTURE pic(16, 16 * 3);
    for (int nKind = 0; nKind < 3; nKind++)
        DrawSchemePhase(pic, 16 * nKind, nKind);
    bool bOk = true;
    for (const char* szSub : {"/uicommon", "/uicommon/daylight", "/uicommon/night"}) {
        bOk = bOk && MakeFolder(sFolder + szSub) && pic.Save(sFolder + szSub + "/schemetype.bmp");
    }
    if (!bOk)
        fprintf(stderr, "zq_uipicgen: cannot write the scheme icons into %s\n", sFolder.c_str());
    return bOk ? 0 : 1;
}

// The lists' background and selection bar.
// The two marks of a running track: a recording's red dot, a replay's green "play" arrow, each
// ringed in white so that it stands out on the menus' dark blue and on the map.
PICTURE DrawTrackState()
{
    const int n = 16;
    PICTURE pic(n, n * 2);
    pic.Fill(0, 0, n, n * 2, rgbKey);
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            double dx = x - 7.5, dy = y - 7.5;
            double d = std::sqrt(dx * dx + dy * dy);
            if (d <= 5.5)
                pic.Set(x, y, {220, 30, 30});
            else if (d <= 7.5)
                pic.Set(x, y, {255, 255, 255});
            // The arrow points right: its half-height shrinks from the left edge to the tip.
            int nHalf = (14 - x) / 2;
            if (x >= 2 && x <= 14 && std::abs(y - 8) <= nHalf + 1)
                pic.Set(x, n + y,
                        std::abs(y - 8) <= nHalf - 1 && x >= 3 && x <= 12 ? RGB{40, 190, 60}
                                                                          : RGB{255, 255, 255});
        }
    }
    return pic;
}

PICTURE DrawListBackground()
{
    const int w = 220, h = 96;
    PICTURE pic(w, h);
    pic.Fill(0, 0, w, h, {10, 22, 52});
    const RGB frame = {110, 140, 190};
    pic.Fill(0, 0, w, 1, frame);
    pic.Fill(0, h - 1, w, h, frame);
    pic.Fill(0, 0, 1, h, frame);
    pic.Fill(w - 1, 0, w, h, frame);
    return pic;
}

PICTURE DrawListSelection()
{
    const int w = 220, h = 24;
    PICTURE pic(w, h);
    for (int y = 0; y < h; y++)
        pic.Fill(0, y, w, y + 1, Mix({70, 130, 210}, {20, 60, 130}, y * 256 / (h - 1)));
    return pic;
}

// The cockpit's guide-distance bar at its full length: 52 x 6, amber, lighter along its top
// edge. The program shows a part of it that grows as the next manoeuvre nears.
PICTURE DrawGuideBar()
{
    const int w = 52, h = 6;
    PICTURE pic(w, h);
    for (int y = 0; y < h; y++)
        pic.Fill(0, y, w, y + 1, Mix({255, 220, 90}, {230, 150, 20}, y * 256 / (h - 1)));
    return pic;
}

// A scroll bar's track: the list's dark face in its light frame, with a button at each end
// (nEnd long) that carries a white arrow pointing outwards.
PICTURE DrawScrollTrack(int w, int h, int nEnd, bool bVertical)
{
    PICTURE pic(w, h);
    pic.Fill(0, 0, w, h, {110, 140, 190});
    pic.Fill(1, 1, w - 1, h - 1, {10, 22, 52});
    const int nLength = bVertical ? h : w, nBreadth = bVertical ? w : h;
    for (int nEndAt = 0; nEndAt < 2; nEndAt++) {
        const int nStart = nEndAt ? nLength - nEnd : 0;
        for (int i = 0; i < nEnd; i++) {
            RGB c = Mix({70, 130, 210}, {20, 60, 130}, i * 256 / (nEnd - 1));
            if (bVertical)
                pic.Fill(0, nStart + i, w, nStart + i + 1, c);
            else
                pic.Fill(nStart + i, 0, nStart + i + 1, h, c);
        }
        // The arrow: its tip 3 pixels in from the outer edge, its base half the bar across.
        const int nDepth = nBreadth / 3;
        for (int i = 0; i < nDepth; i++) {
            const int nAt = nEndAt ? nLength - 4 - i : 3 + i;
            const int nHalf = i + 1;
            if (bVertical)
                pic.Fill(w / 2 - nHalf, nAt, w / 2 + nHalf, nAt + 1, {255, 255, 255});
            else
                pic.Fill(nAt, h / 2 - nHalf, nAt + 1, h / 2 + nHalf, {255, 255, 255});
        }
    }
    return pic;
}

// The thumb: a small raised button of the bars' light blue.
PICTURE DrawScrollThumb(int w, int h)
{
    PICTURE pic(w, h);
    DrawButtonPhase(pic, 0, w, h, {150, 190, 240}, {70, 130, 210}, false);
    return pic;
}

// One half of a chooser's bar, 100 x 32 in two phases stacked top to bottom (up, pressed):
// the button's face framed on three sides, open towards the other half so that the two make
// one bar on which the chosen option's label stands, and a white arrow at the outer end.
PICTURE DrawSliderHalf(bool bRight)
{
    const int w = 100, h = 32;
    PICTURE pic(w, 2 * h);
    for (int nPhase = 0; nPhase < 2; nPhase++) {
        int y0 = nPhase * h;
        DrawButtonPhase(pic, y0, w, h, {70, 130, 210}, {20, 60, 130}, nPhase == 1);
        // The inner edge goes: the face runs on into the other half.
        int xInner = bRight ? 0 : w - 1;
        for (int y = 0; y < h; y++)
            pic.Set(xInner, y0 + y, pic.aPixels[size_t(y0 + y) * w + (bRight ? 1 : w - 2)]);
        // The arrow: a triangle 8 wide and 16 high, its tip 6 pixels in from the outer edge.
        for (int i = 0; i < 8; i++) {
            int nHalf = bRight ? 8 - i : i + 1;
            int x = bRight ? w - 14 + i : 6 + i;
            pic.Fill(x, y0 + h / 2 - nHalf, x + 1, y0 + h / 2 + nHalf, {255, 255, 255});
        }
    }
    return pic;
}

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--schemes") == 0)
        return WriteSchemePictures(argv[2]);
    if (argc == 3 && strcmp(argv[1], "--loading") == 0)
        return WriteLoadingData(argv[2]);
    const bool bNight = argc == 3 && strcmp(argv[1], "--night") == 0;
    if (argc != 2 && !bNight) {
        fprintf(stderr, "usage: zq_uipicgen <output folder>\n"
                        "       zq_uipicgen --night <output folder>\n"
                        "       zq_uipicgen --loading <program folder>\n"
                        "       zq_uipicgen --schemes <program folder>\n");
        return 2;
    }
    std::string sFolder = argv[argc - 1];
    if (!DrawButton(96, 32).Save(sFolder + "/button.bmp") ||
        !DrawButton(48, 26).Save(sFolder + "/smallbutton.bmp") ||
        !DrawPopup(bNight).Save(sFolder + "/popup.bmp") ||
        !DrawPopupRule(bNight).Save(sFolder + "/popuprule.bmp") ||
        !DrawLogo().Save(sFolder + "/logo.bmp") ||
        !DrawListBackground().Save(sFolder + "/listbg.bmp") ||
        !DrawListSelection().Save(sFolder + "/listsel.bmp") ||
        !DrawListRow(false).Save(sFolder + "/listrow.bmp") ||
        !DrawListRow(true).Save(sFolder + "/listrowsel.bmp") ||
        !DrawSliderHalf(false).Save(sFolder + "/sliderleft.bmp") ||
        !DrawSliderHalf(true).Save(sFolder + "/sliderright.bmp") ||
        !DrawTrackState().Save(sFolder + "/trackstate.bmp") ||
        !DrawGuideBar().Save(sFolder + "/guidebar.bmp") ||
        !DrawScrollTrack(200, 20, 20, false).Save(sFolder + "/scrollbar.bmp") ||
        !DrawScrollThumb(16, 20).Save(sFolder + "/scrollthumb.bmp") ||
        !DrawScrollTrack(14, 96, 14, true).Save(sFolder + "/vscrollbar.bmp") ||
        !DrawScrollThumb(14, 20).Save(sFolder + "/vscrollthumb.bmp")) {
        fprintf(stderr, "zq_uipicgen: cannot write into %s\n", sFolder.c_str());
        return 1;
    }
    return 0;
}
