#pragma once
// Bidirectional reordering: turns a text in logical order into visual order for drawing,
// with a simplified algorithm (no embedding levels, no explicit controls) over the Unicode
// property table of ucdata. A reordering is a BIDISTRING of runs, built and freed by one
// caller on the main thread. Memory failures give a null string; ZQBidiToVisual then
// answers the text unchanged.
#include "lumora/base/tools/zqbase.h"

enum { BIDI_LTR = 0, BIDI_RTL = 1 };

// Longest text ZQBidiToVisual reorders; longer texts are cut.
const int BIDI_MAX_TEXT = 499;

struct BIDIRUN {
    BIDIRUN* pVisualPrev;
    BIDIRUN* pVisualNext;
    BIDIRUN* pLogicalPrev;
    BIDIRUN* pLogicalNext;
    int nDirection;       // BIDI_LTR or BIDI_RTL
    int nCursor;          // cursor index inside the run; -1 until set
    DWORD* pChars;        // visual order; right-to-left runs reversed and mirrored
    DWORD* pPositions;    // source index of each entry of pChars (same block)
    const DWORD* pSource; // not owned
    int nStart, nEnd;     // source range, end exclusive
};

struct BIDISTRING {
    int nDirection;    // base direction
    int nCursorMotion; // 0 for every string the program makes
    BIDIRUN* pCursor;  // first run in logical order
    BIDIRUN* pLogicalFirst;
    BIDIRUN* pLogicalLast;
    BIDIRUN* pVisualFirst;
    BIDIRUN* pVisualLast;
    const DWORD* pSource; // not owned
    int nStart, nEnd;     // reordered part of the source, end exclusive
};

// Writes the visual order of the first BIDI_MAX_TEXT characters of pText and a terminator;
// pOut holds as many characters as that part plus one.
void ZQBidiToVisual(char16_t* pOut, const char16_t* pText);

BIDISTRING* BidiCreate(const DWORD* pSource, int nStart, int nEnd, int nDefaultDirection,
                       int nCursorMotion);
void BidiFree(BIDISTRING* pString);
DWORD BidiMirror(DWORD nCode);
