/*
 * Tests what model-based widgets share: attaching list models, answering script queries about
 * them, and deciding who destroys a model. A widget that draws nothing stands in for the real
 * ones, so selection and ownership can be checked without rows or sprites. Test models count their
 * destructions in an int passed to Numbered, which shows both a leak and a model destroyed too
 * early. The later tests use models on their own, for searching, for the base class's answers and
 * for the phases of a picture.
 */
#include "lumora/modules/zqui/zquilistmodel.h"

#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/zquiscriptbuilder.h"
#include "tests/tools/zquitestlistmodel.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The smallest model-based widget: draws nothing.
class BAREMODELWIDGET : public ZQUI_MODELBASED_COMMON
{
public:
    explicit BAREMODELWIDGET(ZQUILAYER_VECTOR* p) : ZQUI_MODELBASED_COMMON(p) {}
    void Layout() override {}
    void Render() override {}
};

// Makes the bare widget directly on the loaded layer instead of through markup. vOut starts at 77,
// a value no query here is expected to give, so an answer that was never written shows up.
class ZQUILISTMODELTEST : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        LoadWidgets("", "", "  <VAR vOut=77>");
        pW = new BAREMODELWIDGET(Lay());
        pW->SetName("bare");
    }
    // pW is null when a test has released the widget itself. It goes before the base TearDown, as
    // it was built on a layer that belongs to the base fixture.
    void TearDown() override
    {
        if (pW)
            pW->Release();
        WIDGETTEST::TearDown();
    }
    // Runs a member of the widget with one argument written as in a script line ("" none).
    int Call(const char* szMember, const char* szArg)
    {
        ZQUIARGS args(0);
        ZQUIVAR* v = nullptr;
        if (*szArg) {
            v = ParseScriptValue(szArg);
            args.Add(v);
        }
        int nStatus = pW->Invoke(nullptr, pW->FindMember(szMember), args);
        args.Clear();
        if (v)
            v->Release();
        return nStatus;
    }
    int Out() { return Var("vOut")->nValue; }

    BAREMODELWIDGET* pW = nullptr;
};

} // namespace

TEST_F(ZQUILISTMODELTEST, AttachingSelectsTheFirstItemOfANonEmptyModel)
{
    struct CASE {
        int nItems, nSelected, nIndex, nUid, nAdvUid, nCount;
    };
    // An empty model leaves the selection at -1, and GETINDEX reports that -1 while the id queries
    // answer 0. With 14 items, item 0 is selected and its ids are 100 and 200.
    const CASE aCases[] = {{0, -1, -1, 0, 0, 0}, {14, 0, 0, 100, 200, 14}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nItems);
        pW->SetModel(TESTLISTMODEL::Numbered(c.nItems));
        EXPECT_EQ(pW->GetSelection(), c.nSelected);
        EXPECT_EQ(pW->nLastCount, c.nItems);
        EXPECT_TRUE(pW->IsContentChanged());
        EXPECT_EQ(Call("GETINDEX", "\"vOut\""), ZQUI_OK);
        EXPECT_EQ(Out(), c.nIndex);
        EXPECT_EQ(Call("GETUID", "\"vOut\""), ZQUI_OK);
        EXPECT_EQ(Out(), c.nUid);
        EXPECT_EQ(Call("GETADVUID", "\"vOut\""), ZQUI_OK);
        EXPECT_EQ(Out(), c.nAdvUid);
        // GETCOUNT receives the variable itself, not its name, so it is invoked directly rather
        // than through Call.
        ZQUIVAR* pCount = new ZQUIVAR;
        ZQUIARGS args(0);
        args.Add(pCount);
        EXPECT_EQ(pW->Invoke(nullptr, ZQUI_GETCOUNT, args), ZQUI_OK);
        EXPECT_EQ(pCount->nValue, c.nCount);
        args.Clear();
        pCount->Release();
    }
}

TEST_F(ZQUILISTMODELTEST, QueriesWithoutModelOrBeyondItAnswerNothing)
{
    // No model at all, then a selection left beyond the model's count.
    for (int bModel : {0, 1}) {
        SCOPED_TRACE(bModel);
        if (bModel)
            pW->SetModel(TESTLISTMODEL::Numbered(3));
        // Item 7 doesn't exist in either round: first there is no model, then one with 3 items.
        // The id queries still succeed and write 0.
        pW->SetSelection(7);
        for (const char* szMember : {"GETUID", "GETADVUID"}) {
            EXPECT_EQ(Call(szMember, "\"vOut\""), ZQUI_OK);
            EXPECT_EQ(Out(), 0) << szMember;
        }
        ZQUIVAR* pCount = new ZQUIVAR;
        // Starting from 5 proves that GETCOUNT writes the 0 when there is no model.
        pCount->SetInteger(5);
        ZQUIARGS args(0);
        args.Add(pCount);
        EXPECT_EQ(pW->Invoke(nullptr, ZQUI_GETCOUNT, args), ZQUI_OK);
        EXPECT_EQ(pCount->nValue, bModel ? 3 : 0);
        args.Clear();
        pCount->Release();
    }
    EXPECT_EQ(Call("GETUID", "\"vNone\""), ZQUI_ERR_UNKNOWN_OBJECT);
    // A wrong argument type, or a name that belongs to something other than a variable, ends in an
    // assertion. An unknown name is just an error status. The expected message is a regular
    // expression, hence the escaped brackets. The death runs in a child process, so the test
    // itself goes on.
    EXPECT_DEATH(Call("GETINDEX", "5"), "args\\[0\\]->isString\\(\\)");
    EXPECT_DEATH(Call("GETINDEX", "\"lay\""), "o->UIObjectType==UI_OBJECT_VAR");
}

