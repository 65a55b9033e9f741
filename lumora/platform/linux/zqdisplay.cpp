#include "lumora/platform/linux/zqdisplay.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

int bScreenshotRequested = 0;
int bSaveSequence = 0;
int nDisplayMode = 0;

static void (*pfnPresentHook)() = nullptr;

void ZQDisplaySetPresentHook(void (*pfnPresented)())
{
    pfnPresentHook = pfnPresented;
}

static const int MAX_FORMAT = 260;
static char16_t szScreenshotFormat[MAX_FORMAT] = u"\\zqscreen_%05d.bmp";
static int nScreenshotCounter = 0; // the number of the last screenshot name tried

// The 54 bytes in front of a 24-bit BMP's pixels.
static const int BMP_HEADER_SIZE = 54;
static const int BMP_INFO_SIZE = 40;
static const int BMP_PIXELS_PER_METRE = 7874; // 200 pixels per inch

// ---------------------------------------------------------------------------------------
// ZQDISPLAY

ZQDISPLAY::ZQDISPLAY()
    : pFrameBuffer(nullptr), pBits(nullptr), nWidth(0), nHeight(0), nBitsPerPixel(16),
      nPixelStep(2), nRowStep(0)
{
}

ZQDISPLAY::~ZQDISPLAY()
{
    ZQFree(pBits);
}

int ZQDISPLAY::Create(int nMode, int nWidthIn, int nHeightIn)
{
    ZQASSERT(nMode >= 1 && nMode <= 4);
    ZQASSERT(nWidthIn > 0 && nHeightIn > 0);
    nDisplayMode = nMode;
    nBitsPerPixel = 16;
    nPixelStep = 2;
    nWidth = nWidthIn;
    nHeight = nHeightIn;
    nRowStep = nWidth * 2;

    size_t nBytes = size_t(nWidth) * size_t(nHeight) * 2;
    ZQFree(pBits);
    pBits = ZQMalloc(nBytes);
    if (!pBits)
        return 0;
    memset(pBits, 0, nBytes);
    pFrameBuffer = static_cast<ZQPIXEL*>(pBits);
    // The window's frame is the window system's: the client area is the device screen.
    ZQOSSetClientSize(ZQGetMainWindow(), nWidth, nHeight);
    return 1;
}

ZQPIXEL* ZQDISPLAY::GetFirstPixel() const
{
    // With a negative step the buffer starts at the far end of that direction.
    BYTE* p = reinterpret_cast<BYTE*>(pFrameBuffer);
    if (nPixelStep < 0)
        p -= ptrdiff_t(nWidth - 1) * nPixelStep;
    if (nRowStep < 0)
        p -= ptrdiff_t(nHeight - 1) * nRowStep;
    return reinterpret_cast<ZQPIXEL*>(p);
}

void ZQDISPLAY::Present(ZQDIRTYGRID* pGrid, ZQHWND hTarget)
{
    ZQRECT rcDisplay{0, 0, nWidth, nHeight};
    if (pGrid) {
        valuelistof<ZQRECT> lRects;
        pGrid->GetRects(lRects, rcDisplay);
        ZQOSPresent(hTarget, GetFirstPixel(), nRowStep, lRects.pItems, lRects.GetCount());
    } else {
        ZQOSPresent(hTarget, GetFirstPixel(), nRowStep, &rcDisplay, 1);
    }
    if (bScreenshotRequested || bSaveSequence)
        ZQDisplayTakeScreenshot(this);
    if (pGrid)
        pGrid->Init(rcDisplay);
    if (pfnPresentHook)
        pfnPresentHook();
}

// ---------------------------------------------------------------------------------------
// Screenshots

// Reads a run of digits; values beyond nCap are answered as nCap + 1.
static int ReadCount(const char16_t*& p, int nCap)
{
    int n = 0;
    for (; *p >= u'0' && *p <= u'9'; p++)
        n = n > nCap ? nCap + 1 : n * 10 + (*p - u'0');
    return n > nCap ? nCap + 1 : n;
}

// True when the format holds exactly one integer conversion (flags, width and precision
// allowed, no length modifier) and no other '%', and both the format and every name it
// makes fit the name buffer: every character counts, flags and width included.
static int IsScreenshotFormat(const char16_t* szFormat)
{
    const int MAX_NUMBER = 11; // "-2147483648"
    int nConversions = 0;
    int nFormatLength = 0;
    int nNameLength = 0;
    for (const char16_t* p = szFormat; *p; p++) {
        if (++nFormatLength >= MAX_FORMAT)
            return 0;
        if (*p != u'%') {
            nNameLength++;
            continue;
        }
        const char16_t* pStart = p++;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'0' || *p == u'#')
            p++;
        int nDigits = std::max(ReadCount(p, MAX_FORMAT), MAX_NUMBER);
        if (*p == u'.') {
            p++;
            // A precision adds zeros; the '0x' of '#' adds two more.
            nDigits = std::max(nDigits, ReadCount(p, MAX_FORMAT) + 2);
        }
        if (!(*p == u'd' || *p == u'i' || *p == u'u' || *p == u'x' || *p == u'X'))
            return 0;
        nFormatLength += int(p - pStart);
        if (nFormatLength >= MAX_FORMAT)
            return 0;
        nNameLength += nDigits;
        nConversions++;
    }
    return nConversions == 1 && nNameLength < MAX_FORMAT;
}

