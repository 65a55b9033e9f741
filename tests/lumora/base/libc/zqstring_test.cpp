/*
 * Tests the reference-counted string in its wide and narrow classes, mostly through typed cases
 * that run once for each. A string points to its characters and keeps a header with reference
 * count, length and capacity, which the cases read to see when a buffer is shared, copied, kept or
 * released. A count of -1 marks a buffer that is not counted: either the one shared by empty
 * strings or a locked one. Writing to a shared string must first give it a buffer of its own. The
 * end of the file covers wide-only operations and the free functions for duplicating, comparing
 * and searching text.
 */
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/platform/zqmemory.h"

#include <gtest/gtest.h>

#include <string>

// Both classes share one design; most cases run for each through these helpers, which build
// a string from ASCII and read it back as ASCII.
template <class STR> struct TRAITS;
template <> struct TRAITS<ZQSTRING> {
    typedef char16_t CH;
};
template <> struct TRAITS<ZQSTRINGA> {
    typedef char CH;
};

// The cast to BYTE keeps "\xE9" at 0x00E9 in the wide class; a signed char would turn it into
// 0xFFE9.
template <class STR> std::basic_string<typename TRAITS<STR>::CH> Units(const char* sz)
{
    std::basic_string<typename TRAITS<STR>::CH> s;
    for (; *sz; sz++)
        s += typename TRAITS<STR>::CH(BYTE(*sz));
    return s;
}

// Goes by the stored length and not the terminator, so a wrong length shows. Wide units are cut to
// their low byte, so this suits text below 0x100.
template <class STR> std::string Ascii(const STR& str)
{
    std::string s;
    for (int i = 0; i < str.GetLength(); i++)
        s += char(str.GetChars()[i]);
    return s;
}

template <class STR> STR Make(const char* sz)
{
    // The temporary from Units dies at the end of this statement, so the result depends on the
    // constructor copying the text.
    return STR(Units<STR>(sz).c_str());
}

template <class STR> class ZQSTRINGS : public testing::Test
{
};
typedef testing::Types<ZQSTRING, ZQSTRINGA> STRINGTYPES;
TYPED_TEST_SUITE(ZQSTRINGS, STRINGTYPES);

TYPED_TEST(ZQSTRINGS, EmptyStringsShareOneBufferThatIsNeverCounted)
{
    TypeParam a, b(a), c(Units<TypeParam>("").c_str());
    // The cast gives the null a character pointer type, which selects that constructor.
    TypeParam d(static_cast<const typename TRAITS<TypeParam>::CH*>(nullptr));
    b = a;
    const ZQSTRINGDATA* pEmpty = a.GetHeader();
    EXPECT_EQ(b.GetHeader(), pEmpty);
    EXPECT_EQ(c.GetHeader(), pEmpty);
    EXPECT_EQ(d.GetHeader(), pEmpty);
    EXPECT_EQ(pEmpty->nRefs, -1);
    EXPECT_EQ(a.GetChars()[0], 0);
    {
        // Each call here works on the buffer common to the empty strings. One that wrote to it or
        // counted it would damage the others, which the checks after the block would show.
        TypeParam e = Make<TypeParam>("x");
        e.Clear(); // releases its buffer and lands on the shared one
        EXPECT_EQ(e.GetHeader(), pEmpty);
        e.Compact();
        e.ReleaseBuffer(-1);
        e.TrimLeft();
        e.TrimRight();
        e.ToUpper();
    }
    EXPECT_EQ(pEmpty->nRefs, -1);
    EXPECT_EQ(pEmpty->nLength, 0);
}

TYPED_TEST(ZQSTRINGS, CopiesShareUntilOneIsWritten)
{
    TypeParam a = Make<TypeParam>("abc");
    TypeParam b(a);
    EXPECT_EQ(a.GetChars(), b.GetChars());
    EXPECT_EQ(a.GetHeader()->nRefs, 2);
    // The write moves a to a buffer of its own; b keeps the old one, whose count drops from 2 to
    // 1.
    a.SetAt(0, 'x');
    EXPECT_EQ(Ascii(a), "xbc");
    EXPECT_EQ(Ascii(b), "abc");
    EXPECT_EQ(b.GetHeader()->nRefs, 1);

    TypeParam c = Make<TypeParam>("def");
    c = b;
    c += Units<TypeParam>("!").c_str();
    EXPECT_EQ(Ascii(b), "abc");
    EXPECT_EQ(Ascii(c), "abc!");
}