TEST_F(ZQUILISTMODELTEST, OwnershipDecidesWhoDestroysAModel)
{
    int nA = 0, nB = 0, nApp = 0;
    TESTLISTMODEL* pA = TESTLISTMODEL::Numbered(2, &nA);
    pW->SetModel(pA);
    EXPECT_EQ(pA->pWidget, pW);
    pW->SetModel(TESTLISTMODEL::Numbered(2, &nB));
    EXPECT_EQ(nA, 1) << "attaching B destroys the owned A";

    TESTLISTMODEL* pApp = TESTLISTMODEL::Numbered(4, &nApp);
    // Clearing this flag keeps the model with the program: the widget may let go of it but must
    // not destroy it. Models start out owned.
    pApp->bOwnedByWidget = 0;
    pW->SetModel(pApp);
    EXPECT_EQ(nB, 1);
    EXPECT_EQ(Call("DROPMODEL", ""), ZQUI_OK);
    EXPECT_EQ(nApp, 0) << "the program's model survives DROPMODEL";
    EXPECT_EQ(pApp->pWidget, nullptr);
    EXPECT_EQ(pW->GetModel(), nullptr);

    // Destroying the program's model while shown leaves the widget without models.
    int nPhase = 0;
    pW->SetModel(pApp);
    pW->SetPhaseModel(TESTLISTMODEL::Numbered(4, &nPhase));
    // The model's end reaches the widget, which drops it together with the secondary model and
    // resets the selection to -1. The program's model thus can't leave a stale pointer behind.
    delete pApp;
    EXPECT_EQ(nApp, 1);
    EXPECT_EQ(nPhase, 1) << "the owned secondary model goes with the detach";
    EXPECT_EQ(pW->GetModel(), nullptr);
    EXPECT_EQ(pW->pPhaseModel, nullptr);
    EXPECT_EQ(pW->GetSelection(), -1);

    // Re-attaching the model shown, or moving the secondary model to the main slot, keeps it.
    int nC = 0;
    TESTLISTMODEL* pC = TESTLISTMODEL::Numbered(3, &nC);
    pW->SetModel(pC);
    pW->SetModel(pC);
    EXPECT_EQ(nC, 0);
    EXPECT_EQ(pW->GetModel(), pC);
    // A model fills one slot at a time. Putting pC in the secondary slot empties the main one, and
    // the move back does the reverse. The old slot must let go without destroying, although pC is
    // owned, which is why nC stays 0.
    pW->SetPhaseModel(pC);
    EXPECT_EQ(pW->GetModel(), nullptr);
    EXPECT_EQ(pW->pPhaseModel, pC);
    pW->SetModel(pC);
    EXPECT_EQ(nC, 0);
    EXPECT_EQ(pW->GetModel(), pC);
    EXPECT_EQ(pW->pPhaseModel, nullptr);

    // An owned model deleted directly by mistake is let go, not destroyed twice.
    delete pC;
    EXPECT_EQ(nC, 1);
    EXPECT_EQ(pW->GetModel(), nullptr);

    // The widget's end destroys what it owns.
    int nLast = 0;
    pW->SetModel(TESTLISTMODEL::Numbered(1, &nLast));
    pW->Release();
    // Keeps TearDown from releasing the widget a second time.
    pW = nullptr;
    EXPECT_EQ(nLast, 1);
}

TEST_F(ZQUILISTMODELTEST, AModelMovedToAnotherWidgetLeavesTheFirst)
{
    int nA = 0;
    BAREMODELWIDGET* pOther = new BAREMODELWIDGET(Lay());
    pOther->SetName("other");
    TESTLISTMODEL* pA = TESTLISTMODEL::Numbered(5, &nA);
    pW->SetModel(pA);
    pOther->SetModel(pA);
    EXPECT_EQ(pW->GetModel(), nullptr);
    EXPECT_EQ(pOther->GetModel(), pA);
    // The first widget no longer holds pA, so clearing its model must not destroy it. Just the
    // release of the second widget raises nA to 1.
    pW->SetModel(nullptr);
    EXPECT_EQ(nA, 0);
    pOther->Release();
    EXPECT_EQ(nA, 1);
}

