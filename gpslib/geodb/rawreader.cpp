/*
 * Walks a buffer as 32-bit words, with the current word preloaded in nCurrent and the position
 * split into word index and bit; whatever moves the position into another word must reload
 * nCurrent. The multi-bit reads ask Fits or make the same test inline, and the variable-length and
 * text readers are built on them. The first value that does not fit sets a lasting flag, which
 * also ends the open-ended loops, so callers can decode a group of fields and test once.
 */
#include "gpslib/geodb/rawreader.h"

#include "gpslib/geodb/geodbobj.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

void RAWREADER::Init(const GEODBRAW* pRaw)
{
    // A null block or null data becomes an empty stream, on which the first read sets the overrun
    // flag.
    if (pRaw)
        InitBuffer(pRaw->pvData, pRaw->pvData ? pRaw->nSize : 0);
    else
        InitBuffer(nullptr, 0);
}

void RAWREADER::InitBuffer(const void* pData, DWORD nBytes)
{
    pBytes = static_cast<const BYTE*>(pData);
    nSize = pBytes ? nBytes : 0;
    nPosDword = 0;
    nPosBit = 0;
    bOverrun = false;
    LoadWord();
}

// Bytes past the end of the stream load as 0, so a stream needs no spare bytes after it.
void RAWREADER::LoadWord()
{
    // Computed in 64 bits, because the word index times 4 could wrap in a DWORD.
    uint64_t nAt = uint64_t(nPosDword) * 4;
    if (nAt + 4 <= nSize) {
        memcpy(&nCurrent, pBytes + nAt, 4);
        return;
    }
    nCurrent = 0;
    // With 6 bytes, word 1 takes bytes 4 and 5 into its low 16 bits and leaves the high half 0.
    for (uint64_t i = nAt; i < nSize && i < nAt + 4; i++)
        nCurrent |= DWORD(pBytes[i]) << (8 * (i - nAt));
}

DWORD RAWREADER::NextWordValue() const
{
    uint64_t nAt = (uint64_t(nPosDword) + 1) * 4;
    DWORD nValue = 0;
    if (nAt + 4 <= nSize) {
        memcpy(&nValue, pBytes + nAt, 4);
        return nValue;
    }
    for (uint64_t i = nAt; i < nSize && i < nAt + 4; i++)
        nValue |= DWORD(pBytes[i]) << (8 * (i - nAt));
    return nValue;
}

void RAWREADER::NextWord()
{
    nPosDword++;
    nPosBit = 0;
    LoadWord();
}

// False, with the overrun flag set and the position moved on, when the value would reach
// past the last byte.
bool RAWREADER::Fits(int nBitCnt)
{
    uint64_t nEnd = GetBitPosition() + uint64_t(nBitCnt);
    if (nEnd <= uint64_t(nSize) * 8)
        return true;
    bOverrun = true;
    // Moving on puts the position past the end, so a later, shorter read fails too instead of
    // picking up bits of the value that failed.
    nPosBit += nBitCnt;
    while (nPosBit >= 32) {
        nPosBit -= 32;
        nPosDword++;
    }
    LoadWord();
    return false;
}

DWORD RAWREADER::ReadBitsSlow(int nBitCnt)
{
    ZQASSERT(nBitCnt <= 32);
    ZQASSERT(nBitCnt >= 0);
    if (nBitCnt == 0 || !Fits(nBitCnt))
        return 0;
    int nRest = 32 - nPosBit;
    if (nBitCnt > nRest) {
        // The low bits end this word, the rest (fewer than 32) begin the next.
        DWORD nLow = nCurrent >> nPosBit;
        // For 12 bits at bit 28, nRest is 4 and nHigh 8: four low bits come from this word, eight
        // from the next are shifted up by 4, and reading goes on at bit 8.
        int nHigh = nBitCnt - nRest;
        NextWord();
        nPosBit = nHigh;
        return nLow | ((nCurrent & ((1u << nHigh) - 1)) << nRest);
    }
    // A shift by 32 is undefined, so a full word is taken as it is; it can only get here from bit
    // 0.
    DWORD nValue = nBitCnt == 32 ? nCurrent : (nCurrent >> nPosBit) & ((1u << nBitCnt) - 1);
    nPosBit += nBitCnt;
    if (nPosBit == 32)
        NextWord();
    return nValue;
}

DWORD RAWREADER::ReadBit()
{
    ZQASSERT((nPosDword * 4) + (nPosBit / 8) < nSize);
    DWORD nValue = (nCurrent >> nPosBit) & 1;
    if (++nPosBit == 32)
        NextWord();
    return nValue;
}