TYPED_TEST(ZQSTRINGS, SelfAssignmentAndSelfAppend)
{
    TypeParam a = Make<TypeParam>("abc");
    // Going through a reference makes source and target the same object without the expression
    // saying so.
    const TypeParam& r = a;
    a = r;
    EXPECT_EQ(Ascii(a), "abc");
    EXPECT_EQ(a.GetHeader()->nRefs, 1);
    // The source lies in the buffer being outgrown, so its text must be copied before that buffer
    // is released.
    a += r;
    EXPECT_EQ(Ascii(a), "abcabc");
    a.GetBuffer(20); // room to append in place
    // Six more characters fit the capacity of 20, so source and target share one buffer. The
    // length must be known before copying, since the first character written replaces the
    // terminator of the source.
    a += a.GetChars();
    EXPECT_EQ(Ascii(a), "abcabcabcabc");
    // The source begins three characters into the target's own buffer, so the copy has to cope
    // with overlapping ranges.
    a = a.GetChars() + 3; // a tail of its own text
    EXPECT_EQ(Ascii(a), "abcabcabc");
}

TYPED_TEST(ZQSTRINGS, SubstringsClampTheirBounds)
{
    struct CASE {
        const char* szSource;
        int nFirst, nCount; // nCount -99: Mid(first); nFirst -99: Left(nCount); -98: Right
        const char* szExpected;
    };
    // A negative start is raised to 0 without shortening the count: Mid(-2, 2) of "abcd" gives
    // "ab". A start past the end or a negative count gives an empty string.
    static const CASE aCases[] = {
        {"abc", -99, -3, ""},     {"abc", -99, 100, "abc"},  {"abcd", -98, 2, "cd"},
        {"abcd", -98, 9, "abcd"}, {"abc", 5, 2, ""},         {"abcd", -2, 2, "ab"},
        {"abcd", 1, 10, "bcd"},   {"abcd", 2, -99, "cd"},    {"abcd", 1, -1, ""},
        {"abcd", 4, -99, ""},     {"abcd", -3, -99, "abcd"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szSource) + " " + std::to_string(c.nFirst) + " " +
                     std::to_string(c.nCount));
        TypeParam s = Make<TypeParam>(c.szSource);
        TypeParam result = c.nFirst == -99   ? s.Left(c.nCount)
                           : c.nFirst == -98 ? s.Right(c.nCount)
                           : c.nCount == -99 ? s.Mid(c.nFirst)
                                             : s.Mid(c.nFirst, c.nCount);
        EXPECT_EQ(Ascii(result), c.szExpected);
        // Empty results are left out, as they may share the common empty buffer with the source.
        if (result.GetLength()) {
            EXPECT_NE(result.GetChars(), s.GetChars()); // never shares the source
        }
        EXPECT_EQ(result.GetHeader()->nCapacity, result.GetLength());
    }
}

TYPED_TEST(ZQSTRINGS, FindVariants)
{
    TypeParam s = Make<TypeParam>("abcabc");
    EXPECT_EQ(s.Find('c'), 2);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(s.Find(Units<TypeParam>("ca").c_str()), 2);
    EXPECT_EQ(s.Find(Units<TypeParam>("cx").c_str()), -1);
    EXPECT_EQ(s.Find(Units<TypeParam>("").c_str()), 0);
    EXPECT_EQ(s.FindLast('a'), 3);
    // Looking for 0 finds the terminator, whose index equals the length.
    EXPECT_EQ(s.FindLast(0), 6);
    EXPECT_EQ(s.FindAny(Units<TypeParam>("xc").c_str()), 2);
    EXPECT_EQ(s.FindAny(Units<TypeParam>("xyz").c_str()), -1);
    // PrefixIn takes the leading run made up of characters from the set, in whatever order;
    // PrefixNotIn takes the run before the first character of the set.
    EXPECT_EQ(Ascii(s.PrefixIn(Units<TypeParam>("ba").c_str())), "ab");
    EXPECT_EQ(Ascii(s.PrefixNotIn(Units<TypeParam>("c").c_str())), "ab");
}

