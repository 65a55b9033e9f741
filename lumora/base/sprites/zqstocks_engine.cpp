// FIXME: interim bodies; the stock code replaces this file with the real steps.
#include "lumora/base/sprites/zqstocks_engine.h"

void ZQStocksCreate() {}
void ZQStocksDelete() {}
void ZQStocksSweep() {}
void ZQSpriteStockDump() {}
void ZQBmpStockDump() {}
void ZQBmpStockReloadAll() {}
int ZQGetSpriteCount()
{
    return 0;
}
