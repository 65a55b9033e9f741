#include "gpslib/visuals/renderer/speedcamstore.h"

#include "gpslib/geodb/geosqldb.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr double UNITS_PER_DEGREE = 8388608.0;
constexpr int32_t LATITUDE_LIMIT = 754974720;   // 90 degrees
constexpr int32_t LONGITUDE_LIMIT = 1509949440; // 180 degrees
constexpr double METRES_PER_UNIT = 40000000.0 / (360.0 * UNITS_PER_DEGREE);
constexpr double PI = 3.14159265358979323846;

// The row's payload: a format word, then kind, limit, angle and mode, little-endian.
constexpr int ROW_FORMAT = 1;
constexpr int ROW_WORDS = 5;

int KindOf(int nKind)
{
    return nKind >= 0 && nKind <= 3 ? nKind : 0;
}

// A limit no road has means none.
int LimitOf(int nLimit)
{
    return nLimit > 0 && nLimit < 999 ? nLimit : 0;
}

int AngleOf(int nAngle)
{
    return (nAngle % 360 + 360) % 360;
}

// A mode the store does not know warns in every direction rather than never.
int ModeOf(int nMode)
{
    return nMode >= 0 && nMode <= 2 ? nMode : 2;
}

bool OnGlobe(int32_t x, int32_t y)
{
    return x >= -LONGITUDE_LIMIT && x <= LONGITUDE_LIMIT && y >= -LATITUDE_LIMIT &&
           y <= LATITUDE_LIMIT;
}

// The difference of two compass headings, 0 to 180.
int HeadingGap(int a, int b)
{
    int d = std::abs(AngleOf(a) - AngleOf(b));
    return d > 180 ? 360 - d : d;
}

void PutWord(BYTE* p, int32_t n)
{
    const uint32_t u = uint32_t(n);
    for (int i = 0; i < 4; i++)
        p[i] = BYTE(u >> (8 * i));
}

int32_t GetWord(const BYTE* p)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; i++)
        u |= uint32_t(p[i]) << (8 * i);
    return int32_t(u);
}

DWORD CellOf(int32_t n)
{
    return DWORD(n >> SPEEDCAMSTORE::CELL_SHIFT);
}

} // namespace

SPEEDCAMSTORE::SPEEDCAMSTORE(GEOSQLDB* pDatabase) : pDB(pDatabase)
{
    Load();
}

int SPEEDCAMSTORE::DecodeRow(int32_t x, int32_t y, const BYTE* pData, int nLength,
                             SPEEDCAMRECORD* pOut)
{
    if (!pData || nLength < ROW_WORDS * 4 || GetWord(pData) != ROW_FORMAT || !OnGlobe(x, y))
        return 0;
    pOut->x = x;
    pOut->y = y;
    pOut->nKind = KindOf(GetWord(pData + 4));
    pOut->nLimit = LimitOf(GetWord(pData + 8));
    pOut->nAngle = AngleOf(GetWord(pData + 12));
    pOut->nMode = ModeOf(GetWord(pData + 16));
    pOut->nRowId = -1;
    return 1;
}

// Rows that do not read as a camera (a short payload, another format, a position off the
// globe) are left in the table untouched and not shown.
void SPEEDCAMSTORE::Load()
{
    if (!pDB || !pDB->IsOpen() || !pDB->TableExists(TABLE))
        return;
    listof<SQLRECORD> lRows;
    if (pDB->SelectHeaders(TABLE, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0) != 0)
        return;
    for (int i = 0; i < lRows.GetCount() && int(aCameras.size()) < MAX_CAMERAS; i++) {
        const SQLRECORD* pRow = lRows[i];
        BYTE* pData = nullptr;
        int nLength = 0;
        if (pDB->SelectData(TABLE, pRow->nRowId, &pData, &nLength) != 0)
            continue;
        SPEEDCAMRECORD c;
        if (DecodeRow(pRow->nF1, pRow->nF2, pData, nLength, &c) && Find(c.x, c.y) < 0) {
            c.nRowId = pRow->nRowId;
            aCameras.push_back(c);
        }
        ZQFree(pData);
    }
}

// A camera that cannot be written stays for this run: the editor has nothing better to offer.
void SPEEDCAMSTORE::Write(SPEEDCAMRECORD* pCamera)
{
    if (!pDB || !pDB->IsOpen())
        return;
    BYTE aData[ROW_WORDS * 4];
    PutWord(aData, ROW_FORMAT);
    PutWord(aData + 4, pCamera->nKind);
    PutWord(aData + 8, pCamera->nLimit);
    PutWord(aData + 12, pCamera->nAngle);
    PutWord(aData + 16, pCamera->nMode);
    if (pCamera->nRowId >= 0 && pDB->UpdateRow(TABLE, pCamera->nRowId, pCamera->x, pCamera->y,
                                               nullptr, 0, aData, sizeof aData) == 0)
        return;
    if (!pDB->TableExists(TABLE) && pDB->CreateTable(TABLE) != 0)
        return;
    int nRowId = -1;
    if (pDB->Insert(TABLE, pCamera->x, pCamera->y, nullptr, 0, aData, sizeof aData, &nRowId) == 0)
        pCamera->nRowId = nRowId;
}

