/*
 * Implements both string classes as one template over the character type. A string is a single
 * pointer to characters that sit directly behind a header with the reference count, length and
 * capacity. Copies share that block by raising the count, and writers first detach through
 * CopyBeforeWrite or by building a new block. New text is copied before Release drops the old
 * block, because source and destination may be the same buffer. A negative count means locked, and
 * such a block has one owner. The free functions at the end work on plain zero-terminated text and
 * don't use the header.
 */
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

// Every empty string of both classes points at this one text. Its count of -1 makes it
// behave as a locked buffer (copied, never shared) and nothing ever counts it or frees it;
// the code never stores into it either.
static struct {
    // The header must stay directly in front of dwZero: Data() steps back by the header's size
    // from the characters and has to land here.
    ZQSTRINGDATA hdr;
    DWORD dwZero;
} s_empty = {{-1, 0, 0}, 0};

// The zero is a whole DWORD, so it reads as a terminator for 8-bit and 16-bit characters alike.
template <class CH> static CH* EmptyChars()
{
    return reinterpret_cast<CH*>(&s_empty.dwZero);
}

// Accepts the space and codes 9 to 13, so trimming also strips vertical tab and form feed, which
// WhiteSpace() doesn't list.
template <class CH> static bool IsWhiteSpace(CH c)
{
    unsigned n = sizeof(CH) == 1 ? unsigned(BYTE(c)) : unsigned(c);
    return n == ' ' || (n >= '\t' && n <= '\r');
}

// The set's own zero ends the loop before it is compared, so a zero character is never in a set.
template <class CH> static bool InSet(CH c, const CH* pSet)
{
    for (; *pSet; pSet++) {
        if (*pSet == c)
            return true;
    }
    return false;
}

// Private helpers

template <class CH, class STR> ZQSTRINGDATA* ZQSTRINGBASE<CH, STR>::Data() const
{
    return reinterpret_cast<ZQSTRINGDATA*>(reinterpret_cast<char*>(pChars) - sizeof(ZQSTRINGDATA));
}

template <class CH, class STR> bool ZQSTRINGBASE<CH, STR>::IsSharedEmpty() const
{
    return Data() == &s_empty.hdr;
}

template <class CH, class STR> int ZQSTRINGBASE<CH, STR>::TextLength(const CH* pText)
{
    int n = 0;
    if (pText) {
        while (pText[n])
            n++;
    }
    return n;
}

// A buffer of exactly nCapacity characters holding nLength of them (the caller fills them);
// 0 gives the shared empty text.
template <class CH, class STR> CH* ZQSTRINGBASE<CH, STR>::Allocate(int nCapacity, int nLength)
{
    if (nCapacity <= 0)
        return EmptyChars<CH>();
    // The extra character is for the terminator: three char16_t units take the 12-byte header plus
    // 4 * 2 bytes, 20 in all.
    void* pBlock = ZQMalloc(sizeof(ZQSTRINGDATA) + (size_t(nCapacity) + 1) * sizeof(CH));
    ZQASSERT2(pBlock != nullptr, "Out of memory: a string buffer could not be allocated.", nullptr);
    ZQSTRINGDATA* pData = static_cast<ZQSTRINGDATA*>(pBlock);
    pData->nRefs = 1;
    pData->nLength = nLength;
    pData->nCapacity = nCapacity;
    CH* p = reinterpret_cast<CH*>(pData + 1);
    p[nLength] = 0;
    return p;
}

// Gives up this string's share and leaves it validly empty. A count of 2 drops to 1 and the block
// lives on; a locked block goes from -1 to -2 and is freed, as it has no other owner.
template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::Release()
{
    if (IsSharedEmpty())
        return;
    ZQSTRINGDATA* pData = Data();
    if (--pData->nRefs <= 0)
        ZQFree(pData);
    pChars = EmptyChars<CH>();
}

// Keeps the buffer when it is ours alone (or locked) and big enough; the text may lie inside
// this string's own buffer.
template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::AssignChars(const CH* pText, int nCount)
{
    ZQSTRINGDATA* pData = Data();
    // Without this exit an empty assignment to an empty string would pass the capacity test below
    // (0 >= 0) and store into the shared text.
    if (IsSharedEmpty() && nCount == 0)
        return;
    if (pData->nRefs <= 1 && pData->nCapacity >= nCount) {
        memmove(pChars, pText, size_t(nCount) * sizeof(CH));
        pData->nLength = nCount;
        pChars[nCount] = 0;
        return;
    }
    // The new block starts with a count of 1, so a lock ends here and a pointer handed out by Lock
    // is no longer valid.
    CH* pNew = Allocate(nCount, nCount);
    memcpy(pNew, pText, size_t(nCount) * sizeof(CH));
    Release();
    pChars = pNew;
}