TYPED_TEST(ZQSTRINGS, CutTokenTakesTheTextBeforeTheFirstDelimiter)
{
    struct CASE {
        const char* szSource;
        const char* szToken;
        const char* szRest;
    };
    // The argument is a set of delimiters, not a word: "a;b,c" is cut at ';' because that comes
    // first. The delimiter itself ends up in neither part.
    static const CASE aCases[] = {
        {"a,b,c", "a", "b,c"}, {",x", "", "x"}, {"abc", "abc", ""}, {"a;b,c", "a", "b,c"}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szSource);
        TypeParam s = Make<TypeParam>(c.szSource);
        TypeParam token = s.CutToken(Units<TypeParam>(",;").c_str());
        EXPECT_EQ(Ascii(token), c.szToken);
        EXPECT_EQ(Ascii(s), c.szRest);
    }
    TypeParam s = Make<TypeParam>("abc");
    TypeParam token = s.CutToken(Units<TypeParam>(",").c_str());
    EXPECT_EQ(s.GetHeader()->nRefs, -1); // back on the shared empty buffer
    // The token holds the whole text in a buffer no other string shares.
    EXPECT_EQ(token.GetHeader()->nRefs, 1);
}

TYPED_TEST(ZQSTRINGS, TrimmingKeepsTheCapacity)
{
    struct CASE {
        const char* szSource;
        bool bLeft;
        const char* szExpected;
    };
    // Trimming also removes \v and \f, which WhiteSpace() does not hold. The byte 0xA0, a blank in
    // Latin-1, has to stay.
    static const CASE aCases[] = {
        {"  ab", true, "ab"},       {"ab \t", false, "ab"}, {" \t\r\n\v\f", true, ""},
        {" \t\r\n\v\f", false, ""}, {"a b", true, "a b"},   {"\xA0x", true, "\xA0x"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szSource);
        TypeParam s = Make<TypeParam>(c.szSource);
        int nCapacity = s.GetHeader()->nCapacity;
        if (c.bLeft)
            s.TrimLeft();
        else
            s.TrimRight();
        EXPECT_EQ(Ascii(s), c.szExpected);
        EXPECT_EQ(s.GetChars()[s.GetLength()], 0);
        // An empty result is not checked, since it may have moved to the shared empty buffer with
        // its own capacity.
        if (s.GetLength()) {
            EXPECT_EQ(s.GetHeader()->nCapacity, nCapacity);
        }
    }
}

TYPED_TEST(ZQSTRINGS, TrimOfASharedStringLeavesTheOtherAlone)
{
    TypeParam a = Make<TypeParam>("  ab  ");
    TypeParam b(a);
    // The first trim has to detach a from b; the second then works on a buffer that is already its
    // own.
    a.TrimLeft();
    a.TrimRight();
    EXPECT_EQ(Ascii(a), "ab");
    EXPECT_EQ(Ascii(b), "  ab  ");
}

TYPED_TEST(ZQSTRINGS, ReleaseBufferStopsAtAnEmbeddedZero)
{
    TypeParam s;
    auto* p = s.GetBuffer(10);
    EXPECT_EQ(s.GetHeader()->nCapacity, 10);
    const char ach[] = {'a', 'b', 0, 'c', 'd', 0};
    for (int i = 0; i < 6; i++)
        p[i] = ach[i];
    // -1 asks for the length to be measured up to the first zero, so the 'c' and 'd' behind it are
    // dropped from the text.
    s.ReleaseBuffer(-1);
    EXPECT_EQ(s.GetLength(), 2);
    EXPECT_EQ(Ascii(s), "ab");
    // Unlike GetBuffer, this sets the length at once and puts the terminator behind it.
    p = s.GetBufferOfLength(4);
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(p[4], 0);
}

TYPED_TEST(ZQSTRINGS, GetBufferOfASharedStringCopiesFirst)
{
    TypeParam a = Make<TypeParam>("abc");
    TypeParam b(a);
    // Asks for less than the current length: the text must survive, so the capacity becomes 3 and
    // not 2.
    auto* p = a.GetBuffer(2);
    EXPECT_NE(p, b.GetChars());
    EXPECT_EQ(a.GetHeader()->nCapacity, 3); // the larger of n and the length
    p[0] = 'z';
    a.ReleaseBuffer(3);
    EXPECT_EQ(Ascii(a), "zbc");
    EXPECT_EQ(Ascii(b), "abc");
}

