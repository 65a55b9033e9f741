/*
 * Supplies the stock's load and copy steps: loading parses a definition file, copying clones a
 * base around the same bitmap.
 */
#include "lumora/base/sprites/zqspritestock.h"

#include "lumora/base/sprites/zqbmpstock.h"

ZQSPRITESTOCK* theSpriteStock = nullptr;

ZQSPRITEBASE* ZQSPRITESTOCK::LoadObject(ZQFILESTREAM* pStream, DWORD nFlags)
{
    return ReadDefinition(pStream, nFlags);
}

ZQSPRITEBASE* ZQSPRITESTOCK::CloneObject(ZQSPRITEBASE* pBase)
{
    ZQSPRITEBASE* pCopy = pBase->Clone();
    if (!pCopy)
        return nullptr;
    pCopy->pBmp = pBase->pBmp;
    // The copy counts as one more holder of the shared bitmap.
    if (theBmpStock)
        theBmpStock->AddRef(pCopy->pBmp);
    return pCopy;
}
