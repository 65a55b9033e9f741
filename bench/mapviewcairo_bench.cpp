// The city view beside cairo: one still frame of the demo map at Vaduz (800 x 480, scale 400,
// 2D, cache warm) drawn to completion, beside cairo drawing the same frame into an 800 x 480
// RGB16_565 surface. What our renderers issue during one still frame is recorded at the map
// layer's calls (through its drawing observer; the texts through the linker's wrap of the
// vector layer's text call, for this bench only): polygons and lines, projected to
// pixels as the layer projects them, the road segments with their brush widths and outlines,
// and the placed texts with their faces, sizes and angles. cairo replays the record: fills
// anti-aliased even-odd, lines stroked at the same widths, texts through the same FreeType
// faces. Rounds of the two alternate in one run; the ratio is the median round's, with the
// spread of the rounds' ratios.
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/modules/layers/2dvector/zqlayer_vector_font.h"
#include "tests/tools/mapviewhost.h"

#include <benchmark/benchmark.h>

#include <cairo-ft.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{

const int FW = 800, FH = 480;

struct RECPOINT {
    double x, y;
    bool bMove;
};
struct RECSHAPE {
    enum { FILL, LINE, ROAD, TEXT } eKind;
    std::vector<RECPOINT> aPoints;
    double r = 0, g = 0, b = 0, a = 1;
    double ro = 0, go = 0, bo = 0; // the road's outline colour
    double fWidth = 1;
    // A text
    std::string sUtf8;
    FT_FaceRec_* pFace = nullptr;
    double fSize = 0, fAngle = 0;
    bool bCentred = false, bHalo = false;
};

struct FRAMERECORD {
    std::vector<RECSHAPE> aShapes;
    RECSHAPE open; // the polygon or line being issued
    int nFills = 0, nLines = 0, nRoads = 0, nTexts = 0, nPatterned = 0;
};

FRAMERECORD* g_pRecord = nullptr;

void From565(ZQPIXEL c, double* r, double* g, double* b)
{
    *r = ((c >> 11) & 31) / 31.0, *g = ((c >> 5) & 63) / 63.0, *b = (c & 31) / 31.0;
}

void Project(ZQMAPLAYER* p, int32_t x, int32_t y, bool bMove, RECSHAPE* s)
{
    int sx = 0, sy = 0;
    p->GeoToScreen24(&sx, &sy, x, y);
    s->aPoints.push_back(RECPOINT{sx / 256.0, sy / 256.0, bMove});
}

std::string Utf8Of(const char16_t* p, int nCount)
{
    std::string s;
    for (int i = 0; p[i] && (nCount < 0 || i < nCount); i++) {
        unsigned c = p[i];
        if (c >= 0xD800 && c < 0xDC00 && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unsigned(p[i + 1]) - 0xDC00);
            i++;
        }
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6)), s += char(0x80 | (c & 63));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12)), s += char(0x80 | ((c >> 6) & 63));
            s += char(0x80 | (c & 63));
        } else {
            s += char(0xF0 | (c >> 18)), s += char(0x80 | ((c >> 12) & 63));
            s += char(0x80 | ((c >> 6) & 63)), s += char(0x80 | (c & 63));
        }
    }
    return s;
}

// The brushes' fill widths by type (the outline adds a pixel each side).
int BrushWidth(int nType)
{
    static const int aWidths[7] = {0, 1, 2, 3, 4, 0, 6};
    return nType >= 0 && nType < 7 ? std::max(1, aWidths[nType]) : std::max(1, nType);
}

} // namespace

MAPVIEWHOST& CityViewHost();

// ---- The record ------------------------------------------------------------------------------

