/*
 * Answers rectangle queries by asking each provider for cell keys, then taking the cells from a
 * fixed set of slots or loading them, evicting the least recently used when no slot is free.
 * Warnings and camera edits go to the first provider alone, and an edit flushes the slots so that
 * later queries reload. A file-wide generation counter, raised before cells are deleted, tells
 * holders of earlier answers that their pointers may be dead. The functions at the end connect the
 * cache to the map database.
 */
#include "gpslib/visuals/renderer/speedcamcache.h"

#include "gpslib/geodb/geodb.h"
#include "lumora/platform/linux/zqos.h"

#include <cstring>

static uint32_t nSpeedCamGeneration = 0;

SPEEDCAMCACHE::SPEEDCAMCACHE()
{
    apSlots = new SPEEDCAMCELL*[size_t(nSlots)]();
}

SPEEDCAMCACHE::~SPEEDCAMCACHE()
{
    // Must precede clearing the providers, since Flush still calls the first one to commit.
    Flush();
    delete[] apSlots;
    lProviders.Clear();
}

void SPEEDCAMCACHE::AddProvider(SPEEDCAMPROVIDER* pProvider)
{
    pProvider->nIndex = lProviders.Add(pProvider);
}

static bool InList(const listof<SPEEDCAMCELL>& l, const SPEEDCAMCELL* pCell)
{
    for (int i = 0; i < l.GetCount(); i++)
        if (l[i] == pCell)
            return true;
    return false;
}

// Takes the first empty slot, else the one with the smallest last-use tick; on a tie the lower
// index wins, so ticks 50, 20, 20 pick slot 1.
int SPEEDCAMCACHE::PickSlot(const listof<SPEEDCAMCELL>& lResult) const
{
    int nBest = -1;
    for (int i = 0; i < nSlots; i++) {
        if (!apSlots[i])
            return i;
        // A cell handed out by this very request must stay alive.
        if (InList(lResult, apSlots[i]))
            continue;
        if (nBest < 0 || apSlots[i]->nLastUse < apSlots[nBest]->nLastUse)
            nBest = i;
    }
    return nBest;
}

listof<SPEEDCAMCELL>* SPEEDCAMCACHE::GetCells(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    listof<SPEEDCAMCELL>* pResult = new listof<SPEEDCAMCELL>(0);
    DWORD aKeys[PROVIDER_CAPACITY * 2];
    for (int p = 0; p < lProviders.GetCount(); p++) {
        SPEEDCAMPROVIDER* pProvider = lProviders[p];
        // A provider that reports more keys than it wrote leaves no stale words behind.
        memset(aKeys, 0, sizeof aKeys);
        int n = pProvider->GetCells(x0, y0, x1, y1, aKeys, PROVIDER_CAPACITY);
        n = n < 0 ? 0 : n > PROVIDER_CAPACITY ? PROVIDER_CAPACITY : n;
        for (int k = 0; k < n; k++) {
            // The index tells providers' keys apart: a second word of 7 from the provider at index
            // 1 becomes 8. LoadCell receives that sum, so the provider has to subtract its nIndex.
            const DWORD nLow = aKeys[2 * k], nHigh = aKeys[2 * k + 1] + DWORD(pProvider->nIndex);
            const uint32_t nNow = ZQOSGetTickCount();
            SPEEDCAMCELL* pCell = nullptr;
            for (int i = 0; i < nSlots && !pCell; i++)
                if (apSlots[i] && apSlots[i]->nKeyLow == nLow && apSlots[i]->nKeyHigh == nHigh)
                    pCell = apSlots[i];
            if (pCell && InList(*pResult, pCell)) {
                pCell->nLastUse = nNow;
                continue; // a key reported twice: its cameras are drawn once
            }
            if (!pCell) {
                const int nSlot = PickSlot(*pResult);
                // The partial answer is returned as it stands; remaining keys and providers are
                // skipped.
                if (nSlot < 0)
                    return pResult; // every slot holds a cell of this answer
                // Filling an empty slot deletes nothing, so the generation stays and earlier
                // answers remain valid.
                if (apSlots[nSlot]) {
                    // An answer handed out before may hold the cell: it is dead from here on.
                    nSpeedCamGeneration++;
                    delete apSlots[nSlot];
                    // LoadCell may return null, and the slot would then keep a pointer to the
                    // deleted cell.
                    apSlots[nSlot] = nullptr;
                }
                pCell = pProvider->LoadCell(nLow, nHigh);
                if (!pCell)
                    continue;
                pCell->nKeyLow = nLow;
                pCell->nKeyHigh = nHigh;
                apSlots[nSlot] = pCell;
            }
            pCell->nLastUse = nNow;
            pResult->Add(pCell);
        }
    }
    return pResult;
}

