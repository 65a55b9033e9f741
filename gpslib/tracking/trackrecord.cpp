/*
 * Keeps one track in memory as a chain of fixed-size point blocks and converts it to and from a
 * table row, which is a header blob plus 12 bytes per point. Points enter through AddPoint, from a
 * recording or from LoadPoints, and it keeps the block bounds and the map view's record in step.
 * BuildHeader and ReadHeader are the two directions of the header format. Store writes header and
 * points as a new row and then gives up the safety file. Display changes alter the fields in
 * memory; the row follows when StoreHeader is called.
 */
#include "gpslib/tracking/trackrecord.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/gpslibutils/datetime.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

const char szTracksTable[] = "TRACKS_V1";

// One degree is 2^23 units, so 180 degrees are 1,509,949,440, which still fits a signed 32-bit
// number.
static const int32_t TRACK_MAX_LONGITUDE = 180 * 8388608; // map units
static const int32_t TRACK_MAX_LATITUDE = 90 * 8388608;
// With both differences below 2^31 in size, each square is at most 2^62 and their sum stays below
// 2^63, the limit of int64_t.
static const int64_t TRACK_EXACT_STEP = int64_t(1) << 31; // centimetres

enum {
    TRACK_PROGRAM_COLORS = 4, // phases of the program's own "trackinglist" strip
    // Header words before the name: version, kind, colour, shown, deleted, name length.
    TRACK_HEADER_LEAD = 24,
};

// ---- Trace ------------------------------------------------------------------------------

static TRACKTRACESINK pfnTrackTraceSink = nullptr;

void TrackSetTraceSink(TRACKTRACESINK pfnSink)
{
    pfnTrackTraceSink = pfnSink;
}

void TrackTrace(const char* szFormat, ...); // trackfiles.cpp shares it
void TrackTrace(const char* szFormat, ...)
{
    char szLine[256];
    va_list args;
    va_start(args, szFormat);
    ZQVSNPrintfA(szLine, sizeof(szLine), szFormat, args);
    va_end(args);
    // A sink replaces the debug output; a line does not go to both.
    if (pfnTrackTraceSink) {
        pfnTrackTraceSink(szLine);
        return;
    }
    // "%S" names a string of the other width: narrow text in this wide format, wide text in the
    // narrow format Store passes. The 260 characters leave room for the line's 255, the line feed
    // and the terminator.
    char16_t szWide[260];
    ZQSNPrintfW(szWide, 260, u"%S\n", szLine);
    ZQOSDebugOutput(szWide);
}

// ---- Bounds and colours -----------------------------------------------------------------

void RECTBOUNDS::Extend(int32_t x, int32_t y)
{
    // The rectangle must already hold a point, since this can only widen it: one starting from
    // zeros would keep position 0, 0 inside. AddPoint therefore sets the bounds from a block's
    // first point.
    if (x < nMinX)
        nMinX = x;
    if (y < nMinY)
        nMinY = y;
    if (x > nMaxX)
        nMaxX = x;
    if (y > nMaxY)
        nMaxY = y;
}

// The count comes from the active colour profile on each call, so it follows a change of profile.
int TrackColorCount()
{
    COLORPROFILE* pProfile = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
    ZQSPRITE* pStrip = pProfile && pProfile->FindIcon("trackinglist")
                           ? pProfile->GetIconList("trackinglist")
                           : nullptr;
    if (!pStrip)
        return TRACK_PROGRAM_COLORS;
    int n = pStrip->GetPhaseCount();
    // At least 1, because CycleColor divides by this count.
    return n > 0 ? n : 1;
}

// ---- Life -------------------------------------------------------------------------------

TRACKRECORD::TRACKRECORD(ZQMAPLAYER* pView) : pMapView(pView)
{
    nCreated = nModified = DATETIME::Now().GetTime();
}

TRACKRECORD::~TRACKRECORD()
{
    // Clears the shared owner pointer before the object goes, so no later track is compared with a
    // dead one. The file itself stays on disk.
    ReleaseSafetyFile();
    ClearBlocks();
    ZQFree(pName);
}

void TRACKRECORD::ClearBlocks()
{
    for (int i = 0; i < nBlockCount; i++)
        delete apBlocks[i];
    memset(apBlocks, 0, sizeof(apBlocks));
    nBlockCount = 0;
    pCurrentBlock = nullptr;
}

