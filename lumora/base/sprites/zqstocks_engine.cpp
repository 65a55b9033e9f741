/*
 * Creates and deletes the two global stocks, one of sprite bases and one of bitmaps, and passes
 * engine-wide requests on to them. After ZQStocksDelete both pointers are null, and the keep,
 * sweep, dump and reload calls then do nothing.
 */
#include "lumora/base/sprites/zqstocks_engine.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/base/sprites/zqspritestock.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqtools.h"

void ZQStocksCreate()
{
    theBmpStock = new ZQBMPSTOCK;
    theBmpStock->SetFileSystem(theFileSystem);
    theSpriteStock = new ZQSPRITESTOCK;
    theSpriteStock->SetFileSystem(theFileSystem);
    // The memory reserve sweeps the stocks while they exist.
    ZQSetStocksSweepHook(ZQStocksSweep);
}

void ZQStocksDelete()
{
    // Unhooked before either delete, so the memory reserve cannot call ZQStocksSweep on a stock
    // that is being torn down.
    ZQSetStocksSweepHook(nullptr);
    // Sprite bases hold bitmap references: the sprite stock goes first.
    delete theSpriteStock;
    theSpriteStock = nullptr;
    delete theBmpStock;
    theBmpStock = nullptr;
}

void ZQStocksSetKeep(int bKeep)
{
    if (theSpriteStock)
        theSpriteStock->SetKeep(bKeep);
    if (theBmpStock)
        theBmpStock->SetKeep(bKeep);
}

void ZQStocksSweep()
{
    // Sprite bases go first here too: one that is dropped gives back its bitmap reference before
    // the bitmaps are swept.
    if (theSpriteStock)
        theSpriteStock->Sweep();
    if (theBmpStock)
        theBmpStock->Sweep();
}

// The dump lines go where the application's debug log writes: the console's dump text
// and the debug output.
static void DumpLine(const ZQSTRING& sLine)
{
    ZQDebugPrint(sLine.GetChars());
}

static const char16_t* EntryName(const ZQSTOCKITEM* pItem)
{
    return pItem->pName ? pItem->pName : u"(null)";
}

void ZQSpriteStockDump()
{
    if (!theSpriteStock)
        return;
    theSpriteStock->Sweep();
    // Two passes over the same entries: those with references first, then those kept with none,
    // each group closed by a "---" line.
    for (int bReferenced = 1; bReferenced >= 0; bReferenced--) {
        for (int i = 0; i < theSpriteStock->GetCount(); i++) {
            const ZQSTOCKITEM* pItem = theSpriteStock->GetEntry(i);
            if ((pItem->nRefs > 0) == (bReferenced != 0))
                DumpLine(ZQFormatW(u"%s (%d)", EntryName(pItem), pItem->nRefs));
        }
        DumpLine(u"---");
    }
}

void ZQBmpStockDump()
{
    if (!theBmpStock)
        return;
    theBmpStock->Sweep();
    int nTotal = 0;
    for (int i = 0; i < theBmpStock->GetCount(); i++) {
        const ZQSTOCKITEM* pItem = theBmpStock->GetEntry(i);
        const ZQBITMAP* pBmp = theBmpStock->GetObject(i);
        // Two bytes per pixel, plus one for an alpha plane: 100 x 50 counts as 10000 bytes, or
        // 15000 with alpha.
        int nBytes = pBmp->SizeX * pBmp->SizeY * (pBmp->pAlpha ? 3 : 2);
        nTotal += nBytes;
        DumpLine(ZQFormatW(u"%s (%d): %d bytes", EntryName(pItem), pItem->nRefs, nBytes));
    }
    DumpLine(ZQFormatW(u"Total: %d bytes\n", nTotal));
}

void ZQBmpStockReloadAll()
{
    if (theBmpStock)
        theBmpStock->ReloadAll();
}

int ZQGetSpriteCount()
{
    return nSpriteCount;
}