// The new buffer is filled before the old one is released, so a string may append itself.
template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::AppendChars(const CH* pText, int nCount)
{
    if (nCount <= 0)
        return;
    ZQSTRINGDATA* pData = Data();
    int nLength = pData->nLength;
    // The shared empty text has capacity 0 and nCount is at least 1 here, so it can't take this
    // branch.
    if (pData->nRefs <= 1 && pData->nCapacity - nLength >= nCount) {
        memmove(pChars + nLength, pText, size_t(nCount) * sizeof(CH));
        pData->nLength = nLength + nCount;
        pChars[nLength + nCount] = 0;
        return;
    }
    // Appending to a text that has some grows it by half at least, so a text built piece by
    // piece is copied a few times rather than once per piece; a first text is sized exactly.
    int nRoom = nLength + nCount;
    // With 10 characters, adding 1 asks for 11 and gets room for 15; adding 8 gets exactly 18.
    if (nLength > 0 && nRoom < nLength + nLength / 2)
        nRoom = nLength + nLength / 2;
    CH* pNew = Allocate(nRoom, nLength + nCount);
    memcpy(pNew, pChars, size_t(nLength) * sizeof(CH));
    memcpy(pNew + nLength, pText, size_t(nCount) * sizeof(CH));
    Release();
    pChars = pNew;
}

// Must run before any store into pChars, and pChars must be read again afterwards because it may
// have moved. Locked buffers and the shared empty text are left as they are, so callers must
// themselves avoid storing into an empty string.
template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::CopyBeforeWrite()
{
    if (Data()->nRefs < 2)
        return;
    int nLength = GetLength();
    CH* pNew = Allocate(nLength, nLength);
    memcpy(pNew, pChars, size_t(nLength) * sizeof(CH));
    Release();
    pChars = pNew;
}

template <class CH, class STR>
STR ZQSTRINGBASE<CH, STR>::Join(const CH* pA, int nA, const CH* pB, int nB)
{
    STR str;
    // Overwriting the pointer loses nothing, since a new string holds only the shared empty text.
    // Two empty parts make Allocate return that text again.
    str.pChars = Allocate(nA + nB, nA + nB);
    if (nA)
        memcpy(str.pChars, pA, size_t(nA) * sizeof(CH));
    if (nB)
        memcpy(str.pChars + nA, pB, size_t(nB) * sizeof(CH));
    return str;
}

// Counts leading characters whose membership in the set equals bInSet, up to the first zero. For "
// ab", the set " " with true gives 2, and the set "b" with false gives 3.
template <class CH, class STR>
int ZQSTRINGBASE<CH, STR>::SpanLength(const CH* pSet, bool bInSet) const
{
    int n = 0;
    while (pChars[n] && InSet(pChars[n], pSet) == bInSet)
        n++;
    return n;
}

// Creation

template <class CH, class STR> ZQSTRINGBASE<CH, STR>::ZQSTRINGBASE() : pChars(EmptyChars<CH>()) {}

template <class CH, class STR>
ZQSTRINGBASE<CH, STR>::ZQSTRINGBASE(const ZQSTRINGBASE& other) : pChars(EmptyChars<CH>())
{
    // A negative count can't be raised like an ordinary one: -1 would become 0 and the lock mark
    // would be lost. So the text is copied instead.
    if (other.Data()->nRefs < 0) {
        AssignChars(other.pChars, TextLength(other.pChars));
        return;
    }
    pChars = other.pChars;
    Data()->nRefs++;
}

template <class CH, class STR>
ZQSTRINGBASE<CH, STR>::ZQSTRINGBASE(const CH* pText) : pChars(EmptyChars<CH>())
{
    AssignChars(pText, TextLength(pText));
}

// Takes nCount characters as they are, zeros included, so the caller must have that many readable.
// A null text or a count of zero or less gives an empty string.
template <class CH, class STR>
ZQSTRINGBASE<CH, STR>::ZQSTRINGBASE(const CH* pText, int nCount) : pChars(EmptyChars<CH>())
{
    if (pText && nCount > 0)
        AssignChars(pText, nCount);
}

