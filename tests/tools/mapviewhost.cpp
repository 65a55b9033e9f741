/*
 * Brings up the engine, map database and main screen in a temporary program folder, and turns what
 * the map layer paints into pixels and BMP bytes. Start builds the folder, then the globals, the
 * database and the view in that order, and Stop takes them down. Between the two, Advance moves
 * the shared tick and runs the view's tick, while Paint and PaintUntilComplete render into a fresh
 * buffer. The golden comparison encodes such a buffer and compares it byte for byte with a file.
 */
#include "tests/tools/mapviewhost.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"
#include "src/view/mainview.h"
#include "tests/tools/programfolder.h"
#include "tests/tools/tempdir.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

// Static, and left alone by Start and Stop, so a later host goes on from the tick an earlier one
// reached.
uint32_t MAPVIEWHOST::nNow = 1000;

static uint32_t HostTicks()
{
    return MAPVIEWHOST::nNow;
}

// The program's scan of the maps folder, with the levels the host was given: a map manager
// may list a map on a level its id does not give.
class MAPVIEWHOST::HOSTMAPLIST : public DEFAULTMAPLIST
{
public:
    int ScanMaps() override
    {
        // The base scan fills lMaps first; the given levels then overwrite those it set.
        int n = DEFAULTMAPLIST::ScanMaps();
        for (int i = 0; i < lMaps.GetCount(); i++) {
            MAPRECORD* pRec = lMaps.Get(i);
            std::u16string sName(pRec->szFileName);
            // A record matches when its file name ends with the entry's, and an entry with level 0
            // changes nothing. When several entries match, the last one wins.
            for (const auto& level : aLevels)
                if (level.second > 0 && sName.size() >= level.first.size() &&
                    sName.compare(sName.size() - level.first.size(), level.first.size(),
                                  level.first) == 0)
                    pRec->nLevel = level.second;
        }
        return n;
    }
    std::vector<std::pair<std::u16string, int>> aLevels; // file name, list level
};

// Defined here because the unique_ptr members need the complete HOSTMAPLIST and ZQDISPLAY types,
// which the header only declares.
MAPVIEWHOST::MAPVIEWHOST() = default;

MAPVIEWHOST::~MAPVIEWHOST()
{
    Stop();
}

// The build's program files, lent by links; the description files, the maps and the user's
// files are the host's own.
static void LendProgramFiles(const std::string& sAppDir, const std::string& sFolder, bool bModels)
{
    namespace fs = std::filesystem;
    for (const fs::directory_entry& e : fs::directory_iterator(sAppDir)) {
        // A link called ui or maps would lead Start's own files through it into the build's
        // folder, so those names must stay out.
        std::string sName = e.path().filename().string();
        if (sName == "ui" || sName == "maps" || sName == "CMakeFiles" || sName == "zerv" ||
            sName.find(".db") != std::string::npos || ZQIsRunDataName(sName) ||
            sName.find(".cmake") != std::string::npos || (sName == "models" && !bModels))
            continue;
        // The link stores the path as given, so sAppDir should be absolute: a relative target
        // would be resolved from sFolder.
        fs::create_symlink(e.path(), sFolder + "/" + sName);
    }
}

static bool WriteText(const std::string& sPath, const std::string& sText)
{
    std::ofstream out(sPath, std::ios::binary);
    out << sText;
    return bool(out);
}

