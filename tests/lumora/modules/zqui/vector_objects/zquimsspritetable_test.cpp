/*
 * Checks how an MSSPRITETABLE shows selection and marks through the phases of its cell
 * backgrounds. MARKMODEL holds the marks; its Mark replaces them and notifies the table, which
 * asks IsItemMarked again and changes the cells it has cached. The tests read the result with
 * Phases, either straight after an event, to see the cached cells change, or after a Render, to
 * see them built anew. Other tests cover models without marks, a separate selection picture,
 * selections out of range and text alignment.
 */
#include "lumora/modules/zqui/vector_objects/zquivectormsspritetable.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/sprites/zqspritestock.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/zquitestlistmodel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{

// Items "item 0" .. "item n-1" (or given texts), marked by the test.
class MARKMODEL : public ZQUIMARKMODEL
{
public:
    explicit MARKMODEL(int n)
    {
        // The texts end in one digit, so they repeat from item 10 on, which reads "item 0" again.
        for (int i = 0; i < n; i++)
            aTexts.push_back(u"item " + std::u16string(1, char16_t(u'0' + i % 10)));
    }
    // The pointer leads into the stored string, so it holds until that text is replaced.
    const char16_t* GetItemText(int i) override { return aTexts[size_t(i)].c_str(); }
    int GetCount() override { return int(aTexts.size()); }
    int IsItemMarked(int i) override { return aMarked.count(i) != 0; }
    void Mark(std::set<int> a)
    {
        // The set has to be in place before the notice goes out, because the table reads the marks
        // while it is being notified.
        aMarked = std::move(a);
        NotifyMarksChanged();
    }

    std::vector<std::u16string> aTexts;
    std::set<int> aMarked;
};

// A grid of 3 x 2 cells of 40 x 30 whose picture has four phases, one colour each.
class ZQUIMSSPRITETABLE : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        Picture("ui/cell4.bmp", 40, 120, [](int, int y) -> uint32_t {
            static const uint32_t a[] = {0x0000F8, 0x00F800, 0xF80000, 0xF8F800};
            // The picture is 120 high, so y / 30 runs from 0 to 3, one colour for each phase.
            return a[y / 30];
        });
        Picture("ui/sel.bmp", 40, 30, [](int, int) -> uint32_t { return 0x808080; });
        // No SELECTION picture is given here, which leaves it to the cell backgrounds to show the
        // selected item.
        LoadWidgets(R"(    <MSSPRITETABLE st X=10 Y=20 COL=3 ROW=2 CELLW=40 CELLH=30
      CELLBMP="cell4.bmp#4" ONITEMDESELECTED='PLAYSOUND "deselected"'>)");
    }
    ZQUI_VECTOR_MSSPRITETABLE* T() { return W<ZQUI_VECTOR_MSSPRITETABLE>("st"); }
    MARKMODEL* Attach(int n, std::set<int> aMarked = {})
    {
        MARKMODEL* m = new MARKMODEL(n);
        // The marks are written directly, without a notice: the model is not attached yet, and the
        // Render below builds the cells with them.
        m->aMarked = std::move(aMarked);
        T()->SetMarkModel(m);
        Render();
        return m;
    }
    // The phase of each cached cell background, by item.
    std::vector<int> Phases()
    {
        // Cells are sorted in by item number, so their order in lCells does not matter; -1 stays
        // for an item that has no cached background.
        std::vector<int> a(6, -1);
        for (int i = 0; i < T()->lCells.GetCount(); i++) {
            const SPRITETABLE_CELL& c = T()->lCells[i];
            if (c.pBack && c.nItem < 6)
                a[size_t(c.nItem)] = c.pBack->nPhase;
        }
        return a;
    }
    void Select(int n)
    {
        Command(("0 st.SETSELECTION " + std::to_string(n)).c_str());
        // Forces the cells to be built anew, so Phases after Select shows a fresh layout and not
        // an update of the cached cells.
        T()->ContentChanged();
        Render();
    }
};

