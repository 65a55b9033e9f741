#pragma once
// Reads the bit streams of map records and of the program's stored blobs. A stream is read
// as little-endian 32-bit words, each from its lowest bit upward; a value that does not fit in
// the rest of a word continues in the low bits of the next. Every read is bounded by the
// stream's size: a value reaching past its last byte reads as 0 and sets a flag that stays set
// (IsOverrun), which record readers test after reading, loops included. ReadBit alone treats
// reading past the end as a broken invariant. A short-lived local of the main thread's
// readers; it owns nothing, and several readers may read one block.
#include "lumora/base/tools/zqbase.h"

#include <cstring>

class GEODBRAW;

class RAWREADER
{
public:
    void Init(const GEODBRAW* pRaw);
    // The same over a plain buffer of nSize bytes (stored blobs, tools).
    void InitBuffer(const void* pData, DWORD nSize);

    // 0 to 32 bits. A value inside the current word, or reaching into a next word that the
    // stream holds whole, is read here; the rest (the stream's last word) out of line.
    DWORD ReadBits(int nBitCnt)
    {
        if (nBitCnt > 0 && nPosBit + nBitCnt < 32 &&
            GetBitPosition() + uint64_t(nBitCnt) <= uint64_t(nSize) * 8) {
            DWORD nValue = (nCurrent >> nPosBit) & ((1u << nBitCnt) - 1);
            nPosBit += nBitCnt;
            return nValue;
        }
        // Here the value ends the current word or crosses into the next.
        if (nBitCnt > 0 && nBitCnt <= 32 && uint64_t(nPosDword) * 4 + 8 <= uint64_t(nSize)) {
            DWORD nNext;
            memcpy(&nNext, pBytes + (uint64_t(nPosDword) + 1) * 4, 4);
            uint64_t nBoth = nCurrent | (uint64_t(nNext) << 32);
            DWORD nValue = DWORD((nBoth >> nPosBit) & ((uint64_t(1) << nBitCnt) - 1));
            nPosBit += nBitCnt - 32;
            nPosDword++;
            nCurrent = nNext;
            return nValue;
        }
        return ReadBitsSlow(nBitCnt);
    }
    // The next nBitCnt bits (1 to 24) without moving on; false, reading nothing, when the
    // stream ends before them.
    bool PeekBits(int nBitCnt, DWORD* pValue) const
    {
        if (GetBitPosition() + uint64_t(nBitCnt) > uint64_t(nSize) * 8)
            return false;
        if (nPosBit + nBitCnt <= 32) {
            *pValue = DWORD(nCurrent >> nPosBit) & ((1u << nBitCnt) - 1);
            return true;
        }
        *pValue = (DWORD(nCurrent >> nPosBit) | (NextWordValue() << (32 - nPosBit))) &
                  ((1u << nBitCnt) - 1);
        return true;
    }
    // Moves on by bits that PeekBits has shown to be there (fewer than 32).
    void SkipPeekedBits(int nBitCnt)
    {
        nPosBit += nBitCnt;
        if (nPosBit >= 32) {
            nPosBit -= 32;
            nPosDword++;
            LoadWord();
        }
    }
    DWORD ReadBit();
    DWORD Read8();
    DWORD Read16();
    DWORD Read32();
    DWORD ReadInt() { return Read32(); }
    // Escape-coded: w bits; while all of them are set, add and read again with w + step.
    DWORD ReadVar(int nWidth, int nStep);
    // A sign bit, then ReadVar: v, or -v - 1 when the sign bit is set.
    int32_t ReadVarSigned(int nWidth, int nStep);
    void AlignByte();

    // 8-bit text up to a 0 byte; the first nMax - 1 characters are kept. An empty text when
    // the stream ends before the 0.
    char* ReadString(char* szOut, int nMax);
    char16_t* ReadWString(char16_t* pOut, int nMax);
    char16_t* ReadWStringDup(); // a new text (ZQFree); null when memory ran out

    int GetBytePos() const { return nPosBit / 8; }
    DWORD GetSize() const { return nSize; }
    bool IsOverrun() const { return bOverrun; }
    // Bits read from the start of the stream.
    uint64_t GetBitPosition() const { return uint64_t(nPosDword) * 32 + nPosBit; }

    DWORD nPosDword = 0; // index of the current word
    int nPosBit = 0;     // 0..31 inside it
    DWORD nCurrent = 0;  // the value of word nPosDword

private:
    DWORD ReadBitsSlow(int nBitCnt);
    void LoadWord();
    DWORD NextWordValue() const; // the word after the current one, as LoadWord loads it
    void NextWord();
    bool Fits(int nBitCnt);

    const BYTE* pBytes = nullptr;
    DWORD nSize = 0; // bytes of the stream
    bool bOverrun = false;
};

// Bits needed to store v: the smallest n with 2^n > v; 1 for 0.
int BitWidth(DWORD nValue);
