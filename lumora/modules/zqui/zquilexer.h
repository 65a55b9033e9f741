#pragma once
// The text of one UI description or theme file and the lexical readers of its format: blanks
// and ";" comments, keywords compared on their first four characters, identifiers, tokens,
// the values of the values table and the timed commands of scripts. The file is read whole
// through theFileSystem with its "#include" directives expanded; an import interrupts the
// current text and resumes it when the imported one is used up. One lexer per file read,
// owned by its parser; main thread only.
//
// Failure: every reader answers a status (ZQUILEX_OK, or the UI status codes 7 and 8) and
// records the code, a message and the place; a read that fails never leaves the cursor
// where it was without reporting, so no caller can loop on it. The parser ends the program
// with ReportError. Files that cannot be read, or whose name leaves the UI folders, end the
// program with the fatal file report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Statuses of the readers: the UI status codes they share with the parser.
enum {
    ZQUILEX_OK = 0,
    ZQUILEX_TYPE_ERROR = 7,  // a value of the right kind that does not fit its form
    ZQUILEX_PARSE_ERROR = 8, // the text does not follow the format
};

// Limits of the format, in characters.
enum {
    ZQUILEX_NAME_LENGTH = 63,    // identifiers and attribute names
    ZQUILEX_TAG_LENGTH = 31,     // tag words of a Header section
    ZQUILEX_FOLDER_LENGTH = 255, // the COMMON folder
    ZQUILEX_COMMAND_LENGTH = 510,
    ZQUILEX_MAX_INCLUDE_DEPTH = 32,
    ZQUILEX_MAX_TEXT = 2 << 20, // bytes of a file with its includes expanded
};

// The kinds of value the lexer reads; the parser turns them into script values.
enum {
    ZQUILEX_NONE = 0,
    ZQUILEX_INTEGER,  // "-" or a digit; also a "#RRGGBB" colour, as RGB565
    ZQUILEX_STRING,   // "text", "\n" turned into a line feed
    ZQUILEX_REAL,     // _1.5, in 16.16 fixed point
    ZQUILEX_ARGUMENT, // $n, a reference to the running script's argument n
    ZQUILEX_SCRIPT,   // 'commands': the text between the quotes, "\n" turned into a line feed
    ZQUILEX_NAME,     // an identifier: the name of an object
};

struct ZQUILEXVALUE {
    int nKind = ZQUILEX_NONE;
    int32_t nValue = 0; // integer, colour, 16.16 real or argument number
    std::string sText;  // string, script text or name
    int nLine = 0;      // line of the value's first character
};

// One command of a script as written: tick, optional target object, member and arguments.
struct ZQUIRAWCOMMAND {
    int32_t nTick = 0;
    std::string sTarget; // empty: the script's screen
    std::string sMember;
    std::vector<ZQUILEXVALUE> lArgs;
};

class ZQUILEXER
{
public:
    ZQUILEXER() = default;
    ZQUILEXER(const ZQUILEXER&) = delete;
    ZQUILEXER& operator=(const ZQUILEXER&) = delete;

    // Reads the file and expands its includes; fatal when it cannot be read or is empty.
    void OpenSource(const char* szFileName);
    // A text in memory (inline command lists, tests) named for reports; its first character
    // stands on line nFirstLine. Includes are not expanded.
    void SetText(const char* szFileName, const std::string& sNewText, int nNewFirstLine);
    // Interrupts the current text and opens the named file in its place (which may be empty).
    void PushImport(const char* szFileName);
    // Resumes the text that the last import interrupted; false when there is none.
    bool PopImport();

    // Queries of the current text.
    bool AtEnd() const { return nPos >= sText.size(); }
    char Peek() const { return AtEnd() ? 0 : sText[nPos]; }
    int GetLine() const { return LineAt(nPos); }
    size_t GetPos() const { return nPos; }
    void SetPos(size_t nAt) { nPos = nAt < sText.size() ? nAt : sText.size(); }
    int LineAt(size_t nAt) const;
    const std::string& GetFileName() const { return sFileName; }

    // The readers. Each skips blanks and comments first unless it says otherwise.
    void Skip() { nPos += AtEnd() ? 0 : 1; }
    void SkipBlanks();
    // Skips blanks; then when the next non-blank character is c, consumes it.
    bool Accept(char c);
    // Compares the first four characters of the keyword with the text ignoring case; when
    // they match, consumes as many characters as the keyword has (at most to the end).
    bool ExpectKeyword(const char* szKeyword);
    // Letters, digits, "_" and "$". An empty identifier is read where none stands; one
    // longer than ZQUILEX_NAME_LENGTH is an error.
    int ReadIdentifier(std::string& s);
    // Characters up to a blank, ">", ",", the end or cStop (0: none); an empty token is read
    // where none stands; one of nLimit characters or more is an error.
    int ReadToken(std::string& s, size_t nLimit, char cStop);
    int ReadValue(ZQUILEXVALUE& v);
    // An optional "-" and decimal digits (none reads 0), at most 32 bits.
    int ReadInteger(int32_t* pValue);
    // One timed command of a script up to the end of its line, a "," or the end of the text.
    int ReadCommand(ZQUIRAWCOMMAND& cmd);

    // Records an error at the cursor (or at nAt) and answers its code.
    int Fail(int nCode, const char* szMessage) { return FailAt(nPos, nCode, szMessage); }
    int FailAt(size_t nAt, int nCode, const char* szMessage);
    // Ends the program with the recorded error: the file and line, "%s: %s" of the code's
    // short name and the message, the quoted context and the label ("state::object").
    [[noreturn]] void ReportError(const char* szLabel) const;
    // The source text around a place, quoted as the reports show it.
    std::string ContextAt(size_t nAt) const;

    int nErrorCode = ZQUILEX_OK;
    std::string sErrorMessage;
    size_t nErrorPos = 0; // in the current text

private:
    void OpenText(const char* szFileName, int bMayBeEmpty);
    struct SOURCE {
        std::string sFileName;
        std::string sText;
        size_t nPos;
        int nFirstLine;
    };

    void ExpandIncludes(const std::string& sFile, std::string& sBody,
                        std::vector<std::string>& lChain);
    int ReadString(ZQUILEXVALUE& v, char cQuote, int nKind);
    int ReadColor(ZQUILEXVALUE& v);
    int ReadArgument(ZQUILEXVALUE& v);
    int ReadReal(ZQUILEXVALUE& v);
    int ReadDigits(bool bNegative, int32_t* pValue);

    std::string sFileName; // for reports
    std::string sText;     // the current text; a zero byte in the file ended it
    size_t nPos = 0;       // cursor in sText
    int nFirstLine = 1;    // line of sText's first character
    // The line breaks before nLinePos: the readers ask for the line of places that mostly
    // move forward, and counting on from the last place asked keeps a long file's parse
    // linear. Cleared whenever sText changes.
    mutable size_t nLinePos = 0;
    mutable int nLineBreaks = 0;
    std::vector<SOURCE> lStack; // texts interrupted by imports, oldest first
};
