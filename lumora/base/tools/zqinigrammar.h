#pragma once
// The line grammar of the engine's .ini syntax, shared by the narrow and the Unicode
// reader: lines, comments, group headers, key lines with comma-separated typed values,
// quoted and multi-line texts and symbolic flags. The grammar only recognises; the reader
// (SINK) chooses sections, stores values, owns texts and knows its flags:
//   int  ChooseSection(const CH* pGroup, const CH* pKey)
//   void StoreInt(const CH* pGroup, int nSection, const CH* pKey, int nIndex, int32_t n)
//   void StoreFixed(const CH* pGroup, int nSection, const CH* pKey, int nIndex, int32_t n1616)
//   void StoreText(const CH* pGroup, int nSection, const CH* pKey, int nIndex, const CH* p)
//   void EnterKey(const CH* pGroup, int nSection, const CH* pKey)
//   DWORD FlagValue(const CH* pName, int nLine)
//   int32_t CharValue(CH c)          (signed or unsigned reading of a character value)
//   int32_t StrToFixed(const CH* p)  (decimal text to 16.16)
// Every working buffer is fixed and cuts its content at the limit; nothing is read beyond
// the line being parsed. Single use: one grammar object parses one text.
#include "lumora/base/tools/zqbase.h"
#include "lumora/platform/zqmemory.h"

struct ZQINILIMITS {
    int nLine;         // characters of one line
    int nGroupName;    // characters of a group name
    int nText;         // characters of a quoted or multi-line text
    int nFlagName;     // characters of a flag name
    bool bUnquoteKeys; // a key name written "between double quotes" loses them
};

