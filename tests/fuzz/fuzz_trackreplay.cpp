// A stored track's points, any bytes as the DATA of a row of the track table: the track loads
// as the track list loads it, and its replay, the source the GPS driver reads in place of a
// receiver, hands the display driver every point twice round. Whatever the row holds, a point
// that loads lies inside the world, and the fixes the replay makes stay there.
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/tracking/tracklist.h"
#include "gpslib/tracking/trackrecord.h"
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "tests/fuzz/fuzzhost.h"
#include "tests/tools/trackwriter.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

void NoPause(uint32_t) {}

struct SHOWINGDRIVER : GPSDISPLAYDRIVER {
    void ShowPosition(int) override { nShown++; }
    int nShown = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    // The display driver formats in the units of the program's settings.
    if (!theState) {
        theState = new APPSTATE;
        theLanguageCfg = new LANGUAGECFG;
    }
    if (nSize > 12 * 2000)
        return 0;
    const std::string sDb = FuzzFolder() + "fuzztracks.db";
    remove(sDb.c_str());
    if (theUserDB.Open(u"fuzztracks.db") != 0)
        return 0;
    TRACKWRITERHEADER header;
    header.nShown = 1;
    header.sName = u"Replayed";
    std::vector<uint8_t> aPoints(pData, pData + nSize);
    WriteTrackRow(theUserDB.GetConnection(), 100, 200, TrackHeaderBytes(header), &aPoints);
    {
        listof<TRACKRECORD> lTracks;
        listof<SQLRECORD> lHeaders;
        LoadStoredTracks(lTracks, lHeaders, nullptr);
        TRACKREPLAY::SetPause(NoPause);
        for (int t = 0; t < lTracks.GetCount(); t++) {
            const TRACKRECORD* pTrack = lTracks[t];
            const int nPoints = pTrack->GetPointCount();
            if (nPoints > int(nSize / 12))
                __builtin_trap();
            SHOWINGDRIVER driver;
            driver.bDisplayAttached = 1;
            TRACKREPLAY replay(pTrack);
            replay.SetDriver(&driver);
            uint8_t aPacket[64];
            for (int i = 0; i < 2 * nPoints + 2; i++) {
                uint32_t nLength = sizeof(aPacket);
                if (!replay.ReadPacket(aPacket, &nLength)) {
                    if (nPoints > 0)
                        __builtin_trap();
                    break;
                }
                replay.ProcessPacket(aPacket, nLength);
                const GPSPOSITION& p = driver.Data.Position;
                if (!(std::fabs(p.dLatitude) <= 90 && std::fabs(p.dLongitude) <= 180))
                    __builtin_trap();
            }
            DWORD nStart = 0, nEnd = 0;
            int nLength = 0;
            if (pTrack->GetStatistics(&nStart, &nEnd, &nLength) && nLength < 0)
                __builtin_trap();
        }
        TRACKREPLAY::SetPause(nullptr);
    }
    theUserDB.Close();
    remove(sDb.c_str());
    return 0;
}
