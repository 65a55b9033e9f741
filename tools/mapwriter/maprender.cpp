/*
 * Draws one still frame of a map with the program's own view classes and saves it as a BMP.
 * RenderMapFrame makes a temporary run folder, has MakeRunFolder fill it, and forks a child in
 * which DrawFrame brings the engine up, positions the map layer, lets the frame finish and writes
 * the picture. The parent learns the outcome from the exit status alone and then removes the
 * folder. The engine lives in global objects, so DrawFrame must create them in order and take them
 * down again on success and failure alike.
 */
#include "tools/mapwriter/maprender.h"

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
#include "lumora/platform/zqmemory.h"
#include "lumora/truetype/i_freetype.h"
#include "src/view/mainview.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

static bool Fail(const char* szWhat, const std::string& s = std::string())
{
    fprintf(stderr, "zq_maptool render: %s%s%s\n", szWhat, s.empty() ? "" : " ", s.c_str());
    return false;
}

static bool ParseDouble(const char* sz, double lo, double hi, double* p)
{
    char* pEnd = nullptr;
    double v = strtod(sz, &pEnd);
    // The comparisons alone would let a NaN through, so isfinite is tested first.
    if (pEnd == sz || *pEnd || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *p = v;
    return true;
}

static bool ParseInt(const char* sz, long lo, long hi, int* p)
{
    char* pEnd = nullptr;
    long v = strtol(sz, &pEnd, 10);
    // A number too large for long comes back from strtol as its limit, which the range test then
    // refuses. The bounds passed in must fit an int.
    if (pEnd == sz || *pEnd || v < lo || v > hi)
        return false;
    *p = int(v);
    return true;
}

bool ParseMapRenderArgs(int argc, char** argv, MAPRENDERREQUEST* r)
{
    if (argc < 3)
        return Fail("no map named");
    r->sMap = argv[2];
    bool bLon = false, bLat = false;
    for (int i = 3; i < argc; i++) {
        const std::string s = argv[i];
        if (i + 1 >= argc)
            return Fail("no value after", s);
        // Steps past the value here, so the loop's own increment lands on the next option name.
        const char* v = argv[++i];
        bool bOk = true;
        if (s == "--lon")
            bOk = bLon = ParseDouble(v, -180, 180, &r->dLongitude);
        else if (s == "--lat")
            bOk = bLat = ParseDouble(v, -72, 72, &r->dLatitude);
        else if (s == "--scale")
            bOk = ParseInt(v, 20, 7500000, &r->nScale);
        else if (s == "--rot")
            bOk = ParseInt(v, -1000000, 1000000, &r->nRotation);
        else if (s == "--tilt")
            bOk = ParseInt(v, 225, 9000, &r->nTilt);
        else if (s == "--view")
            bOk = (r->nView = strcmp(v, "2d") == 0      ? 0
                              : strcmp(v, "3d") == 0    ? 1
                              : strcmp(v, "space") == 0 ? 2
                                                        : -1) >= 0;
        else if (s == "--size")
            bOk = sscanf(v, "%dx%d", &r->nWidth, &r->nHeight) == 2 && r->nWidth >= 16 &&
                  r->nHeight >= 16 && r->nWidth <= 2048 && r->nHeight <= 2048;
        else if (s == "--out")
            r->sOut = v;
        else if (s == "--map")
            r->aMoreMaps.push_back(v);
        else if (s == "--program-folder")
            r->sProgramFolder = v;
        else
            return Fail("unknown option", s);
        // An unknown --view name ends up here too, since it sets nView to -1.
        if (!bOk)
            return Fail("bad value for", s + " " + v);
    }
    if (!bLon || !bLat || r->sOut.empty())
        return Fail("--lon, --lat and --out are required");
    return true;
}

// The folder the run reads: links to the program's files, its own description file, its own
// user database and the map (with the further maps asked for) in its "maps".
static bool MakeRunFolder(const MAPRENDERREQUEST& r, const std::string& sFolder)
{
    std::error_code e;
    for (const fs::directory_entry& d : fs::directory_iterator(r.sProgramFolder, e)) {
        // These names are left out because the run folder gets its own versions or must not share
        // them: writing through a link would change the program's own file.
        const std::string sName = d.path().filename().string();
        if (sName == "ui" || sName == "maps" || sName == "zerv" || sName == "CMakeFiles" ||
            sName.find(".db") != std::string::npos || sName == "registry.ini" ||
            sName.find(".cmake") != std::string::npos)
            continue;
        // The target is made absolute because a relative link would be resolved from the run
        // folder.
        fs::create_symlink(fs::absolute(d.path()), sFolder + "/" + sName, e);
        if (e)
            return Fail("cannot lend", sName);
    }
    // If the folder cannot be opened, the loop runs zero times and the error is still in e.
    if (e)
        return Fail("cannot read the program folder", r.sProgramFolder);
    fs::create_directories(sFolder + "/ui", e);
    fs::create_directories(sFolder + "/maps", e);
    std::vector<std::string> aMaps = {r.sMap};
    aMaps.insert(aMaps.end(), r.aMoreMaps.begin(), r.aMoreMaps.end());
    for (const std::string& sMap : aMaps) {
        // copy_file refuses to overwrite, so two maps with the same file name in different folders
        // also end in this failure.
        fs::copy_file(sMap, sFolder + "/maps/" + fs::path(sMap).filename().string(), e);
        if (e)
            return Fail("cannot read the map", sMap);
    }
    char szName[64];
    snprintf(szName, sizeof szName, "/ui/map_%d_%d.ui", r.nWidth, r.nHeight);
    std::ofstream out(sFolder + szName, std::ios::binary);
    out << "<Header>\n  <LAYER map TYPE=\"MAP\" Z=10 W=" << r.nWidth << " H=" << r.nHeight
        << ">\n</Header>\n<State st_map>\n  <LAYER map>\n  </LAYER>\n</State>\n";
    return bool(out) || Fail("cannot write into", sFolder);
}

static void Put32(std::vector<uint8_t>& a, uint32_t n)
{
    // Lowest byte first, the order BMP headers use: 54 is written as 36 00 00 00 in hex.
    for (int i = 0; i < 4; i++)
        a.push_back(uint8_t(n >> (8 * i)));
}

static bool WriteBmp(const std::string& sPath, const ZQPIXEL* p, int w, int h)
{
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in
    // 16.
    const int nRow = (w * 3 + 3) & ~3;
    std::vector<uint8_t> a = {'B', 'M'};
    Put32(a, uint32_t(54 + nRow * h));
    Put32(a, 0);
    Put32(a, 54);
    Put32(a, 40);
    Put32(a, uint32_t(w));
    Put32(a, uint32_t(h));
    // Two 16-bit fields in one call, one colour plane and 24 bits per pixel.
    Put32(a, 1 | (24 << 16));
    Put32(a, 0);
    Put32(a, uint32_t(nRow * h));
    for (int i = 0; i < 4; i++)
        Put32(a, 0);
    // A positive height in the header means the bottom row is stored first.
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++) {
            const ZQPIXEL c = p[size_t(y) * size_t(w) + size_t(x)];
            // Unpacks 5-6-5 bits into blue, green, red order. The freed low bits stay zero, so
            // 0xFFFF becomes F8 FC F8 rather than full white.
            a.push_back(uint8_t((c << 3) & 0xF8));
            a.push_back(uint8_t((c >> 3) & 0xFC));
            a.push_back(uint8_t((c >> 8) & 0xF8));
        }
        for (int i = w * 3; i < nRow; i++)
            a.push_back(0);
    }
    std::ofstream out(sPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size()));
    return bool(out);
}