using PHASES = std::vector<int>;

} // namespace

TEST_F(ZQUIMSSPRITETABLE, CellBackgroundsShowSelectionAndMarksInFourPhases)
{
    Attach(6, {1, 2});
    struct CASE {
        int nSelect; // -1: moved by the arrow key instead
        PHASES aPhases;
    };
    // The phase adds 1 for selected and 2 for marked. With items 1 and 2 marked and item 1
    // selected, item 0 shows 0, item 1 shows 1 + 2 = 3 and item 2 shows 2.
    const CASE aCases[] = {
        {0, {1, 2, 2, 0, 0, 0}},
        {1, {0, 3, 2, 0, 0, 0}},
        {3, {0, 2, 2, 1, 0, 0}},
        {2, {0, 2, 3, 0, 0, 0}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nSelect);
        Select(c.nSelect);
        EXPECT_EQ(Phases(), c.aPhases);
    }
    // Moving the selection by the pen off a marked item: it falls back to 2, the new one is 1.
    Down(T()->nScreenX + 40 + 20, T()->nScreenY + 15);
    Up(T()->nScreenX + 40 + 20, T()->nScreenY + 15);
    EXPECT_EQ(T()->nSelectedItem, 1);
    // There is no Render since the tap, so the cached cells themselves must have changed phase.
    EXPECT_EQ(Phases(), (PHASES{0, 3, 2, 0, 0, 0}));
    aLog.clear();
    T()->OnKeyDown(ZQUIKEY_RIGHT, 0);
    EXPECT_EQ(aLog, (std::vector<std::string>{"sound:deselected"}));
    EXPECT_EQ(Phases(), (PHASES{0, 2, 3, 0, 0, 0}));
}

TEST_F(ZQUIMSSPRITETABLE, AChangeOfMarksRephasesEveryCachedCellAtOnce)
{
    MARKMODEL* m = Attach(6);
    Select(4);
    EXPECT_EQ(Phases(), (PHASES{0, 0, 0, 0, 1, 0}));
    // Makes sure the flag is clear beforehand, so that finding it set below is the work of Mark.
    ASSERT_FALSE(T()->IsContentChanged());
    m->Mark({0, 4, 5});
    // Item 4 is selected and goes from 1 to 3, while items 0 and 5 go from 0 to 2, all before the
    // next Render.
    EXPECT_EQ(Phases(), (PHASES{2, 0, 0, 0, 3, 2}));
    EXPECT_TRUE(T()->IsContentChanged()) << "the next frame lays it out again";
    Render();
    EXPECT_EQ(Phases(), (PHASES{2, 0, 0, 0, 3, 2})) << "built again with the marks";
}

TEST_F(ZQUIMSSPRITETABLE, AListenerOfAModelTheTableLetGoOfDoesNothing)
{
    MARKMODEL* m = new MARKMODEL(3);
    // Keeps the model alive when SetModel replaces it; the test still needs it for the late notice
    // and deletes it at the end.
    m->bOwnedByWidget = 0;
    T()->SetMarkModel(m);
    Render();
    T()->SetModel(TESTLISTMODEL::Numbered(4));
    Render();
    ASSERT_FALSE(T()->IsContentChanged());
    m->Mark({0});
    EXPECT_FALSE(T()->IsContentChanged());
    delete m;
}

