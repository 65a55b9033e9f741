#include "gpslib/gpscomm/gpserror.h"

#include "lumora/base/libc/zqformat.h"

static const char* const aGpsErrorTexts[GPSERROR_CODES] = {
    "",
    "End Of File on connection",
    "Port open error",
    "Port initialization error",
    "Internal error - please notify the developer",
    "Low-level IO error on the data connection",
    "IO error on the data connection",
    "Timeout error on data stream",
    "Simulation file open error",
    "Invalid data on stream",
    "CRC error on stream",
    "Abort command to the thread.",
};

const char* GPSERROR::CodeText(int nCode)
{
    return nCode >= 0 && nCode < GPSERROR_CODES ? aGpsErrorTexts[nCode] : "";
}

void GPSERROR::Set(int nNewCode, int bSystem, uint32_t nNewSystemError)
{
    nCode = nNewCode;
    bSystemError = bSystem ? 1 : 0;
    nSystemError = bSystem ? nNewSystemError : 0;
    if (bSystem)
        ZQSNPrintfW(szText, GPSERROR_TEXT_CHARS, u"%S oserror: 0x%08X", CodeText(nCode),
                    nSystemError);
    else
        ZQSNPrintfW(szText, GPSERROR_TEXT_CHARS, u"%S", CodeText(nCode));
}
