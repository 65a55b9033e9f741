#pragma once
// Speed cameras as their sources (providers) hand them out: cells of camera positions keyed by
// two words. The cache keeps the 16 most recently used cells for the label pass, forwards the
// camera commands and warnings of the main screen to the first provider, and empties itself
// after every change so that the next view shows it. The map database makes the one cache
// through the overlay-cache maker the program registers and deletes it at shutdown; users
// reach it through SpeedCamCache(). The application registers the provider of the user's own
// cameras (SpeedCamSetProviderMaker); with none every query answers nothing. Main thread only.
#include "gpslib/geodb/geodbservices.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqfixed.h"

// One cell of cameras: made by its provider, owned by the cache once stored in a slot.
struct SPEEDCAMCELL {
    DWORD nKeyLow = 0, nKeyHigh = 0; // high: the provider's second word plus its index
    uint32_t nLastUse = 0;           // tick of the last request
    DWORD anProvider[4] = {};        // the provider's own words; the cache never reads them
    valuelistof<ZQPOINT> lPoints;    // camera positions, map units
};

// What the directions layer hands a provider: the vehicle in map units, its speed in cm/s,
// heading in whole degrees and a mode word.
struct SPEEDCAMVEHICLE {
    int32_t x, y;
    int32_t nSpeed;
    int32_t nHeading;
    int32_t nMode;
};

// A provider's answers beyond cells; the caller deletes them. A warning names the camera the
// vehicle approaches.
struct SPEEDCAMWARNING {
    virtual ~SPEEDCAMWARNING() = default;
    int nKind = 0;      // 0 to 3
    int nLimit = 0;     // km/h; 0 or 999 when the camera has none
    int nAlertType = 0; // 1 to 5
    int nSpeed = 0;     // cm/s
    int nExtra = 0;     // the provider's own word, shown by the warning's script
};
struct SPEEDCAMPARAMS {
    virtual ~SPEEDCAMPARAMS() = default;
    int nType = 0; // 0 to 3
    int nValue = 0;
    int nDirKind = 0; // 0, 1 or other
    int nHeading = 0; // degrees
};

class SPEEDCAMPROVIDER
{
public:
    virtual ~SPEEDCAMPROVIDER() = default;
    // Up to nCapacity keys {word 0, word 1} of the cells meeting the rectangle into pKeys;
    // answers their number.
    virtual int GetCells(int32_t x0, int32_t y0, int32_t x1, int32_t y1, DWORD* pKeys,
                         int nCapacity) = 0;
    virtual SPEEDCAMCELL* LoadCell(DWORD nKeyLow, DWORD nKeyHigh) = 0;
    virtual SPEEDCAMWARNING* GetWarning(const SPEEDCAMVEHICLE* /*pVehicle*/) { return nullptr; }
    virtual void EndWarningSection() {}
    virtual void AddCamera(int32_t, int32_t, int /*nType*/, int /*nValue*/, int /*nHeading*/,
                           int /*nDirKind*/)
    {
    }
    virtual void UpdateCamera(int32_t, int32_t, int, int, int, int) {}
    virtual void DeleteCamera(int32_t, int32_t) {}
    virtual SPEEDCAMPARAMS* GetCameraParams(int32_t, int32_t) { return nullptr; }
    virtual void CommitChanges() {}

    int nIndex = 0; // in the cache's provider list, set when added
};

class SPEEDCAMCACHE : public OVERLAYITEMCACHE
{
public:
    static constexpr int PROVIDER_CAPACITY = 150; // keys one provider may report per request

    SPEEDCAMCACHE();
    ~SPEEDCAMCACHE() override;

    void AddProvider(SPEEDCAMPROVIDER* pProvider); // owned from now on
    // A new list (not owning the cells) of the cells covering the rectangle: at most the 16
    // the cache holds, none of them evicted by the same request.
    listof<SPEEDCAMCELL>* GetCells(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // Deletes every cell and commits the first provider. Lists of cells handed out before are
    // dead from here on: their holders compare SpeedCamGeneration() before reading them.
    void Flush();

    SPEEDCAMWARNING* GetWarning(const SPEEDCAMVEHICLE* pVehicle);
    void EndWarningSection();
    SPEEDCAMPARAMS* GetCameraParams(int32_t x, int32_t y);
    void AddCamera(int32_t x, int32_t y, int nType, int nValue, int nHeading, int nDirKind);
    void UpdateCamera(int32_t x, int32_t y, int nType, int nValue, int nHeading, int nDirKind);
    void DeleteCamera(int32_t x, int32_t y);

    int nSlots = SLOTS;
    SPEEDCAMCELL** apSlots = nullptr; // nSlots entries, owned
    listof<SPEEDCAMPROVIDER> lProviders{1};

private:
    SPEEDCAMPROVIDER* First() const { return lProviders.GetCount() ? lProviders[0] : nullptr; }
    int PickSlot(const listof<SPEEDCAMCELL>& lResult) const; // -1 when every slot is in use
};

// The program's overlay-cache maker (a speed-camera cache) for GeoDBSetOverlayCacheMaker.
void RegisterSpeedCamCache();
// The provider every new cache starts with (none without a maker): the program's own store
// of the user's cameras, registered by the application.
typedef SPEEDCAMPROVIDER* (*SPEEDCAMPROVIDERMAKER)();
void SpeedCamSetProviderMaker(SPEEDCAMPROVIDERMAKER pfnMaker);
// Moves on whenever any cache deletes cells (a flush, an eviction or its end): a GetCells
// answer is valid while this is what it was when the answer was made.
uint32_t SpeedCamGeneration();
// The map database's cache when it is a speed-camera cache; null otherwise.
SPEEDCAMCACHE* SpeedCamCache();