template <class CH, class SINK> class ZQINIGRAMMAR
{
public:
    ZQINIGRAMMAR(SINK& sink, const ZQINILIMITS& limits) : sink(sink), limits(limits) {}
    ~ZQINIGRAMMAR()
    {
        ZQFree(pLine);
        ZQFree(pKey);
        ZQFree(pText);
    }

    // Parses a zero-terminated text; false only when the working buffers cannot be had.
    bool Parse(const CH* pSource)
    {
        pLine = Alloc(limits.nLine);
        pKey = Alloc(limits.nLine);
        pText = Alloc(limits.nText > limits.nFlagName ? limits.nText : limits.nFlagName);
        if (!pLine || !pKey || !pText)
            return false;
        pNext = pSource;
        aGroup[0] = 0;
        bUnnamedGroup = true;
        while (NextLine())
            ParseLine();
        return true;
    }

private:
    static CH* Alloc(int nChars) { return static_cast<CH*>(ZQMalloc(sizeof(CH) * (nChars + 1))); }
    static bool IsBlank(CH c) { return c == ' ' || c == '\t'; }
    static bool IsDigit(CH c) { return c >= '0' && c <= '9'; }
    static bool IsLetter(CH c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool IsHex(CH c)
    {
        return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    static bool IsFlagChar(CH c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
    static int HexValue(CH c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
    const CH* Group() const { return bUnnamedGroup ? nullptr : aGroup; }

    // Copies the next non-empty line into pLine (cut at the limit) and passes the line
    // ends after it, counting line feeds. False at the end of the text.
    bool NextLine()
    {
        while (*pNext == '\r' || *pNext == '\n')
            nLineNumber += *pNext++ == '\n';
        if (!*pNext)
            return false;
        int n = 0;
        for (; *pNext && *pNext != '\r' && *pNext != '\n'; pNext++)
            if (n < limits.nLine)
                pLine[n++] = *pNext;
        pLine[n] = 0;
        while (*pNext == '\r' || *pNext == '\n')
            nLineNumber += *pNext++ == '\n';
        return true;
    }

    void ParseLine()
    {
        if (pLine[0] == ';')
            return;
        if (pLine[0] == '[') {
            ParseHeader();
            return;
        }
        for (const CH* p = pLine; *p; p++) {
            if (*p == '=') {
                ParseKeyLine(p);
                return;
            }
        }
    }

    void ParseHeader()
    {
        int n = 0;
        for (const CH* p = pLine + 1; *p && *p != ']'; p++)
            if (n < limits.nGroupName && n < GROUP_BUFFER - 1)
                aGroup[n++] = *p;
        aGroup[n] = 0;
        bUnnamedGroup = n == 0;
    }

    void CopyKeyName(const CH* pEquals)
    {
        int n = int(pEquals - pLine);
        while (n > 0 && IsBlank(pLine[n - 1]))
            n--;
        const CH* pName = pLine;
        if (limits.bUnquoteKeys && n >= 2 && pLine[0] == '"' && pLine[n - 1] == '"') {
            pName++;
            n -= 2;
        }
        for (int i = 0; i < n; i++)
            pKey[i] = pName[i];
        pKey[n] = 0;
    }

    void ParseKeyLine(const CH* pEquals)
    {
        CopyKeyName(pEquals);
        nSection = sink.ChooseSection(Group(), pKey);
        const CH* p = pEquals + 1;
        for (int nIndex = 0;; nIndex++) {
            p = ParseValue(p, nIndex);
            if (!p)
                return;
            while (*p && *p != ',')
                p++;
            if (!*p)
                return;
            p++;
        }
    }

    // Parses one value at p and answers where the scan goes on, or null when the value
    // list has ended (a comment, or a multi-line text that took the rest of the input).
    const CH* ParseValue(const CH* p, int nIndex)
    {
        while (IsBlank(*p))
            p++;
        CH c = *p;
        if (c == '0' && p[1] == 'x')
            return StoreHex(p + 2, nIndex, true);
        if (c == ';') {
            sink.EnterKey(Group(), nSection, pKey);
            return nullptr;
        }
        if (c == '#')
            return StoreHex(p + 1, nIndex, false);
        if (IsDigit(c) || c == '-')
            return StoreDecimal(p, nIndex);
        if (c == '\'')
            return StoreCharacter(p + 1, nIndex);
        if (c == '_')
            return StoreFixed(p, nIndex);
        if (c == '{')
            return StoreMultiLine(nIndex);
        if (c == '"')
            return StoreQuoted(p + 1, nIndex);
        if (IsLetter(c))
            return StoreFlags(p, nIndex);
        sink.StoreInt(Group(), nSection, pKey, nIndex, 0);
        return p;
    }

    // Hexadecimal after "0x" or "#": the run of hex digits (and 'x' or '#') is the token.
    const CH* StoreHex(const CH* p, int nIndex, bool bAfter0x)
    {
        uint32_t n = 0;
        const CH* q = p;
        while (IsHex(*q))
            n = n * 16 + uint32_t(HexValue(*q++));
        while (IsHex(*q) || *q == (bAfter0x ? 'x' : '#'))
            q++;
        sink.StoreInt(Group(), nSection, pKey, nIndex, int32_t(n));
        return q;
    }

    // Decimal: an optional '-' and digits; reading stops at a second '-'; wraps at 32 bits.
    const CH* StoreDecimal(const CH* p, int nIndex)
    {
        const CH* q = p;
        bool bNegative = *q == '-';
        if (bNegative)
            q++;
        uint32_t n = 0;
        while (IsDigit(*q))
            n = n * 10 + uint32_t(*q++ - '0');
        while (IsDigit(*q) || *q == '-')
            q++;
        sink.StoreInt(Group(), nSection, pKey, nIndex, int32_t(bNegative ? 0u - n : n));
        return q;
    }

    // The character after the quote, then past the closing quote; a lone quote at the end
    // of the line stays within it.
    const CH* StoreCharacter(const CH* p, int nIndex)
    {
        sink.StoreInt(Group(), nSection, pKey, nIndex, *p ? sink.CharValue(*p) : 0);
        if (*p)
            p++;
        if (*p)
            p++;
        return p;
    }

    const CH* StoreFixed(const CH* p, int nIndex)
    {
        const CH* q = p;
        int n = 0;
        while (IsDigit(*q) || *q == '-' || *q == '.' || *q == '_') {
            if (q > p && n < limits.nText)
                pText[n++] = *q;
            q++;
        }
        pText[n] = 0;
        sink.StoreFixed(Group(), nSection, pKey, nIndex, sink.StrToFixed(pText));
        return q;
    }

    const CH* StoreQuoted(const CH* p, int nIndex)
    {
        int n = 0;
        while (*p && *p != '"') {
            CH c = *p++;
            if (c == '\\' && (*p == 'n' || *p == '\\'))
                c = *p++ == 'n' ? CH('\n') : CH('\\');
            if (n < limits.nText)
                pText[n++] = c;
        }
        pText[n] = 0;
        sink.StoreText(Group(), nSection, pKey, nIndex, pText);
        return *p ? p + 1 : p;
    }

    // Lines up to one beginning with '}' contribute the text between their first two
    // quotes; the scan goes on behind the '}'.
    const CH* StoreMultiLine(int nIndex)
    {
        int n = 0;
        while (NextLine()) {
            if (pLine[0] == '}') {
                pText[n] = 0;
                sink.StoreText(Group(), nSection, pKey, nIndex, pText);
                return pLine + 1;
            }
            if (pLine[0] != '"')
                continue;
            for (const CH* p = pLine + 1; *p && *p != '"'; p++)
                if (n < limits.nText)
                    pText[n++] = *p;
        }
        return nullptr;
    }

    // Words of letters, digits and '_' separated by blanks or '|'; their values are ORed.
    const CH* StoreFlags(const CH* p, int nIndex)
    {
        DWORD nFlags = 0;
        while (IsFlagChar(*p) || IsBlank(*p) || *p == '|') {
            if (!IsFlagChar(*p)) {
                p++;
                continue;
            }
            int n = 0;
            for (; IsFlagChar(*p); p++)
                if (n < limits.nFlagName)
                    pText[n++] = *p;
            pText[n] = 0;
            nFlags |= sink.FlagValue(pText, nLineNumber);
        }
        sink.StoreInt(Group(), nSection, pKey, nIndex, int32_t(nFlags));
        return p;
    }

    enum { GROUP_BUFFER = 256 };

    SINK& sink;
    ZQINILIMITS limits;
    const CH* pNext = nullptr; // next character of the source
    CH* pLine = nullptr;       // the line being parsed
    CH* pKey = nullptr;        // key name of the key line
    CH* pText = nullptr;       // token and text buffer
    CH aGroup[GROUP_BUFFER];   // current group name
    bool bUnnamedGroup = true;
    int nSection = 0;
    int nLineNumber = 0; // line feeds passed so far
};