// ---- Points -----------------------------------------------------------------------------

int TRACKRECORD::AddPoint(int32_t nLongitude, int32_t nLatitude, DWORD nTime, int bWriteSafetyFile)
{
    // Zero is kept free to mean "no point": the safety file's reader takes zero times at the end
    // for space the disk had not filled.
    if (nTime == 0)
        return 0;
    // A point beyond the poles or the date line (a damaged row, or one another program
    // stored) is no position: the map and the statistics would overflow on it.
    if (nLongitude < -TRACK_MAX_LONGITUDE || nLongitude > TRACK_MAX_LONGITUDE ||
        nLatitude < -TRACK_MAX_LATITUDE || nLatitude > TRACK_MAX_LATITUDE)
        return 0;
    // A full block is only let go here, and a new one is opened by the point that needs it. So a
    // track whose points exactly fill its blocks has no empty block at the end.
    if (pCurrentBlock && pCurrentBlock->nPointCount >= TRACK_BLOCK_SIZE)
        pCurrentBlock = nullptr;
    if (!pCurrentBlock) {
        // Once the last block is full, pCurrentBlock stays null and further points are refused
        // here; those already held are kept.
        if (nBlockCount >= TRACK_MAX_BLOCKS)
            return 0;
        TRACKBLOCK* pBlock = new TRACKBLOCK;
        pBlock->nPointCount = 0;
        // The map record points straight into the block's array. Blocks are allocated singly and
        // not moved, so the pointer holds until ClearBlocks.
        aMapBlocks[nBlockCount].pPoints = pBlock->aPoints;
        apBlocks[nBlockCount++] = pBlock;
        pCurrentBlock = pBlock;
    }
    TRACKBLOCK* pBlock = pCurrentBlock;
    if (pBlock->nPointCount == 0)
        pBlock->bounds = RECTBOUNDS{nLongitude, nLatitude, nLongitude, nLatitude};
    else
        pBlock->bounds.Extend(nLongitude, nLatitude);
    pBlock->aPoints[pBlock->nPointCount++] = TRACKPOINT{nTime, nLongitude, nLatitude};
    // The map view's record follows at once: a frame may draw it before anyone asks again.
    MAPTRACKBLOCK& mapBlock = aMapBlocks[nBlockCount - 1];
    mapBlock.nPointCount = pBlock->nPointCount;
    // Latitude grows northwards, so the larger Y is the top edge and comes before the smaller one.
    mapBlock.rcBounds = GRECT(pBlock->bounds.nMinX, pBlock->bounds.nMaxY, pBlock->bounds.nMaxX,
                              pBlock->bounds.nMinY);
    mapTrack.nBlockCount = nBlockCount;
    mapTrack.nPointCount++;
    if (nShown > 0 && pMapView)
        pMapView->SetTrackChanged();
    // A crash or a reset loses no point the recording took.
    if (bWriteSafetyFile)
        UpdateSafetyFile();
    return 1;
}

// Appends to whatever the track holds, so a second call would double the points; Touched checks
// bLoaded for that reason. Points that AddPoint refuses are passed over without an error, so the
// track may hold fewer than its row.
int TRACKRECORD::LoadPoints()
{
    ZQASSERT2(nDBId >= 0, "nDBId>=0", nullptr);
    BYTE* pData = nullptr;
    int nLength = 0;
    if (theUserDB.SelectData(szTracksTable, nDBId, &pData, &nLength) != 0)
        return 0;
    RAWREADER reader;
    reader.InitBuffer(pData, DWORD(pData ? nLength : 0));
    // Takes whole points and leaves a cut tail: 30 bytes give two points, and the last 6 bytes are
    // ignored.
    for (int i = 0; i + TRACK_POINT_BYTES <= nLength; i += TRACK_POINT_BYTES) {
        DWORD nTime = reader.Read32();
        int32_t x = int32_t(reader.Read32());
        int32_t y = int32_t(reader.Read32());
        // The final 0 keeps loaded points out of the safety file, which belongs to the recording.
        AddPoint(x, y, nTime, 0);
    }
    ZQFree(pData);
    bLoaded = 1;
    return 1;
}

