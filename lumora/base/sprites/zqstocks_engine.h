#pragma once
// What the engine start and stop, the memory reserve and the shell's debug keys ask of the
// two picture stocks (theBmpStock, theSpriteStock). Defined by the stock code; main thread.

// Engine start: theBmpStock, then theSpriteStock, each loading through theFileSystem.
void ZQStocksCreate();
// Engine stop: deletes theSpriteStock, then theBmpStock, with their entries and names.
void ZQStocksDelete();
// 0: an entry whose last reference goes is removed at once (the stocks' default); 1: named
// entries wait for a sweep, for reuse. Both stocks; nothing while they do not exist.
void ZQStocksSetKeep(int bKeep);
// Drops every entry nobody references: the sprite stock, then the bitmap stock. Safe to
// call while the stocks do not exist.
void ZQStocksSweep();
// Debug keys: F2 lists the sprite stock, F3 the bitmap stock (through AppLog, after a
// sweep), F6 reloads every named bitmap from its file.
void ZQSpriteStockDump();
void ZQBmpStockDump();
void ZQBmpStockReloadAll();
// The number of live sprites, for the debug console.
int ZQGetSpriteCount();