int ZQDisplaySetScreenshotFormat(const char16_t* szFormat)
{
    if (!szFormat || !IsScreenshotFormat(szFormat))
        return 0;
    int n = 0;
    for (; szFormat[n]; n++)
        szScreenshotFormat[n] = szFormat[n];
    szScreenshotFormat[n] = 0;
    return 1;
}

// The screenshot name of a number. The format was checked to hold exactly one integer
// conversion when it was set.
static void ScreenshotName(int nNumber, char16_t* pName, int nCapacity)
{
    ZQSNPrintfW(pName, size_t(nCapacity), szScreenshotFormat, nNumber);
}

static void PutU16(BYTE* p, unsigned n)
{
    p[0] = BYTE(n);
    p[1] = BYTE(n >> 8);
}

static void PutU32(BYTE* p, DWORD n)
{
    PutU16(p, n & 0xFFFF);
    PutU16(p + 2, n >> 16);
}

int ZQDisplayWriteBmp(const ZQDISPLAY* pDisplay, const char16_t* pName)
{
    int nWidth = pDisplay->nWidth, nHeight = pDisplay->nHeight;
    DWORD nRowSize = (DWORD(nWidth) * 3 + 3) & ~DWORD(3); // rows padded to 4 bytes
    DWORD nImageSize = nRowSize * DWORD(nHeight);
    BYTE aHeader[BMP_HEADER_SIZE] = {'B', 'M'};
    PutU32(aHeader + 2, BMP_HEADER_SIZE + nImageSize);
    PutU32(aHeader + 10, BMP_HEADER_SIZE);
    PutU32(aHeader + 14, BMP_INFO_SIZE);
    PutU32(aHeader + 18, DWORD(nWidth));
    PutU32(aHeader + 22, DWORD(nHeight)); // positive: rows bottom-up
    PutU16(aHeader + 26, 1);
    PutU16(aHeader + 28, 24);
    PutU32(aHeader + 34, nImageSize);
    PutU32(aHeader + 38, BMP_PIXELS_PER_METRE);
    PutU32(aHeader + 42, BMP_PIXELS_PER_METRE);

    FILE* pFile = ZQFileOpen(pName, "wb");
    if (!pFile)
        return 0;
    BYTE* pRow = static_cast<BYTE*>(ZQMalloc(nRowSize));
    if (!pRow) {
        fclose(pFile);
        return 0;
    }
    memset(pRow, 0, nRowSize);
    int bOk = fwrite(aHeader, 1, sizeof(aHeader), pFile) == sizeof(aHeader);
    const BYTE* pFirst = reinterpret_cast<const BYTE*>(pDisplay->GetFirstPixel());
    for (int y = nHeight - 1; y >= 0 && bOk; y--) {
        const BYTE* pSource = pFirst + ptrdiff_t(y) * pDisplay->nRowStep;
        for (int x = 0; x < nWidth; x++) {
            WORD c;
            memcpy(&c, pSource + ptrdiff_t(x) * pDisplay->nPixelStep, 2);
            pRow[x * 3 + 0] = BYTE((c & 0x1F) * 255 / 31);
            pRow[x * 3 + 1] = BYTE(((c >> 5) & 0x3F) * 255 / 63);
            pRow[x * 3 + 2] = BYTE((c >> 11) * 255 / 31);
        }
        bOk = fwrite(pRow, 1, nRowSize, pFile) == nRowSize;
    }
    ZQFree(pRow);
    bOk = (fclose(pFile) == 0) && bOk;
    return bOk;
}

int ZQDisplayTakeScreenshot(const ZQDISPLAY* pDisplay)
{
    char16_t szName[MAX_FORMAT + 64];
    for (;;) {
        nScreenshotCounter++;
        ScreenshotName(nScreenshotCounter, szName, MAX_FORMAT + 64);
        FILE* pExisting = ZQFileOpen(szName, "rb");
        if (!pExisting)
            break;
        fclose(pExisting);
    }
    bScreenshotRequested = 0;
    return ZQDisplayWriteBmp(pDisplay, szName);
}