template <class CH, class STR>
ZQSTRINGBASE<CH, STR>::ZQSTRINGBASE(CH c, int nCount) : pChars(EmptyChars<CH>())
{
    if (nCount <= 0)
        return;
    pChars = Allocate(nCount, nCount);
    for (int i = 0; i < nCount; i++)
        pChars[i] = c;
}

template <class CH, class STR> ZQSTRINGBASE<CH, STR>::~ZQSTRINGBASE()
{
    Release();
}

template <class CH, class STR>
ZQSTRINGBASE<CH, STR>& ZQSTRINGBASE<CH, STR>::operator=(const ZQSTRINGBASE& other)
{
    // Covers self-assignment and two strings that already share a buffer, the shared empty text
    // included.
    if (pChars == other.pChars)
        return *this;
    // The shared empty text also has a negative count but isn't a real lock, so an empty target
    // can still share the other's buffer.
    bool bThisLocked = Data()->nRefs < 0 && !IsSharedEmpty();
    if (bThisLocked || other.Data()->nRefs < 0) {
        AssignChars(other.pChars, other.GetLength());
        return *this;
    }
    Release();
    pChars = other.pChars;
    Data()->nRefs++;
    return *this;
}

template <class CH, class STR> STR& ZQSTRINGBASE<CH, STR>::operator=(const CH* pText)
{
    AssignChars(pText, TextLength(pText));
    return static_cast<STR&>(*this);
}

template <class CH, class STR> STR& ZQSTRINGBASE<CH, STR>::operator+=(const ZQSTRINGBASE& other)
{
    AppendChars(other.pChars, other.GetLength());
    return static_cast<STR&>(*this);
}

template <class CH, class STR> STR& ZQSTRINGBASE<CH, STR>::operator+=(const CH* pText)
{
    AppendChars(pText, TextLength(pText));
    return static_cast<STR&>(*this);
}

template <class CH, class STR> STR& ZQSTRINGBASE<CH, STR>::operator+=(CH c)
{
    AppendChars(&c, 1);
    return static_cast<STR&>(*this);
}

// Queries

template <class CH, class STR> int ZQSTRINGBASE<CH, STR>::Find(CH c) const
{
    int nLength = GetLength();
    // The bound includes the terminator, which is how a zero character is found at the length.
    for (int i = 0; i <= nLength; i++) {
        if (pChars[i] == c)
            return i;
    }
    return -1;
}

template <class CH, class STR> int ZQSTRINGBASE<CH, STR>::Find(const CH* pText) const
{
    int nFind = TextLength(pText);
    int nLength = GetLength();
    // A text longer than this string fails the condition at once and gives -1; an empty one
    // matches at 0.
    for (int i = 0; i + nFind <= nLength; i++) {
        if (memcmp(pChars + i, pText, size_t(nFind) * sizeof(CH)) == 0)
            return i;
    }
    return -1;
}

template <class CH, class STR> int ZQSTRINGBASE<CH, STR>::FindLast(CH c) const
{
    for (int i = GetLength(); i >= 0; i--) {
        if (pChars[i] == c)
            return i;
    }
    return -1;
}

template <class CH, class STR> int ZQSTRINGBASE<CH, STR>::FindAny(const CH* pSet) const
{
    // The span stops at the first member of the set or at the terminator, and the character found
    // there tells which.
    int n = SpanLength(pSet, false);
    return pChars[n] ? n : -1;
}

// A substring never shares the source's buffer, even when it covers all of it.
template <class CH, class STR> STR ZQSTRINGBASE<CH, STR>::Mid(int nFirst, int nCount) const
{
    int nLength = GetLength();
    if (nFirst < 0)
        nFirst = 0;
    if (nCount < 0 || nFirst >= nLength)
        return STR();
    // Subtracting avoids the overflow that nFirst + nCount could cause: on "abcdef", Mid(4,
    // INT_MAX) gives "ef". A negative nFirst was moved to 0 without shortening nCount, so Mid(-2,
    // 3) gives "abc".
    if (nCount > nLength - nFirst)
        nCount = nLength - nFirst;
    return Join(pChars + nFirst, nCount, nullptr, 0);
}