TEST_F(ZQUILISTMODELTEST, FindHelpersGiveTheFirstMatchCaseCounting)
{
    // The model lives on the stack and is never attached, so no widget tries to delete it. Items 0
    // and 3 are the same, which makes the searches prove that the lowest index wins.
    TESTLISTMODEL m({{u"Paris", u"fr", nullptr, 7},
                     {u"paris", nullptr, nullptr, 8},
                     {nullptr, u"Paris", nullptr, 9},
                     {u"Paris", u"fr", nullptr, 7},
                     {u"Rome", u"it", nullptr, 10}});
    struct CASE {
        const char16_t* pText;
        int nText, nLabel;
    };
    // "Paris" is the text of item 0 and the label of item 2, and each search looks at its own
    // field. Missing texts or labels are skipped, and neither the beginning "Pari" nor an empty
    // string matches them.
    const CASE aCases[] = {
        {u"Paris", 0, 2}, {u"paris", 1, -1}, {u"fr", -1, 0}, {u"Pari", -1, -1}, {u"", -1, -1}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.pText, c.pText + std::char_traits<char16_t>::length(c.pText)));
        EXPECT_EQ(m.FindText(c.pText), c.nText);
        EXPECT_EQ(m.FindLabel(c.pText), c.nLabel);
    }
    EXPECT_EQ(m.FindId(7), 0);
    EXPECT_EQ(m.FindId(11), -1);
    EXPECT_EQ(std::u16string(m.GetTextById(10)), u"Rome");
    EXPECT_EQ(m.GetTextById(11), nullptr);
    // Null means either an unknown id or an item without text; a caller can't tell the two apart
    // by the answer.
    EXPECT_EQ(m.GetTextById(9), nullptr) << "the item has no text";
}

TEST_F(ZQUILISTMODELTEST, BaseModelAnswers)
{
    ZQUILISTMODEL m;
    EXPECT_EQ(m.bOwnedByWidget, 1);
    EXPECT_EQ(m.GetCount(), 0);
    // The base class doesn't check the index: item 3 gets answers although the count is 0. Its ids
    // are the index itself.
    EXPECT_EQ(m.GetItemText(3), nullptr);
    EXPECT_EQ(m.GetItemLabel(3), nullptr);
    EXPECT_EQ(m.GetItemSubText(3), nullptr);
    EXPECT_EQ(m.GetItemId(3), 3);
    EXPECT_EQ(m.GetItemAdvId(3), 3);
    EXPECT_EQ(m.GetItemIcon(3), nullptr);
    EXPECT_EQ(m.GetItemIconPhase(3), 0);
    EXPECT_EQ(m.Reserved(), -1);
    // The values are joined with OR, so the result is 0 just when all four are 0.
    EXPECT_EQ(m.GetRowHeight(3) | m.GetTextIndent(3) | m.GetFontSize(3) | m.GetBaseline(3), 0);
    EXPECT_EQ(m.HasChanged(), 0);
}

TEST_F(ZQUILISTMODELTEST, PhaseModelHasOneItemPerPhase)
{
    // Six phases of 4 pixels, phase p filled with grey level 40 * p.
    Picture("ui/six.bmp", 5, 24, [](int, int y) -> uint32_t {
        uint32_t g = uint32_t(y / 4 * 40);
        return g << 16 | g << 8 | g;
    });
    ZQUISPRITE* pSprite = new ZQUISPRITE("six.bmp#6");
    ASSERT_TRUE(pSprite->Load());
    ZQUIPHASEMODEL* pModel = new ZQUIPHASEMODEL(pSprite);
    EXPECT_EQ(pModel->GetCount(), 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(std::u16string(pModel->GetItemText(i)), u"");
        EXPECT_EQ(pModel->GetItemId(i), i);
    }
    // The model makes a new sprite for the caller, who has to delete it. The picture behind it is
    // shared with pSprite, so the icon is deleted while the model still exists.
    ZQSPRITE* pIcon = pModel->GetItemIcon(3);
    ASSERT_NE(pIcon, nullptr);
    EXPECT_EQ(pIcon->nPhase, 3);
    EXPECT_EQ(pIcon->pBase, pSprite->pBase) << "shares the picture";
    delete pIcon;
    pW->SetModel(pModel);
    EXPECT_EQ(pW->GetSelection(), 0);
    pW->SetModel(nullptr); // owned: destroyed with its sprite
}

TEST_F(ZQUILISTMODELTEST, MembersSetTheSharedFields)
{
    // The flag is set after the widget was made, so the doubling seen here happens when a member
    // is called: 3 becomes 6 and 4 becomes 8.
    bDouble = 1;
    EXPECT_EQ(Call("ICONPADDING", "3"), ZQUI_OK);
    EXPECT_EQ(pW->nIconPadding, 6);
    EXPECT_EQ(Call("BASELINEINROW", "4"), ZQUI_OK);
    EXPECT_EQ(pW->nBaselineInRow, 8);
    EXPECT_DEATH(Call("ICONPADDING", "\"x\""), "args\\[0\\]->isInteger\\(\\)");
    EXPECT_EQ(Call("NOSUCHMEMBER", ""), ZQUI_ERR_UNKNOWN_COMMAND);
}