namespace
{

// The map layer's drawing calls, through its observer: in the map layer's own terms, whatever
// the build batches into one unit. Points are projected as the layer projects them.
class FRAMERECORDER : public MAPDRAWOBSERVER
{
public:
    explicit FRAMERECORDER(ZQMAPLAYER* pLayer) : p(pLayer) {}
    void NewPolygon() override
    {
        g_pRecord->open = RECSHAPE{};
        g_pRecord->open.eKind = RECSHAPE::FILL;
    }
    void PolygonPoint(int32_t x, int32_t y, bool bMove) override
    {
        Project(p, x, y, bMove, &g_pRecord->open);
    }
    void Fill(int r, int g, int b, int nAlpha, int nPattern) override
    {
        RECSHAPE& s = g_pRecord->open;
        s.r = r / 255.0, s.g = g / 255.0, s.b = b / 255.0, s.a = nAlpha / 255.0;
        g_pRecord->nPatterned += nPattern != ZQTEXTURE_NONE;
        g_pRecord->nFills++;
        g_pRecord->aShapes.push_back(s);
        s.aPoints.clear();
    }
    void NewLine(ZQPIXEL c, int nWidth) override
    {
        RECSHAPE& s = g_pRecord->open;
        s = RECSHAPE{};
        s.eKind = RECSHAPE::LINE;
        From565(c, &s.r, &s.g, &s.b);
        s.fWidth = std::max(1, nWidth);
    }
    void LinePoint(int32_t x, int32_t y, bool bMove) override
    {
        Project(p, x, y, bMove, &g_pRecord->open);
    }
    void EndLine() override
    {
        if (g_pRecord->open.eKind == RECSHAPE::LINE && !g_pRecord->open.aPoints.empty()) {
            g_pRecord->nLines++;
            g_pRecord->aShapes.push_back(g_pRecord->open);
        }
        g_pRecord->open.aPoints.clear();
    }
    void RoadSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int nType, ZQPIXEL nFill,
                     ZQPIXEL nOutline) override
    {
        RECSHAPE s;
        s.eKind = RECSHAPE::ROAD;
        Project(p, x0, y0, true, &s);
        Project(p, x1, y1, false, &s);
        From565(nFill, &s.r, &s.g, &s.b);
        From565(nOutline, &s.ro, &s.go, &s.bo);
        s.fWidth = BrushWidth(nType);
        g_pRecord->nRoads++;
        g_pRecord->aShapes.push_back(s);
    }

private:
    ZQMAPLAYER* p;
};

} // namespace

// The texts go through another library's call, which the linker wraps for this bench.
#define ZQ_WRAP(ret, sym, params, args, ...)                                                       \
    extern "C" ret __real_##sym params;                                                            \
    extern "C" ret __wrap_##sym params                                                             \
    {                                                                                              \
        if (g_pRecord) {                                                                           \
            __VA_ARGS__;                                                                           \
        }                                                                                          \
        return __real_##sym args;                                                                  \
    }

ZQ_WRAP(
    void, _ZN13ZQVECTORLAYER8DrawTextEPKDsP11FT_FaceRec_iiiijtPiS4_S4_S4_i,
    (ZQVECTORLAYER * p, const char16_t* pText, FT_FaceRec_* pFace, int nSize, int x, int y,
     int nAngle, DWORD nFlags, ZQPIXEL nColor, int* pStartX, int* pStartY, int* pAdvanceX,
     int* pAdvanceY, int nCount),
    (p, pText, pFace, nSize, x, y, nAngle, nFlags, nColor, pStartX, pStartY, pAdvanceX, pAdvanceY,
     nCount),
    if (!(nFlags & TEXT_MEASURE) && pText && pFace) {
        RECSHAPE s;
        s.eKind = RECSHAPE::TEXT;
        s.sUtf8 = Utf8Of(pText, nCount);
        s.pFace = pFace;
        s.fSize = nSize / 64.0;
        s.fAngle = nAngle * (2 * M_PI / 4096);
        s.aPoints.push_back(RECPOINT{double(x), double(y), true});
        s.bCentred = nFlags & TEXT_CENTERED;
        s.bHalo = nFlags & TEXT_HALO;
        From565(nColor, &s.r, &s.g, &s.b);
        g_pRecord->nTexts++;
        g_pRecord->aShapes.push_back(s);
    })

