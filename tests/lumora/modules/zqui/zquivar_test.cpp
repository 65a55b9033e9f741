/*
 * Pins down how a script value compares, notifies, copies and releases what it holds. Two tests
 * run tables of small functions against fresh values, and the others follow one value through a
 * sequence of steps. Listeners count notifications, while a probe's reference count and
 * destruction counter show who still owns an object. The probe starts with one reference, held by
 * its creator, and the expected counts build on that.
 */
#include "lumora/modules/zqui/zquivar.h"

#include "tests/lumora/modules/zqui/zquitesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

// Counts OnVarChanged calls and remembers the kind it saw.
class LISTENER : public ZQUIOBJECT
{
public:
    LISTENER() : ZQUIOBJECT(UI_OBJECT_APPSTATE) {}
    void OnVarChanged(ZQUIVAR* pVar, int nReserved) override
    {
        nCalls++;
        nLastKind = pVar->nKind;
        nLastReserved = nReserved;
    }
    int nCalls = 0;
    int nLastKind = -1;
    // Starts at -1, so a 0 seen later must have come from a call.
    int nLastReserved = -1;
};

// Two functions that each fill a fresh value, and the answer Equals must give. A function that
// does nothing leaves its value at kind none.
struct EQUALSCASE {
    std::function<void(ZQUIVAR&)> fnA, fnB;
    int nExpected;
    const char* szWhy;
};

TEST(ZQUIVAR, EqualsComparesOnlyWhatConditionsNeed)
{
    // Static, so the lambdas can name it without capturing it.
    static PROBE object;
    const EQUALSCASE aCases[] = {
        {[](ZQUIVAR& v) { v.SetString(""); }, [](ZQUIVAR& v) { v.SetWString(u""); }, 1,
         "empty narrow and empty wide"},
        {[](ZQUIVAR& v) { v.SetWString(u""); }, [](ZQUIVAR& v) { v.SetWString(u""); }, 1,
         "two empty wide texts"},
        {[](ZQUIVAR& v) { v.SetWString(u"A"); }, [](ZQUIVAR& v) { v.SetWString(u"A"); }, 0,
         "wide texts never match unless both are empty"},
        {[](ZQUIVAR& v) { v.SetInteger(5); }, [](ZQUIVAR& v) { v.SetInteger(5); }, 1, "5 and 5"},
        {[](ZQUIVAR& v) { v.SetInteger(5); }, [](ZQUIVAR& v) { v.SetInteger(6); }, 0, "5 and 6"},
        {[](ZQUIVAR& v) { v.SetString("a"); }, [](ZQUIVAR& v) { v.SetString("A"); }, 0,
         "case counts"},
        {[](ZQUIVAR& v) { v.SetString("abc"); }, [](ZQUIVAR& v) { v.SetString("abc"); }, 1,
         "equal narrow texts"},
        {[](ZQUIVAR&) {}, [](ZQUIVAR& v) { v.SetString(""); }, 0, "none and empty narrow"},
        {[](ZQUIVAR&) {}, [](ZQUIVAR&) {}, 1, "none and none"},
        {[](ZQUIVAR& v) { v.SetInteger(1); }, [](ZQUIVAR& v) { v.SetString("1"); }, 0,
         "different kinds"},
        {[](ZQUIVAR& v) { v.SetReal(65536); }, [](ZQUIVAR& v) { v.SetReal(65536); }, 0,
         "reals never match"},
        {[](ZQUIVAR& v) { v.SetObject(&object); }, [](ZQUIVAR& v) { v.SetObject(&object); }, 0,
         "objects never match"},
        {[](ZQUIVAR& v) { v.SetArgument(1); }, [](ZQUIVAR& v) { v.SetArgument(1); }, 0,
         "argument references never match"},
    };
    for (const EQUALSCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQUIVAR a, b;
        c.fnA(a);
        c.fnB(b);
        // Asked both ways round, since the answer must not depend on which side is which.
        EXPECT_EQ(a.Equals(&b), c.nExpected);
        EXPECT_EQ(b.Equals(&a), c.nExpected);
    }
}

// A setter, the kind it must leave behind, and how many times each listener must be told.
struct SETTERCASE {
    std::function<void(ZQUIVAR&)> fnSet;
    int nKind;
    int nNotifications;
    const char* szWhy;
};

