#include "lumora/platform/zqmemory.h"

#include <cstdlib>

// FIXME: thin wrappers over the C heap until the engine allocator lands.
void* ZQMalloc(size_t nSize)
{
    return malloc(nSize ? nSize : 1);
}

void* ZQCalloc(size_t nCount, size_t nSize)
{
    return calloc(nCount ? nCount : 1, nSize ? nSize : 1);
}

void* ZQRealloc(void* pBlock, size_t nSize)
{
    return realloc(pBlock, nSize ? nSize : 1);
}

void ZQFree(void* pBlock)
{
    free(pBlock);
}

void SafeFree(void* pBlock)
{
    free(pBlock);
}
