#pragma once
// Engine strings: ZQSTRING holds UTF-16 text (char16_t), ZQSTRINGA 8-bit text. Both are
// reference-counted and copy on write, so they pass and return by value for the price of a
// pointer. Beside them: StrDup/WStrDup and the small UTF-16 helpers that replace the C
// library's wide functions (wchar_t is 32-bit here). UTF-8 at the operating system's boundary
// is zqos's (ZQOSWideToUtf8, ZQOSUtf8ToWide).
#include <cstdarg>
#include <cstddef>
#include <type_traits>

// Formatting arguments travel through C varargs, where an object (a string, say) would arrive
// as garbage: the formatting entry points accept numbers, pointers and enums only, and refuse
// anything else when they are compiled. Pass str.GetChars(), not str.
template <class... ARGS> constexpr bool ZQFormatArgsArePlain()
{
    return (true && ... && std::is_scalar<ARGS>::value);
}
#define ZQ_FORMAT_ARGS_MESSAGE "format arguments must be numbers or pointers: pass GetChars()"

// The header directly in front of every string buffer's characters.
struct ZQSTRINGDATA {
    int nRefs;     // strings sharing the buffer; negative = locked (the shared empty one is -1)
    int nLength;   // characters in use, without the terminating zero
    int nCapacity; // characters the buffer can hold, without the terminating zero
};

// The design both string classes share; CH is the character, STR the class itself. A string
// is made and used on one thread (counts are not atomic). Nothing reports a failure: an index
// outside the text is the caller's bug, and exhausted memory ends the program.
//
// Buffers are exact: room beyond the length comes only from GetBuffer(n) or from shortening
// in place. Lock hands out a writable pointer and marks the buffer so that it is copied, not
// shared, until Unlock; assignments and appends that fit keep the lock.
template <class CH, class STR> class ZQSTRINGBASE
{
public:
    ZQSTRINGBASE();
    ZQSTRINGBASE(const ZQSTRINGBASE& other);
    ZQSTRINGBASE(const CH* pText); // null gives an empty string
    ZQSTRINGBASE(const CH* pText, int nCount);
    ZQSTRINGBASE(CH c, int nCount); // nCount copies of c
    ~ZQSTRINGBASE();

    ZQSTRINGBASE& operator=(const ZQSTRINGBASE& other);
    STR& operator=(const CH* pText);
    STR& operator+=(const ZQSTRINGBASE& other);
    STR& operator+=(const CH* pText);
    STR& operator+=(CH c);

    friend STR operator+(const STR& a, const STR& b)
    {
        return Join(a.GetChars(), a.GetLength(), b.GetChars(), b.GetLength());
    }
    friend STR operator+(const STR& a, const CH* pText)
    {
        return Join(a.GetChars(), a.GetLength(), pText, TextLength(pText));
    }
    friend STR operator+(const CH* pText, const STR& b)
    {
        return Join(pText, TextLength(pText), b.GetChars(), b.GetLength());
    }

    int GetLength() const { return Data()->nLength; }
    bool IsEmpty() const { return Data()->nLength == 0; }
    const CH* GetChars() const { return pChars; }
    const ZQSTRINGDATA* GetHeader() const { return Data(); } // for inspection only

    int Find(CH c) const;              // a zero character is found at the length
    int Find(const CH* pText) const;   // 0 for an empty text
    int FindLast(CH c) const;          // a zero character is found at the length
    int FindAny(const CH* pSet) const; // first character that is in the set
    STR Mid(int nFirst, int nCount) const;
    STR Mid(int nFirst) const;
    STR Left(int nCount) const;
    STR Right(int nCount) const;
    STR PrefixIn(const CH* pSet) const;    // leading characters that are in the set
    STR PrefixNotIn(const CH* pSet) const; // leading characters that are not in the set

    void Clear();
    void SetAt(int nIndex, CH c);
    CH* GetBuffer(int nMinCapacity);
    void ReleaseBuffer(int nNewLength = -1); // -1: up to the first zero
    CH* GetBufferOfLength(int nLength);
    void Compact();
    CH* Lock();
    void Unlock();
    STR CutToken(const CH* pDelimiters);
    void ToUpper(); // ASCII letters only
    void ToLower();
    void TrimLeft();
    void TrimRight();
    template <class... ARGS> STR& Format(const CH* pFormat, ARGS... args)
    {
        static_assert(ZQFormatArgsArePlain<ARGS...>(), ZQ_FORMAT_ARGS_MESSAGE);
        return FormatArgs(pFormat, args...);
    }
    STR& FormatV(const CH* pFormat, va_list args);

    template <class... ARGS> static STR Formatted(const CH* pFormat, ARGS... args)
    {
        static_assert(ZQFormatArgsArePlain<ARGS...>(), ZQ_FORMAT_ARGS_MESSAGE);
        return FormattedArgs(pFormat, args...);
    }
    static const STR& WhiteSpace(); // " \t\r\n"

protected:
    ZQSTRINGDATA* Data() const;
    bool IsSharedEmpty() const;
    static int TextLength(const CH* pText);
    static STR Join(const CH* pA, int nA, const CH* pB, int nB);
    static CH* Allocate(int nCapacity, int nLength);
    void Release();
    void AssignChars(const CH* pText, int nCount);
    void AppendChars(const CH* pText, int nCount);
    void CopyBeforeWrite();
    int SpanLength(const CH* pSet, bool bInSet) const;
    STR& FormatArgs(const CH* pFormat, ...);
    static STR FormattedArgs(const CH* pFormat, ...);

    CH* pChars; // never null: the shared empty text when empty
};

// UTF-16 text (the engine's wide text).
class ZQSTRING : public ZQSTRINGBASE<char16_t, ZQSTRING>
{
public:
    using ZQSTRINGBASE::ZQSTRINGBASE;
    using ZQSTRINGBASE::operator=;

    char16_t GetAt(int nIndex) const { return pChars[nIndex]; }
    void Reverse();
};

// 8-bit text.
class ZQSTRINGA : public ZQSTRINGBASE<char, ZQSTRINGA>
{
public:
    using ZQSTRINGBASE::ZQSTRINGBASE;
    using ZQSTRINGBASE::operator=;
};

extern template class ZQSTRINGBASE<char16_t, ZQSTRING>;
extern template class ZQSTRINGBASE<char, ZQSTRINGA>;

// Zero-terminated copies in engine memory (ZQMalloc; the owner frees them with ZQFree).
// Null gives null.
char* StrDup(const char* szText);
char16_t* WStrDup(const char16_t* pText);

// UTF-16 helpers; units compare as unsigned 16-bit numbers. A null text counts as empty in
// ZQStrLenW only.
int ZQStrLenW(const char16_t* pText);
int ZQStrCmpW(const char16_t* pA, const char16_t* pB);
int ZQStrNCmpW(const char16_t* pA, const char16_t* pB, size_t nMax);
char16_t* ZQStrCpyW(char16_t* pDest, const char16_t* pSource);
// Copies at most nDestSize - 1 units and always terminates (nDestSize > 0); returns the
// length of the source, so a result >= nDestSize means the copy was cut.
int ZQStrCpyNW(char16_t* pDest, size_t nDestSize, const char16_t* pSource);
const char16_t* ZQStrChrW(const char16_t* pText, char16_t c);
const char16_t* ZQStrStrW(const char16_t* pText, const char16_t* pFind);

// Narrow texts compared with ASCII letters folded to upper case, whatever the locale;
// -1, 0 or 1.
int ZQStrICmpA(const char* szA, const char* szB);