DWORD RAWREADER::Read8()
{
    // Up to bit 23 the value ends at bit 31 at the latest, so the word need not change; ReadBits
    // handles the rest.
    if (nPosBit > 23)
        return ReadBits(8);
    if (!Fits(8))
        return 0;
    DWORD nValue = (nCurrent >> nPosBit) & 0xFF;
    nPosBit += 8;
    return nValue;
}

DWORD RAWREADER::Read16()
{
    if (nPosBit > 15)
        return ReadBits(16);
    if (!Fits(16))
        return 0;
    DWORD nValue = (nCurrent >> nPosBit) & 0xFFFF;
    nPosBit += 16;
    return nValue;
}

DWORD RAWREADER::Read32()
{
    if (nPosBit != 0)
        return ReadBits(32);
    if (!Fits(32))
        return 0;
    DWORD nValue = nCurrent;
    NextWord();
    return nValue;
}

DWORD RAWREADER::ReadVar(int nWidth, int nStep)
{
    DWORD nSum = 0;
    for (;;) {
        // A width beyond 32 bits cannot be stored: the stream is broken.
        if (nWidth > 32 || nWidth < 0) {
            // The flag is set even though bits may remain, so callers that test only IsOverrun
            // reject the value.
            bOverrun = true;
            return 0;
        }
        DWORD nValue = ReadBits(nWidth);
        DWORD nAllSet = nWidth == 32 ? 0xFFFFFFFFu : (1u << nWidth) - 1;
        // With width 2 and step 2, bits worth 3 followed by a 4-bit 5 give 3 + 5 = 8. Width 0 has
        // to stop here, as its value 0 always equals the all-set pattern.
        if (nValue != nAllSet || bOverrun || nWidth == 0)
            return nSum + nValue;
        nSum += nAllSet;
        nWidth += nStep;
    }
}

int32_t RAWREADER::ReadVarSigned(int nWidth, int nStep)
{
    // The sign bit goes through ReadBits: past the end it must not be fatal here.
    DWORD nSign = ReadBits(1);
    DWORD nValue = ReadVar(nWidth, nStep);
    // The complement of v is -v - 1, so a set sign with v = 0 means -1 and no code is wasted on a
    // second zero.
    return nSign ? int32_t(~nValue) : int32_t(nValue);
}

void RAWREADER::AlignByte()
{
    if (nPosBit % 8 == 0)
        return;
    nPosBit = (nPosBit + 7) & ~7;
    if (nPosBit == 32)
        NextWord();
}

char* RAWREADER::ReadString(char* szOut, int nMax)
{
    int n = 0;
    for (;;) {
        DWORD c = Read8();
        if (bOverrun) {
            n = 0;
            break;
        }
        if (c == 0)
            break;
        // Characters beyond the room are still read, which leaves the position behind the
        // terminating 0.
        if (n < nMax - 1)
            szOut[n++] = char(c);
    }
    if (nMax > 0)
        szOut[n] = 0;
    return szOut;
}

char16_t* RAWREADER::ReadWString(char16_t* pOut, int nMax)
{
    int n = 0;
    for (;;) {
        DWORD c = Read16();
        // Unlike ReadString, a stream that ends early keeps the characters read so far.
        if (c == 0 || bOverrun)
            break;
        if (n < nMax - 1)
            pOut[n++] = char16_t(c);
    }
    if (nMax > 0)
        pOut[n] = 0;
    return pOut;
}

char16_t* RAWREADER::ReadWStringDup()
{
    int nRoom = 10, n = 0;
    char16_t* pText = static_cast<char16_t*>(ZQMalloc(nRoom * sizeof(char16_t)));
    for (;;) {
        if (!pText)
            return nullptr;
        // After an overrun a 0 is supplied, which terminates the text and ends the loop.
        DWORD c = bOverrun ? 0 : Read16();
        if (n == nRoom) {
            nRoom *= 2;
            char16_t* pGrown =
                static_cast<char16_t*>(ZQRealloc(pText, size_t(nRoom) * sizeof(char16_t)));
            if (!pGrown)
                ZQFree(pText);
            pText = pGrown;
            if (!pText)
                return nullptr;
        }
        pText[n++] = char16_t(c);
        if (c == 0)
            return pText;
    }
}

int BitWidth(DWORD nValue)
{
    // 3 needs 2 bits and 4 needs 3. The limit of 32 keeps the shift count valid.
    int n = 1;
    while (n < 32 && (nValue >> n) != 0)
        n++;
    return n;
}
