#pragma once
// Shared by the rasterizer, span filler and vector layer tests: a pixel canvas with guard
// rows around it, and a renderer that records the coverage the rasterizer hands out.
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"
#include "lumora/modules/layers/2dvector/zqrasterizer.h"
#include "lumora/modules/layers/2dvector/zqrenderbuf.h"

#include <gtest/gtest.h>

#include <vector>

// Pixels of w x h with a guard band of GUARD pixels before and after that must never change.
struct CANVAS {
    static constexpr int GUARD = 64;
    static constexpr ZQPIXEL GUARD_VALUE = 0x5A5A;
    int nWidth, nHeight;
    std::vector<ZQPIXEL> aStore;
    ZQRENDERBUF renderBuf;

    CANVAS(int w, int h, ZQPIXEL nFill = 0)
        : nWidth(w), nHeight(h), aStore(size_t(w) * h + 2 * GUARD, GUARD_VALUE),
          renderBuf(nullptr, 0, 0, 0)
    {
        std::fill(Pixels(), Pixels() + size_t(w) * h, nFill);
        renderBuf.Attach(Pixels(), w, h, w * 2);
    }
    ZQPIXEL* Pixels() { return aStore.data() + GUARD; }
    ZQPIXEL& At(int x, int y) { return Pixels()[size_t(y) * nWidth + x]; }
    bool GuardsIntact() const
    {
        for (int i = 0; i < GUARD; i++)
            if (aStore[i] != GUARD_VALUE || aStore[aStore.size() - 1 - i] != GUARD_VALUE)
                return false;
        return true;
    }
    int Count(ZQPIXEL nValue)
    {
        int n = 0;
        for (int i = 0; i < nWidth * nHeight; i++)
            n += Pixels()[i] == nValue;
        return n;
    }
};

// Records the stored coverage of every pixel the rasterizer hands out (-1 = none).
class COVERAGE_RECORDER : public ZQRENDERER
{
public:
    explicit COVERAGE_RECORDER(ZQRENDERBUF* pBuf)
        : ZQRENDERER(pBuf), aCover(size_t(pBuf->GetWidth()) * pBuf->GetHeight(), -1)
    {
    }
    int At(int x, int y) const { return aCover[size_t(y) * GetRenderBuf()->GetWidth() + x]; }
    void Clear() { std::fill(aCover.begin(), aCover.end(), -1); }
    int Count(int nValue) const
    {
        int n = 0;
        for (int c : aCover)
            n += c == nValue;
        return n;
    }
    std::vector<int> aCover;

protected:
    void Span(ZQPIXEL*, int x, int y, int n, const BYTE* pCovers, const ZQFILLCOLOR&) override
    {
        for (int i = 0; i < n; i++) {
            int& c = aCover[size_t(y) * GetRenderBuf()->GetWidth() + x + i];
            EXPECT_EQ(c, -1) << "pixel handed out twice at " << x + i << "," << y;
            c = pCovers[i];
        }
    }
};

struct PT {
    double x, y; // pixels
};

// Sends a polygon (pixels, snapped to 24.8) to the rasterizer, closed or not.
inline void AddPolygon(ZQRASTERIZER& rast, const std::vector<PT>& aPoints)
{
    for (size_t i = 0; i < aPoints.size(); i++) {
        const int x = int(aPoints[i].x * 256), y = int(aPoints[i].y * 256);
        if (i == 0)
            rast.MoveTo(x, y);
        else
            rast.LineTo(x, y);
    }
}

inline std::vector<PT> Rect(double x1, double y1, double x2, double y2)
{
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
}

// A vector layer over a canvas with all six renderers attached.
struct VECTORFIXTURE {
    CANVAS canvas;
    ZQVECTORLAYER layer;
    ZQSPANRENDERER solid, aa, alpha, aa2;
    ZQPATTERNRENDERER texture, textureAA;

    VECTORFIXTURE(int w, int h)
        : canvas(w, h), solid(&canvas.renderBuf, ZQSPAN_SOLID),
          aa(&canvas.renderBuf, ZQSPAN_COVERBLEND), alpha(&canvas.renderBuf, ZQSPAN_ALPHABLEND),
          aa2(&canvas.renderBuf, ZQSPAN_COVERBLEND), texture(&canvas.renderBuf, ZQPATTERN_COPY),
          textureAA(&canvas.renderBuf, ZQPATTERN_BLEND)
    {
        layer.SetSize(w, h);
        layer.pRenderBuf = &canvas.renderBuf;
        layer.pRenderers[ZQRENDERER_SOLID] = &solid;
        layer.pRenderers[ZQRENDERER_AA] = &aa;
        layer.pRenderers[ZQRENDERER_TEXTURE_AA] = &textureAA;
        layer.pRenderers[ZQRENDERER_TEXTURE] = &texture;
        layer.pRenderers[ZQRENDERER_ALPHA] = &alpha;
        layer.pRenderers[ZQRENDERER_AA2] = &aa2;
        layer.SetFillMode(ZQFILLMODE_AA);
    }
};