template <class CH, class STR> STR ZQSTRINGBASE<CH, STR>::Mid(int nFirst) const
{
    // A start beyond the end makes the count negative, which the two-argument form turns into an
    // empty string.
    return Mid(nFirst, GetLength() - (nFirst < 0 ? 0 : nFirst));
}

template <class CH, class STR> STR ZQSTRINGBASE<CH, STR>::Left(int nCount) const
{
    return Mid(0, nCount);
}

template <class CH, class STR> STR ZQSTRINGBASE<CH, STR>::Right(int nCount) const
{
    int nLength = GetLength();
    if (nCount < 0)
        nCount = 0;
    if (nCount > nLength)
        nCount = nLength;
    return Mid(nLength - nCount, nCount);
}

template <class CH, class STR> STR ZQSTRINGBASE<CH, STR>::PrefixIn(const CH* pSet) const
{
    return Left(SpanLength(pSet, true));
}

template <class CH, class STR> STR ZQSTRINGBASE<CH, STR>::PrefixNotIn(const CH* pSet) const
{
    return Left(SpanLength(pSet, false));
}

// Commands

template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::Clear()
{
    ZQSTRINGDATA* pData = Data();
    if (pData->nLength == 0)
        return;
    // The shared empty text has length 0 and has already returned, so a negative count here is a
    // real lock. Its buffer stays in place and only the text goes.
    if (pData->nRefs < 0) {
        pData->nLength = 0;
        pChars[0] = 0;
        return;
    }
    Release();
}

template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::SetAt(int nIndex, CH c)
{
    // No index is valid in an empty string, which also keeps the store below away from the shared
    // empty text.
    ZQASSERT(nIndex >= 0 && nIndex < GetLength());
    CopyBeforeWrite();
    pChars[nIndex] = c;
}

// Returns a buffer no other string shares, with the present text kept and room for at least
// nMinCapacity characters. An empty string asked for 0 may return the shared empty text, which
// must not be written. After writing, call ReleaseBuffer so that the length matches the text.
template <class CH, class STR> CH* ZQSTRINGBASE<CH, STR>::GetBuffer(int nMinCapacity)
{
    ZQSTRINGDATA* pData = Data();
    if (pData->nRefs <= 1 && pData->nCapacity >= nMinCapacity)
        return pChars;
    int nLength = pData->nLength;
    CH* pNew = Allocate(nMinCapacity > nLength ? nMinCapacity : nLength, nLength);
    memcpy(pNew, pChars, size_t(nLength) * sizeof(CH));
    Release();
    pChars = pNew;
    return pChars;
}

template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::ReleaseBuffer(int nNewLength)
{
    // Only the nLength characters recorded so far would be carried over by this copy, so don't let
    // another string share the buffer between GetBuffer and this call.
    CopyBeforeWrite();
    ZQSTRINGDATA* pData = Data();
    if (nNewLength < 0) {
        // The scan stops at the capacity, so a buffer filled without a zero gets its full capacity
        // as length.
        nNewLength = 0;
        while (nNewLength < pData->nCapacity && pChars[nNewLength])
            nNewLength++;
    }
    ZQASSERT(nNewLength <= pData->nCapacity);
    if (IsSharedEmpty())
        return;
    pData->nLength = nNewLength;
    pChars[nNewLength] = 0;
}

// Sets the length at once, before the text is written. Characters past the old length are not
// initialised, and the caller has to fill them.
template <class CH, class STR> CH* ZQSTRINGBASE<CH, STR>::GetBufferOfLength(int nLength)
{
    GetBuffer(nLength);
    ReleaseBuffer(nLength < 0 ? 0 : nLength);
    return pChars;
}

// Moves the text to a block without spare room. Strings that shared the old block keep it, and a
// locked block with spare room is replaced by an unlocked one, so don't call this while a pointer
// from Lock is in use.
template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::Compact()
{
    ZQSTRINGDATA* pData = Data();
    if (pData->nCapacity == pData->nLength)
        return;
    int nLength = pData->nLength;
    CH* pNew = Allocate(nLength, nLength);
    memcpy(pNew, pChars, size_t(nLength) * sizeof(CH));
    Release();
    pChars = pNew;
}

template <class CH, class STR> CH* ZQSTRINGBASE<CH, STR>::Lock()
{
    // Detaches from other strings first; writing -1 over a count of 2 would lose track of the
    // other owner. For room to write in, call GetBuffer(n) before Lock.
    GetBuffer(0);
    if (!IsSharedEmpty())
        Data()->nRefs = -1;
    return pChars;
}