void SPEEDCAMCACHE::Flush()
{
    nSpeedCamGeneration++;
    for (int i = 0; i < nSlots; i++) {
        delete apSlots[i];
        apSlots[i] = nullptr;
    }
    if (SPEEDCAMPROVIDER* p = First())
        p->CommitChanges();
}

SPEEDCAMWARNING* SPEEDCAMCACHE::GetWarning(const SPEEDCAMVEHICLE* pVehicle)
{
    SPEEDCAMPROVIDER* p = First();
    return p ? p->GetWarning(pVehicle) : nullptr;
}

void SPEEDCAMCACHE::EndWarningSection()
{
    if (SPEEDCAMPROVIDER* p = First())
        p->EndWarningSection();
}

SPEEDCAMPARAMS* SPEEDCAMCACHE::GetCameraParams(int32_t x, int32_t y)
{
    SPEEDCAMPROVIDER* p = First();
    return p ? p->GetCameraParams(x, y) : nullptr;
}

void SPEEDCAMCACHE::AddCamera(int32_t x, int32_t y, int nType, int nValue, int nHeading,
                              int nDirKind)
{
    if (SPEEDCAMPROVIDER* p = First()) {
        p->AddCamera(x, y, nType, nValue, nHeading, nDirKind);
        // Drops cells loaded before the edit and has the provider commit it. Without a provider
        // the slots stay as they are.
        Flush();
    }
}

void SPEEDCAMCACHE::UpdateCamera(int32_t x, int32_t y, int nType, int nValue, int nHeading,
                                 int nDirKind)
{
    if (SPEEDCAMPROVIDER* p = First()) {
        p->UpdateCamera(x, y, nType, nValue, nHeading, nDirKind);
        Flush();
    }
}

void SPEEDCAMCACHE::DeleteCamera(int32_t x, int32_t y)
{
    if (SPEEDCAMPROVIDER* p = First()) {
        p->DeleteCamera(x, y);
        Flush();
    }
}

uint32_t SpeedCamGeneration()
{
    return nSpeedCamGeneration;
}

// Read only while a cache is being made, so a maker set later does not reach an existing cache.
static SPEEDCAMPROVIDERMAKER pfnProviderMaker = nullptr;

void SpeedCamSetProviderMaker(SPEEDCAMPROVIDERMAKER pfnMaker)
{
    pfnProviderMaker = pfnMaker;
}

static OVERLAYITEMCACHE* MakeSpeedCamCache()
{
    auto* pCache = new SPEEDCAMCACHE;
    if (pfnProviderMaker)
        if (SPEEDCAMPROVIDER* pProvider = pfnProviderMaker())
            pCache->AddProvider(pProvider);
    return pCache;
}

void RegisterSpeedCamCache()
{
    GeoDBSetOverlayCacheMaker(MakeSpeedCamCache);
}

SPEEDCAMCACHE* SpeedCamCache()
{
    // The database's overlay cache may be of another class, in which case the cast gives null, as
    // it does when no cache exists yet.
    return theGeoDB ? dynamic_cast<SPEEDCAMCACHE*>(theGeoDB->pOverlayCache) : nullptr;
}
