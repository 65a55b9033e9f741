/*
 * Tests SELECTION widgets, frames that hold the keyboard focus on behalf of another control. A key
 * either moves the focus to a neighbour, goes on to the control, or is turned into a pen tap on
 * it, depending on the selection's settings and on whether it has the focus. RECORDER stands in as
 * the control and logs what reaches it, while real lists and tables show how keys walk through
 * rows before the focus leaves. The tests call Focus first, then the key handlers, and compare
 * Focused, the shared aLog and the frame's position.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorselection.h"

#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlisttable.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/zquitestlistmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using LOG = std::vector<std::string>;

// A control that writes every key and pen call it gets to the shared log.
class RECORDER : public ZQUI_VECTOR_COMMON
{
public:
    explicit RECORDER(ZQUILAYER_VECTOR* pLayer) : ZQUI_VECTOR_COMMON(pLayer) {}
    int OnKeyDown(int nKey, int) override { return Note("down", nKey); }
    int OnKeyUp(int nKey, int) override { return Note("up", nKey); }
    // Packs the point into one number: (150, 40) becomes 150040. Expected entries are built in the
    // same way, which works while y stays below 1000.
    int OnPenDown(int x, int y) override { return Note("pendown", x * 1000 + y); }
    int OnPenUp(int x, int y) override { return Note("penup", x * 1000 + y); }
    void Layout() override
    {
        // A fixed size, so the control can be placed without a picture or a model.
        nContentW = nContentH = 20;
        PlaceContent();
    }
    void Render() override {}

    // The selection itself answers 0 or 1, so a 7 coming back from it shows that the call reached
    // this control and its answer was handed through.
    int nAnswer = 7;

private:
    int Note(const char* sz, int n)
    {
        WIDGETTEST::aLog.push_back(std::string(sz) + ":" + std::to_string(n));
        return nAnswer;
    }
};

const int UP = ZQUIKEY_UP, DOWN = ZQUIKEY_DOWN, LEFT = ZQUIKEY_LEFT, RIGHT = ZQUIKEY_RIGHT;

// Pictures: a 30 x 30 frame, an active frame, a digit icon of ten 8 x 8 phases, rows.
class ZQUISELECTION : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        Picture("ui/frame.bmp", 30, 30, [](int, int) -> uint32_t { return 0xFF0000; });
        Picture("ui/active.bmp", 30, 30, [](int, int) -> uint32_t { return 0x00FF00; });
        // Ten phases of 8 lines, one for each digit, chosen by the RAWKEY of the selection.
        Picture("ui/digits.bmp", 8, 80, [](int, int y) -> uint32_t { return uint32_t(y) * 3; });
        Picture("ui/row.bmp", 100, 20, [](int, int) -> uint32_t { return 0x0000F8; });
        Picture("ui/sel.bmp", 100, 20, [](int, int) -> uint32_t { return 0xF80000; });
        Picture("ui/lbg.bmp", 100, 80, [](int, int) -> uint32_t { return 0x0000F8; });
        Picture("ui/lsel.bmp", 80, 16, [](int, int) -> uint32_t { return 0xF80000; });
        std::string s;
        // Six selections alike except for name and control. They share the group variable vGroup
        // and the digit key 49, and all four directions lead to sT. The control "nothing" of sGone
        // does not exist.
        for (const char* sz : {"sV", "sH", "sAll", "sNone", "sT", "sGone"}) {
            s += std::string("    <SELECTION ") + sz +
                 " BMP=\"frame.bmp\" GROUP=vGroup CONTROL=\"" +
                 (std::string(sz) == "sGone" ? "nothing" : "rec") +
                 "\" UP=\"sT\" DOWN=\"sT\" LEFT=\"sT\" RIGHT=\"sT\" RAWKEY=49 FP=1>\n";
        }
        LoadWidgets(s + R"(    <SELECTION sList CONTROL="lt" DOWN="sT" UP="sT" FP=2 BMP="frame.bmp">
    <SELECTION sDouble CONTROL="lt" UP="sT" DOWN="sT" FP=3 BMP="frame.bmp" BMP2="active.bmp">
    <SELECTION sArrive CONTROL="rec" NOCLICKNEEDED FP=4>
    <SELECTION sIcon CONTROL="rec" ICONSPR="digits.bmp#10" RAWKEY=51 FP=5>
    <SELECTION sBox CONTROL="lb" FP=6 BMP="frame.bmp">
    <SELECTION sCells CONTROL="cells" DOWN="sT" UP="sT" FP=7 BMP="frame.bmp">
    <LISTTABLE lt X=10 Y=100 ROW=3 CELLBMP="row.bmp" SELECTION="sel.bmp">
    <LISTBOX lb X=10 Y=170 BG="lbg.bmp" SELECTION="lsel.bmp" ROWHEIGHT=16>
    <SPRITETABLE cells X=110 Y=170 COL=3 ROW=2 CELLW=40 CELLH=30>)",
                    "", "  <VAR vGroup=0>");
        // Having neighbours is not enough: a direction key moves the focus when HANDLEKEYS covers
        // it. sNone gets no such setting and serves as the counterexample.
        Command("0 sV.HANDLEKEYS \"vertical\"");
        Command("0 sH.HANDLEKEYS \"horizontal\"");
        Command("0 sAll.HANDLEKEYS \"both\"");
        Command("0 sDouble.DOUBLEACTIONNEEDED \"all\"");
        Command("0 sDouble.HANDLEKEYS \"vertical\"");
        // The control is made by hand because it is a class of this test that the loaded text
        // cannot name. It gets its name before it is registered, since the selections refer to it
        // as "rec".
        pRec = new RECORDER(Lay());
        pRec->SetName("rec");
        pRec->owner = Lay();
        pRec->SetPos(150, 40, 10);
        pScreen->RegisterWidget(pRec);
        Lay()->AddChild(pRec);
        // The control came after the first render: every widget is built again.
        for (int i = 0; i < Lay()->lChildren.GetCount(); i++)
            Lay()->Widget(i)->ContentChanged();
        Render();
        aLog.clear();
    }
    ZQUI_VECTOR_SELECTION* S(const char* sz) { return W<ZQUI_VECTOR_SELECTION>(sz); }
    ZQUI_VECTOR_LISTTABLE* List() { return W<ZQUI_VECTOR_LISTTABLE>("lt"); }
    void Focus(const char* sz)
    {
        Command((std::string("0 ") + sz + ".SETDEFAULT").c_str());
        Render();
        // SETDEFAULT announces itself with an event and writes the group, so the log is emptied
        // for the keys that follow.
        aLog.clear();
    }
    std::string Focused()
    {
        // Focus is an index into the layer's children. An index outside the list gives an empty
        // name instead of a bad access.
        int i = Lay()->Focus;
        return i >= 0 && i < Lay()->lChildren.GetCount() ? Lay()->Widget(i)->UIObjectName : "";
    }
    RECORDER* pRec = nullptr;
};

} // namespace

TEST_F(ZQUISELECTION, HandleKeysChoosesWhichKeysMoveAndWhichGoToTheControl)
{
    struct CASE {
        const char* szSelection;
        int nKey;
        bool bMoves;
    };
    const CASE aCases[] = {
        {"sV", UP, true},       {"sV", DOWN, true},     {"sV", LEFT, false},   {"sV", RIGHT, false},
        {"sH", UP, false},      {"sH", DOWN, false},    {"sH", LEFT, true},    {"sH", RIGHT, true},
        {"sAll", UP, true},     {"sAll", LEFT, true},   {"sAll", RIGHT, true}, {"sNone", UP, false},
        {"sNone", DOWN, false}, {"sNone", LEFT, false},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szSelection) + " " + std::to_string(c.nKey));
        Focus(c.szSelection);
        ZQUI_VECTOR_SELECTION* s = S(c.szSelection);
        // The raw key -1 matches no RAWKEY, so the digit tap stays out of these cases.
        int nDown = s->OnKeyDown(c.nKey, -1);
        if (c.bMoves) {
            EXPECT_EQ(nDown, 1);
            EXPECT_EQ(Focused(), "sT");
            // The selection arrived at keeps the direction it was entered by: 1 for UP, 2 for
            // DOWN, 3 for LEFT and 4 for RIGHT.
            EXPECT_EQ(S("sT")->bActive, c.nKey == UP     ? 1
                                        : c.nKey == DOWN ? 2
                                        : c.nKey == LEFT ? 3
                                                         : 4);
            EXPECT_FALSE(s->IsFocused());
            // The release of a moving key is answered and not passed on.
            EXPECT_EQ(s->OnKeyUp(c.nKey, -1), 0); // no longer focused: it only writes its group
            aLog.clear();
            // Brings the focus back, so that the release meets a focused selection: it answers 1
            // itself and the control hears nothing.
            Focus(c.szSelection);
            EXPECT_EQ(s->OnKeyUp(c.nKey, -1), 1);
            EXPECT_EQ(aLog, LOG{});
        } else {
            // A key that does not move is handed to the control on press and on release, and the
            // focus stays.
            EXPECT_EQ(nDown, 7);
            EXPECT_EQ(Focused(), c.szSelection);
            EXPECT_EQ(s->OnKeyUp(c.nKey, -1), 7);
            EXPECT_EQ(aLog,
                      (LOG{"down:" + std::to_string(c.nKey), "up:" + std::to_string(c.nKey)}));
        }
    }
}

TEST_F(ZQUISELECTION, TheDigitKeyTapsTheControlAtItsPlacedPoint)
{
    Record(S("sV"));
    Focus("sV");
    // The tap lands on the control's top left corner as placed on the screen, not on the position
    // given to SetPos.
    const std::string sPoint = std::to_string(pRec->nScreenX * 1000 + pRec->nScreenY);
    EXPECT_EQ(S("sV")->OnKeyDown('1', 49), 7);
    EXPECT_EQ(S("sV")->OnKeyUp('1', 49), 7);
    // The selection announces itself before the pen goes down on the control. Press and release of
    // the key each give one half of the tap.
    EXPECT_EQ(aLog, (LOG{"event:10000", "pendown:" + sPoint, "penup:" + sPoint}));
    // 49 is the selection's own RAWKEY, which tells the group which member was used.
    EXPECT_EQ(Var("vGroup")->GetInteger(), 49);
}

TEST_F(ZQUISELECTION, ArrivingAtANoClickSelectionPressesItsControlUntilTheNextRelease)
{
    Focus("sV");
    // Redirects the DOWN neighbour from sT to a selection with NOCLICKNEEDED.
    Command("0 sV.DOWN \"sArrive\"");
    const std::string sPoint = std::to_string(pRec->nScreenX * 1000 + pRec->nScreenY);
    // The 7 is the control's answer to the pen press, so arriving and pressing happen within this
    // one key press.
    EXPECT_EQ(S("sV")->OnKeyDown(DOWN, -1), 7);
    EXPECT_EQ(Focused(), "sArrive");
    EXPECT_EQ(S("sV")->bActive, 0);
    EXPECT_EQ(aLog, LOG{"pendown:" + sPoint});
    // The release comes to the selection that now has the focus. It lifts the pen from the control
    // and clears the pending flag, so that a later release does not lift it again.
    EXPECT_EQ(S("sArrive")->OnKeyUp(DOWN, -1), 7);
    EXPECT_EQ(aLog, (LOG{"pendown:" + sPoint, "penup:" + sPoint}));
    EXPECT_EQ(S("sArrive")->bPendingRelease, 0);
}

TEST_F(ZQUISELECTION, AnUnfocusedSelectionIgnoresKeysAndWritesReleasedRawKeysToItsGroup)
{
    Focus("sV");
    // sH would have passed UP on to its control if it had the focus; without it the answer is 0
    // and the log stays empty. The release still writes 38 to the shared group.
    EXPECT_EQ(S("sH")->OnKeyDown(UP, 38), 0);
    EXPECT_EQ(S("sH")->OnKeyUp(UP, 38), 0);
    EXPECT_EQ(Var("vGroup")->GetInteger(), 38);
    EXPECT_EQ(aLog, LOG{});
}

TEST_F(ZQUISELECTION, SetDefaultFocusesAndAnnounces)
{
    Focus("sV");
    Record(S("sV"));
    // Focus has already written 49 once. Clearing the group makes the 49 below the work of the
    // second SETDEFAULT.
    Var("vGroup")->SetInteger(0);
    Command("0 sV.SETDEFAULT");
    EXPECT_EQ(Focused(), "sV");
    EXPECT_EQ(Var("vGroup")->GetInteger(), 49);
    EXPECT_EQ(aLog, LOG{"event:10000"});
}

TEST_F(ZQUISELECTION, DownGoesThroughTheListThenLeavesIt)
{
    List()->SetModel(TESTLISTMODEL::Numbered(6));
    Render(); // the list is placed once it has rows
    Focus("sList");
    List()->nSelectedItem = 0;
    std::vector<int> aSelected;
    for (int i = 0; i < 3; i++) {
        S("sList")->OnKeyDown(DOWN, 40);
        S("sList")->OnKeyUp(DOWN, 40);
        aSelected.push_back(List()->nSelectedItem);
    }
    // The page has three rows, items 0 to 2. Two presses move 0 to 1 to 2, and the third finds no
    // row below, so the selection stays at 2 and the focus goes to sT.
    EXPECT_EQ(aSelected, (std::vector<int>{1, 2, 2})); // the last row of the page: the list is left
    EXPECT_EQ(Focused(), "sT");
    ASSERT_NE(List()->pSelectionSprite, nullptr);
    EXPECT_TRUE(List()->pSelectionSprite->Flags & INVISIBLE); // the list's selection is hidden
}

TEST_F(ZQUISELECTION, DoubleActionEntersAndLeavesTheControlWithReturn)
{
    List()->SetModel(TESTLISTMODEL::Numbered(6));
    Render(); // the list is placed once it has rows
    Focus("sDouble");
    ZQUI_VECTOR_SELECTION* s = S("sDouble");
    // Not entered: the frame stands over the whole list.
    EXPECT_EQ(s->pBaseSprite->y, List()->nScreenY);
    // RETURN is answered on press and on release, so it does not go on to anything else while it
    // switches the selection's state.
    EXPECT_EQ(s->OnKeyDown(ZQUIKEY_RETURN, 13), 1);
    EXPECT_EQ(s->OnKeyUp(ZQUIKEY_RETURN, 13), 1);
    EXPECT_EQ(s->bEntered, 1);
    Render();
    // BMP2 is the picture for the entered state.
    EXPECT_TRUE(s->pActiveSprite->pLayer);
    s->OnKeyDown(DOWN, 40); // entered: the direction keys go to the list
    s->OnKeyUp(DOWN, 40);
    EXPECT_EQ(List()->nSelectedItem, 1);
    // DOWN has a neighbour and HANDLEKEYS is vertical, yet the focus stays here: once entered, the
    // list comes first.
    EXPECT_EQ(Focused(), "sDouble");
    // There is no press before this one, so it is the release that switches between entered and
    // left.
    EXPECT_EQ(s->OnKeyUp(ZQUIKEY_RETURN, 13), 1);
    EXPECT_EQ(s->bEntered, 0);
    s->OnKeyUp(ZQUIKEY_RETURN, 13);
    EXPECT_EQ(s->bEntered, 1);
    EXPECT_EQ(s->OnKeyUp(5, 27), 1); // key code 5 leaves a table too
    EXPECT_EQ(s->bEntered, 0);
}

TEST_F(ZQUISELECTION, AMissingControlLeavesKeysAloneAndDrawsNothing)
{
    Focus("sGone");
    // UP names a neighbour, but with no control to stand for, the keys are answered with 0 and the
    // focus does not move.
    EXPECT_EQ(S("sGone")->OnKeyDown(UP, 38), 0);
    EXPECT_EQ(S("sGone")->OnKeyUp(UP, 38), 0);
    EXPECT_EQ(Focused(), "sGone");
    Render();
    ZQUISPRITE* f = S("sGone")->pBaseSprite;
    // Either is enough for a frame that is not drawn: it is not in a layer, or it is there but
    // invisible.
    EXPECT_TRUE(!f->pLayer || (f->Flags & INVISIBLE));
}

TEST_F(ZQUISELECTION, TheFrameFollowsTheControlAndTheIconShowsTheDigit)
{
    Focus("sV");
    ZQUISPRITE* f = S("sV")->pBaseSprite;
    ASSERT_TRUE(f->pLayer);
    EXPECT_FALSE(f->Flags & INVISIBLE);
    EXPECT_EQ(f->x, pRec->nScreenX);
    EXPECT_EQ(f->y, pRec->nScreenY);
    // Ten above the control, so the frame is drawn over it.
    EXPECT_EQ(f->z, pRec->Z + 10);

    List()->SetModel(TESTLISTMODEL::Numbered(6));
    Render(); // the list is placed once it has rows
    Focus("sList");
    List()->nSelectedItem = 0;
    S("sList")->OnKeyDown(DOWN, 40);
    Render();
    ZQUISPRITE* g = S("sList")->pBaseSprite;
    // For a list the frame stands at the selected row, not at the list's top: after DOWN both it
    // and the list's own selection picture are at item 1.
    EXPECT_EQ(g->y, List()->pSelectionSprite->y);

    // Without a frame picture the icon takes its own size; it shows the digit's phase.
    ZQUI_VECTOR_SELECTION* i = S("sIcon");
    EXPECT_EQ(i->nContentW, 8);
    EXPECT_EQ(i->nContentH, 8);
    EXPECT_EQ(i->nIconX, 2);
    EXPECT_EQ(i->nIconY, 0);
    ASSERT_TRUE(i->pIconSprite->pLayer);
    // RAWKEY 51 is the character '3', and 51 - 48 = 3 picks the phase.
    EXPECT_EQ(i->pIconSprite->nPhase, 3);
}

TEST_F(ZQUISELECTION, AnIconNeedsADigitKey)
{
    Command("0 sIcon.RAWKEY 13");
    // Has the icon built again with the new key. 13 is neither 0 nor above 48, so there is no
    // digit to show and the assertion stops the program.
    Command("0 sIcon.REDRAW");
    // The death test runs Render in a child process, so this one goes on. The pattern is a regular
    // expression, hence the escaped bars.
    EXPECT_DEATH(Render(), "RawKey>48 \\|\\| RawKey==0");
}

TEST_F(ZQUISELECTION, TheFrameStandsOverTheSelectedCellOrListBoxRow)
{
    ZQUI_VECTOR_SPRITETABLE* st = W<ZQUI_VECTOR_SPRITETABLE>("cells");
    st->SetModel(TESTLISTMODEL::Numbered(10));
    ZQUI_VECTOR_LISTBOX* lb = W<ZQUI_VECTOR_LISTBOX>("lb");
    lb->SetModel(TESTLISTMODEL::Numbered(20));
    Render();
    // With three columns, item 4 is in row 4 / 3 = 1 and column 4 % 3 = 1, so the frame is
    // expected 40 right and 30 down.
    st->SetSelection(4); // second row, second column
    Focus("sCells");
    ZQUISPRITE* f = S("sCells")->pBaseSprite;
    EXPECT_EQ(f->x, st->nScreenX + 40);
    EXPECT_EQ(f->y, st->nScreenY + 30);
    EXPECT_EQ(f->z, st->Z + 10);
    // DOWN on the last row of the page leaves the table for the neighbour below.
    EXPECT_EQ(S("sCells")->OnKeyDown(DOWN, 40), 1);
    EXPECT_EQ(Focused(), "sT");

    lb->SetSelection(2);
    lb->ShowSelection();
    Focus("sBox");
    ASSERT_NE(lb->pSelectionSprite, nullptr);
    ZQUISPRITE* g = S("sBox")->pBaseSprite;
    // The frame is held at the box's top and left edges when the selection picture starts outside
    // them.
    EXPECT_EQ(g->y, std::max(lb->nScreenY, int(lb->pSelectionSprite->y)));
    EXPECT_EQ(g->x, std::max(lb->nScreenX, int(lb->pSelectionSprite->x)));

    // While the list box repeats a held key at its fast rate, the frame is placed every tick.
    Render();
    // With no repeat running, a tick leaves the frame alone; the Render before it cleared the
    // changed flag.
    S("sBox")->Tick();
    EXPECT_FALSE(S("sBox")->IsContentChanged());
    // Sets up the state of a held key by hand, a running step with a delay of 50, instead of
    // ticking through the slower repeats.
    lb->nRepeatCode = ZQUI_VECTOR_LISTBOX::STEP_NEXT;
    lb->nRepeatDelay = 50;
    S("sBox")->Tick();
    EXPECT_TRUE(S("sBox")->IsContentChanged());
    // Ends the pretended hold, so the list box is not left repeating when the fixture is taken
    // down.
    lb->nRepeatCode = 0;
}