// One paint of the layer into a plain buffer.
static void Paint(ZQMAPLAYER* pMap, std::vector<ZQPIXEL>& aWindow, int w, int h)
{
    ZQPAINTDATA paint = {};
    paint.nBitsPerPixel = 16;
    // Both steps are in bytes, two for each 16-bit pixel. The clip's left and top stay zero from
    // the initialiser.
    paint.nXStep = 2;
    paint.nRowStep = w * 2;
    paint.pPixels = aWindow.data();
    paint.rcClip.right = w;
    paint.rcClip.bottom = h;
    static_cast<ZQLAYER*>(pMap)->Paint(&paint);
}

// The engine as the start brings it up, over the run folder, and down again.
static bool DrawFrame(const MAPRENDERREQUEST& r, const std::string& sFolder)
{
    // The folder and program path are set before anything is created, so that the steps below find
    // their files in the run folder.
    ZQSetProgramFolder(sFolder.c_str());
    ZQOSSetProgramPath((sFolder + "/zerv").c_str());
    theFileSystem = new ZQFILESYS;
    ZQStocksCreate();
    ZQTTFInit();
    ZQInitMathTables();
    ResetMapViewState();
    bool bOk = theUserDB.Open(u"Zerv.db") == 0;
    CreateAppGlobals();
    theSysIni->LoadA("sys.txt");
    theLanguageCfg = new LANGUAGECFG;
    theLanguageCfg->SetLanguageKey("english US");
    // The pointer is dropped here; the object is reached, and finally deleted, through theGeoDB.
    new GEODB;
    theGeoDB->ColorConfig.LoadProfiles();
    SetMapListService(nullptr);
    GetMapListService()->ScanMaps();
    // Skipped when the user database did not open, so the message below stands for either failure.
    bOk = bOk && theGeoDB->InitDBFiles();
    GetMapListService()->ClearMapList();
    if (!bOk)
        Fail("the map does not open", r.sMap);
    std::unique_ptr<ZQDISPLAY> pDisplay(new ZQDISPLAY);
    MainView* pView = nullptr;
    if (bOk) {
        theGeoDB->InitAddons();
        theGeoDB->SetNightMode(0);
        bOk = pDisplay->Create(1, r.nWidth, r.nHeight) != 0 || Fail("no frame buffer");
    }
    if (bOk) {
        SetUiFolder("ui/");
        SetUiTheme("");
        pView = new MainView(pDisplay.get(), nullptr, "map");
        pView->Load();
        // Only the map: the screen's window and first state, without what the main screen's
        // own activation asks of the full skin (the agreement page, its settings and widgets).
        pView->ZQUISCREEN::Activate(nullptr);
        bOk = pView->pMapLayer != nullptr || Fail("no map view");
    }
    if (bOk) {
        ZQMAPLAYER* pMap = pView->pMapLayer;
        // The "space" view is 2D mode with this option switched on, which is why it is reset after
        // the drawing.
        GetDebugOptions()->smart_2d = r.nView == 2;
        pMap->SetViewMode(r.nView == 1 ? MAPVIEW_3D : MAPVIEW_2D);
        pMap->gcCenter.Set(int32_t(std::lround(r.dLongitude * 8388608)),
                           int32_t(std::lround(r.dLatitude * 8388608)));
        pMap->SetZoom(r.nScale, 0, 0);
        // A full turn is 4096 units, so the mask wraps any input: -1 becomes 4095 and 4100 becomes
        // 4.
        pMap->nRotation = uint32_t(r.nRotation) & 4095;
        pMap->SetTiltValue(r.nTilt);
        pMap->UpdateView();
        // The camera's moving frame, then the still one, completed in idle steps.
        std::vector<ZQPIXEL> aWindow(size_t(r.nWidth) * size_t(r.nHeight));
        pMap->Refresh(0);
        Paint(pMap, aWindow, r.nWidth, r.nHeight);
        pMap->Refresh(0);
        Paint(pMap, aWindow, r.nWidth, r.nHeight);
        // Bit 0 of bBusy means work is left. The limit on steps turns a frame that never settles
        // into an error instead of an endless loop.
        for (int i = 0; i < 100000 && (pView->bBusy & 1); i++)
            pView->IdleFrame();
        // The picture is taken from the layer's own front frame; aWindow only serves as a target
        // for the paints.
        const ZQPIXEL* pFrame = ZQMAPLAYER::FramePixels(pMap->pFrontFrame);
        bOk = (pMap->bFrameComplete && pFrame) || Fail("the frame did not complete");
        bOk =
            bOk && (WriteBmp(r.sOut, pFrame, r.nWidth, r.nHeight) || Fail("cannot write", r.sOut));
        GetDebugOptions()->smart_2d = 0;
    }
    // The global must let go of the view before it is deleted below.
    if (theScreen == pView)
        theScreen = nullptr;
    if (pView)
        pView->Deactivate();
    delete pView;
    // The display goes after the view, which was built with a plain pointer to it.
    pDisplay.reset();
    delete theGeoDB;
    theGeoDB = nullptr;
    delete theLanguageCfg;
    theLanguageCfg = nullptr;
    DestroyAppGlobals();
    theUserDB.Close();
    ZQTTFDone();
    ZQStocksDelete();
    delete theFileSystem;
    theFileSystem = nullptr;
    ResetMapViewState();
    ZQOSSetProgramPath(nullptr);
    ZQSetProgramFolder("");
    return bOk;
}