bool MAPVIEWHOST::Start(const char* szAppDir, const std::string& sMapFile, int w, int h)
{
    namespace fs = std::filesystem;
    sFolder = ZQMakeTempDir("mapviewhost");
    nWidth = w;
    nHeight = h;
    LendProgramFiles(szAppDir, sFolder, bModels);
    fs::create_directories(sFolder + "/ui");
    fs::create_directories(sFolder + "/maps");
    fs::copy_file(sMapFile, sFolder + "/maps/" + fs::path(sMapFile).filename().string());
    pMapList.reset(new HOSTMAPLIST);
    for (const MOREMAP& more : aMoreMaps) {
        const std::string sName = fs::path(more.sPath).filename().string();
        // This copy throws when it fails or the name already exists, so the map files need
        // distinct names.
        fs::copy_file(more.sPath, sFolder + "/maps/" + sName);
        // The leading backslash makes the suffix match cover the whole file name: "\b.db" fits a
        // path ending in "\b.db" but not one ending in "\ab.db".
        pMapList->aLevels.push_back(
            {u"\\" + std::u16string(sName.begin(), sName.end()), more.nListLevel});
    }
    // At 480 x 272 the file is ui/map_480_272.ui, and its one layer covers the whole screen.
    char szUi[64];
    snprintf(szUi, sizeof szUi, "/ui/map_%d_%d.ui", w, h);
    char szLayer[128];
    snprintf(szLayer, sizeof szLayer, "  <LAYER map TYPE=\"MAP\" Z=10 W=%d H=%d>\n", w, h);
    if (!WriteText(sFolder + szUi, std::string("<Header>\n") + szLayer +
                                       "</Header>\n<State st_map>\n  <LAYER map>\n  </LAYER>\n"
                                       "</State>\n"))
        return false;
    // The engine, as the start brings it up.
    ZQSetProgramFolder(sFolder.c_str());
    ZQOSSetProgramPath((sFolder + "/zerv").c_str());
    ZQOSSetTickSource(HostTicks);
    // From here on Stop does its teardown, even when Start later returns false; before this point
    // Stop returns at once.
    bStarted = true;
    theFileSystem = new ZQFILESYS;
    ZQStocksCreate();
    ZQTTFInit();
    ZQInitMathTables();
    ResetMapViewState();
    if (theUserDB.Open(u"Zerv.db") != 0)
        return false;
    CreateAppGlobals();
    theSysIni->LoadA("sys.txt");
    // Kept so that Stop can put it back before DestroyAppGlobals runs.
    pEarlierLanguageCfg = theLanguageCfg;
    theLanguageCfg = new LANGUAGECFG;
    theLanguageCfg->SetLanguageKey("english US");
    // The map database over the maps folder, as the start step "GEODB INITDBFILES" opens it.
    pEarlierGeoDB = theGeoDB;
    new GEODB;
    theGeoDB->ColorConfig.LoadProfiles();
    // The scan goes through the installed service, so the host's levels are in the records before
    // InitDBFiles runs.
    SetMapListService(pMapList.get());
    GetMapListService()->ScanMaps();
    if (!theGeoDB->InitDBFiles())
        return false;
    GetMapListService()->ClearMapList();
    theGeoDB->InitAddons();
    theGeoDB->SetNightMode(0); // the day colours, as the start makes them active
    // The screen.
    pDisplay.reset(new ZQDISPLAY);
    if (!pDisplay->Create(1, w, h))
        return false;
    SetUiFolder("ui/");
    SetUiTheme("");
    pView = new MainView(pDisplay.get(), nullptr, "map");
    if (bStateVariables && theState)
        theState->RegisterSettings(pView);
    pView->Load();
    // The map view's host: the screen's window and first state, without what the main screen's
    // own activation asks of the full skin (the agreement page, its settings and widgets).
    pView->ZQUISCREEN::Activate(nullptr);
    pMap = pView->pMapLayer;
    return pMap != nullptr;
}

// Does nothing unless Start got as far as setting bStarted, so a second call is harmless. The view
// goes before the display it was given, and the earlier database and language settings return
// before the globals are destroyed.
void MAPVIEWHOST::Stop()
{
    if (!bStarted)
        return;
    // Cleared first, so that the global does not point at the deleted view.
    if (theScreen == pView)
        theScreen = nullptr;
    if (theState && pView)
        theState->UnregisterSettings(pView);
    delete pView;
    pView = nullptr;
    pMap = nullptr;
    pDisplay.reset();
    delete theGeoDB;
    theGeoDB = pEarlierGeoDB;
    delete theLanguageCfg;
    theLanguageCfg = pEarlierLanguageCfg;
    if (theState)
        theState->ResetAllToDefaults();
    DestroyAppGlobals();
    theUserDB.Close();
    ZQTTFDone();
    ZQStocksDelete();
    delete theFileSystem;
    theFileSystem = nullptr;
    ResetMapViewState();
    // The service lets go of the list before the list itself is freed.
    SetMapListService(nullptr);
    pMapList.reset();
    ZQOSSetTickSource(nullptr);
    ZQOSSetProgramPath(nullptr);
    ZQSetProgramFolder("");
    bStarted = false;
}

