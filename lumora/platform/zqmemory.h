#pragma once
// The engine's memory front end. Every block of the program is taken here; a failed
// request returns null (no exceptions).
#include <cstddef>

void* ZQMalloc(size_t nSize);
void* ZQCalloc(size_t nCount, size_t nSize);
void* ZQRealloc(void* pBlock, size_t nSize);
void ZQFree(void* pBlock);
void SafeFree(void* pBlock);
