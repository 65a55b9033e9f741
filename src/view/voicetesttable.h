#pragma once
// The voice-guidance test's table: comma-separated lines (blanks kept), the first a heading.
// A manoeuvre line needs a command name and a distance; a shorter line is none and is passed
// over, and a column a line leaves out reads as empty (a number as 0).
#include <cstddef>
#include <string>
#include <vector>

struct VOICETESTLINE {
    std::vector<std::string> aColumns; // at least two, the first two not empty

    const std::string& Column(size_t i) const;
    int Number(size_t i) const; // the column's leading decimal number; 0 when it has none
};

// The manoeuvre lines of a table of nSize bytes (need not end in a zero byte), in order.
std::vector<VOICETESTLINE> ReadVoiceTestTable(const char* pText, size_t nSize);
