/*
 * Turns the bytes of a UI file into one expanded text and cuts that text into words, values and
 * commands. OpenSource and PushImport both go through OpenText, which reads the file, splices its
 * includes in recursively and hands the result to SetText. The readers then share one cursor:
 * ReadValue picks a specialised reader by the first character, and ReadCommand builds on the
 * integer, token, identifier and value readers. Format errors are only recorded by FailAt, so a
 * caller must test the status and call ReportError before an import changes the text that the
 * recorded position refers to.
 */
#include "lumora/modules/zqui/zquilexer.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/base/tools/zqerror.h"

#include <algorithm>
#include <cstring>

static const char* const szInclude = "#include";
static const size_t nContextLength = 34; // characters a report quotes whole
static const size_t nContextCut = 30;    // characters quoted before "..." when more remain

// No character set is decoded: each byte becomes one wide unit of the same value. The BYTE cast
// prevents sign extension where char is signed, so 0xE9 becomes 0x00E9 and not 0xFFE9.
static std::u16string Widen(const std::string& s)
{
    std::u16string w;
    for (char c : s)
        w += char16_t(BYTE(c));
    return w;
}

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

static bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static bool IsIdentifierChar(char c)
{
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '$';
}

static int HexDigit(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

static const char* ShortName(int nCode)
{
    // The status code is the index, so the order is fixed: 7 (ZQUILEX_TYPE_ERROR) gives "Attribute
    // value type error" and 8 (ZQUILEX_PARSE_ERROR) gives "Parse error".
    static const char* const aNames[] = {
        "OK",
        "Unknown attribute",
        "Unknown command",
        "Unknown object",
        "Unknown layer",
        "Unknown layer type",
        "Unknown object type",
        "Attribute value type error",
        "Parse error",
        "Duplicate object id",
        "UNDEFINED_ERROR",
        "Unknown script local variable referenced",
    };
    if (nCode < 0 || nCode >= int(sizeof(aNames) / sizeof(aNames[0])))
        return "UNDEFINED_ERROR";
    return aNames[nCode];
}

// 1 when the file is there and holds nothing (the plain folders do not deliver such a file
// whole, an archive does).
static int IsEmptyUiFile(const std::string& sName)
{
    ZQFILESTREAM* pStream = theFileSystem->Open(Widen(sName).c_str());
    if (!pStream)
        return 0;
    int bEmpty = pStream->nSize == 0;
    theFileSystem->Close(pStream);
    return bEmpty;
}

// The whole file as text up to its first zero byte; fatal when it cannot be had, or when it
// is empty and must not be. Names come from data (includes, imports), so they must stay
// inside the program's folders.
static std::string ReadWholeFile(const std::string& sName, int bMayBeEmpty)
{
    BYTE* pData = nullptr;
    int nSize = 0;
    if (!ZQIsConfinedNameA(sName.c_str()) || !theFileSystem)
        ZQFatalFileError(Widen(sName).c_str());
    // A failed read is accepted only when the file opens and its size is 0. It then counts as
    // empty text, and bMayBeEmpty decides below whether that is fatal.
    if (theFileSystem->ReadFileA(sName.c_str(), &pData, &nSize) != ZQFS_OK) {
        if (!IsEmptyUiFile(sName))
            ZQFatalFileError(Widen(sName).c_str());
        pData = nullptr;
        nSize = 0;
    }
    // The scan is bounded by nSize, so the buffer needs no terminator. A file that begins with a
    // zero byte ends up empty here as well.
    std::string s = pData ? std::string(reinterpret_cast<const char*>(pData),
                                        strnlen((const char*)pData, size_t(nSize)))
                          : std::string();
    delete[] pData;
    if (s.empty() && !bMayBeEmpty)
        ZQFatalFileProblem(Widen(sName).c_str(), u"The file is empty.");
    return s;
}

// A structural fault of the parser's own input handling, reported with this source.
[[noreturn]] static void SourceFault(const char16_t* pExpr)
{
    ZQAssertFailed(u"lumora/modules/zqui/zquiparser", 0, pExpr, nullptr, nullptr);
}

static bool SameFileName(const std::string& a, const std::string& b)
{
    char aA[ZQFS_NAME_LENGTH + 1], aB[ZQFS_NAME_LENGTH + 1];
    if (a.size() > ZQFS_NAME_LENGTH || b.size() > ZQFS_NAME_LENGTH)
        return a == b;
    // Folded the way the file system finds files: separators and letter case do not count.
    auto fold = [](const std::string& s, char* p) {
        for (char c : s) {
            c = c == '\\' ? '/' : UpperAscii(c);
            // A run of separators collapses into one, as p[-1] is the last character written:
            // "ui\\main.txt", with either one or two backslashes, and "UI/Main.txt" both fold to
            // "UI/MAIN.TXT".
            if (c == '/' && p[-1] == '/')
                continue;
            *p++ = c;
        }
        *p = 0;
    };
    aA[0] = aB[0] = 0;
    fold(a, aA + 1);
    fold(b, aB + 1);
    return strcmp(aA + 1, aB + 1) == 0;
}

void ZQUILEXER::OpenSource(const char* szFileName)
{
    OpenText(szFileName, 0);
}

void ZQUILEXER::OpenText(const char* szFileName, int bMayBeEmpty)
{
    sFileName = szFileName ? szFileName : "";
    std::string sBody = ReadWholeFile(sFileName, bMayBeEmpty);
    // The chain starts with the file itself, so a file that names itself is caught at its first
    // directive.
    std::vector<std::string> lChain(1, sFileName);
    ExpandIncludes(sFileName, sBody, lChain);
    // Lines are counted from 1 in the expanded text, so a place after an include is numbered with
    // the included lines added.
    SetText(sFileName.c_str(), sBody, 1);
}

void ZQUILEXER::SetText(const char* szFileName, const std::string& sNewText, int nNewFirstLine)
{
    sFileName = szFileName ? szFileName : "";
    sText = sNewText.substr(0, strnlen(sNewText.c_str(), sNewText.size()));
    nPos = 0;
    nFirstLine = nNewFirstLine;
    nLinePos = 0;
    nLineBreaks = 0;
}

// Replaces each directive by the text of the file it names, itself expanded first. A file
// that includes itself, directly or through others, or includes nested deeper than
// ZQUILEX_MAX_INCLUDE_DEPTH, or a text that grows beyond ZQUILEX_MAX_TEXT, is a parse error
// naming the included file at the directive.
void ZQUILEXER::ExpandIncludes(const std::string& sFile, std::string& sBody,
                               std::vector<std::string>& lChain)
{
    size_t nFrom = 0;
    for (;;) {
        // This is a plain, case-sensitive text search: a directive inside a ";" comment or a
        // quoted string is expanded too.
        size_t nAt = sBody.find(szInclude, nFrom);
        if (nAt == std::string::npos)
            return;
        size_t nOpen = sBody.find('"', nAt + strlen(szInclude));
        if (nOpen == std::string::npos)
            SourceFault(u"ptr");
        size_t nClose = sBody.find('"', nOpen + 1);
        if (nClose == std::string::npos)
            SourceFault(u"ptr2");
        std::string sName = sBody.substr(nOpen + 1, nClose - nOpen - 1);
        // The chain holds the outermost file and the includes now open. With the limit of 32, a
        // chain of 32 names may still open one more file, while a chain of 33 may not.
        bool bLoop = lChain.size() > ZQUILEX_MAX_INCLUDE_DEPTH;
        for (const std::string& s : lChain)
            bLoop = bLoop || SameFileName(s, sName);
        std::string sIncluded;
        if (!bLoop)
            sIncluded = ReadWholeFile(sName, 1);
        // The size is tested here with the included file as read, before its own includes are
        // expanded, and again below once they have been, because expansion can make it grow.
        if (bLoop || sBody.size() + sIncluded.size() > ZQUILEX_MAX_TEXT) {
            // The body of the including file becomes the current text first, because nAt is a
            // position in it and ReportError takes the line and the quoted context from the
            // current text.
            SetText(sFile.c_str(), sBody, 1);
            FailAt(nAt, ZQUILEX_PARSE_ERROR, sName.c_str());
            ReportError("");
        }
        // The name stays in the chain only while its own text is expanded. Two directives side by
        // side may therefore name the same file; only an enclosing file counts as a loop.
        lChain.push_back(sName);
        ExpandIncludes(sName, sIncluded, lChain);
        lChain.pop_back();
        if (sBody.size() + sIncluded.size() > ZQUILEX_MAX_TEXT) {
            SetText(sFile.c_str(), sBody, 1);
            FailAt(nAt, ZQUILEX_PARSE_ERROR, sName.c_str());
            ReportError("");
        }
        // Everything from "#" to the closing quote is replaced. For #include "a" at position 10
        // the quotes are at 19 and 21, so 12 characters go; if 5 come in, the search resumes at
        // 15, past text that is already expanded.
        sBody.replace(nAt, nClose + 1 - nAt, sIncluded);
        nFrom = nAt + sIncluded.size();
    }
}

void ZQUILEXER::PushImport(const char* szFileName)
{
    // The state must be saved before OpenText, which overwrites the name, the text and the cursor.
    lStack.push_back({sFileName, sText, nPos, nFirstLine});
    OpenText(szFileName, 1);
}

bool ZQUILEXER::PopImport()
{
    if (lStack.empty())
        return false;
    SOURCE& s = lStack.back();
    sFileName = s.sFileName;
    // The swap hands the saved text back without copying it. The entry is popped last because s
    // refers into the stack.
    sText.swap(s.sText);
    nPos = s.nPos;
    nFirstLine = s.nFirstLine;
    nLinePos = 0;
    nLineBreaks = 0;
    lStack.pop_back();
    return true;
}

int ZQUILEXER::LineAt(size_t nAt) const
{
    size_t nEnd = nAt < sText.size() ? nAt : sText.size();
    // The cached count only works forwards, so an earlier place is counted again from the start of
    // the text. A line feed belongs to the line it ends: with nFirstLine 10 and two breaks before
    // nAt the answer is 12.
    if (nEnd < nLinePos) {
        nLinePos = 0;
        nLineBreaks = 0;
    }
    nLineBreaks += int(std::count(sText.begin() + std::ptrdiff_t(nLinePos),
                                  sText.begin() + std::ptrdiff_t(nEnd), '\n'));
    nLinePos = nEnd;
    return nFirstLine + nLineBreaks;
}

void ZQUILEXER::SkipBlanks()
{
    while (!AtEnd()) {
        char c = sText[nPos];
        if (IsBlank(c)) {
            nPos++;
        } else if (c == ';') {
            // Stops on the line feed itself, which the next round skips as a blank. A carriage
            // return alone does not end a comment.
            while (!AtEnd() && sText[nPos] != '\n')
                nPos++;
        } else {
            return;
        }
    }
}

bool ZQUILEXER::Accept(char c)
{
    SkipBlanks();
    if (Peek() != c || AtEnd())
        return false;
    nPos++;
    return true;
}

bool ZQUILEXER::ExpectKeyword(const char* szKeyword)
{
    SkipBlanks();
    size_t nLength = strlen(szKeyword);
    size_t nCompare = nLength < 4 ? nLength : 4;
    if (sText.size() - nPos < nCompare)
        return false;
    for (size_t i = 0; i < nCompare; i++) {
        if (UpperAscii(sText[nPos + i]) != UpperAscii(szKeyword[i]))
            return false;
    }
    // Characters after the fourth are consumed unread: for the keyword "Header" the text "headXY"
    // matches and all six go. On a mismatch only blanks have been skipped, so the caller can try
    // another keyword at the same place.
    nPos = nPos + nLength < sText.size() ? nPos + nLength : sText.size();
    return true;
}

int ZQUILEXER::ReadIdentifier(std::string& s)
{
    SkipBlanks();
    size_t nStart = nPos;
    while (!AtEnd() && IsIdentifierChar(sText[nPos]))
        nPos++;
    if (nPos - nStart > ZQUILEX_NAME_LENGTH)
        return FailAt(nStart, ZQUILEX_PARSE_ERROR, "Identifier expected");
    s.assign(sText, nStart, nPos - nStart);
    return ZQUILEX_OK;
}

int ZQUILEXER::ReadToken(std::string& s, size_t nLimit, char cStop)
{
    SkipBlanks();
    size_t nStart = nPos;
    for (; !AtEnd(); nPos++) {
        char c = sText[nPos];
        if (IsBlank(c) || c == '>' || c == ',' || (cStop && c == cStop))
            break;
    }
    // The limit itself is already too long: with ZQUILEX_COMMAND_LENGTH (510) the longest token
    // has 509 characters. On failure s keeps its old content.
    if (nPos - nStart >= nLimit)
        return FailAt(nStart, ZQUILEX_PARSE_ERROR, "parse error");
    s.assign(sText, nStart, nPos - nStart);
    return ZQUILEX_OK;
}

int ZQUILEXER::ReadValue(ZQUILEXVALUE& v)
{
    SkipBlanks();
    v = ZQUILEXVALUE();
    v.nLine = GetLine();
    char c = Peek();
    if (AtEnd())
        return Fail(ZQUILEX_PARSE_ERROR, "parse error");
    if (c == '"')
        return ReadString(v, '"', ZQUILEX_STRING);
    if (c == '\'')
        return ReadString(v, '\'', ZQUILEX_SCRIPT);
    if (c == '#')
        return ReadColor(v);
    if (c == '$')
        return ReadArgument(v);
    // "_" and "$" may occur in identifiers, but as the first character of a value they select a
    // real or an argument, so an object name read here must begin with a letter.
    if (c == '_')
        return ReadReal(v);
    if (c == '-' || IsDigit(c)) {
        v.nKind = ZQUILEX_INTEGER;
        return ReadInteger(&v.nValue);
    }
    if (IsLetter(c)) {
        v.nKind = ZQUILEX_NAME;
        return ReadIdentifier(v.sText);
    }
    return Fail(ZQUILEX_PARSE_ERROR, "parse error");
}

// A quoted text up to the closing quote; "\n" stands for a line feed. Blanks, line breaks
// and comments right after the opening quote belong to the layout of the file, not the text.
int ZQUILEXER::ReadString(ZQUILEXVALUE& v, char cQuote, int nKind)
{
    size_t nOpen = nPos++;
    SkipBlanks();
    v.nKind = nKind;
    // Replaces the line set by ReadValue: when the text starts some lines below its opening quote,
    // the value carries the line of the text.
    v.nLine = GetLine();
    while (!AtEnd() && sText[nPos] != cQuote) {
        // "\n" is the only escape. Any other backslash is kept as it stands, and a quote after one
        // still ends the text.
        if (sText[nPos] == '\\' && nPos + 1 < sText.size() && sText[nPos + 1] == 'n') {
            v.sText += '\n';
            nPos += 2;
        } else {
            v.sText += sText[nPos++];
        }
    }
    if (AtEnd())
        return FailAt(nOpen, ZQUILEX_PARSE_ERROR, "parse error");
    nPos++;
    return ZQUILEX_OK;
}

// "#RRGGBB" as RGB565: exactly six hexadecimal digits.
int ZQUILEXER::ReadColor(ZQUILEXVALUE& v)
{
    size_t nStart = nPos++;
    uint32_t nRgb = 0;
    for (int i = 0; i < 6; i++) {
        int n = HexDigit(Peek());
        if (AtEnd() || n < 0)
            return FailAt(nStart, ZQUILEX_TYPE_ERROR, "parse error");
        nRgb = nRgb << 4 | uint32_t(n);
        nPos++;
    }
    // A seventh hexadecimal digit is refused rather than left for the next reader.
    if (!AtEnd() && HexDigit(Peek()) >= 0)
        return FailAt(nStart, ZQUILEX_TYPE_ERROR, "parse error");
    uint32_t r = nRgb >> 16, g = (nRgb >> 8) & 0xFF, b = nRgb & 0xFF;
    v.nKind = ZQUILEX_INTEGER;
    // Keeps the top 5, 6 and 5 bits. "#FF8040" gives 0xF800 | 0x0400 | 0x0008 = 0xFC08.
    v.nValue = int32_t(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
    return ZQUILEX_OK;
}

int ZQUILEXER::ReadArgument(ZQUILEXVALUE& v)
{
    size_t nStart = nPos++;
    v.nKind = ZQUILEX_ARGUMENT;
    // ReadDigits reads 0 where no digit stands, so without this test a bare "$" would mean
    // argument 0.
    if (!IsDigit(Peek()))
        return FailAt(nStart, ZQUILEX_TYPE_ERROR, "parse error");
    return ReadDigits(false, &v.nValue);
}

// "_" then an optional "-", digits and at most one "." with one to six digits after it; all
// digits taken as one integer times 65536, divided by ten to the number after the point.
int ZQUILEXER::ReadReal(ZQUILEXVALUE& v)
{
    size_t nStart = nPos++;
    bool bNegative = Peek() == '-';
    if (bNegative)
        nPos++;
    int64_t nDigits = 0, nScale = 1;
    int nCount = 0, nFraction = -1; // digits after the point; -1 = no point yet
    for (; !AtEnd(); nPos++) {
        char c = sText[nPos];
        if (c == '.' && nFraction < 0) {
            nFraction = 0;
        } else if (IsDigit(c) && nCount < 18) {
            nDigits = nDigits * 10 + (c - '0');
            nCount++;
            if (nFraction >= 0) {
                nFraction++;
                nScale *= 10;
            }
        } else if (!IsDigit(c) && c != '.' && c != '-') {
            break;
        } else {
            return FailAt(nStart, ZQUILEX_TYPE_ERROR, "parse error");
        }
    }
    // "_1.5" collects 15 with scale 10, and 15 * 65536 / 10 = 98304. The division drops the
    // remainder, so "_0.1" gives 6553.
    int64_t nValue = nDigits * 65536 / nScale;
    // nFraction is still -1 for "_2", which passes, but 0 for "_2.", which is refused. "_.5"
    // passes, since digits before the point are not required.
    if (nCount == 0 || nFraction == 0 || nFraction > 6 || nValue > INT32_MAX)
        return FailAt(nStart, ZQUILEX_TYPE_ERROR, "parse error");
    v.nKind = ZQUILEX_REAL;
    v.nValue = int32_t(bNegative ? -nValue : nValue);
    return ZQUILEX_OK;
}

int ZQUILEXER::ReadInteger(int32_t* pValue)
{
    SkipBlanks();
    bool bNegative = Peek() == '-';
    if (bNegative)
        nPos++;
    // Blanks after the "-" are not skipped: "- 5" reads 0 and leaves the cursor on the blank.
    return ReadDigits(bNegative, pValue);
}

// Decimal digits at the cursor (none reads 0); the result must fit 32 bits.
int ZQUILEXER::ReadDigits(bool bNegative, int32_t* pValue)
{
    size_t nStart = nPos;
    int64_t n = 0;
    // The negative limit is one larger, so that -2147483648 can be read. Testing after each digit
    // keeps n far inside 64 bits however many digits follow.
    const int64_t nLimit = bNegative ? -int64_t(INT32_MIN) : INT32_MAX;
    while (!AtEnd() && IsDigit(sText[nPos])) {
        n = n * 10 + (sText[nPos++] - '0');
        if (n > nLimit)
            return FailAt(nStart, ZQUILEX_TYPE_ERROR, "parse error");
    }
    *pValue = int32_t(bNegative ? -n : n);
    return ZQUILEX_OK;
}

int ZQUILEXER::ReadCommand(ZQUIRAWCOMMAND& cmd)
{
    cmd = ZQUIRAWCOMMAND();
    size_t nStart = nPos;
    // A command written without a tick gets tick 0, because ReadInteger accepts missing digits.
    if (ReadInteger(&cmd.nTick) != ZQUILEX_OK || cmd.nTick < 0)
        return FailAt(nStart, ZQUILEX_PARSE_ERROR, "rawcommand expected");
    std::string sWord;
    nStart = nPos;
    // Reading stops at "." so that the next character tells what the word was: in "100 door.open"
    // it is the target "door", in "100 open" the member itself.
    if (ReadToken(sWord, ZQUILEX_COMMAND_LENGTH, '.') != ZQUILEX_OK || sWord.empty())
        return FailAt(nStart, ZQUILEX_PARSE_ERROR, "rawcommand expected");
    if (Peek() == '.') {
        nPos++;
        cmd.sTarget = sWord;
        if (ReadIdentifier(cmd.sMember) != ZQUILEX_OK || cmd.sMember.empty())
            return FailAt(nStart, ZQUILEX_PARSE_ERROR, "rawcommand expected");
    } else {
        cmd.sMember = sWord;
    }
    for (;;) {
        // SkipBlanks would run over the line break that ends the command. The break or "," is left
        // unread for the caller.
        while (Peek() == ' ' || Peek() == '\t')
            nPos++;
        char c = Peek();
        if (AtEnd() || c == '\n' || c == '\r' || c == ',')
            return ZQUILEX_OK;
        cmd.lArgs.emplace_back();
        if (ReadValue(cmd.lArgs.back()) != ZQUILEX_OK) {
            // The message and code of the value reader are replaced, but nErrorPos stays, so the
            // report still points at the faulty argument.
            sErrorMessage = "rawcommand expected";
            nErrorCode = ZQUILEX_PARSE_ERROR;
            return nErrorCode;
        }
    }
}

int ZQUILEXER::FailAt(size_t nAt, int nCode, const char* szMessage)
{
    // A later failure overwrites an earlier one, which lets ReadCommand replace the place and
    // message of the reader it called.
    nErrorCode = nCode;
    sErrorMessage = szMessage;
    nErrorPos = nAt;
    return nCode;
}

std::string ZQUILEXER::ContextAt(size_t nAt) const
{
    size_t nStart = nAt < sText.size() ? nAt : sText.size();
    while (nStart > 0 && sText[nStart - 1] != '\n')
        nStart--;
    while (nStart < sText.size() && (sText[nStart] == ' ' || sText[nStart] == '\t'))
        nStart++;
    std::string sRest = sText.substr(nStart);
    // The quote runs from the first character of the line after its indent and may go on over
    // following lines. 34 characters are shown whole; 35 become 30 plus "...".
    if (sRest.size() > nContextLength)
        sRest = sRest.substr(0, nContextCut) + "...";
    return "\n\"" + sRest + "\"\n";
}

void ZQUILEXER::ReportError(const char* szLabel) const
{
    std::string sExpr = std::string(ShortName(nErrorCode)) + ": " + sErrorMessage;
    std::string sContext = ContextAt(nErrorPos);
    ZQAssertFailed(Widen(sFileName).c_str(), LineAt(nErrorPos), Widen(sExpr).c_str(),
                   sContext.c_str(), szLabel ? szLabel : "");
}
