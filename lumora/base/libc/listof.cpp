#include "lumora/base/libc/listof.h"
#include "lumora/platform/zqmemory.h"

void* listof_impl::Resize(void* pItems, int nSlots, size_t nSlotSize)
{
    if (nSlots <= 0) {
        ZQFree(pItems);
        return nullptr;
    }
    void* pNew = ZQRealloc(pItems, size_t(nSlots) * nSlotSize);
    // Callers never check a growth: storing null would lose every element, so stop here
    // while the old array is still intact.
    ZQASSERT2(pNew != nullptr, "Out of memory: a list could not grow.", nullptr);
    return pNew;
}
