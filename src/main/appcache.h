#pragma once
// The UI clients of the application's memory cache. FIXME: the least form until the map
// object cache lands: entries of UI layers in least-recently-used order with their sizes;
// purging calls each layer's FreeResources and drops the entry. Main thread only.
class ZQUILAYER;

void* AppUiCacheAdd(ZQUILAYER* pLayer, int nSize);
void AppUiCacheRemove(void* pEntry); // FreeResources is not called
void AppUiCacheTouch(void* pEntry);  // to the most-recently-used end
void AppUiCachePurge();
// Bytes the entries count for, and the layer of the least recently used entry (or null).
int AppUiCacheBytes();
ZQUILAYER* AppUiCacheOldest();