TYPED_TEST(ZQSTRINGS, ShorterAssignmentKeepsTheBufferAndCompactGivesItBack)
{
    TypeParam s = Make<TypeParam>("abcdef");
    const auto* pOld = s.GetChars();
    s = Units<TypeParam>("xy").c_str();
    // A shorter text is copied into the existing buffer, so the capacity stays 6 until Compact
    // moves it to a buffer of 2.
    EXPECT_EQ(s.GetChars(), pOld);
    EXPECT_EQ(s.GetHeader()->nCapacity, 6);
    s.Compact();
    EXPECT_EQ(s.GetHeader()->nCapacity, 2);
    EXPECT_EQ(Ascii(s), "xy");
}

TYPED_TEST(ZQSTRINGS, LockedStringsAreCopiedNotShared)
{
    TypeParam a = Make<TypeParam>("abc");
    // The lock is stored as the count -1, so no holders can be counted and copies made from here
    // on need their own buffer.
    a.Lock();
    EXPECT_EQ(a.GetHeader()->nRefs, -1);
    TypeParam b(a);
    EXPECT_NE(b.GetChars(), a.GetChars());
    TypeParam c;
    c = a;
    EXPECT_NE(c.GetChars(), a.GetChars());
    EXPECT_EQ(Ascii(c), "abc");
    // A plain assignment might take over the source's buffer, but a locked target has its
    // characters copied in, so pointers into the buffer stay valid.
    a = Make<TypeParam>("x"); // fits: keeps the locked buffer
    EXPECT_EQ(a.GetHeader()->nRefs, -1);
    EXPECT_EQ(Ascii(a), "x");
    a.Unlock();
    EXPECT_EQ(a.GetHeader()->nRefs, 1);
}

TYPED_TEST(ZQSTRINGS, AppendKeepsALockOnlyWhileItFits)
{
    TypeParam s = Make<TypeParam>("ab");
    s.GetBuffer(4);
    auto* p = s.Lock();
    s += Units<TypeParam>("cd").c_str(); // fits the capacity of 4
    EXPECT_EQ(s.GetChars(), p);
    EXPECT_EQ(s.GetHeader()->nRefs, -1);
    // The fifth character exceeds the capacity of 4, so the pointer from Lock no longer belongs to
    // the string, and the lock is lost with the old buffer.
    s += 'e'; // does not fit: a new, unlocked buffer
    EXPECT_NE(s.GetChars(), p);
    EXPECT_EQ(s.GetHeader()->nRefs, 1);
    EXPECT_EQ(Ascii(s), "abcde");
}

TYPED_TEST(ZQSTRINGS, ClearOfALockedStringKeepsBufferAndLock)
{
    TypeParam s = Make<TypeParam>("abc");
    auto* p = s.Lock();
    s.Clear();
    EXPECT_EQ(s.GetChars(), p);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetHeader()->nRefs, -1);
    s.Unlock();
    // Clear acts only on a string with text, so this one keeps its private buffer even though it
    // is empty and unlocked.
    s.Clear(); // length 0 already: unchanged
    EXPECT_EQ(s.GetChars(), p);
}