int TRACKRECORD::GetPointCount() const
{
    int n = 0;
    for (int i = 0; i < nBlockCount; i++)
        n += apBlocks[i]->nPointCount;
    return n;
}

int TRACKRECORD::GetPoint(int n, TRACKPOINT* pOut) const
{
    if (n < 0)
        return 0;
    // Each block passed takes its count off n, leaving an index into the next block. If the first
    // block held 100 points, n = 105 would become 5 in the second. Past the end *pOut is left
    // untouched.
    for (int i = 0; i < nBlockCount; i++) {
        if (n < apBlocks[i]->nPointCount) {
            *pOut = apBlocks[i]->aPoints[n];
            return 1;
        }
        n -= apBlocks[i]->nPointCount;
    }
    return 0;
}

DWORD TRACKRECORD::FirstTime() const
{
    return nBlockCount > 0 && apBlocks[0]->nPointCount > 0 ? apBlocks[0]->aPoints[0].nTime : 0;
}

// Written byte by byte, so the stored order does not depend on the machine. AppendLittle32 gives
// the safety file the same order.
static void PutLittle32(BYTE* p, DWORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// Answers null both for an empty track and when memory runs out; a caller tells them apart by the
// point count, as Store does. The buffer is the caller's to release with ZQFree.
BYTE* TRACKRECORD::GatherPoints(int* pLength) const
{
    int nCount = GetPointCount();
    *pLength = 0;
    BYTE* pBuffer =
        nCount ? static_cast<BYTE*>(ZQMalloc(size_t(nCount) * TRACK_POINT_BYTES)) : nullptr;
    if (!pBuffer)
        return nullptr;
    BYTE* p = pBuffer;
    for (int i = 0; i < nBlockCount; i++) {
        const TRACKBLOCK* pBlock = apBlocks[i];
        for (int k = 0; k < pBlock->nPointCount; k++, p += TRACK_POINT_BYTES) {
            const TRACKPOINT& point = pBlock->aPoints[k];
            PutLittle32(p, point.nTime);
            PutLittle32(p + 4, DWORD(point.nLongitude));
            PutLittle32(p + 8, DWORD(point.nLatitude));
        }
    }
    *pLength = nCount * TRACK_POINT_BYTES;
    return pBuffer;
}

int TRACKRECORD::GetBounds(GEOCOORD* pTopLeft, GEOCOORD* pBottomRight) const
{
    if (nBlockCount == 0 || apBlocks[0]->nPointCount == 0)
        return 0;
    RECTBOUNDS all = apBlocks[0]->bounds;
    for (int i = 1; i < nBlockCount; i++) {
        if (apBlocks[i]->nPointCount == 0)
            continue;
        const RECTBOUNDS& b = apBlocks[i]->bounds;
        // Two opposite corners are enough to take in the whole rectangle of a block.
        all.Extend(b.nMinX, b.nMinY);
        all.Extend(b.nMaxX, b.nMaxY);
    }
    *pTopLeft = GEOCOORD(all.nMinX, all.nMaxY);
    *pBottomRight = GEOCOORD(all.nMaxX, all.nMinY);
    return 1;
}

// Start and end are the times of the first and last points, and the length is in metres, rounded
// to nearest: 149 cm give 1 and 150 cm give 2. An empty track answers 0 and leaves the outputs
// unset.
int TRACKRECORD::GetStatistics(DWORD* pStart, DWORD* pEnd, int* pLength) const
{
    if (GetPointCount() == 0)
        return 0;
    *pStart = apBlocks[0]->aPoints[0].nTime;
    int nLast = nBlockCount - 1;
    if (apBlocks[nLast]->nPointCount == 0) {
        nLast--;
        ZQASSERT2(apBlocks[nLast]->nPointCount == TRACK_BLOCK_SIZE,
                  "blocks[lb]->len==TRACK_BLOCK_SIZE", nullptr);
    }
    *pEnd = apBlocks[nLast]->aPoints[apBlocks[nLast]->nPointCount - 1].nTime;
    // Each step measured in a flat projection around its own midpoint, in whole centimetres.
    int64_t nCentimeters = 0;
    // Carried from one block into the next, so the step between two blocks is measured too.
    const TRACKPOINT* pPrevious = nullptr;
    GEOPROJ proj;
    for (int i = 0; i < nBlockCount; i++) {
        const TRACKBLOCK* pBlock = apBlocks[i];
        for (int k = 0; k < pBlock->nPointCount; k++) {
            const TRACKPOINT* p = &pBlock->aPoints[k];
            if (pPrevious) {
                // The sums need 64 bits: two longitudes near 180 degrees add up to about 3.02
                // billion, beyond int32_t.
                proj.SetOrigin(int32_t((int64_t(pPrevious->nLongitude) + p->nLongitude) / 2),
                               int32_t((int64_t(pPrevious->nLatitude) + p->nLatitude) / 2));
                int32_t x0, y0, x1, y1;
                proj.ToCentimeters(pPrevious->nLongitude, pPrevious->nLatitude, &x0, &y0);
                proj.ToCentimeters(p->nLongitude, p->nLatitude, &x1, &y1);
                int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
                // A step of more than about 21,000 km (across the world) squares beyond 64
                // bits: it is measured in floating point.
                if (dx > -TRACK_EXACT_STEP && dx < TRACK_EXACT_STEP && dy > -TRACK_EXACT_STEP &&
                    dy < TRACK_EXACT_STEP)
                    nCentimeters += ZQSqrt64(dx * dx + dy * dy) >> 8;
                else
                    nCentimeters += int64_t(std::sqrt(double(dx) * dx + double(dy) * dy));
            }
            pPrevious = p;
        }
    }
    *pLength = int((nCentimeters + 50) / 100);
    return 1;
}

// ---- Header -----------------------------------------------------------------------------

int TRACKRECORD::BuildHeader(SQLRECORD* pHeader, const DWORD* pFirstTime)
{
    // An old-format track is moved to the current version by its first header build, so the old
    // layout is read but not written.
    if (nVersion == TRACK_HEADER_VERSION_OLD)
        nVersion = TRACK_HEADER_VERSION;
    ZQASSERT2(nVersion == TRACK_HEADER_VERSION, "version==667", nullptr);
    nPointsSize = GetPointCount() * TRACK_POINT_BYTES;
    int nNameLength = pName ? ZQStrLenW(pName) : 0;
    BITWRITER writer;
    // A name of 5 characters gives 24 + 10 + 12 = 46 bytes, with the points' size at offset 38.
    // SetHeaderPointsSize computes that offset for itself, so a change to this layout must be made
    // there and in ReadHeader as well.
    writer.WriteInt(DWORD(nVersion)).WriteInt(DWORD(nKind)).WriteInt(DWORD(nColorIndex));
    writer.WriteInt(DWORD(nShown)).WriteInt(DWORD(bDeleted)).WriteInt(DWORD(nNameLength));
    for (int i = 0; i < nNameLength; i++)
        writer.WriteWord(pName[i]);
    writer.WriteInt(DWORD(nSpareFlag)).WriteInt(DWORD(nPointsSize)).WriteInt(0);
    int nLength = int(writer.GetByteCount());
    pHeader->nRowId = nDBId;
    pHeader->nF1 = nCreated;
    // Store passes the first point's time as the second key, while StoreHeader passes null and
    // gets the time of the last change. ReadHeader takes either one back as nModified.
    pHeader->nF2 = pFirstTime ? int(*pFirstTime) : nModified;
    pHeader->SetHeader(writer.GetBuffer(), nLength);
    pHeader->aReserved[0] = nSpareFlag;
    pHeader->aReserved[1] = nPointsSize;
    pHeader->aReserved[2] = 0;
    return nLength;
}

// Everything is read into locals first, and the members change only after the last check, so a
// refused header leaves the track as it was.
int TRACKRECORD::ReadHeader(SQLRECORD* pHeader)
{
    if (!pHeader || !pHeader->pHeader || pHeader->nHeaderLength < 8)
        return 0;
    DWORD nSize = DWORD(pHeader->nHeaderLength);
    RAWREADER reader;
    reader.InitBuffer(pHeader->pHeader, nSize);
    int nReadVersion = int(reader.Read32());
    int nReadKind = int(reader.Read32());
    int nColor, nShow, bDel;
    DWORD nNameLength;
    if (nReadVersion == TRACK_HEADER_VERSION) {
        nColor = int(reader.Read32());
        nShow = int(reader.Read32());
        bDel = int(reader.Read32());
        nNameLength = reader.Read32();
    } else if (nReadVersion == TRACK_HEADER_VERSION_OLD) {
        // In the old format the row's first key carries the colour, which also serves as the shown
        // value, and the name's length is one byte. That key is therefore no creation time, and a
        // new one is made below.
        nColor = nShow = pHeader->nF1;
        bDel = 0;
        nNameLength = reader.Read8();
    } else {
        return 0;
    }
    // The name must lie within the header: checked before anything is allocated for it.
    uint64_t nAt = reader.GetBitPosition() / 8;
    // The position is tested before the subtraction, which could otherwise wrap. The product is
    // taken in 64 bits because a length of 0x80000000 doubled in 32 bits would become 0 and pass.
    if (reader.IsOverrun() || nAt > nSize || uint64_t(nNameLength) * 2 > nSize - nAt)
        return 0;
    char16_t* pNewName = nullptr;
    if (nNameLength > 0) {
        pNewName = static_cast<char16_t*>(ZQMalloc((size_t(nNameLength) + 1) * sizeof(char16_t)));
        if (!pNewName)
            return 0;
        for (DWORD i = 0; i < nNameLength; i++)
            pNewName[i] = char16_t(reader.Read16());
        pNewName[nNameLength] = 0;
    }
    int nSpare = 0, nSize12 = 0;
    // These words may be absent: a header that ends right after the name is accepted with both at
    // zero. The size is informative here, since LoadPoints goes by the length of the data itself.
    if (nReadVersion == TRACK_HEADER_VERSION && nAt + uint64_t(nNameLength) * 2 + 8 <= nSize) {
        nSpare = int(reader.Read32());
        nSize12 = int(reader.Read32());
        if (nSpare != 0 && nSpare != 1)
            nSpare = nSize12 = 0;
    }
    nVersion = nReadVersion;
    nKind = nReadKind;
    nColorIndex = nColor;
    nShown = nShow;
    bDeleted = bDel;
    ZQFree(pName);
    pName = pNewName;
    nSpareFlag = nSpare;
    nPointsSize = nSize12;
    if (nReadVersion == TRACK_HEADER_VERSION) {
        nCreated = pHeader->nF1;
        nModified = pHeader->nF2;
    } else {
        nCreated = GetUniqueTimeId();
        nModified = DATETIME::Now().GetTime();
    }
    nDBId = pHeader->nRowId;
    pHeader->aReserved[0] = nSpareFlag;
    pHeader->aReserved[1] = nPointsSize;
    return 1;
}

// ---- The table --------------------------------------------------------------------------

ZQSTRING TRACKRECORD::DefaultName() const
{
    // The name is built from the first point's time, so an empty track is named after time 0. The
    // space at the end of the phrase separates it from the date.
    DATETIME when{int32_t(FirstTime())};
    char16_t szDate[DATE_TEXT_CHARS], szTime[TIME_TEXT_CHARS];
    FormatDate(when.GetYear(), when.GetMonth(), when.GetDay(), szDate);
    FormatTime(when.GetHour(), when.GetMinute(), when.GetSecond(), szTime, TIME_LONG, nullptr,
               TIME_WITH_SUFFIX);
    ZQSTRING sName = theDictionary.Translate("Track saved at ");
    sName += szDate;
    sName += u' ';
    sName += szTime;
    return sName;
}

// Inserts a new row on every call. A failure answers 0 and leaves nDBId and the safety file as
// they were; nStoreResult then holds the insert's result or -1 for lack of memory, and is not set
// when the table cannot be created.
int TRACKRECORD::Store(SQLRECORD* pHeader)
{
    if (!theUserDB.TableExists(szTracksTable) && theUserDB.CreateTable(szTracksTable) != 0)
        return 0;
    DWORD nFirst = FirstTime();
    if (!pName)
        pName = WStrDup(DefaultName().GetChars());
    BuildHeader(pHeader, &nFirst);
    int nLength = 0;
    BYTE* pPoints = GatherPoints(&nLength);
    // Null with points to store means memory ran out. Null without points is just an empty track,
    // which is stored with no data.
    if (!pPoints && GetPointCount() > 0) {
        nStoreResult = -1;
        return 0; // no room for the row's data: the safety file keeps the track
    }
    TrackTrace("Store records track len=%d bytes (%S)", nLength, pName);
    int nRowId = -1;
    int nResult = theUserDB.Insert(szTracksTable, pHeader->nF1, pHeader->nF2, pHeader->pHeader,
                                   pHeader->nHeaderLength, pPoints, nLength, &nRowId);
    ZQFree(pPoints);
    nStoreResult = nResult;
    if (nResult != 0)
        return 0; // the safety file keeps the track
    nDBId = nRowId;
    pHeader->nRowId = nRowId;
    // Deleting the safety file must come after the successful insert: until then it may be the one
    // copy on disk.
    WriteSafetyFile(0);
    return 1;
}

int TRACKRECORD::StoreHeader(SQLRECORD* pHeader)
{
    BuildHeader(pHeader, nullptr);
    // Both updates are tried even if the first fails, and success needs both. The row's points are
    // not touched.
    int nKeys = theUserDB.UpdateKeys(szTracksTable, nDBId, pHeader->nF1, pHeader->nF2);
    int nBlob =
        theUserDB.UpdateHeader(szTracksTable, nDBId, pHeader->pHeader, pHeader->nHeaderLength);
    return nKeys == 0 && nBlob == 0;
}

// ---- Display ----------------------------------------------------------------------------

void TRACKRECORD::Touched()
{
    nModified = DATETIME::Now().GetTime();
    // A stored track listed without its points gets them when it is shown; the track being
    // recorded has no row and always holds its points.
    if (nShown > 0 && nDBId >= 0 && !bLoaded)
        LoadPoints();
}

void TRACKRECORD::Activate(int nValue)
{
    nShown = nValue;
    Touched();
}

void TRACKRECORD::ToggleShown()
{
    // Any colour number held in nShown is reduced to 0 or 1: 3 becomes 0 and then 1. The colour
    // survives in nColorIndex.
    nShown = !nShown;
    Touched();
}

// The id counts from 1, with 0 for hidden: id 3 sets nShown to 3 and nColorIndex to 2. Hiding
// leaves the colour index alone, so the track can come back in its old colour.
int TRACKRECORD::SetColor(int nColorId)
{
    ZQASSERT2(nColorId >= 0, "color_id>=0", nullptr);
    if (nColorId <= 0) {
        nShown = 0;
    } else {
        nShown = nColorId;
        nColorIndex = nColorId - 1;
    }
    Touched();
    return nColorIndex;
}

// Index 0 serves as the hidden state in the cycle. With 4 colours, steps up from hidden give 1, 2,
// 3 and hidden again; steps down give 3, 2, 1 and hidden. Only the sign of nStep matters, and 0
// counts as down.
int TRACKRECORD::CycleColor(int nStep)
{
    int n = TrackColorCount();
    int nOld = nColorIndex;
    int nIndex = nShown > 0 ? nColorIndex : 0;
    if (nStep > 0) {
        nIndex = (nIndex + 1) % n;
    } else {
        nIndex--;
        if (nIndex < 0)
            nIndex = n - 1;
    }
    if (nIndex != 0) {
        nShown = 1;
        nColorIndex = nIndex;
    } else {
        nShown = 0;
        // The last colour is remembered while hidden, with 1 in place of 0.
        nColorIndex = nOld != 0 ? nOld : 1;
    }
    Touched();
    return nColorIndex;
}

void TRACKRECORD::SetName(const char16_t* pText)
{
    // Copied before the old name is freed, so the caller may pass the track's own name. Null
    // removes the name, and the next Store or full safety file write fills in the default one.
    char16_t* pCopy = pText ? WStrDup(pText) : nullptr;
    ZQFree(pName);
    pName = pCopy;
    nModified = DATETIME::Now().GetTime();
}

// ---- The map view's record --------------------------------------------------------------

const MAPTRACK* TRACKRECORD::GetMapTrack()
{
    // Display fields are refreshed on each call, whereas the blocks' contents and the point count
    // are kept current by AddPoint. The record is a member, so the pointer lasts as long as the
    // track.
    mapTrack.nRowId = nDBId;
    mapTrack.bVisible = nShown > 0;
    mapTrack.nColorIndex = nColorIndex;
    mapTrack.color_id = nShown > 0 ? nColorIndex + 1 : 0;
    mapTrack.nBlockCount = nBlockCount;
    mapTrack.pBlocks = aMapBlocks;
    return &mapTrack;
}
