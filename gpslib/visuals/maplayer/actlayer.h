#pragma once
// One entry of the map view's per-frame drawing queue: which renderer (0 to 11) draws what of
// which map file. The map database's style services put entries at the front of a queue that
// the map view owns; the view deletes them with ActLayerFreeQueue once the frame is drawn.
// Main thread only.
#include "lumora/base/tools/zqbase.h"

class DBFile;

struct ACTLAYER {
    explicit ACTLAYER(int nLayerType) : nType(nLayerType) {}

    ACTLAYER* pNext = nullptr;
    int nType;               // renderer type
    DWORD nState = 0;        // the renderer's progress through the entry
    DWORD nValue = 0;        // the value a background-area entry carries
    DBFile* pFile = nullptr; // not owned
    const void* pObject = nullptr; // the zoom style or label set drawn; not owned
};

// Deletes every entry of a queue.
inline void ActLayerFreeQueue(ACTLAYER* pQueue)
{
    while (pQueue) {
        ACTLAYER* pNext = pQueue->pNext;
        delete pQueue;
        pQueue = pNext;
    }
}
