#pragma once
// Comma-separated text tables cut in place: TextLexer hands out one line at a time as a list
// of fields, SplitFields cuts one line at any one-byte separator. Both write zero bytes into
// the caller's text and hand out pointers into it; the caller deletes each list, never the
// texts. A field that begins with a double quote runs to the next double quote (both quotes
// dropped, a separator inside it does not split); what follows the closing quote up to the
// next separator is dropped. What a line means (header, comment) is the caller's business.
// Any thread, one lexer per thread; nothing fails but a full heap, which is fatal.
#include "lumora/base/libc/listof.h"

#include <cstdint>

typedef valuelistof<char*> FIELDLIST;

// Cuts the zero-terminated line at every separator outside double quotes; a new list.
FIELDLIST* SplitFields(char* pLine, char cSeparator);

class TextLexer
{
public:
    // The text need not be zero-terminated: no byte at or past nLength is read or written.
    TextLexer(char* pText, int nTextLength);
    ~TextLexer();
    TextLexer(const TextLexer&) = delete;
    TextLexer& operator=(const TextLexer&) = delete;

    // The fields of the next line, or null at the end of the text or at a zero byte. A line
    // ends at LF, CR LF, a CR alone, a zero byte or the length; an empty line gives one empty
    // field. A last line that reaches the length without a line end is cut in a copy the
    // lexer owns, so its fields live as long as the lexer.
    FIELDLIST* NextLine();

    int32_t nPos;          // bytes consumed so far
    char* pCur;            // the next unread byte
    int32_t nLength;       // bytes of the text
    int32_t nLines;        // lines handed out so far: the first line is line 1
    uint32_t bStripBlanks; // 1: blanks and tabs are removed from every field

private:
    char* pTail = nullptr; // the copy of an unterminated last line (engine memory)
};