TEST_F(ZQUIMSSPRITETABLE, ModelsThatCannotMarkAnswerNotMarked)
{
    T()->SetModel(TESTLISTMODEL::Numbered(6));
    Render();
    Select(2);
    EXPECT_EQ(Phases(), (PHASES{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(T()->IsMarked(2), 0);
    Command("0 st.SETPHASEMODEL \"cell4.bmp#4\"");
    T()->ContentChanged();
    Render();
    EXPECT_EQ(T()->IsMarked(1), 0);
    // The phase model has one item for each of the picture's four phases, so the count shows that
    // it replaced the six numbered items.
    EXPECT_EQ(T()->GetModel()->GetCount(), 4);
}

TEST_F(ZQUIMSSPRITETABLE, WithASelectionPictureBackgroundsShowOnlyMarks)
{
    Command("0 st.SELECTION \"sel.bmp\"");
    Attach(6, {1});
    Select(1);
    // Item 1 is both marked and selected but shows 2, not 3: the selection picture stands over it,
    // one cell width from the left edge.
    EXPECT_EQ(Phases(), (PHASES{0, 2, 0, 0, 0, 0}));
    ASSERT_TRUE(T()->pSelectionSprite->pLayer);
    EXPECT_EQ(T()->pSelectionSprite->x, T()->nScreenX + 40);
}

TEST_F(ZQUIMSSPRITETABLE, SelectionOutsideTheItemsSelectsTheFirst)
{
    Attach(6);
    for (int n : {99, 6, -1, -40}) {
        SCOPED_TRACE(n);
        // Moves the selection away from 0 first, so the 0 found below comes from the command with
        // the bad number. 6 is the nearest bad one, just past the last item.
        Select(3);
        Command(("0 st.SETSELECTION " + std::to_string(n)).c_str());
        EXPECT_EQ(T()->nSelectedItem, 0);
        EXPECT_EQ(T()->nPage, 0);
    }
    T()->ClearSelection();
    EXPECT_EQ(T()->nSelectedItem, -1);
}

TEST_F(ZQUIMSSPRITETABLE, MembersDifferFromTheSpriteTable)
{
    EXPECT_EQ(T()->FindMember("TWOLINEOFFSET"), -1);
    EXPECT_EQ(T()->FindMember("twolineoffset"), -1);
    // A name that is found shows that the two answers of -1 mean a missing member and not a
    // failing lookup.
    EXPECT_EQ(T()->FindMember("CELLBMP"), ZQUI_CELLBMP);
    EXPECT_STREQ(T()->GetTypeName(), "MSSPRITETABLE");
    Command("0 st.NEEDINITIALAUTOEVENTS 0");
    EXPECT_EQ(T()->bNeedInitialAutoEvents, 1) << "always on";
}

// The leftmost column holding ink in rows [y0, y1) of an uncompressed text sprite.
static int LeftInk(const ZQSPRITE* p, int y0, int y1)
{
    const ZQBITMAP* b = p->pBase->pBmp;
    for (int x = 0; x < p->SizeX; x++)
        for (int y = y0; y < y1; y++)
            if (b->pAlpha && b->pAlpha[(p->nPhaseOffset / b->SizeX + y) * b->SizeX + x] > 8)
                return x;
    return -1;
}

TEST_F(ZQUIMSSPRITETABLE, AlignLeftMovesTheTextButKeepsItsLinesCentred)
{
    MARKMODEL* m = Attach(2);
    m->aTexts[0] = u"i\nWWWW";
    Command("0 st.ALIGN \"LEFT\"");
    Render();
    const SPRITETABLE_CELL* c = nullptr;
    for (int i = 0; i < T()->lCells.GetCount(); i++)
        if (T()->lCells[i].nItem == 0)
            c = &T()->lCells[i];
    ASSERT_TRUE(c && c->pText && c->pText->pLayer);
    EXPECT_EQ(c->pText->x, T()->nScreenX) << "the sprite at the cell's left edge";
    ASSERT_FALSE(c->pText->pBase->pBmp->IsRunLength());
    const int h = c->pText->SizeY;
    // Cutting the sprite at half its height separates the two lines. The margin of 5 pixels keeps
    // small differences between the glyphs' own left edges from passing as centring.
    EXPECT_GT(LeftInk(c->pText, 0, h / 2), LeftInk(c->pText, h / 2, h) + 5)
        << "the short first line is centred over the long second one";
    EXPECT_EQ(c->bMultiLine, 0);
}
