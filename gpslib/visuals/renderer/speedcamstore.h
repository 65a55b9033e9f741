#pragma once
// The user's own speed cameras: the provider the program registers with the speed-camera cell
// cache. Every camera the camera editor adds is a row of the user database table
// "SPEEDCAM_V1", so it survives a restart; the store answers the editor (Get, Add, Update,
// Delete at a camera's exact position), the label pass (cells of cameras covering the view)
// and the drive's warning query (Query: a camera ahead of the vehicle whose direction mode
// matches its heading). Main thread only.
//
// A camera: kind 0 fixed, 1 mobile, 2 red light, 3 start of a speed-check section; its limit
// in the map's speed unit (0 none); the compass heading in whole degrees of the traffic it
// checks; the direction mode: 0 that heading only, 1 that heading and the opposite one, 2 every
// heading.
#include "gpslib/visuals/renderer/speedcamcache.h"

#include <vector>

class GEOSQLDB;

struct SPEEDCAMRECORD {
    int32_t x = 0, y = 0; // map units
    int nKind = 0;
    int nLimit = 0;
    int nAngle = 0;
    int nMode = 0;
    int nRowId = -1; // in the table; -1 when it could not be written
};

class SPEEDCAMSTORE : public SPEEDCAMPROVIDER
{
public:
    static constexpr const char* TABLE = "SPEEDCAM_V1";
    static constexpr int CELL_SHIFT = 16;     // a cell is 65536 map units square (about 870 m)
    static constexpr int MAX_CAMERAS = 10000; // rows read from the table at most
    static constexpr int NEAR_METRES = 25;    // a camera this close counts whatever the bearing
    static constexpr int AHEAD_DEGREES = 40;  // half the cone ahead in which cameras are seen
    static constexpr int MATCH_DEGREES = 45;  // the heading's tolerance against a camera's
    static constexpr int MIN_RANGE_METRES = 300;
    static constexpr int MAX_RANGE_METRES = 1000;
    static constexpr int RANGE_SECONDS = 10; // the range grows by this much driving

    // Reads the table of the database (none: the cameras live until the program ends).
    explicit SPEEDCAMSTORE(GEOSQLDB* pDB);

    // 1 when the camera was taken; a position off the globe is refused (0). A camera already at
    // the position is changed instead of doubled.
    int Add(int32_t x, int32_t y, int nKind, int nLimit, int nAngle, int nMode);
    int Update(int32_t x, int32_t y, int nKind, int nLimit, int nAngle, int nMode);
    int Delete(int32_t x, int32_t y);
    // A copy of the camera at the position for the caller to delete, or null.
    SPEEDCAMPARAMS* Get(int32_t x, int32_t y) const;
    // The warning for one position of the vehicle, for the caller to delete, or null.
    SPEEDCAMWARNING* Query(const SPEEDCAMVEHICLE* pVehicle);
    // The section the warnings are in ends: the next query says so once.
    void EndSection();

    const std::vector<SPEEDCAMRECORD>& Cameras() const { return aCameras; }
    // One row of the table as a camera (1), its values brought into their ranges; 0 for a
    // payload of another format or too short, or a position off the globe.
    static int DecodeRow(int32_t x, int32_t y, const BYTE* pData, int nLength,
                         SPEEDCAMRECORD* pOut);

    // The provider's operations for the cell cache.
    int GetCells(int32_t x0, int32_t y0, int32_t x1, int32_t y1, DWORD* pKeys,
                 int nCapacity) override;
    SPEEDCAMCELL* LoadCell(DWORD nKeyLow, DWORD nKeyHigh) override;
    SPEEDCAMWARNING* GetWarning(const SPEEDCAMVEHICLE* pVehicle) override;
    void EndWarningSection() override;
    void AddCamera(int32_t x, int32_t y, int nType, int nValue, int nHeading,
                   int nDirKind) override;
    void UpdateCamera(int32_t x, int32_t y, int nType, int nValue, int nHeading,
                      int nDirKind) override;
    void DeleteCamera(int32_t x, int32_t y) override;
    SPEEDCAMPARAMS* GetCameraParams(int32_t x, int32_t y) override;

private:
    int Find(int32_t x, int32_t y) const; // index in aCameras, or -1
    bool StillAhead(const SPEEDCAMVEHICLE& v, double dRange, double dCos) const;
    void Write(SPEEDCAMRECORD* pCamera);
    void Load();

    GEOSQLDB* pDB;
    std::vector<SPEEDCAMRECORD> aCameras;
    int bWarned = 0; // the last query named the camera at (xWarned, yWarned)
    int32_t xWarned = 0, yWarned = 0;
    int bInSection = 0; // a section camera was announced and no end came yet
    int nSectionLimit = 0;
    int bSectionEndPending = 0;
};

// Makes the store over theUserDB; the application registers it as the cache's provider.
SPEEDCAMPROVIDER* MakeUserSpeedCamStore();
