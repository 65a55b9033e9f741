#pragma once
// The sprite stock: sprite bases made from sprite definition files, shared by name.
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqstock.h"

// Engine singleton (theSpriteStock), created by the engine start after the bitmap stock and
// deleted by the engine stop. A definition file is a narrow .ini file whose unnamed section
// names the picture ("bmp", taken from theBmpStock) and the defaults of the sprites made
// from it. Main thread only.
class ZQSPRITESTOCK : public ZQSTOCK<ZQSPRITEBASE>
{
public:
    // Makes a base from an open definition file; null when it cannot be read. A picture
    // that cannot be had is fatal.
    ZQSPRITEBASE* ReadDefinition(ZQFILESTREAM* pStream, DWORD nFlags);

protected:
    // ZQSTOCK overrides
    ZQSPRITEBASE* LoadObject(ZQFILESTREAM* pStream, DWORD nFlags) override;
    ZQSPRITEBASE* CloneObject(ZQSPRITEBASE* pBase) override;
};

extern ZQSPRITESTOCK* theSpriteStock;