int SPEEDCAMSTORE::Find(int32_t x, int32_t y) const
{
    for (size_t i = 0; i < aCameras.size(); i++)
        if (aCameras[i].x == x && aCameras[i].y == y)
            return int(i);
    return -1;
}

int SPEEDCAMSTORE::Add(int32_t x, int32_t y, int nKind, int nLimit, int nAngle, int nMode)
{
    if (!OnGlobe(x, y))
        return 0;
    if (Find(x, y) >= 0)
        return Update(x, y, nKind, nLimit, nAngle, nMode);
    if (int(aCameras.size()) >= MAX_CAMERAS)
        return 0;
    SPEEDCAMRECORD c;
    c.x = x;
    c.y = y;
    c.nKind = KindOf(nKind);
    c.nLimit = LimitOf(nLimit);
    c.nAngle = AngleOf(nAngle);
    c.nMode = ModeOf(nMode);
    Write(&c);
    aCameras.push_back(c);
    return 1;
}

int SPEEDCAMSTORE::Update(int32_t x, int32_t y, int nKind, int nLimit, int nAngle, int nMode)
{
    const int i = Find(x, y);
    if (i < 0)
        return 0;
    SPEEDCAMRECORD& c = aCameras[size_t(i)];
    c.nKind = KindOf(nKind);
    c.nLimit = LimitOf(nLimit);
    c.nAngle = AngleOf(nAngle);
    c.nMode = ModeOf(nMode);
    Write(&c);
    return 1;
}

int SPEEDCAMSTORE::Delete(int32_t x, int32_t y)
{
    const int i = Find(x, y);
    if (i < 0)
        return 0;
    const SPEEDCAMRECORD& c = aCameras[size_t(i)];
    if (c.nRowId >= 0 && pDB && pDB->IsOpen())
        pDB->Delete(TABLE, c.nRowId);
    if (bWarned && xWarned == x && yWarned == y)
        bWarned = 0;
    aCameras.erase(aCameras.begin() + i);
    return 1;
}

SPEEDCAMPARAMS* SPEEDCAMSTORE::Get(int32_t x, int32_t y) const
{
    const int i = Find(x, y);
    if (i < 0)
        return nullptr;
    const SPEEDCAMRECORD& c = aCameras[size_t(i)];
    auto* p = new SPEEDCAMPARAMS;
    p->nType = c.nKind;
    p->nValue = c.nLimit;
    p->nDirKind = c.nMode;
    p->nHeading = c.nAngle;
    return p;
}

void SPEEDCAMSTORE::EndSection()
{
    if (!bInSection)
        return;
    bInSection = 0;
    bSectionEndPending = 1;
}

// The camera last warned of lies within the range and not behind the vehicle.
bool SPEEDCAMSTORE::StillAhead(const SPEEDCAMVEHICLE& v, double dRange, double dCos) const
{
    if (Find(xWarned, yWarned) < 0)
        return false;
    const double dy = (double(yWarned) - v.y) * METRES_PER_UNIT;
    const double dx = (double(xWarned) - v.x) * METRES_PER_UNIT * dCos;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d > dRange)
        return false;
    const int nBearing = int(std::lround(std::atan2(dx, dy) * 180.0 / PI));
    return d <= NEAR_METRES || HeadingGap(nBearing, v.nHeading) <= 90;
}