TYPED_TEST(ZQSTRINGS, ConstructorsAndJoins)
{
    // The first form repeats a character; a count of zero or less gives an empty string. The form
    // with a pointer takes that many characters from the text.
    EXPECT_EQ(Ascii(TypeParam('x', 3)), "xxx");
    EXPECT_EQ(TypeParam('x', 0).GetLength(), 0);
    EXPECT_EQ(TypeParam('x', -2).GetLength(), 0);
    EXPECT_EQ(Ascii(TypeParam(Units<TypeParam>("abcdef").c_str(), 3)), "abc");
    EXPECT_EQ(TypeParam(Units<TypeParam>("abc").c_str(), 0).GetLength(), 0);

    TypeParam a = Make<TypeParam>("ab"), b = Make<TypeParam>("cd");
    // A typed null, so that the overloads for character pointers are chosen; joining it adds
    // nothing.
    const typename TRAITS<TypeParam>::CH* pNull = nullptr;
    EXPECT_EQ(Ascii(a + b), "abcd");
    EXPECT_EQ(Ascii(a + Units<TypeParam>("x").c_str()), "abx");
    EXPECT_EQ(Ascii(Units<TypeParam>("x").c_str() + b), "xcd");
    EXPECT_EQ(Ascii(a + pNull), "ab");
    TypeParam joined = a + b;
    EXPECT_EQ(joined.GetHeader()->nCapacity, 4);
    // Joining two empty strings must end on the shared empty buffer, recognised by its count of
    // -1.
    EXPECT_EQ((TypeParam() + TypeParam()).GetHeader()->nRefs, -1);
    a += pNull;
    EXPECT_EQ(Ascii(a), "ab");
}

TYPED_TEST(ZQSTRINGS, CaseMappingTouchesOnlyAsciiLetters)
{
    // 0xE9 and 0xC9 are a lower and upper case pair in Latin-1, so a mapping that went beyond
    // ASCII would change one of them. The second string shares the buffer and shows that the
    // mapping detaches first.
    TypeParam s = Make<TypeParam>("aZ09\xE9\xC9");
    TypeParam kept(s);
    s.ToUpper();
    EXPECT_EQ(Ascii(s), "AZ09\xE9\xC9");
    s.ToLower();
    EXPECT_EQ(Ascii(s), "az09\xE9\xC9");
    EXPECT_EQ(Ascii(kept), "aZ09\xE9\xC9");
}

TYPED_TEST(ZQSTRINGS, FormatMayReadItsOwnText)
{
    TypeParam s = Make<TypeParam>("abc");
    // Two arguments point into the buffer being replaced, so the new text must be complete before
    // the old buffer is overwritten or released.
    s.Format(Units<TypeParam>("%s-%d-%s").c_str(), s.GetChars(), 42, s.GetChars());
    EXPECT_EQ(Ascii(s), "abc-42-abc");
    EXPECT_EQ(s.GetHeader()->nCapacity, s.GetLength()); // measured, not guessed
    // The sign counts towards the width of 5, and the zeros go between it and the digits.
    TypeParam t = TypeParam::Formatted(Units<TypeParam>("%05d").c_str(), -42);
    EXPECT_EQ(Ascii(t), "-0042");
}

TYPED_TEST(ZQSTRINGS, WhiteSpaceHoldsTheFourBlanks)
{
    EXPECT_EQ(Ascii(TypeParam::WhiteSpace()), " \t\r\n");
    // The same object must come back from each call, not a fresh string.
    EXPECT_EQ(&TypeParam::WhiteSpace(), &TypeParam::WhiteSpace());
}

TEST(ZQSTRING, WideOnlyOperations)
{
    ZQSTRING s(u"ab\u00e9\u4e2d");
    EXPECT_EQ(s.GetAt(3), u'\u4e2d');
    // Shares the buffer, so reversing in place without detaching would turn this text round as
    // well.
    ZQSTRING kept(s);
    s.Reverse();
    EXPECT_EQ(s.GetAt(0), u'\u4e2d');
    EXPECT_EQ(s.GetAt(3), u'a');
    EXPECT_EQ(kept.GetAt(0), u'a');
    s.ToUpper(); // characters above 127 stay
    EXPECT_EQ(s.GetAt(1), u'\u00e9');
    EXPECT_EQ(s.GetAt(3), u'A');
}

TEST(ZQSTRING, TrimmingKnowsNoBlankAbove255)
{
    // U+3000 and U+2003 are spaces in Unicode, but neither side may be trimmed, so all three units
    // remain.
    ZQSTRING s(u"\u3000x\u2003");
    s.TrimLeft();
    s.TrimRight();
    EXPECT_EQ(s.GetLength(), 3);
}

TEST(ZQSTRINGDeathTest, WritesOutsideTheTextAreFatal)
{
    ZQSTRING s(u"abc");
    // Index 3 is the terminator: readable, but not part of the text that may be written. The
    // quoted words must match the failed condition's message, so rewording that check means
    // changing them here.
    EXPECT_DEATH(s.SetAt(3, u'x'), "nIndex >= 0 && nIndex < GetLength");
    // The text "abc" was given a capacity of 3, so a length of 4 would put the terminator outside
    // the buffer.
    EXPECT_DEATH(s.ReleaseBuffer(4), "nNewLength <= pData->nCapacity");
}