TEST(ZQUIVAR, EverySetterNotifiesExceptClear)
{
    static PROBE object;
    const SETTERCASE aCases[] = {
        {[](ZQUIVAR& v) { v.SetInteger(-7); }, ZQUIVAR_INTEGER, 1, "integer"},
        {[](ZQUIVAR& v) { v.SetString("x"); }, ZQUIVAR_STRING, 1, "narrow text"},
        {[](ZQUIVAR& v) { v.SetWString(u"x"); }, ZQUIVAR_WSTRING, 1, "wide text"},
        {[](ZQUIVAR& v) { v.SetReal(3 << 16); }, ZQUIVAR_REAL, 1, "real"},
        {[](ZQUIVAR& v) { v.SetObject(&object); }, ZQUIVAR_OBJECT, 1, "object"},
        {[](ZQUIVAR& v) { v.SetObject(nullptr); }, ZQUIVAR_NONE, 1, "no object: kind 0, told"},
        {[](ZQUIVAR& v) { v.SetArgument(2); }, ZQUIVAR_ARGUMENT, 1, "argument"},
        {[](ZQUIVAR& v) { v.SetObjectName("obj"); }, ZQUIVAR_OBJECTNAME, 1,
         "object name: told once, as a narrow text"},
        {[](ZQUIVAR& v) { EXPECT_EQ(v.AssignInteger(9), 9); }, ZQUIVAR_INTEGER, 1, "AssignInteger"},
        {[](ZQUIVAR& v) { v.Clear(); }, ZQUIVAR_NONE, 0, "Clear tells nobody"},
        {[](ZQUIVAR& v) { v.ClearMember(); }, ZQUIVAR_NONE, 0, "ClearMember tells nobody"},
    };
    for (const SETTERCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQUIVAR v;
        v.SetString("old"); // every setter frees this first (ASan checks)
        LISTENER a, b;
        v.AddListener(&a);
        v.AddListener(&b);
        c.fnSet(v);
        EXPECT_EQ(v.nKind, c.nKind);
        EXPECT_EQ(a.nCalls, c.nNotifications);
        EXPECT_EQ(b.nCalls, c.nNotifications);
        // Without a notification the field still holds its starting -1, so it is checked only when
        // a call was expected.
        if (c.nNotifications) {
            EXPECT_EQ(a.nLastReserved, 0);
        }
        // The listeners are declared after v and are destroyed before it, so they are taken off
        // while they still exist.
        v.RemoveListener(&a);
        v.RemoveListener(&b);
        // Drops what the case stored, including a reference to the shared probe, so that its count
        // can be checked after the loop.
        v.Clear();
    }
    EXPECT_EQ(object.RefCnt, 1) << "every object reference was released";
}

TEST(ZQUIVAR, ListenersAreToldInOrderAndRemovedOnce)
{
    ZQUIVAR v;
    LISTENER a;
    v.AddListener(&a);
    // Being listed twice, a hears the first change twice (2). One removal takes out one entry, so
    // the next change adds a single call (3), and after the second removal the count stays at 3.
    v.AddListener(&a); // no duplicate check: told twice
    v.SetInteger(1);
    EXPECT_EQ(a.nCalls, 2);
    v.RemoveListener(&a);
    v.SetInteger(2);
    EXPECT_EQ(a.nCalls, 3);
    v.RemoveListener(&a);
    v.RemoveListener(&a); // not listed: nothing
    v.SetInteger(3);
    EXPECT_EQ(a.nCalls, 3);
}

