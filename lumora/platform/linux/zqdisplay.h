#pragma once
// The engine's frame buffer: a top-down RGB565 buffer that every drawing routine writes
// to, presented to the main window one dirty rectangle at a time, with 24-bit BMP
// screenshots of presented frames.
#include "lumora/platform/linux/zqos.h"

struct ZQDIRTYGRID;

// The back buffer of the current screen mode. Created by the application with its screen,
// deleted with it; main thread only. Create returns 0 when the buffer cannot be had.
// Pixels are little-endian RGB565 (red bits 11-15, green 5-10, blue 0-4), rows top-down.
class ZQDISPLAY
{
public:
    ZQDISPLAY();
    ~ZQDISPLAY();

    // nMode 1..4 is the orientation of the device screen (recorded only). Gives the main
    // window (when it exists) a client area of the buffer's size, centred. Returns 1, or 0
    // when memory is short.
    int Create(int nMode, int nWidth, int nHeight);
    // Copies the grid's dirty rectangles (the whole buffer when pGrid is null) to the
    // target window, writes a screenshot when one is due, and clears the grid.
    void Present(ZQDIRTYGRID* pGrid, ZQHWND hTarget);
    // The address of pixel (0, 0) for the steps in force.
    ZQPIXEL* GetFirstPixel() const;

    ZQPIXEL* pFrameBuffer; // every drawing Part writes here
    void* pBits;           // the pixel memory; owned
    int nWidth, nHeight;   // pixels
    int nBitsPerPixel;     // 16
    int nPixelStep;        // bytes from one pixel to the next in a row: 2
    int nRowStep;          // bytes from one row to the next: width x 2
};

// Process-wide screenshot state. F8 sets the request, which the next present consumes;
// the sequence flag (debug switch "savesequence") writes every presented frame.
extern int bScreenshotRequested;
extern int bSaveSequence;
// The orientation mode of the last created display.
extern int nDisplayMode;

// Called after every present while set (null: none); the application learns from it when
// a screen's first frame is on the window.
void ZQDisplaySetPresentHook(void (*pfnPresented)());

// Replaces the screenshot file-name format: a wide printf format with exactly one integer
// conversion and no other '%' ("\zqscreen_%05d.bmp" by default); any other text leaves
// the format unchanged and returns 0.
int ZQDisplaySetScreenshotFormat(const char16_t* szFormat);

// Writes the display's buffer as the next numbered screenshot file (numbers whose file
// exists are skipped) and clears the request flag. Returns 1 when written.
int ZQDisplayTakeScreenshot(const ZQDISPLAY* pDisplay);

// Writes the display's buffer as a 24-bit bottom-up BMP file of that engine name (a
// leading "\" means the program folder). Returns 1 when written.
int ZQDisplayWriteBmp(const ZQDISPLAY* pDisplay, const char16_t* pName);