void MAPVIEWHOST::Advance(uint32_t nMs)
{
    // The tick moves first, so the view's tick code already reads the new time.
    nNow += nMs;
    if (pView)
        pView->TickA();
}

std::vector<ZQPIXEL> MAPVIEWHOST::Paint()
{
    std::vector<ZQPIXEL> aPixels(size_t(nWidth) * size_t(nHeight), 0);
    // Two bytes per RGB565 pixel: at a width of 480 a row step is 960 bytes. Without a map layer
    // the buffer comes back all zero.
    ZQPAINTDATA paint = {};
    paint.nBitsPerPixel = 16;
    paint.nXStep = 2;
    paint.nRowStep = nWidth * 2;
    paint.pPixels = aPixels.data();
    paint.rcClip.left = 0;
    paint.rcClip.top = 0;
    paint.rcClip.right = nWidth;
    paint.rcClip.bottom = nHeight;
    if (pMap)
        static_cast<ZQLAYER*>(pMap)->Paint(&paint);
    return aPixels;
}

std::vector<ZQPIXEL> MAPVIEWHOST::PaintUntilComplete(int nMaxSteps)
{
    std::vector<ZQPIXEL> aPixels = Paint();
    bool bRefined = false;
    // Only the lowest bit of bBusy keeps the loop going. If no idle frame ran, the first paint is
    // returned as it is; if nMaxSteps runs out, the second paint shows whatever has been reached.
    for (int i = 0; i < nMaxSteps && pView && (pView->bBusy & 1); i++) {
        pView->IdleFrame();
        bRefined = true;
    }
    return bRefined ? Paint() : aPixels;
}

// Appends the value lowest byte first, as BMP stores its numbers: 54 becomes 36 00 00 00 in hex.
static void Put32(std::vector<uint8_t>& a, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        a.push_back(uint8_t(n >> (8 * i)));
}

static std::vector<uint8_t> EncodeBmp(const std::vector<ZQPIXEL>& aPixels, int w, int h)
{
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3
    // gives 16, so one zero byte follows each row.
    int nRow = (w * 3 + 3) & ~3;
    std::vector<uint8_t> a = {'B', 'M'};
    Put32(a, uint32_t(54 + nRow * h));
    Put32(a, 0);
    Put32(a, 54);
    Put32(a, 40);
    Put32(a, uint32_t(w));
    Put32(a, uint32_t(h));
    // Two 16-bit fields in one write: 1 plane, then 24 bits per pixel.
    Put32(a, 1 | (24 << 16));
    Put32(a, 0);
    Put32(a, uint32_t(nRow * h));
    for (int i = 0; i < 4; i++)
        Put32(a, 0);
    // A positive height means the bottom row is stored first.
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++) {
            ZQPIXEL c = aPixels[size_t(y) * size_t(w) + size_t(x)];
            // Blue, green and red each move to the top of their byte with the low bits left zero:
            // 0xFFFF becomes F8 FC F8 and 0x07E0 becomes 00 FC 00. Different RGB565 values
            // therefore stay different in the file.
            a.push_back(uint8_t((c << 3) & 0xF8));
            a.push_back(uint8_t((c >> 3) & 0xFC));
            a.push_back(uint8_t((c >> 8) & 0xF8));
        }
        for (int i = w * 3; i < nRow; i++)
            a.push_back(0);
    }
    return a;
}

bool WriteMapPaintBmp(const std::string& sPath, const std::vector<ZQPIXEL>& aPixels, int w, int h)
{
    std::vector<uint8_t> a = EncodeBmp(aPixels, w, h);
    std::ofstream out(sPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size()));
    return bool(out);
}

bool MapPaintMatchesGolden(const std::string& sGolden, const std::string& sActual,
                           const std::vector<ZQPIXEL>& aPixels, int w, int h)
{
    std::ifstream in(sGolden, std::ios::binary);
    std::vector<uint8_t> aGolden((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    // The headers are compared too, so a golden of another size differs. A missing file reads as
    // empty and cannot match, since the encoding has at least its 54 header bytes.
    if (aGolden == EncodeBmp(aPixels, w, h))
        return true;
    WriteMapPaintBmp(sActual, aPixels, w, h);
    return false;
}
