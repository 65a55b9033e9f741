#pragma once
// The headless map host: the main screen with a MAP layer over a real map database, in a
// program folder of its own that lends the build's program files (configuration, colour files,
// styles, icons, fonts, compass pictures) and holds a small description file and the map.
// The tick is the host's (ZQOSSetTickSource); a paint goes through the layer's own paint into a
// plain RGB565 buffer. Helpers write a paint as a BMP and compare it with a committed golden.
// One host at a time; main thread only. A test program that uses it links src_main.
#include "gpslib/geodb/geodbservices.h"
#include "lumora/base/tools/zqbase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MainView;
class GEODB;
class LANGUAGECFG;
class ZQDISPLAY;
class ZQMAPLAYER;

class MAPVIEWHOST
{
public:
    MAPVIEWHOST();
    ~MAPVIEWHOST();
    MAPVIEWHOST(const MAPVIEWHOST&) = delete;
    MAPVIEWHOST& operator=(const MAPVIEWHOST&) = delete;

    // Starts the engine over the program files of szAppDir and the map file (copied into the
    // folder's "maps"), the screen at w x h: true when the map view is up.
    bool Start(const char* szAppDir, const std::string& sMapFile, int w, int h);
    // Moves the host's tick on and runs the screen's tick chain once.
    void Advance(uint32_t nMs);
    // The layer's paint over a plain w x h buffer.
    std::vector<ZQPIXEL> Paint();
    // Paints, runs the screen's idle frames while it is busy (at most nMaxSteps), and paints
    // the completed frame.
    std::vector<ZQPIXEL> PaintUntilComplete(int nMaxSteps = 1000);

    static uint32_t nNow; // the tick the engine reads
    // Set before Start: the application state's variables join the screen before it is read,
    // as the program's main screen has them (texture fill, zoom, ...).
    bool bStateVariables = false;
    // Set before Start: the build's model lists and files are lent too, and the demo's
    // landmarks stand on the map.
    bool bModels = false;
    // Set before Start: further map files, each with the level the map list gives it (1 the
    // base maps that only the map manager lists, 2 overview, 3 detail; 0 the one its id gives).
    struct MOREMAP {
        std::string sPath;
        int nListLevel;
    };
    std::vector<MOREMAP> aMoreMaps;
    std::string sFolder;
    int nWidth = 0, nHeight = 0;
    MainView* pView = nullptr;
    ZQMAPLAYER* pMap = nullptr;

private:
    void Stop();
    class HOSTMAPLIST;
    std::unique_ptr<HOSTMAPLIST> pMapList;
    std::unique_ptr<ZQDISPLAY> pDisplay;
    bool bStarted = false;
    GEODB* pEarlierGeoDB = nullptr; // an earlier start's, put back when the host stops
    LANGUAGECFG* pEarlierLanguageCfg = nullptr;
};

// A route search that is always running and reports the progress it is given; the map view
// takes it with pMap->pAlgorithm = &search.
class FAKEROUTESEARCH : public ALGORITHMSERVICE
{
public:
    int IsFindPathRunning() override { return bRunning; }
    void GetFindPathProgress(int* pLegs, int* pActiveLeg, int* pProgress) override
    {
        *pLegs = nLegs;
        *pActiveLeg = nActiveLeg;
        *pProgress = nProgress;
    }
    int bRunning = 1;
    int nLegs = 1, nActiveLeg = 0, nProgress = 0;
};

// A paint as a 24-bit BMP; false when it cannot be written.
bool WriteMapPaintBmp(const std::string& sPath, const std::vector<ZQPIXEL>& aPixels, int w, int h);
// Whether the paint equals the golden BMP at sGolden (24-bit, as WriteMapPaintBmp writes it,
// each pixel compared after RGB565 rounding). When it differs or is missing, the paint is
// written to sActual for a look, and false is answered.
bool MapPaintMatchesGolden(const std::string& sGolden, const std::string& sActual,
                           const std::vector<ZQPIXEL>& aPixels, int w, int h);