// The nearest camera ahead within the range the speed gives whose direction mode takes the
// vehicle's heading. A camera is announced (alert 1, or 3 for a section's start) on its first
// hit only; later hits keep the warning shown with the repeating beeps (2 and 5) that only the
// beeping sound type plays. The end of a section is said once (4) by the next query.
SPEEDCAMWARNING* SPEEDCAMSTORE::Query(const SPEEDCAMVEHICLE* pVehicle)
{
    if (!pVehicle)
        return nullptr;
    const int nSpeed = std::max(0, pVehicle->nSpeed); // cm/s
    if (bSectionEndPending) {
        bSectionEndPending = 0;
        bWarned = 0; // a section camera met after the end starts a new section
        auto* p = new SPEEDCAMWARNING;
        p->nKind = 3;
        p->nLimit = nSectionLimit;
        p->nAlertType = 4;
        p->nSpeed = nSpeed;
        return p;
    }
    const double dRange =
        std::min(double(MAX_RANGE_METRES),
                 MIN_RANGE_METRES + double(nSpeed) / 100.0 * double(RANGE_SECONDS));
    const double dCos = std::cos(double(pVehicle->y) / UNITS_PER_DEGREE * PI / 180.0);
    const int nHeading = AngleOf(pVehicle->nHeading);
    const SPEEDCAMRECORD* pBest = nullptr;
    double dBest = 0;
    for (const SPEEDCAMRECORD& c : aCameras) {
        const double dy = (double(c.y) - pVehicle->y) * METRES_PER_UNIT;
        if (std::fabs(dy) > dRange)
            continue;
        const double dx = (double(c.x) - pVehicle->x) * METRES_PER_UNIT * dCos;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d > dRange || (pBest && d >= dBest))
            continue;
        if (d > NEAR_METRES) {
            const int nBearing = int(std::lround(std::atan2(dx, dy) * 180.0 / PI));
            if (HeadingGap(nBearing, nHeading) > AHEAD_DEGREES)
                continue;
        }
        const int nGap = HeadingGap(c.nAngle, nHeading);
        if ((c.nMode == 0 && nGap > MATCH_DEGREES) ||
            (c.nMode == 1 && nGap > MATCH_DEGREES && nGap < 180 - MATCH_DEGREES))
            continue;
        pBest = &c;
        dBest = d;
    }
    if (!pBest) {
        // A camera lost for a fix or two on a bend is not announced again; one passed, turned
        // away from or left behind is.
        if (bWarned && !StillAhead(*pVehicle, dRange, dCos))
            bWarned = 0;
        return nullptr;
    }
    const bool bFirst = !bWarned || xWarned != pBest->x || yWarned != pBest->y;
    bWarned = 1;
    xWarned = pBest->x;
    yWarned = pBest->y;
    auto* p = new SPEEDCAMWARNING;
    p->nKind = pBest->nKind;
    p->nLimit = pBest->nLimit;
    p->nSpeed = nSpeed;
    p->nExtra = int(std::lround(dBest)); // metres to the camera
    if (pBest->nKind == 3) {
        p->nAlertType = bFirst ? 3 : 5;
        bInSection = 1;
        nSectionLimit = pBest->nLimit;
    } else {
        p->nAlertType = bFirst ? 1 : 2;
    }
    return p;
}

// ---- The cell cache's provider ---------------------------------------------------------------

// Only cells that hold a camera are reported, so a wide view costs no empty cells.
int SPEEDCAMSTORE::GetCells(int32_t x0, int32_t y0, int32_t x1, int32_t y1, DWORD* pKeys,
                            int nCapacity)
{
    const int32_t xMin = std::min(x0, x1), xMax = std::max(x0, x1);
    const int32_t yMin = std::min(y0, y1), yMax = std::max(y0, y1);
    const int32_t cxMin = xMin >> CELL_SHIFT, cxMax = xMax >> CELL_SHIFT;
    const int32_t cyMin = yMin >> CELL_SHIFT, cyMax = yMax >> CELL_SHIFT;
    int n = 0;
    for (const SPEEDCAMRECORD& c : aCameras) {
        const int32_t cx = c.x >> CELL_SHIFT, cy = c.y >> CELL_SHIFT;
        if (cx < cxMin || cx > cxMax || cy < cyMin || cy > cyMax)
            continue;
        bool bKnown = false;
        for (int k = 0; k < n && !bKnown; k++)
            bKnown = pKeys[2 * k] == CellOf(c.x) && pKeys[2 * k + 1] == CellOf(c.y);
        if (bKnown)
            continue;
        if (n >= nCapacity)
            break;
        pKeys[2 * n] = CellOf(c.x);
        pKeys[2 * n + 1] = CellOf(c.y);
        n++;
    }
    return n;
}

// The cache hands back the second word with this provider's index added.
SPEEDCAMCELL* SPEEDCAMSTORE::LoadCell(DWORD nKeyLow, DWORD nKeyHigh)
{
    const DWORD nCellY = nKeyHigh - DWORD(nIndex);
    auto* pCell = new SPEEDCAMCELL;
    for (const SPEEDCAMRECORD& c : aCameras)
        if (CellOf(c.x) == nKeyLow && CellOf(c.y) == nCellY)
            pCell->lPoints.Add(ZQPOINT(c.x, c.y));
    return pCell;
}

SPEEDCAMWARNING* SPEEDCAMSTORE::GetWarning(const SPEEDCAMVEHICLE* pVehicle)
{
    return Query(pVehicle);
}

void SPEEDCAMSTORE::EndWarningSection()
{
    EndSection();
}

void SPEEDCAMSTORE::AddCamera(int32_t x, int32_t y, int nType, int nValue, int nHeading,
                              int nDirKind)
{
    Add(x, y, nType, nValue, nHeading, nDirKind);
}

void SPEEDCAMSTORE::UpdateCamera(int32_t x, int32_t y, int nType, int nValue, int nHeading,
                                 int nDirKind)
{
    Update(x, y, nType, nValue, nHeading, nDirKind);
}

void SPEEDCAMSTORE::DeleteCamera(int32_t x, int32_t y)
{
    Delete(x, y);
}

SPEEDCAMPARAMS* SPEEDCAMSTORE::GetCameraParams(int32_t x, int32_t y)
{
    return Get(x, y);
}

SPEEDCAMPROVIDER* MakeUserSpeedCamStore()
{
    return new SPEEDCAMSTORE(&theUserDB);
}