// Belongs after Lock: a count of 1 is right only because a locked buffer has one owner. The length
// isn't measured again here.
template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::Unlock()
{
    if (!IsSharedEmpty())
        Data()->nRefs = 1;
}

// Returns the text before the first delimiter and removes it together with that one delimiter.
// With ",", "a,,b" yields "a", then an empty token, then "b", so a loop should test whether the
// rest is empty, not the token.
template <class CH, class STR> STR ZQSTRINGBASE<CH, STR>::CutToken(const CH* pDelimiters)
{
    int nAt = FindAny(pDelimiters);
    if (nAt < 0) {
        // Without a delimiter the whole text is the token. An unlocked buffer passes to it by
        // sharing, without copying characters.
        STR token(static_cast<STR&>(*this));
        static const CH chEmpty = 0;
        *this = &chEmpty;
        return token;
    }
    STR token = Left(nAt);
    *this = Mid(nAt + 1);
    return token;
}

template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::ToUpper()
{
    CopyBeforeWrite();
    for (CH* p = pChars; *p; p++) {
        if (*p >= 'a' && *p <= 'z')
            *p = CH(*p - 'a' + 'A');
    }
}

template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::ToLower()
{
    CopyBeforeWrite();
    // Stops at the first zero. An empty string ends the loop at once, so the shared empty text is
    // never stored into.
    for (CH* p = pChars; *p; p++) {
        if (*p >= 'A' && *p <= 'Z')
            *p = CH(*p - 'A' + 'a');
    }
}

// Moves the rest, with its zero, to the front; the capacity stays.
template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::TrimLeft()
{
    int nLength = GetLength();
    int nSkip = 0;
    while (nSkip < nLength && IsWhiteSpace(pChars[nSkip]))
        nSkip++;
    if (nSkip == 0)
        return;
    // Detaching only after white space was found lets a text that needs no trimming stay shared.
    CopyBeforeWrite();
    // The + 1 takes the terminator along: for "  ab" three characters move and the length becomes
    // 2. A text of white space alone moves just its zero.
    memmove(pChars, pChars + nSkip, size_t(nLength - nSkip + 1) * sizeof(CH));
    Data()->nLength = nLength - nSkip;
}

template <class CH, class STR> void ZQSTRINGBASE<CH, STR>::TrimRight()
{
    int nLength = GetLength();
    int nKeep = nLength;
    while (nKeep > 0 && IsWhiteSpace(pChars[nKeep - 1]))
        nKeep--;
    if (nKeep == nLength)
        return;
    CopyBeforeWrite();
    pChars[nKeep] = 0;
    Data()->nLength = nKeep;
}

template <class CH, class STR> STR& ZQSTRINGBASE<CH, STR>::FormatArgs(const CH* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    FormatV(pFormat, args);
    va_end(args);
    return static_cast<STR&>(*this);
}

// Two overloads under one name let the template's FormatV and FormattedArgs pick the narrow or
// wide formatter by the format's character type.
static ZQSTRINGA FormatNew(const char* pFormat, va_list args)
{
    return ZQFormatVA(pFormat, args);
}

static ZQSTRING FormatNew(const char16_t* pFormat, va_list args)
{
    return ZQFormatVW(pFormat, args);
}

// The text is measured and built in a buffer of its own, so an argument may point into this
// string; the result then replaces the text as an assignment does (a lock is kept if it fits).
template <class CH, class STR> STR& ZQSTRINGBASE<CH, STR>::FormatV(const CH* pFormat, va_list args)
{
    *this = FormatNew(pFormat, args);
    return static_cast<STR&>(*this);
}

template <class CH, class STR> STR ZQSTRINGBASE<CH, STR>::FormattedArgs(const CH* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    STR str = FormatNew(pFormat, args);
    va_end(args);
    return str;
}

// One string per character type, built on the first call and kept until the program ends, so the
// reference stays valid.
template <class CH, class STR> const STR& ZQSTRINGBASE<CH, STR>::WhiteSpace()
{
    static const CH aWhite[] = {' ', '\t', '\r', '\n', 0};
    static const STR strWhite(aWhite);
    return strWhite;
}

