/*
 * Checks a table widget that draws coloured stripes over its cells. The fixture loads one table of
 * six items, renders it and empties the log, so a test sees just the entries it causes. Some tests
 * call MakeStripes directly and compare the result pixel by pixel. Others go through
 * SetColorModel, script commands, rendering or pen input, then compare sprites, object lifetimes
 * and the log.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorspritetablecolor.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/sprites/zqspritestock.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/zquitestlistmodel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using LOG = std::vector<std::string>;
using PICTURE = std::vector<std::string>; // rows: R G B for the colours, '.' transparent

// Plain values for the case tables; Model turns each into a heap COLORSTRIPE with the fields in
// this same order. Colours 0, 1 and 2 come out as red, green and blue.
struct STRIPE {
    int nStart, nColor, nLength;
};

// Adds one to the caller's counter when destroyed, which lets a test see the moment a model goes.
// The counter has to outlive the model.
class COUNTEDMODEL : public ZQUICOLORMODEL
{
public:
    COUNTEDMODEL(int n, int* pGone) : ZQUICOLORMODEL(n), pGone(pGone) {}
    ~COUNTEDMODEL() override { ++*pGone; }
    int* pGone;
};

// A grid of 3 x 2 cells of 40 x 30 at (10, 20) over six numbered items.
class ZQUICOLORTABLE : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        LoadWidgets(R"(    <COLORSPRITETABLE ct X=10 Y=20 COL=3 ROW=2 CELLW=40 CELLH=30
      ONMOUSEMOVE='PLAYSOUND "move"' ONENDDRAG='PLAYSOUND "enddrag"'
      ONITEMSELECTED='PLAYSOUND "selected"' ONCLICK='PLAYSOUND "click"'>)");
        T()->SetModel(TESTLISTMODEL::Numbered(6));
        Render();
        // Emptied last, after the first render, so nothing logged while loading counts in a test.
        aLog.clear();
    }
    ZQUI_VECTOR_SPRITETABLE_COLOR* T() { return W<ZQUI_VECTOR_SPRITETABLE_COLOR>("ct"); }
    // Fills entry 0 only, even when nEntries asks for more. The caller must delete the model or
    // hand it to a table.
    static ZQUICOLORMODEL* Model(int nTotal, const std::vector<STRIPE>& aStripes, int nEntries = 1)
    {
        ZQUICOLORMODEL* m = new ZQUICOLORMODEL(nEntries);
        m->SetTotal(0, nTotal);
        for (const STRIPE& s : aStripes)
            m->AddStripe(0, new COLORSTRIPE{s.nStart, s.nColor, s.nLength});
        return m;
    }
    // The picture made for entry 0, as rows of letters.
    PICTURE Make(ZQUICOLORMODEL* m, int w, int h)
    {
        ZQSPRITE* p = T()->MakeStripes(m, 0, w, h);
        PICTURE a;
        // A null sprite gives a picture without rows, which no case expects, so it shows as a
        // mismatch and not as a crash.
        if (!p)
            return a;
        EXPECT_EQ(p->Flags & 0x11u, 0x11u) << "constant alpha, transparent key";
        EXPECT_EQ(p->nAlpha, T()->nStripeAlpha);
        const ZQBITMAP* b = p->pBase->pBmp;
        for (int y = 0; y < h; y++) {
            std::string sRow;
            for (int x = 0; x < w; x++) {
                // Pixels are RGB565 and rows lie SizeX apart. 0xF81F, magenta, is the transparent
                // key. Any colour outside these four becomes '?', which no expected picture
                // contains, so a blended or wrong pixel fails the comparison.
                switch (b->pData[y * b->SizeX + x]) {
                case 0xF800:
                    sRow += 'R';
                    break;
                case 0x07E0:
                    sRow += 'G';
                    break;
                case 0x001F:
                    sRow += 'B';
                    break;
                case 0xF81F:
                    sRow += '.';
                    break;
                default:
                    sRow += '?';
                    break;
                }
            }
            a.push_back(sRow);
        }
        delete p;
        return a;
    }
    // dx may run past the cell's width of 40: X(0, 45) lies 5 pixels into column 1.
    int X(int nCol, int dx) { return T()->nScreenX + 40 * nCol + dx; }
    // The middle of the row, 15 of its 30 pixels down.
    int Y(int nRow) { return T()->nScreenY + 30 * nRow + 15; }
};

} // namespace

TEST_F(ZQUICOLORTABLE, StripePicturesPixelByPixel)
{
    const std::string sNone(20, '.');
    struct CASE {
        const char* szName;
        int nTotal;
        std::vector<STRIPE> aStripes;
        int w, h;
        const char* szSetup; // a member run first, or null
        PICTURE aExpected;
    };
    // Positions scale by width over total. In the first case the stripe ends at 50 * 20 / 100 =
    // column 10 and colours columns 0 to 8, leaving one clear before the end. In the second, blue
    // runs from 25 * 20 / 100 = 5 to 75 * 20 / 100 = 15; there red keeps rows 1 and 2, blue gets
    // rows 4 to 7, and clear pixels part them. Colour indexes count modulo 3, so -1 is blue and 4
    // is green.
    const CASE aCases[] = {
        {"half a cell in green",
         100,
         {{0, 1, 50}},
         20,
         6,
         nullptr,
         {sNone, "GGGGGGGGG...........", "GGGGGGGGG...........", "GGGGGGGGG...........",
          "GGGGGGGGG...........", "GGGGGGGGG..........."}},
        {"two stripes share the columns they both cover",
         100,
         {{0, 0, 100}, {25, 2, 50}},
         20,
         8,
         nullptr,
         {sNone, std::string(20, 'R'), std::string(20, 'R'), "RRRRR..........RRRRR",
          "RRRR.BBBBBBBBB.RRRRR", "RRRR.BBBBBBBBB.RRRRR", "RRRR.BBBBBBBBB.RRRRR",
          "RRRR.BBBBBBBBB.RRRRR"}},
        {"a band of three rows",
         100,
         {{0, 1, 100}},
         20,
         6,
         "0 ct.STRIPE_SIZE 3",
         {sNone, sNone, std::string(20, 'G'), sNone, sNone, sNone}},
        {"vertical stripes include their end",
         100,
         {{0, 2, 50}},
         6,
         10,
         "0 ct.STRIPE_ORIENTATION \"vertical\"",
         {".BBBB.", ".BBBB.", ".BBBB.", ".BBBB.", ".BBBB.", "......", "......", "......", "......",
          "......"}},
        {"colour indexes wrap both ways; a missing neighbour reads as the same",
         4,
         {{0, -1, 2}, {2, 4, 2}},
         8,
         2,
         nullptr,
         {"........", "BBBB.GGG"}},
        {"no stripes: transparent", 100, {}, 4, 2, nullptr, {"....", "...."}},
        {"a total of 0: transparent", 0, {{0, 1, 50}}, 4, 2, nullptr, {"....", "...."}},
        {"a negative total: transparent", -5, {{0, 1, 50}}, 4, 2, nullptr, {"....", "...."}},
        {"more stripes than rows",
         1,
         {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}},
         3,
         2,
         nullptr,
         {"...", ".GG"}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        // The cases share one table, and both fields outlast a case: the first leaves a thickness
        // of 6, a later one sets vertical. Without this reset the result would depend on the order
        // of the cases.
        T()->nStripeSize = 0;
        T()->bHorizontal = 1;
        if (c.szSetup)
            Command(c.szSetup);
        // Passed to MakeStripes without being attached to the table, so the test deletes it.
        ZQUICOLORMODEL* m = Model(c.nTotal, c.aStripes);
        EXPECT_EQ(Make(m, c.w, c.h), c.aExpected);
        delete m;
    }
    // The first picture writes the band's thickness.
    T()->nStripeSize = 0;
    T()->bHorizontal = 1;
    ZQUICOLORMODEL* m = Model(100, {{0, 1, 50}});
    Make(m, 20, 6);
    // Starting from 0, the field takes the height passed in, 6.
    EXPECT_EQ(T()->nStripeSize, 6);
    delete m;
}

TEST_F(ZQUICOLORTABLE, OrientationFollowsTheFirstWordWithoutCase)
{
    struct CASE {
        const char* szValue;
        int bHorizontal;
    };
    // The value has to begin with the whole word: "VERTICALLY" does, "vert" is too short.
    // Everything else here, the empty value included, means horizontal.
    const CASE aCases[] = {{"vertical", 0},   {"VERTICALLY", 0}, {"Vertical", 0},
                           {"horizontal", 1}, {"vert", 1},       {"", 1}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szValue);
        // Neither possible result, so a command that leaves the field alone fails the check.
        T()->bHorizontal = 7;
        Command((std::string("0 ct.STRIPE_ORIENTATION \"") + c.szValue + "\"").c_str());
        EXPECT_EQ(T()->bHorizontal, c.bHorizontal);
    }
    Command("0 ct.STRIPE_OFFSETX 3");
    Command("0 ct.STRIPE_OFFSETY -2");
    Command("0 ct.STRIPE_ALPHA 20");
    EXPECT_EQ(T()->nStripeOffsetX, 3);
    EXPECT_EQ(T()->nStripeOffsetY, -2);
    EXPECT_EQ(T()->nStripeAlpha, 20);
    EXPECT_FALSE(T()->IsContentChanged()) << "they apply to pictures made later";
    // The name differs from the tag COLORSPRITETABLE used to load the widget, so type names don't
    // tell it from a plain sprite table.
    EXPECT_STREQ(T()->GetTypeName(), "SPRITETABLE");
}

TEST_F(ZQUICOLORTABLE, StripePicturesLieOverTheirCellsAndAreMadeOnce)
{
    ZQUICOLORMODEL* m = new ZQUICOLORMODEL(6);
    for (int i = 0; i < 6; i++) {
        m->SetTotal(i, 10);
        m->AddStripe(i, new COLORSTRIPE{0, i, 5});
    }
    // Models belong to the table unless bOwnedByWidget is cleared, so this test must not delete m.
    // It keeps the pointer to change the stripes while the model is attached.
    T()->SetColorModel(m);
    Render();
    ASSERT_EQ(T()->lStripeSprites.size(), 6u);
    for (const auto& r : T()->lStripeSprites) {
        SCOPED_TRACE(r.nItem);
        ASSERT_TRUE(r.pSprite && r.pSprite->pLayer);
        // Items fill the grid row by row: item 4 is in column 4 % 3 = 1 and row 4 / 3 = 1, so 40
        // right of and 30 below the table's corner.
        EXPECT_EQ(r.pSprite->x, T()->nScreenX + 40 * (r.nItem % 3));
        EXPECT_EQ(r.pSprite->y, T()->nScreenY + 30 * (r.nItem / 3));
        EXPECT_EQ(r.pSprite->z, T()->Z + 10);
        EXPECT_EQ(r.pSprite->SizeX, 40);
        EXPECT_EQ(r.pSprite->SizeY, 30);
    }
    // A state change puts the same pictures back; a content change makes them again.
    ZQSPRITE* pFirst = T()->lStripeSprites[0].pSprite;
    // An unchanged pointer shows that the picture was reused. pFirst must not be followed after
    // the content change below, which replaces the pictures.
    T()->StateChanged();
    Render();
    EXPECT_EQ(T()->lStripeSprites[0].pSprite, pFirst);
    EXPECT_TRUE(pFirst->pLayer);
    m->ClearStripes(0);
    EXPECT_EQ(m->GetStripeCount(0), 0);
    T()->ContentChanged();
    Render();
    EXPECT_EQ(T()->lStripeSprites.size(), 6u);
    // Without a colour model cells have no pictures.
    T()->SetColorModel(nullptr);
    Render();
    for (const auto& r : T()->lStripeSprites)
        EXPECT_EQ(r.pSprite, nullptr);
}

TEST_F(ZQUICOLORTABLE, ColourModelsComeAndGo)
{
    int nGone = 0;
    // An owned model goes with the next one.
    T()->SetColorModel(new COUNTEDMODEL(6, &nGone));
    T()->SetColorModel(new COUNTEDMODEL(6, &nGone));
    // Only the replaced model is gone; the second is still attached.
    EXPECT_EQ(nGone, 1);
    // A model destroyed while attached detaches itself.
    COUNTEDMODEL* pMine = new COUNTEDMODEL(6, &nGone);
    // With ownership off the table leaves the model alone, so the delete below is the only one.
    // The second counted model goes when this one is attached.
    pMine->bOwnedByWidget = 0;
    T()->SetColorModel(pMine);
    EXPECT_EQ(nGone, 2);
    delete pMine;
    EXPECT_EQ(nGone, 3);
    // The model's destructor has to clear this pointer, or the render that follows would read
    // freed memory.
    EXPECT_EQ(T()->pColorModel, nullptr);
    Render();
    // The entries outside the model.
    ZQUICOLORMODEL m(2);
    // With two entries the valid indexes are 0 and 1. Calls with 5, -1 or 2 change nothing, and
    // reading there gives 0.
    m.SetTotal(5, 9);
    m.SetTotal(-1, 9);
    m.AddStripe(2, new COLORSTRIPE{0, 0, 1});
    EXPECT_EQ(m.GetTotal(5), 0);
    EXPECT_EQ(m.GetStripeCount(2), 0);
    EXPECT_EQ(m.GetStripeCount(-1), 0);
    m.AddStripe(1, new COLORSTRIPE{0, 0, 1});
    EXPECT_NE(m.GetStripe(1, 0), nullptr);
    EXPECT_EQ(m.GetStripe(1, 1), nullptr);
    EXPECT_EQ(m.GetStripe(0, 0), nullptr);
    EXPECT_EQ(m.GetCount(), 0) << "never a main model";
    // An owned model goes with its table.
    T()->SetColorModel(new COUNTEDMODEL(6, &nGone));
    // Deactivating the screen destroys the table and its model here, while nGone still exists.
    // Left to the tear-down, the destructor would write to a local variable that is gone.
    pScreen->Deactivate();
    EXPECT_EQ(nGone, 4);
}

TEST_F(ZQUICOLORTABLE, ShortDragsClickAndLongOnesEndTheDrag)
{
    struct CASE {
        const char* szName;
        int nDownX;              // in cell 0
        std::vector<int> aMoves; // x of each drag, in layer pixels from cell 0's left
        int nUpX;
        LOG aLog;
        int nSelected;
    };
    // The limit lies between 15 and 25 pixels, measured from the press to the last drag. In the
    // third case that is 35 - 30 = 5, so the release at 95 still clicks, on cell 95 / 40 = 2. The
    // cases run on one table: the second expects selection 1 because the first left it there, so
    // their order matters.
    const CASE aCases[] = {
        {"15 pixels: a click on the cell under the release",
         30,
         {35, 45},
         45,
         {"sound:move", "sound:move", "sound:selected", "sound:!ding", "sound:click"},
         1},
        {"25 pixels: the drag ends and nothing is selected",
         30,
         {55},
         55,
         {"sound:move", "sound:enddrag"},
         1},
        {"only the last drag position counts",
         30,
         {35},
         95,
         {"sound:move", "sound:selected", "sound:!ding", "sound:click"},
         2},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        aLog.clear();
        EXPECT_EQ(Down(X(0, c.nDownX), Y(0)), 1);
        EXPECT_EQ(T()->bDragging, 1);
        for (int x : c.aMoves)
            Move(X(0, x), Y(0));
        Up(X(0, c.nUpX), Y(0));
        EXPECT_EQ(T()->bDragging, 0);
        EXPECT_EQ(aLog, c.aLog);
        EXPECT_EQ(T()->nSelectedItem, c.nSelected);
    }
    // The distance survives the release and leaves its position out: 35 - 30 from the last case,
    // not 95 - 30.
    EXPECT_EQ(T()->GetDragDX(), 5);
    EXPECT_EQ(T()->GetDragDY(), 0);
}
