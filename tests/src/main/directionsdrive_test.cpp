// The guided drive from Vaduz to Schaan on the demo map, fix by fix through the main screen's
// position step, heard through the sound system's capture file: the prompts of the bundled
// voice pack as the capture's notes list them, the cockpit widgets, the manoeuvre icon and exit
// number in the directions layer's picture, a detour that is planned again with "recalc", and
// the shown position that the predictor moves on along the route between fixes.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/guidancerule.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "gpslib/algorithm/voicecommand.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/gpscomm/gpsdata.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/truetype/i_freetype.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/filesys/zqzipfs.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "src/sound/soundsample.h"
#include "src/sound/soundsystem.h"
#include "src/view/directionslayer.h"
#include "src/view/mainview.h"
#include "src/view/positionpredictor.h"
#include "tests/src/main/drivetesting.h"
#include "tests/src/view/demotesting.h"
#include "tests/tools/fixwriter.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

// Named: the unity build puts the other drive tests beside these.
namespace directionsdrive
{
uint32_t nDriveNow = 0;
uint32_t DriveTick()
{
    return nDriveNow;
}
// The capture's output thread needs no real 10 ms between its blocks.
int DriveQuickWait(struct ZQOSEVENT_*, uint32_t)
{
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return 0;
}

const LONLAT VADUZ = DEMO_VADUZ;
const LONLAT SCHAAN = DEMO_SCHAAN;

LONLAT Degrees(int32_t x, int32_t y)
{
    return DemoDegrees(GEOCOORD(x, y));
}

void CopyFile(const std::string& sFrom, const std::string& sTo)
{
    std::string s = ZQReadFileText(sFrom);
    FILE* f = fopen(sTo.c_str(), "wb");
    ASSERT_NE(f, nullptr) << sTo;
    fwrite(s.data(), 1, s.size(), f);
    fclose(f);
}

// The nearest point of a path to p: its distance in metres, and how far along the path it lies
// in path points (a fraction between two).
struct NEAREST {
    double dMetres = 1e18, dAt = 0;
};
NEAREST NearestOnPath(const LONLAT& p, const std::vector<LONLAT>& aPath)
{
    const double M = 111319.5, C = std::cos(p.dLatitude * M_PI / 180);
    NEAREST n;
    for (size_t i = 0; i + 1 < aPath.size(); i++) {
        double ax = (aPath[i].dLongitude - p.dLongitude) * M * C;
        double ay = (aPath[i].dLatitude - p.dLatitude) * M;
        double bx = (aPath[i + 1].dLongitude - p.dLongitude) * M * C;
        double by = (aPath[i + 1].dLatitude - p.dLatitude) * M;
        double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? std::max(0.0, std::min(1.0, -(ax * dx + ay * dy) / l2)) : 0;
        double d = std::hypot(ax + t * dx, ay + t * dy);
        if (d < n.dMetres) {
            n.dMetres = d;
            n.dAt = double(i) + t;
        }
    }
    return n;
}
double MetresFromPath(const LONLAT& p, const std::vector<LONLAT>& aPath)
{
    return NearestOnPath(p, aPath).dMetres;
}
double PathPosition(const LONLAT& p, const std::vector<LONLAT>& aPath)
{
    return NearestOnPath(p, aPath).dAt;
}

// The prompt lists of the Vaduz to Schaan drive, one a line.
std::vector<std::string> GoldenLists()
{
    std::istringstream in(
        ZQReadFileText(std::string(ZQ_SOURCE_DIR) + "/tests/src/main/golden/directionsdrive.txt"));
    std::vector<std::string> a;
    for (std::string s; std::getline(in, s);)
        if (!s.empty() && s[0] != '#')
            a.push_back(s);
    return a;
}

class DIRECTIONSDRIVE : public DEMOFOLDERTEST
{
protected:
    DIRECTIONSDRIVE() : DEMOFOLDERTEST("directionsdrive") {}
    void SetUp() override
    {
        // The shipped tables, the guidance pictures of the day theme, and a capture of the
        // sound output in a program folder of the test's own.
        DEMOFOLDERTEST::SetUp();
        ZQOSSetTickSource(&DriveTick);
        ZQOSSetWaitSource(DriveQuickWait);
        nDriveNow = 1000000;
        mkdir((sFolder + "/uicommon").c_str(), 0755);
        mkdir((sFolder + "/uicommon/daylight").c_str(), 0755);
        for (const char* sz : {"diriconbig.spr", "diriconbig.bmp", "exitnums.spr", "exitnums.bmp"})
            CopyFile(std::string(ZQ_APP_DIR) + "/uicommon/daylight/" + sz,
                     sFolder + "/uicommon/daylight/" + sz);
        FILE* f = fopen((sFolder + "/sys.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("[debug]\nsound_capture = \"capture.wav\"\n", f);
        fclose(f);
        sOldFolder = ZQGetProgramFolderPath();
        ZQSetProgramFolder(sFolder.c_str());
        sOldTheme = GetUiThemeName();
        SetUiTheme("daylight");
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate(); // the pictures' decoders
        // The bundled voice pack answers the prompts' names ("audio/<name>.ogg").
        auto* pVoice = new ZQZIPFS;
        ASSERT_EQ(pVoice->OpenArchiveA(ZQ_APP_DIR "/voice/english_m1_us.zip"), ZQFS_OK);
        theFileSystem->lBackends.Add(pVoice);
        {
            ZQINIREAD ini;
            ASSERT_TRUE(ini.LoadA("sys.txt"));
            pEarlierSound = theSoundSystem;
            theSoundSystem = new SOUNDSYSTEM(&ini);
            ASSERT_NE(theSoundSystem->pMixer, nullptr);
        }
        // Every sample the drives say, decoded beforehand: the capture's thread runs faster
        // than the clock here, and would otherwise finish a part while the next one is still
        // being decoded.
        std::set<std::string> aNames = {"recalc", "off_route"};
        for (const std::string& sList : GoldenLists()) {
            std::istringstream in(sList);
            for (std::string sName; in >> sName;)
                aNames.insert(sName);
        }
        for (const std::string& sName : aNames)
            ASSERT_NE(theSoundSystem->LoadSample(sName.c_str(), nullptr), nullptr) << sName;
        mapList.Add(ZQ_DEMO_MAP, 3);
        RegisterRoutePlanning();
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        for (const char* szName : {"/route.dat", "/route.dat.1", "/route.dat.tmp"})
            remove((sFolder + szName).c_str());
        pView = new MainView(nullptr, nullptr, "main");
        pPlanner = pView->GetRoutePlanner();
        ASSERT_NE(pPlanner, nullptr);
        ASSERT_NE(pView->pDirections, nullptr);
        pPlanner->itiner->itinerConfig.Load();
        pPlanner->itiner->itinerConfig.LoadVoiceCommands(VOICE_UNITS_KMM);
        pView->pDirections->pfnSaid = &Said;
        pView->pDirections->pSaidContext = this;
        // A ding before each list of prompts.
        pDing = APPSTATE::FindVariable("nDingDing");
        ASSERT_NE(pDing, nullptr);
        nOldDing = pDing->GetInteger();
        pDing->SetInteger(1);
    }
    void TearDown() override
    {
        if (pDing)
            pDing->SetInteger(nOldDing);
        // The reference "directions" handed out for a layer pool, which the test has not.
        if (pLayer)
            pLayer->Release();
        pLayer = nullptr;
        delete pView;
        pView = nullptr;
        for (ZQUI_VECTOR_TEXT* p : aTexts)
            p->Release();
        if (pHolder)
            pHolder->Release();
        StopSound();
        GeoDBSetAlgorithmMaker(nullptr);
        pDB.reset();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        SetUiTheme(sOldTheme.c_str());
        ZQSetProgramFolder(sOldFolder.c_str());
        ZQOSSetWaitSource(nullptr);
        ZQOSSetTickSource(nullptr);
        DEMOFOLDERTEST::TearDown();
    }
    static void Said(void* pContext, const valuelistof<const char*>& lSamples)
    {
        std::string s;
        for (int i = 0; i < lSamples.GetCount(); i++)
            s += (i ? " " : "") + std::string(lSamples[i]);
        static_cast<DIRECTIONSDRIVE*>(pContext)->aSaid.push_back(s);
    }
    // Ends the capture: the lengths of the samples it names, at the output rate, are kept.
    void StopSound()
    {
        if (!theSoundSystem)
            return;
        for (const std::string& s : aNoted())
            if (!aLength.count(s))
                if (const SOUNDSAMPLE* p = theSoundSystem->LoadSample(s.c_str(), nullptr)) {
                    uint64_t nStep = uint64_t(p->nSampleRate) * 65536 / (22050 * 256);
                    aLength[s] = (uint64_t(p->nFrames) * 256 + nStep - 1) / nStep;
                }
        delete theSoundSystem;
        theSoundSystem = pEarlierSound;
    }
    // The capture's notes: the names in the order they started.
    std::vector<std::string> aNoted() const
    {
        std::vector<std::string> a;
        for (const auto& n : Notes())
            a.push_back(n.second);
        return a;
    }
    std::vector<std::pair<uint64_t, std::string>> Notes() const
    {
        std::istringstream in(ZQReadFileText(sFolder + "/capture.wav.txt"));
        std::vector<std::pair<uint64_t, std::string>> a;
        uint64_t n;
        std::string s;
        while (in >> n >> s)
            a.push_back({n, s});
        return a;
    }
    // The capture's samples grouped into bursts: a sample that starts where the last ended
    // belongs to its burst.
    std::vector<std::string> Bursts() const
    {
        std::vector<std::string> a;
        uint64_t nEnd = ~uint64_t(0);
        for (const auto& n : Notes()) {
            auto it = aLength.find(n.second);
            uint64_t nLength = it != aLength.end() ? it->second : 0;
            if (n.first == nEnd && !a.empty())
                a.back() += " " + n.second;
            else
                a.push_back(n.second);
            nEnd = n.first + nLength;
        }
        return a;
    }

    void Plan(const std::vector<LONLAT>& aPoints) { PlanRoute(pView, aPoints); }
    void RunPlanning() { ::RunPlanning(pView); }
    // The route's path from the start waypoint's road position to the destination's; *pTurn
    // (optional) gets the path index of the first junction past 60 path points with a street
    // off the route, and *pSide about 300 m along that street.
    std::vector<LONLAT> RoutePath(size_t* pTurn = nullptr, std::vector<LONLAT>* pSide = nullptr)
    {
        const FINDPATHRESULT& r = pPlanner->result;
        std::vector<int> aJunctionAt;
        std::vector<LONLAT> aPath = RouteRoadPath(r, &aJunctionAt);
        for (int i = 0; pSide && pSide->empty() && i + 1 < r.lEntries.GetCount(); i++) {
            const FINDPATHRESULTENTRY& e = r.lEntries[i];
            if (e.nSegmentId == 0 || aJunctionAt[size_t(i)] + 1 < 60)
                continue;
            *pSide = StreetOffRoute(e.nFileId, DWORD(e.nJunctionId), RouteSegments(r));
            if (!pSide->empty())
                *pTurn = size_t(aJunctionAt[size_t(i)]);
        }
        // From the start waypoint's road position on.
        LONLAT start = Degrees(r.lWaypoints[0]->gc_RoadPos.gpHorizontal,
                               r.lWaypoints[0]->gc_RoadPos.gpVertical);
        size_t nFirst = 0;
        for (size_t k = 0; k < aPath.size(); k++)
            if (FIXWRITER::Metres(aPath[k], start) < FIXWRITER::Metres(aPath[nFirst], start))
                nFirst = k;
        if (pTurn)
            *pTurn -= std::min(*pTurn, nFirst);
        return std::vector<LONLAT>(aPath.begin() + long(nFirst), aPath.end());
    }
    // A text widget of each cockpit name the directions layer writes.
    void MakeCockpit()
    {
        pHolder = RegisterCockpitTexts(pView, &aTexts);
        pLayer = pView->CreateLayer("directions");
        ASSERT_EQ(pLayer, static_cast<ZQUILAYER*>(pView->pDirections));
        ASSERT_EQ(pView->pDirections->bCockpit, 1);
    }
    std::string Text(const char* sz) const
    {
        std::string s;
        auto* p = dynamic_cast<ZQUI_VECTOR_TEXT*>(pView->FindWidget(sz));
        for (const char16_t* c = p ? p->GetText() : nullptr; c && *c; c++)
            s += *c < 128 ? char(*c) : '?';
        return s;
    }
    // The directions layer painted into a 64 x 64 frame of 0x1234.
    std::vector<ZQPIXEL> Screenshot()
    {
        std::vector<ZQPIXEL> a(64 * 64, 0x1234);
        ZQPAINTDATA paint{16, 2, 64 * 2, a.data(), ZQRECT{0, 0, 64, 64}};
        pView->pDirections->SetPos(0, 0);
        pView->pDirections->SetSize(64, 64);
        pView->pDirections->Paint(&paint);
        return a;
    }

    // One fix through the main screen; the prompts it queued are played to their end, and
    // the predictor steps every 20 ms until the next fix's tick.
    void Feed(const ROUTEFIX& f, uint32_t nNextTick)
    {
        nDriveNow = f.dwTick;
        pView->ProcessPosition(LiveFixOf(f));
        theSoundSystem->Update();
        for (int i = 0; i < 20000 && theSoundSystem->pMixer && theSoundSystem->pMixer->IsPlaying();
             i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        theSoundSystem->Update();
        if (pfnBetweenFixes)
            pfnBetweenFixes(this, f, nNextTick);
        RunPlanning();
    }
    void FeedAll(const FIXWRITER& w, size_t nFrom = 0)
    {
        for (size_t i = nFrom; i < w.aFixes.size(); i++)
            Feed(w.aFixes[i],
                 i + 1 < w.aFixes.size() ? w.aFixes[i + 1].dwTick : w.aFixes[i].dwTick + 1000);
    }

public:
    std::string sOldFolder, sOldTheme;
    MainView* pView = nullptr;
    ALGORITHM* pPlanner = nullptr;
    SOUNDSYSTEM* pEarlierSound = nullptr;
    ZQUILAYER* pLayer = nullptr;
    ZQUILAYER_VECTOR* pHolder = nullptr;
    std::vector<ZQUI_VECTOR_TEXT*> aTexts;
    std::vector<std::string> aSaid;
    std::map<std::string, uint64_t> aLength;
    ZQUIVAR* pDing = nullptr;
    int nOldDing = 0;
    void (*pfnBetweenFixes)(DIRECTIONSDRIVE* pTest, const ROUTEFIX& f, uint32_t nNext) = nullptr;
};

FIXPLAN Town()
{
    FIXPLAN plan;
    plan.dSpeedKmh = 50;
    plan.dwPeriodMs = 1000;
    plan.dNoiseMetres = 5;
    plan.nSeed = 67;
    return plan;
}

TEST_F(DIRECTIONSDRIVE, ThePromptsAreTheGoldenListsEachOneBurstAndTheCockpitFollows)
{
    MakeCockpit();
    Plan({VADUZ, SCHAAN});
    std::vector<LONLAT> aPath = RoutePath();
    FIXWRITER w(Town());
    w.Drive(aPath);
    ASSERT_GT(w.aFixes.size(), 100u);
    int nLast = 1 << 30, nFalls = 0;
    std::vector<std::vector<ZQPIXEL>> aShots;
    std::vector<int> aShotExit, aShotIcon;
    for (size_t i = 0; i < w.aFixes.size(); i++) {
        SCOPED_TRACE(i);
        Feed(w.aFixes[i], w.aFixes[i].dwTick + 1000);
        std::string sDist = Text("txt_navmain_info_destdist");
        std::string sUnit = Text("txt_navmain_info_destdist_metric");
        ASSERT_FALSE(sDist.empty());
        int nMetres = int(std::lround(std::stod(sDist) * (sUnit == "km" ? 1000 : 1)));
        EXPECT_LE(nMetres, nLast + 100);
        nFalls += nMetres < nLast;
        nLast = nMetres;
        EXPECT_EQ(Text("txt_navmain_info_speed"), std::to_string(int(w.aFixes[i].dSpeed)));
        // A screenshot of the manoeuvre picture at the first fix of each new manoeuvre.
        const DirectionsLayer* d = pView->pDirections;
        if (aShotIcon.empty() || aShotIcon.back() != d->nIcon || aShotExit.back() != d->nExit) {
            aShots.push_back(Screenshot());
            aShotIcon.push_back(d->nIcon);
            aShotExit.push_back(d->nExit);
        }
    }
    // Shown to 100 m beyond a kilometre: it falls at least every few fixes.
    EXPECT_GT(nFalls, int(w.aFixes.size()) / 3) << "the remaining distance falls fix after fix";
    EXPECT_LE(nLast, 10);
    StopSound();
    const std::vector<std::string> aGolden = GoldenLists();
    ASSERT_FALSE(aGolden.empty());
    std::vector<std::string> aDecided;
    for (const std::string& sList : aSaid)
        aDecided.push_back("!nav_ding " + sList);
    EXPECT_EQ(aDecided, aGolden) << "what the guidance decided, after its ding";
    EXPECT_EQ(Bursts(), aGolden) << "what the capture heard, each list back to back";
    // The capture holds sound: the first burst is no silence.
    std::string sWav = ZQReadFileText(sFolder + "/capture.wav");
    ASSERT_GT(sWav.size(), 44u);
    const int16_t* pOut = reinterpret_cast<const int16_t*>(sWav.data() + 44);
    size_t nOut = (sWav.size() - 44) / 2, nAt = size_t(Notes()[0].first);
    ASSERT_LT(nAt + 1000, nOut);
    EXPECT_GT(std::count_if(pOut + nAt, pOut + nAt + 1000, [](int16_t v) { return v != 0; }), 100);
    // The pictures: every manoeuvre's icon at the icon's place, and the roundabout's exit
    // number beside it.
    const DirectionsLayer* d = pView->pDirections;
    bool bExitSeen = false;
    for (size_t k = 0; k < aShots.size(); k++) {
        SCOPED_TRACE(k);
        const std::vector<ZQPIXEL>& a = aShots[k];
        if (aShotIcon[k] >= 0) {
            EXPECT_NE(a[(d->nIconY + 24) * 64 + d->nIconX + 24], 0x1234) << aShotIcon[k];
        }
        if (aShotExit[k] >= 1 && aShotExit[k] <= 9) {
            bExitSeen = true;
            // The number is drawn over the icon: without it the picture differs there only.
            pView->pDirections->nIcon = aShotIcon[k];
            pView->pDirections->nExit = -1;
            std::vector<ZQPIXEL> aIconOnly = Screenshot();
            int nDiffer = 0;
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 64; x++)
                    if (a[size_t(y * 64 + x)] != aIconOnly[size_t(y * 64 + x)]) {
                        nDiffer++;
                        EXPECT_GE(x, d->nNumX);
                        EXPECT_GE(y, d->nNumY);
                    }
            EXPECT_GT(nDiffer, 10);
        }
    }
    EXPECT_TRUE(bExitSeen) << "the roundabout's exit number";
    EXPECT_GE(aShots.size(), 4u);
}

// Which way the manoeuvre picture in a screenshot of the directions layer turns: the mean
// column of its white ink inside the plate's rim, against the plate's centre (pixels; below
// zero to the left). *pInk gets the count of those pixels.
double PictureTurn(const std::vector<ZQPIXEL>& a, const DirectionsLayer* d, int* pInk)
{
    const double c = 23.5, r = 24 * 0.8;
    double s = 0;
    int n = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 48; x++) {
            if (std::hypot(x - c, y - c) > r)
                continue;
            ZQPIXEL p = a[size_t((d->nIconY + y) * 64 + d->nIconX + x)];
            if ((p >> 11) >= 30 && ((p >> 5) & 63) >= 60 && (p & 31) >= 30)
                s += x - c, n++;
        }
    *pInk = n;
    return n ? s / n : 0;
}

// The side a rule's or a prompt's name says: -1 left, 1 right, 0 none.
int SideOfName(const std::string& s)
{
    const bool bLeft = s.find("left") != std::string::npos;
    const bool bRight = s.find("right") != std::string::npos;
    return bLeft == bRight ? 0 : bLeft ? -1 : 1;
}

// Every rule of the shipped guidance table that names a side shows a picture turning to that
// side, drawn by the directions layer from the shipped sheet at the rule's icon number; the
// straight rule's goes neither way, and every other rule's number (and the via point's
// left-hand number) has a picture on its plate.
TEST_F(DIRECTIONSDRIVE, EveryRulesPictureTurnsToTheSideItsNameSays)
{
    MakeCockpit();
    DirectionsLayer* d = pView->pDirections;
    const ITINERCONFIG& config = pPlanner->itiner->itinerConfig;
    ASSERT_GT(config.lGuidanceRules.GetCount(), 10);
    int nChecked = 0, nSided = 0;
    std::set<int> aIcons;
    for (int i = 0; i < config.lGuidanceRules.GetCount(); i++) {
        const GUIDANCERULE* pRule = config.lGuidanceRules[i];
        if (pRule->icon < 0 || !aIcons.insert(pRule->icon).second)
            continue;
        std::string sName = pRule->name;
        SCOPED_TRACE(sName);
        d->nIcon = pRule->icon;
        d->nExit = -1;
        int nInk = 0;
        const double dTurn = PictureTurn(Screenshot(), d, &nInk);
        EXPECT_GT(nInk, 40) << "no picture at icon " << pRule->icon;
        const int nSide = SideOfName(sName);
        if (nSide != 0) {
            EXPECT_GT(dTurn * nSide, 1.0) << "icon " << pRule->icon << " turns " << dTurn;
            nSided++;
        } else if (sName == "straight") {
            EXPECT_LT(std::fabs(dTurn), 0.75) << dTurn;
        }
        nChecked++;
    }
    EXPECT_GE(nSided, 8) << "the turns and forks of both sides";
    EXPECT_GE(nChecked, 14);
    // The via point in left-hand traffic.
    d->nIcon = 39;
    int nInk = 0;
    PictureTurn(Screenshot(), d, &nInk);
    EXPECT_GT(nInk, 40);
}

// On the drive, the picture shown when a prompt is spoken turns to the side the prompt names
// for the manoeuvre it is about (its first side; a "then" names the next one).
TEST_F(DIRECTIONSDRIVE, ThePictureTurnsToTheSideThePromptSays)
{
    MakeCockpit();
    Plan({VADUZ, SCHAAN});
    std::vector<LONLAT> aPath = RoutePath();
    FIXWRITER w(Town());
    w.Drive(aPath);
    ASSERT_GT(w.aFixes.size(), 100u);
    const DirectionsLayer* d = pView->pDirections;
    int nCompared = 0;
    for (size_t i = 0; i < w.aFixes.size(); i++) {
        const size_t nSaid = aSaid.size();
        Feed(w.aFixes[i], w.aFixes[i].dwTick + 1000);
        if (aSaid.size() == nSaid)
            continue;
        std::istringstream in(aSaid.back());
        int nSide = 0;
        for (std::string sWord; nSide == 0 && in >> sWord;)
            nSide = SideOfName(sWord);
        if (nSide == 0)
            continue;
        SCOPED_TRACE(aSaid.back());
        ASSERT_GE(d->nIcon, 0);
        int nInk = 0;
        const double dTurn = PictureTurn(Screenshot(), d, &nInk);
        EXPECT_GT(nInk, 40);
        EXPECT_GT(dTurn * nSide, 1.0) << "icon " << d->nIcon << " turns " << dTurn;
        nCompared++;
    }
    EXPECT_GE(nCompared, 4) << "prompts that name a side";
}

TEST_F(DIRECTIONSDRIVE, ADetourOf300MetresIsPlannedAgainWithRecalcSpoken)
{
    Plan({VADUZ, SCHAAN});
    size_t nTurn = 0;
    std::vector<LONLAT> aSide;
    std::vector<LONLAT> aPath = RoutePath(&nTurn, &aSide);
    ASSERT_FALSE(aSide.empty());
    FIXWRITER w(Town());
    w.Drive(std::vector<LONLAT>(aPath.begin(), aPath.begin() + long(nTurn) + 1));
    w.Drive(aSide);
    FeedAll(w);
    EXPECT_GE(pView->pDirections->nReplans, 1);
    StopSound();
    std::vector<std::string> aBursts = Bursts();
    EXPECT_NE(std::find(aBursts.begin(), aBursts.end(), "recalc"), aBursts.end())
        << "recalc is spoken on its own";
    // The route now starts in the side street.
    const WAYPOINT* pStart = pPlanner->result.lWaypoints[0];
    EXPECT_LT(MetresFromPath(
                  Degrees(pStart->gc_RoadPos.gpHorizontal, pStart->gc_RoadPos.gpVertical), aSide),
              30);
}

// Without a route the predictor walks on along the road driven: at each junction the branch of
// the same road or class that goes most nearly straight on. Away from the turns of the drive,
// every predicted position lies on the road driven, and the walk crosses junctions.
TEST_F(DIRECTIONSDRIVE, WithoutARouteThePredictorGoesStraightOnAlongTheRoad)
{
    Plan({VADUZ, SCHAAN});
    static std::vector<LONLAT> aPath;
    aPath = RoutePath();
    pPlanner->ClearAll();
    ASSERT_FALSE(pPlanner->HasRoute());
    // The drive's turns: where its heading changes by more than 20 degrees within 10 m.
    static std::vector<LONLAT> aTurns;
    aTurns.clear();
    auto Heading = [](const LONLAT& a, const LONLAT& b) {
        return std::atan2(b.dLongitude - a.dLongitude,
                          (b.dLatitude - a.dLatitude) / std::cos(a.dLatitude * M_PI / 180)) *
               180 / M_PI;
    };
    for (size_t k = 2; k + 2 < aPath.size(); k++)
        if (std::fabs(NormalizeDegrees(Heading(aPath[k], aPath[k + 2]) -
                                       Heading(aPath[k - 2], aPath[k]))) > 20)
            aTurns.push_back(aPath[k]);
    FIXPLAN plan = Town();
    plan.dNoiseMetres = 0;
    FIXWRITER w(plan);
    w.Drive(aPath);
    static int nSteps, nOff, nCrossed;
    nSteps = nOff = nCrossed = 0;
    pfnBetweenFixes = [](DIRECTIONSDRIVE* t, const ROUTEFIX& f, uint32_t nNext) {
        const NAVSTATUS& rec = t->pView->pDirections->GpsStatus;
        t->pView->SyncPredictor();
        const POSITIONPREDICTOR& p = t->pView->predictor;
        LONLAT fix{f.dLongitude, f.dLatitude};
        if (!p.bRoad || p.bOnRoute || FIXWRITER::Metres(fix, aPath.back()) < 30)
            return;
        for (const LONLAT& turn : aTurns)
            if (FIXWRITER::Metres(fix, turn) < 40)
                return;
        while (nDriveNow + 20 < nNext) {
            DWORD nWas = p.nSegment;
            nDriveNow += 20;
            t->pView->UpdatePredictedPosition();
            nSteps++;
            nCrossed += p.nSegment != nWas && !p.bLost;
            double d = MetresFromPath(Degrees(rec.x, rec.y), aPath);
            nOff += d > 2.5;
            EXPECT_LE(d, 2.5);
        }
    };
    FeedAll(w);
    EXPECT_GT(nSteps, 1000);
    EXPECT_EQ(nOff, 0);
    EXPECT_GT(nCrossed, 5) << "junctions crossed by the walk";
}

// Between fixes the predictor moves the shown position on the road the route takes, ahead of
// the fix, and stops at the next manoeuvre's junction instead of turning.
TEST_F(DIRECTIONSDRIVE, ThePredictedPositionsLieOnTheRouteBetweenFixes)
{
    Plan({VADUZ, SCHAAN});
    static std::vector<LONLAT> aPath;
    aPath = RoutePath();
    FIXPLAN plan = Town();
    plan.dNoiseMetres = 0;
    FIXWRITER w(plan);
    w.Drive(aPath);
    static int nSteps, nMoved, nOff, nApproaches, nStopsAtTheTurn;
    nSteps = nMoved = nOff = nApproaches = nStopsAtTheTurn = 0;
    pfnBetweenFixes = [](DIRECTIONSDRIVE* t, const ROUTEFIX& f, uint32_t nNext) {
        NAVSTATUS& rec = t->pView->pDirections->GpsStatus;
        if (!rec.bOnRoute || rec.nManeuverDistance < 0)
            return;
        int32_t x0 = rec.x, y0 = rec.y, nCm0 = rec.nManeuverDistanceCm;
        ITINERVIEW turn = rec.aViews[0];
        while (nDriveNow + 20 < nNext) {
            nDriveNow += 20;
            t->pView->UpdatePredictedPosition();
            nSteps++;
            double d = MetresFromPath(Degrees(rec.x, rec.y), aPath);
            nOff += d > 2.5;
            EXPECT_LE(d, 2.5) << "at " << rec.x << "," << rec.y;
        }
        nMoved += rec.x != x0 || rec.y != y0;
        EXPECT_LE(rec.nManeuverDistanceCm, nCm0);
        // The manoeuvre comes before the next fix: the shown position waits short of it.
        if (turn.nKind == 1 && nCm0 >= 0 &&
            nCm0 < f.dSpeed / 3.6 * 100 * (nNext - f.dwTick) / 1000) {
            nApproaches++;
            LONLAT junction = Degrees(turn.gcPos.gpHorizontal, turn.gcPos.gpVertical);
            LONLAT at = Degrees(rec.x, rec.y);
            EXPECT_LE(PathPosition(at, aPath), PathPosition(junction, aPath) + 0.2);
            nStopsAtTheTurn += FIXWRITER::Metres(at, junction) < 1;
        }
    };
    FeedAll(w);
    EXPECT_GT(nSteps, 1000);
    EXPECT_GT(nMoved, int(w.aFixes.size()) / 2);
    EXPECT_EQ(nOff, 0);
    EXPECT_GE(nApproaches, 3);
    EXPECT_GE(nStopsAtTheTurn, 1) << "the walk stops at a manoeuvre's junction";
}

// The step runs while the map has drawn its frame, at scales below 2,000, with no simulation and
// no fix waiting; the map follows the shown position. A held "TILTUP" keeps the clock running
// from the last restart.
TEST_F(DIRECTIONSDRIVE, ThePredictorStepsOnlyWhenTheMapHasTimeForIt)
{
    Plan({VADUZ, SCHAAN});
    FIXPLAN plan = Town();
    plan.dNoiseMetres = 0;
    FIXWRITER w(plan);
    std::vector<LONLAT> aPath = RoutePath();
    w.Drive(std::vector<LONLAT>(aPath.begin(), aPath.begin() + 60));
    // The map view's pictures and fonts, from the program folder of the build.
    for (const char* szDir : {"fonts", "uicommon", "gfx", "icons"})
        std::filesystem::copy(std::string(ZQ_APP_DIR "/") + szDir, sFolder + "/" + szDir,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    ZQTTFInit();
    for (const char* szName : {"cb_browse_mapfollow", "cb_navigate_mapfollow",
                               "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed"})
        BuildScript(pView, szName, {});
    ZQUILAYER* pMapLayerObject = pView->CreateLayer("MAP");
    pView->AddLayer(pMapLayerObject);
    ZQMAPLAYER* pMap = pView->pMapLayer;
    ASSERT_NE(pMap, nullptr);
    GetMapViewState().bFollowGps = 1;
    auto FrameDone = [&] {
        pMap->bFrameRequested = 0;
        pMap->bFrameComplete = 1;
        pMap->bAutoRefresh = 0;
    };
    for (size_t i = 0; i + 1 < w.aFixes.size(); i++)
        Feed(w.aFixes[i], w.aFixes[i + 1].dwTick);
    const NAVSTATUS& rec = pView->pDirections->GpsStatus;
    pView->SyncPredictor(); // the predictor takes up the last fix
    ASSERT_EQ(rec.bOnRoute, 1);
    ASSERT_EQ(pView->predictor.bEnabled, 1);
    ASSERT_EQ(pView->predictor.bRoad, 1);
    // Each case steps 20 ms and tells whether the shown position moved.
    auto Moves = [&] {
        int32_t x = rec.x, y = rec.y;
        nDriveNow += 20;
        pView->UpdatePredictedPosition();
        return rec.x != x || rec.y != y;
    };
    FrameDone();
    pMap->nScale = 1999;
    EXPECT_TRUE(Moves());
    EXPECT_EQ(pMap->gcCenter.x, rec.x) << "the map follows";
    EXPECT_EQ(pMap->gcCenter.y, rec.y);
    pMap->nScale = 2000;
    EXPECT_FALSE(Moves());
    pMap->nScale = 500;
    pMap->bFrameRequested = 1;
    EXPECT_FALSE(Moves()) << "a frame is still asked for";
    FrameDone();
    pView->bPositionChanged = 1;
    EXPECT_FALSE(Moves()) << "a fix waits";
    pView->bPositionChanged = 0;
    pView->routeSimulation.bRunning = 1;
    EXPECT_FALSE(Moves()) << "the simulation moves the vehicle";
    pView->routeSimulation.bRunning = 0;
    pView->bDisplayDimmed = 1;
    EXPECT_FALSE(Moves()) << "the display is dimmed";
    pView->bDisplayDimmed = 0;
    GetMapViewState().bFollowGps = 0;
    int32_t xCentre = pMap->gcCenter.x;
    EXPECT_TRUE(Moves());
    EXPECT_EQ(pMap->gcCenter.x, xCentre) << "a map that does not follow stays";
    // A held "TILTUP": the next fix does not restart the predictor.
    {
        ZQINIREAD keys;
        HwKeyHandler::UseFeatureNames(&keys);
        keys.Parse("[default]\nC1 = \"TILTUP\"\n");
        pView->hwKeys.Bind(keys, "PC");
    }
    int nKey = HwKeyHandler::KeyByName("C1");
    ASSERT_GE(nKey, 0);
    ASSERT_EQ(pView->hwKeys.GetFeature(1, nKey, nKey), FEATURE_TILTUP);
    uint32_t nRestart = pView->predictor.dwLastRestart;
    Feed(w.aFixes.back(), w.aFixes.back().dwTick + 1000);
    pView->UpdatePredictedPosition();
    EXPECT_EQ(pView->predictor.dwLastRestart, nRestart);
    pView->hwKeys.GetFeature(2, nKey, nKey);
    // A lost position disables it.
    GPSDATA none{};
    pView->ProcessPosition(none);
    pView->UpdatePredictedPosition();
    EXPECT_EQ(pView->predictor.bEnabled, 0);
    EXPECT_FALSE(Moves());
    GetMapViewState().bFollowGps = 0;
    delete pView; // the screen goes before the fonts
    pView = nullptr;
    ZQTTFDone();
}

} // namespace directionsdrive