void ZQSTRING::Reverse()
{
    CopyBeforeWrite();
    int nLength = GetLength();
    // Goes by the length, not by a zero. In an odd length the middle unit stays, and in an empty
    // string j starts at -1, so nothing is stored.
    for (int i = 0, j = nLength - 1; i < j; i++, j--) {
        char16_t c = pChars[i];
        pChars[i] = pChars[j];
        pChars[j] = c;
    }
}

// The header declares these two instantiations extern, so other files link to the members built
// here. They must come after the member definitions above to include them.
template class ZQSTRINGBASE<char16_t, ZQSTRING>;
template class ZQSTRINGBASE<char, ZQSTRINGA>;

// Plain copies and UTF-16 helpers

char* StrDup(const char* szText)
{
    if (!szText)
        return nullptr;
    size_t nSize = strlen(szText) + 1;
    char* p = static_cast<char*>(ZQMalloc(nSize));
    // A failed allocation is passed on as null, so callers must check the result.
    if (p)
        memcpy(p, szText, nSize);
    return p;
}

char16_t* WStrDup(const char16_t* pText)
{
    if (!pText)
        return nullptr;
    size_t nSize = (size_t(ZQStrLenW(pText)) + 1) * sizeof(char16_t);
    char16_t* p = static_cast<char16_t*>(ZQMalloc(nSize));
    if (p)
        memcpy(p, pText, nSize);
    return p;
}

int ZQStrLenW(const char16_t* pText)
{
    int n = 0;
    if (pText) {
        while (pText[n])
            n++;
    }
    return n;
}

// Only the sign of the result matters: "ab" against "abc" gives 0 - 99. Testing *pA for zero is
// enough, because the loop goes on only while both units are equal.
int ZQStrCmpW(const char16_t* pA, const char16_t* pB)
{
    while (*pA && *pA == *pB) {
        pA++;
        pB++;
    }
    return int(*pA) - int(*pB);
}

static int UpperAscii(int c)
{
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

int ZQStrICmpA(const char* szA, const char* szB)
{
    for (;; ++szA, ++szB) {
        // The unsigned casts make bytes above 0x7F compare as 128 to 255, after the ASCII letters.
        // Folding to upper case also sets the order: "a" counts as 65 and comes before "_", which
        // is 95.
        int a = UpperAscii((unsigned char)*szA), b = UpperAscii((unsigned char)*szB);
        if (a != b)
            return a < b ? -1 : 1;
        if (a == 0)
            return 0;
    }
}

int ZQStrNCmpW(const char16_t* pA, const char16_t* pB, size_t nMax)
{
    for (size_t i = 0; i < nMax; i++) {
        // The test for zero ends the comparison where both texts end, so nothing past a terminator
        // is read even with a large nMax.
        if (pA[i] != pB[i] || !pA[i])
            return int(pA[i]) - int(pB[i]);
    }
    return 0;
}

// Copies the terminator too and checks no size: pDest must have room for the source's length plus
// one.
char16_t* ZQStrCpyW(char16_t* pDest, const char16_t* pSource)
{
    char16_t* p = pDest;
    while ((*p++ = *pSource++) != 0) {
    }
    return pDest;
}

int ZQStrCpyNW(char16_t* pDest, size_t nDestSize, const char16_t* pSource)
{
    int nLength = ZQStrLenW(pSource);
    // With a size of 0 there is no room even for the zero, and nDestSize - 1 below would wrap
    // round to a huge number.
    if (nDestSize == 0)
        return nLength;
    // For a source of 5 units and a size of 4, 3 units and a zero are written and 5 is returned.
    size_t nCopy = size_t(nLength) < nDestSize - 1 ? size_t(nLength) : nDestSize - 1;
    memcpy(pDest, pSource, nCopy * sizeof(char16_t));
    pDest[nCopy] = 0;
    return nLength;
}

const char16_t* ZQStrChrW(const char16_t* pText, char16_t c)
{
    for (;; pText++) {
        // Comparing before the end test lets a search for zero return the terminator's address
        // instead of null.
        if (*pText == c)
            return pText;
        if (!*pText)
            return nullptr;
    }
}

const char16_t* ZQStrStrW(const char16_t* pText, const char16_t* pFind)
{
    size_t nFind = size_t(ZQStrLenW(pFind));
    for (; *pText; pText++) {
        if (ZQStrNCmpW(pText, pFind, nFind) == 0)
            return pText;
    }
    // Reached with an empty pFind only when pText is empty too; the result is then its terminator,
    // since an empty text is found everywhere.
    return nFind == 0 ? pText : nullptr;
}