TEST(ZQUIVAR, AssignCopiesAndCountsObjectReferences)
{
    int nDestroyed = 0;
    PROBE* pObject = new PROBE;
    pObject->pDestroyed = &nDestroyed;
    ZQUIVAR a;
    a.SetObject(pObject);
    // The count goes from 1 at creation to 2 in SetObject and back to 1 here.
    pObject->Release(); // the value holds the only reference now
    EXPECT_EQ(pObject->RefCnt, 1);
    ZQUIVAR* pCopy = ZQUIVAR::CopyConstruct(&a);
    EXPECT_EQ(pObject->RefCnt, 2);
    pCopy->Clear();
    EXPECT_EQ(pObject->RefCnt, 1) << "clearing the copy releases only its reference";
    EXPECT_EQ(nDestroyed, 0);
    // The copy belongs to the caller and is released like any counted object. It was cleared
    // before, so pObject is not touched.
    pCopy->Release();
    // Overwriting the value drops the last reference, which destroys the probe.
    a.SetInteger(0);
    EXPECT_EQ(nDestroyed, 1);

    // Texts are duplicated, and the name is not copied.
    ZQUIVAR s;
    s.SetName("vText");
    s.SetWString(u"wide");
    ZQUIVAR* pText = ZQUIVAR::CopyConstruct(&s);
    EXPECT_STREQ(pText->UIObjectName, "");
    ASSERT_TRUE(pText->isWString());
    // Different addresses show that each value has a buffer of its own, so changing or freeing one
    // cannot affect the other.
    EXPECT_NE(pText->wValue, s.wValue);
    EXPECT_EQ(std::u16string(pText->wValue), u"wide");
    s.SetString("narrow");
    pText->Assign(&s);
    EXPECT_STREQ(pText->szValue, "narrow");
    pText->Assign(pText); // a value assigned from itself keeps its text
    EXPECT_STREQ(pText->szValue, "narrow");
    // The argument is the value's own buffer, so a setter that freed the old text before copying
    // would read freed memory.
    pText->SetString(pText->szValue);
    EXPECT_STREQ(pText->szValue, "narrow");
    pText->Release();
}

TEST(ZQUIVAR, ReplacingAnObjectThatHoldsTheLastReferenceKeepsTheNewOne)
{
    // The value holds the only reference to a variable that holds the value's new object.
    ZQUIVAR outer;
    ZQUIVAR* pInner = new ZQUIVAR;
    PROBE* pObject = new PROBE;
    pInner->SetObject(pObject);
    pObject->Release();
    outer.SetObject(pInner);
    pInner->Release();
    // Dropping the reference to inner destroys it, and with it inner's hold on pObject. The new
    // object must therefore be referenced before the old one is released. The final count of 1
    // shows that inner is gone and outer is the sole holder.
    outer.Assign(pInner); // copy the inner value in place of the reference to inner
    ASSERT_TRUE(outer.isObject());
    EXPECT_EQ(outer.oValue, pObject);
    EXPECT_EQ(pObject->RefCnt, 1);
}

TEST(ZQUIVAR, SetAndClearMembersAndTheirListeners)
{
    ZQUIVAR v;
    EXPECT_EQ(v.FindMember("set"), ZQUI_SET);
    EXPECT_EQ(v.FindMember("Clear"), ZQUI_CLEAR);
    EXPECT_EQ(v.FindMember("SHOW"), -1);
    LISTENER l;
    v.AddListener(&l);
    ZQUIARGS args(0);
    ZQUIVAR value;
    value.SetInteger(42);
    args.Add(&value);
    EXPECT_EQ(v.Invoke(nullptr, ZQUI_SET, args), ZQUI_OK);
    EXPECT_EQ(v.GetInteger(), 42);
    EXPECT_EQ(l.nCalls, 1);
    EXPECT_EQ(v.Invoke(nullptr, ZQUI_CLEAR, theEmptyArgs), ZQUI_OK);
    EXPECT_TRUE(v.isEmpty());
    // Still 1 from the SET: clearing through the member is as silent as calling Clear directly.
    EXPECT_EQ(l.nCalls, 1);
    v.RemoveListener(&l);
}

// Googletest runs suites whose names end in DeathTest before the others. Each statement dies in a
// child process, so v is unchanged for the second check.
TEST(ZQUIVARDeathTest, WrongKindsAndMissingArgumentsAreFatal)
{
    ZQUIVAR v;
    v.SetString("5");
    // The text "5" is not converted to a number. The backslashes make the parentheses literal in
    // the pattern, which is matched against the child's stderr.
    EXPECT_DEATH(v.GetInteger(), "isInteger\\(\\)");
    // SET reads argument 0 of an empty list, and 0 < 0 fails the range check.
    EXPECT_DEATH(v.Invoke(nullptr, ZQUI_SET, theEmptyArgs), "n >= 0 && n < nCount");
}

} // namespace
