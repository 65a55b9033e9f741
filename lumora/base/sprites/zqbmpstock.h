#pragma once
// The bitmap stock: pictures made from BMP, JPEG and run-length files, shared by name and
// load flags.
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/tools/zqstock.h"

// Engine singleton (theBmpStock), created by the engine start and deleted by the engine
// stop. The reader is chosen by the file's first bytes. Main thread only; a file with
// unknown first bytes is refused (null), a file its reader rejects gives null.
class ZQBMPSTOCK : public ZQSTOCK<ZQBITMAP>
{
public:
    // Makes a bitmap from an open picture file; null when it cannot be read.
    ZQBITMAP* LoadPicture(ZQFILESTREAM* pStream, DWORD nFlags);
    // Reloads every named bitmap from its file into the same bitmap object. A picture that
    // no longer loads, or comes back in another size or kind, keeps its old pixels and is
    // reported with a warning. Returns the number of bitmaps reloaded.
    int ReloadAll();

protected:
    // ZQSTOCK overrides
    ZQBITMAP* LoadObject(ZQFILESTREAM* pStream, DWORD nFlags) override;
    ZQBITMAP* CloneObject(ZQBITMAP* pBmp) override;
};

extern ZQBMPSTOCK* theBmpStock;

// The engine-wide picture brightness and contrast that the picture loaders apply to the
// colours they read (the 3D textures' palettes so far); 128 each is neutral. Main thread.
extern int thePictureBrightness;
extern int thePictureContrast;