int RenderMapFrame(const MAPRENDERREQUEST& request)
{
    MAPRENDERREQUEST r = request;
    std::error_code eAbs;
    // Paths are fixed against the folder the tool was started in, before the engine is pointed at
    // the run folder.
    r.sMap = fs::absolute(r.sMap, eAbs).string();
    for (std::string& sMap : r.aMoreMaps)
        sMap = fs::absolute(sMap, eAbs).string();
    r.sOut = fs::absolute(r.sOut, eAbs).string();
    if (!fs::exists(r.sProgramFolder + "/sys.txt") &&
        fs::exists(r.sProgramFolder + "/../app/sys.txt"))
        r.sProgramFolder += "/../app"; // the build tree's tools folder beside its program
    const char* szTemp = getenv("TMPDIR");
    std::string sFolder = std::string(szTemp && *szTemp ? szTemp : "/tmp") + "/zq_render_XXXXXX";
    // mkdtemp replaces the six X characters in place, so sFolder holds the real name afterwards.
    if (!mkdtemp(&sFolder[0])) {
        Fail("cannot make a folder in", szTemp ? szTemp : "/tmp");
        return 1;
    }
    // The frame is drawn in a child process: a broken map ends it the way it ends the program
    // (without unwinding), and the run folder still goes afterwards.
    int nResult = 1;
    if (MakeRunFolder(r, sFolder)) {
        // Text still buffered at the fork would otherwise be printed by both processes.
        fflush(nullptr);
        const pid_t nChild = fork();
        if (nChild == 0) {
            GmmInit();
            GmmSetLimits(0, 0); // a tool: the device's page budget does not bind it
            const bool bOk = DrawFrame(r, sFolder);
            // _exit does not flush stdio, so messages from the drawing are pushed out first.
            fflush(nullptr);
            _exit(bOk ? 0 : 1);
        }
        int nStatus = 0;
        // A child ended by a signal fails WIFEXITED, and nResult keeps its initial 1.
        if (nChild > 0 && waitpid(nChild, &nStatus, 0) == nChild && WIFEXITED(nStatus))
            nResult = WEXITSTATUS(nStatus) == 0 ? 0 : 1;
        else if (nChild < 0)
            Fail("cannot start the drawing");
    }
    std::error_code e;
    // remove_all deletes the links themselves without following them, so the program's files stay
    // untouched.
    fs::remove_all(sFolder, e);
    return nResult;
}
