// List widgets over long models: one scroll step of a list box (the event its scroll bar
// raises, then the render pass that drops the row leaving the box and renders the one
// entering it) and one page flip of a sprite table (SETNEXTPAGE or SETPREVIOUSPAGE, then the
// render pass that builds the new page's cells), each over 100 and over 10,000 items, side
// by side in one run. Both walk the same first rows, so only the item count differs: the
// ratio 10,000 / 100 must stay near 1. One full repaint of the screen is the floor any
// change must pay to be seen. Each figure is the median of alternating rounds; only the
// ratios mean anything on a shared machine.
#include "bench/uibench.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectorscrollbar.h"
#include "lumora/modules/zqui/vector_objects/zquivectorspritetable.h"
#include "lumora/modules/zqui/zquilistmodel.h"
#include "lumora/modules/zqui/zquisprite.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

typedef std::chrono::steady_clock CLOCK;

const int SHORT = 100;
const int LONG = 10000;
const int ROUNDS = 9;
const int STEPS = 200;     // scroll steps per round
const int FLIPS = 100;     // page flips per round
const int FIRST_ROWS = 80; // the scroll walks the first rows of both lists
const int PAGES = 8;       // the flips walk the first pages of both tables

// Items "Item n", made when asked, as a model over a long result list would.
class NUMBERMODEL : public ZQUILISTMODEL
{
public:
    explicit NUMBERMODEL(int n) : nCount(n) {}
    const char16_t* GetItemText(int i) override
    {
        std::string s = "Item " + std::to_string(i);
        sText.assign(s.begin(), s.end());
        return sText.c_str();
    }
    int GetCount() override { return nCount; }

    int nCount;
    std::u16string sText;
};

ZQUISPRITE* Plain(int w, int h, ZQPIXEL c)
{
    ZQSPRITE s;
    if (!s.Create(w, h))
        return nullptr;
    for (int i = 0; i < w * h; i++)
        s.pBase->pBmp->pData[i] = c;
    return new ZQUISPRITE(&s);
}

struct LISTBENCH : UIBENCHSTAGE {
    LISTBENCH() : UIBENCHSTAGE("bench_list")
    {
        for (int i = 0; i < 2; i++) {
            aLists[i] = MakeList(i * 120, i ? LONG : SHORT);
            aTables[i] = MakeTable(i * 120, i ? LONG : SHORT);
        }
        ShowLayer();
    }
    template <class T> T* Add(const char* szType, const std::string& sName)
    {
        T* w = static_cast<T*>(pLayer->CreateObject(szType));
        w->SetName(sName.c_str());
        pLayer->AddChild(w);
        pScreen->RegisterWidget(w);
        return w;
    }
    // Ten rows of 16 over a background of 110 x 160.
    ZQUI_VECTOR_LISTBOX* MakeList(int x, int nItems)
    {
        auto* w = Add<ZQUI_VECTOR_LISTBOX>("LISTBOX", "list" + std::to_string(nItems));
        w->X = x;
        w->pBaseSprite = Plain(110, 160, 0x001F);
        w->SetModel(new NUMBERMODEL(nItems));
        return w;
    }
    // Three columns and four rows of 36 x 40.
    ZQUI_VECTOR_SPRITETABLE* MakeTable(int x, int nItems)
    {
        auto* w = Add<ZQUI_VECTOR_SPRITETABLE>("SPRITETABLE", "table" + std::to_string(nItems));
        w->X = x;
        w->Y = 170;
        w->nCols = 3;
        w->nRows = 4;
        w->nCellW = 36;
        w->nCellH = 40;
        w->SetModel(new NUMBERMODEL(nItems));
        return w;
    }
    ZQUI_VECTOR_LISTBOX* aLists[2];
    ZQUI_VECTOR_SPRITETABLE* aTables[2];
};

LISTBENCH* pBench = nullptr;

double NanosSince(CLOCK::time_point start, int nOps)
{
    return std::chrono::duration<double, std::nano>(CLOCK::now() - start).count() / nOps;
}

// Scroll steps down and back up the first rows, each followed by its render pass.
double ScrollSteps(ZQUI_VECTOR_LISTBOX* w)
{
    int nDir = w->nFirstVisible < FIRST_ROWS ? 1 : -1;
    CLOCK::time_point start = CLOCK::now();
    for (int i = 0; i < STEPS; i++) {
        if (w->nFirstVisible <= 0)
            nDir = 1;
        else if (w->nFirstVisible >= FIRST_ROWS)
            nDir = -1;
        w->Invoke(w->pScrollBar, nDir > 0 ? ZQUI_EVENT_SCROLLINC : ZQUI_EVENT_SCROLLDEC,
                  theEmptyArgs);
        pBench->pScreen->BeforePaint();
    }
    return NanosSince(start, STEPS);
}

double PageFlips(ZQUI_VECTOR_SPRITETABLE* w)
{
    int nDir = w->nPage < PAGES - 1 ? 1 : -1;
    CLOCK::time_point start = CLOCK::now();
    for (int i = 0; i < FLIPS; i++) {
        if (w->nPage <= 0)
            nDir = 1;
        else if (w->nPage >= PAGES - 1)
            nDir = -1;
        if (nDir > 0)
            w->NextPage();
        else
            w->PrevPage();
        pBench->pScreen->BeforePaint();
    }
    return NanosSince(start, FLIPS);
}

double FullRepaints()
{
    const int n = 20;
    CLOCK::time_point start = CLOCK::now();
    for (int i = 0; i < n; i++)
        pBench->FullRepaint();
    return NanosSince(start, n);
}

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

} // namespace

int main()
{
    setenv("SDL_VIDEODRIVER", "dummy", 0); // the display is never shown
    pBench = new LISTBENCH;
    for (int i = 0; i < 2; i++) {
        if (pBench->aLists[i]->lRows.GetCount() < 10 ||
            pBench->aTables[i]->lCells.GetCount() != 12) {
            fprintf(stderr, "the lists drew no rows or cells\n");
            return 1;
        }
    }
    std::vector<double> aScroll[2], aFlip[2], aRepaint;
    for (int r = 0; r < ROUNDS; r++) {
        for (int i = 0; i < 2; i++) {
            aScroll[i].push_back(ScrollSteps(pBench->aLists[i]));
            aFlip[i].push_back(PageFlips(pBench->aTables[i]));
        }
        aRepaint.push_back(FullRepaints());
    }
    double s0 = Median(aScroll[0]), s1 = Median(aScroll[1]);
    double f0 = Median(aFlip[0]), f1 = Median(aFlip[1]);
    double rp = Median(aRepaint);
    printf("%-34s %12s %12s %10s\n", "", "100 items", "10000 items", "ratio");
    printf("%-34s %10.1fus %10.1fus %10.2f\n", "list box: one scroll step", s0 / 1000, s1 / 1000,
           s1 / s0);
    printf("%-34s %10.1fus %10.1fus %10.2f\n", "sprite table: one page flip", f0 / 1000, f1 / 1000,
           f1 / f0);
    printf("%-34s %10.1fus\n", "full repaint of the screen (floor)", rp / 1000);
    printf("scroll step / repaint %.2f, page flip / repaint %.2f (10000 items)\n", s1 / rp,
           f1 / rp);
    delete pBench;
    return 0;
}
