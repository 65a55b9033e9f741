// The BMP reader, from a stream as the bitmap stock opens it, plain and doubled.
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/sprites/bitmap/loadbmp.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    FuzzPutFile("in.bmp", pData, nSize);
    // The file is opened afresh for each flag set, so both passes read from its start.
    for (DWORD nFlags : {DWORD(LOAD_RGB565), DWORD(LOAD_RGB555 | LOAD_DOUBLE | LOAD_GRAYSCALE)}) {
        ZQFILESTREAM* pStream = theFileSystem->Open(u"in.bmp");
        if (!pStream)
            return 0;
        BYTE aMagic[2];
        // The two magic bytes are consumed before the reader takes over the stream. Their value is
        // not checked, so any input of two bytes or more reaches it.
        if (theFileSystem->Read(pStream, aMagic, 2) == 2) {
            ZQBITMAP* pBmp = ZQLoadBmp(pStream, nFlags);
            if (pBmp) {
                // Touches the last pixel to test the reported size against the pixel memory.
                pBmp->GetPixel(pBmp->SizeX - 1, pBmp->SizeY - 1);
                delete pBmp;
            }
        }
        theFileSystem->Close(pStream);
    }
    return 0;
}
