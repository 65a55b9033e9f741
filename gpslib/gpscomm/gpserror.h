#pragma once
// GPSERROR: the connection error record every GPS layer reports into, kept by the connection
// manager: a code, whether a system error number applies, that number, and the text.
#include <cstdint>

enum {
    GPSERROR_NONE = 0,
    GPSERROR_EOF = 1,
    GPSERROR_PORT_OPEN = 2,
    GPSERROR_PORT_INIT = 3,
    GPSERROR_INTERNAL = 4,
    GPSERROR_LOWLEVEL_IO = 5,
    GPSERROR_IO = 6,
    GPSERROR_TIMEOUT = 7,
    GPSERROR_SIMULATION_OPEN = 8,
    GPSERROR_INVALID_DATA = 9,
    GPSERROR_CRC = 10,
    GPSERROR_ABORT = 11,
    GPSERROR_CODES = 12,
    GPSERROR_TEXT_CHARS = 80,
};

struct GPSERROR {
    int32_t nCode;
    int32_t bSystemError;
    uint32_t nSystemError;
    char16_t szText[GPSERROR_TEXT_CHARS];

    GPSERROR() { Set(GPSERROR_NONE, 0, 0); }
    // The record of a code; with bSystem the text ends in " oserror: 0x%08X" with the number.
    void Set(int nNewCode, int bSystem, uint32_t nNewSystemError);
    // The code's own text ("" for 0 and for codes outside the table).
    static const char* CodeText(int nCode);
};
