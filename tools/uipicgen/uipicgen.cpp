// Build-time tool: draws the pictures of the bundled start screen into the program's "ui"
// folder, so that the repository holds no binary pictures:
//   button.bmp  a 96 x 32 button in three phases stacked top to bottom: up, down, disabled;
//   logo.bmp    a 64 x 64 compass rose on the colour key 0xF81F (magenta), which the
//               blitters leave out.
//
// Usage: zq_uipicgen <output folder>
//
// Both are 24-bit BMP files, bottom-up, as any picture editor writes them.
#include "tools/bmppicture.h"

#include <cmath>
#include <string>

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

PICTURE DrawButton()
{
    const int w = 96, h = 32;
    PICTURE pic(w, h * 3);
    DrawButtonPhase(pic, 0, w, h, {70, 130, 210}, {20, 60, 130}, false);
    DrawButtonPhase(pic, h, w, h, {60, 110, 180}, {15, 45, 100}, true);
    DrawButtonPhase(pic, 2 * h, w, h, {150, 150, 150}, {100, 100, 100}, false);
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: zq_uipicgen <output folder>\n");
        return 2;
    }
    std::string sFolder = argv[1];
    if (!DrawButton().Save(sFolder + "/button.bmp") || !DrawLogo().Save(sFolder + "/logo.bmp")) {
        fprintf(stderr, "zq_uipicgen: cannot write into %s\n", sFolder.c_str());
        return 1;
    }
    return 0;
}