TEST(STRDUP, CopiesIntoEngineMemory)
{
    EXPECT_EQ(StrDup(nullptr), nullptr);
    EXPECT_EQ(WStrDup(nullptr), nullptr);
    char* sz = StrDup("abc");
    EXPECT_STREQ(sz, "abc");
    // The copies belong to the caller and are released with ZQFree, not free or delete.
    ZQFree(sz);
    char16_t* p = WStrDup(u"ab\u4e2d");
    EXPECT_EQ(ZQStrCmpW(p, u"ab\u4e2d"), 0);
    ZQFree(p);
    // An empty text still gets a block of its own holding the terminator, unlike null, which gives
    // null.
    p = WStrDup(u"");
    EXPECT_EQ(p[0], 0);
    ZQFree(p);
}

TEST(ZQSTRW, Helpers)
{
    EXPECT_EQ(ZQStrLenW(nullptr), 0);
    EXPECT_EQ(ZQStrLenW(u"abc"), 3);
    EXPECT_EQ(ZQStrCmpW(u"abc", u"abc"), 0);
    EXPECT_LT(ZQStrCmpW(u"ab", u"abc"), 0);
    // Taken as a signed 16-bit value, 0xFFFF would be -1 and sort before 'a'.
    EXPECT_GT(ZQStrCmpW(u"\uffff", u"a"), 0); // units compare unsigned
    EXPECT_EQ(ZQStrNCmpW(u"abcx", u"abcy", 3), 0);
    EXPECT_NE(ZQStrNCmpW(u"abcx", u"abcy", 4), 0);
    char16_t ach[4];
    // The answer is the full source length, so a result of 4 or more tells the caller that the
    // text was cut; three units and the terminator were written.
    EXPECT_EQ(ZQStrCpyNW(ach, 4, u"abcdef"), 6);
    EXPECT_EQ(ZQStrCmpW(ach, u"abc"), 0);
    EXPECT_EQ(ZQStrCpyNW(ach, 4, u"ab"), 2);
    EXPECT_EQ(ZQStrCmpW(ach, u"ab"), 0);
    // This form takes no size: "xyz" and its terminator exactly fill the 4 units.
    ZQStrCpyW(ach, u"xyz");
    EXPECT_EQ(ZQStrCmpW(ach, u"xyz"), 0);
    const char16_t* pText = u"hello";
    EXPECT_EQ(ZQStrChrW(pText, u'l'), pText + 2);
    // As with FindLast, looking for 0 finds the terminator.
    EXPECT_EQ(ZQStrChrW(pText, 0), pText + 5);
    EXPECT_EQ(ZQStrChrW(pText, u'z'), nullptr);
    EXPECT_EQ(ZQStrStrW(pText, u"llo"), pText + 2);
    EXPECT_EQ(ZQStrStrW(pText, u"lol"), nullptr);
    EXPECT_EQ(ZQStrStrW(pText, u""), pText);
}

TEST(ZQSTRICMPA, FoldsAsciiLettersOnly)
{
    struct CASE {
        const char* szA;
        const char* szB;
        // Compared for equality, so the function must answer exactly -1, 0 or 1 and not just the
        // right sign.
        int nExpected;
        const char* szWhy;
    };
    // 0xE9 and 0xC9 differ in the same bit as 'a' and 'A', so folding without a range check would
    // make them equal. In the last row the letters fold together and 0x5F against 0x5B decides.
    static const CASE aCases[] = {
        {"Version", "vERSION", 0, "letters fold both ways"},
        {"abc", "abd", -1, "ordered by the folded letters"},
        {"abc", "ab", 1, "a longer text is greater"},
        {"", "", 0, "empty texts are equal"},
        {"\xE9", "\xC9", 1, "bytes above ASCII are not folded"},
        {"a_", "A[", 1, "'_' lies above 'Z' and '['"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ZQStrICmpA(c.szA, c.szB), c.nExpected);
    }
}