namespace
{

// cairo's side: the record replayed into its own RGB565 surface, the faces made once.
struct CAIROREPLAY {
    cairo_surface_t* pSurface;
    cairo_t* cr;
    std::map<FT_FaceRec_*, cairo_font_face_t*> faces;
    explicit CAIROREPLAY(const FRAMERECORD& rec)
        : pSurface(cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, FW, FH)),
          cr(cairo_create(pSurface))
    {
        for (const RECSHAPE& s : rec.aShapes)
            if (s.eKind == RECSHAPE::TEXT && !faces.count(s.pFace))
                faces[s.pFace] = cairo_ft_font_face_create_for_ft_face(s.pFace, 0);
    }
    ~CAIROREPLAY()
    {
        for (auto& f : faces)
            cairo_font_face_destroy(f.second);
        cairo_destroy(cr);
        cairo_surface_destroy(pSurface);
    }
    void Path(const RECSHAPE& s)
    {
        cairo_new_path(cr);
        for (const RECPOINT& p : s.aPoints)
            if (p.bMove)
                cairo_move_to(cr, p.x, p.y);
            else
                cairo_line_to(cr, p.x, p.y);
    }
    void Draw(const FRAMERECORD& rec)
    {
        cairo_set_source_rgb(cr, 0.94, 0.92, 0.86);
        cairo_paint(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        for (const RECSHAPE& s : rec.aShapes) {
            switch (s.eKind) {
            case RECSHAPE::FILL:
                Path(s);
                cairo_close_path(cr);
                cairo_set_source_rgba(cr, s.r, s.g, s.b, s.a);
                cairo_fill(cr);
                break;
            case RECSHAPE::LINE:
                Path(s);
                cairo_set_line_width(cr, s.fWidth);
                cairo_set_source_rgb(cr, s.r, s.g, s.b);
                cairo_stroke(cr);
                break;
            case RECSHAPE::ROAD:
                Path(s);
                cairo_set_line_width(cr, s.fWidth + 2);
                cairo_set_source_rgb(cr, s.ro, s.go, s.bo);
                cairo_stroke_preserve(cr);
                cairo_set_line_width(cr, s.fWidth);
                cairo_set_source_rgb(cr, s.r, s.g, s.b);
                cairo_stroke(cr);
                break;
            case RECSHAPE::TEXT: {
                cairo_save(cr);
                cairo_set_font_face(cr, faces[s.pFace]);
                cairo_set_font_size(cr, s.fSize);
                cairo_translate(cr, s.aPoints[0].x, s.aPoints[0].y);
                cairo_rotate(cr, -s.fAngle);
                double x = 0;
                if (s.bCentred) {
                    cairo_text_extents_t e;
                    cairo_text_extents(cr, s.sUtf8.c_str(), &e);
                    x = -e.x_advance / 2;
                }
                cairo_new_path(cr);
                cairo_move_to(cr, x, s.bCentred ? s.fSize * 0.35 : 0);
                if (s.bHalo) {
                    cairo_text_path(cr, s.sUtf8.c_str());
                    cairo_set_source_rgb(cr, 1, 1, 1);
                    cairo_set_line_width(cr, 2);
                    cairo_stroke_preserve(cr);
                    cairo_set_source_rgb(cr, s.r, s.g, s.b);
                    cairo_fill(cr);
                } else {
                    cairo_set_source_rgb(cr, s.r, s.g, s.b);
                    cairo_show_text(cr, s.sUtf8.c_str());
                }
                cairo_restore(cr);
                break;
            }
            }
        }
        cairo_surface_flush(pSurface);
    }
};

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

// Our still frame beside cairo's replay of it, in alternating rounds of five frames each.
void CityViewBesideCairo(benchmark::State& state)
{
    MAPVIEWHOST& host = CityViewHost(); // at Vaduz, scale 400, the cache warm
    ZQMAPLAYER* m = host.pMap;
    FRAMERECORD rec;
    FRAMERECORDER recorder(m);
    g_pRecord = &rec;
    m->pDrawObserver = &recorder;
    m->Refresh(0);
    host.PaintUntilComplete();
    m->pDrawObserver = nullptr;
    g_pRecord = nullptr;
    // The city at this scale is areas, lines and texts: a record without one of them compares
    // nothing like the frame.
    if (rec.nFills == 0 || rec.nLines == 0 || rec.nTexts == 0) {
        std::printf("recorded: fills %d lines %d road segments %d texts %d\n", rec.nFills,
                    rec.nLines, rec.nRoads, rec.nTexts);
        state.SkipWithError("the frame's record lacks area fills, lines or texts");
        return;
    }
    CAIROREPLAY cairo(rec);
    cairo.Draw(rec);

    typedef std::chrono::steady_clock CLOCK;
    const int nFrames = 5;
    std::vector<double> aOurs, aCairo, aRatios;
    for (auto _ : state) {
        aOurs.clear(), aCairo.clear(), aRatios.clear();
        for (int r = 0; r < 9; r++) {
            CLOCK::time_point t0 = CLOCK::now();
            for (int i = 0; i < nFrames; i++) {
                m->Refresh(0);
                host.PaintUntilComplete();
            }
            CLOCK::time_point t1 = CLOCK::now();
            for (int i = 0; i < nFrames; i++)
                cairo.Draw(rec);
            CLOCK::time_point t2 = CLOCK::now();
            aOurs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / nFrames);
            aCairo.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() / nFrames);
            aRatios.push_back(aOurs.back() / aCairo.back());
        }
    }
    const double fRatio = Median(aOurs) / Median(aCairo);
    std::printf("city view still frame %.0f us   cairo replay %.0f us   ratio %.2f (rounds "
                "%.2f .. %.2f)   fills %d lines %d road segments %d texts %d (patterned %d)\n",
                Median(aOurs), Median(aCairo), fRatio,
                *std::min_element(aRatios.begin(), aRatios.end()),
                *std::max_element(aRatios.begin(), aRatios.end()), rec.nFills, rec.nLines,
                rec.nRoads, rec.nTexts, rec.nPatterned);
    state.counters["ours_us"] = Median(aOurs);
    state.counters["cairo_us"] = Median(aCairo);
    state.counters["ratio"] = fRatio;
    state.counters["fills"] = rec.nFills;
    state.counters["lines"] = rec.nLines;
    state.counters["roads"] = rec.nRoads;
    state.counters["texts"] = rec.nTexts;
}

BENCHMARK(CityViewBesideCairo)->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace
