// The guidance rules beside their floors, in one run:
//   - FindGuidanceRule for 10,000 random junctions (fixed seed, a third of them straight on
//     along one road) on the shipped table, beside 10,000 straight-on junctions that the
//     shortcut answers alone (the floor: no answer is cheaper);
//   - the same over a generated table of 500 lines that no junction passes before its last;
//   - ITINERCONFIG::Load of the shipped tables from a program folder, beside reading the same
//     files whole through the file system, the ".csv" and ".dat" of both scrambled tables and
//     the light table (the floor of any loader).
// Seven rounds of each pair alternate; the median of the per-round ratios, with the spread
// (smallest, largest), and the medians per operation.
#include "gpslib/algorithm/guidancequery.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "tests/tools/tempdir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace
{

const int BENCH_QUERIES = 10000;
const int BENCH_GENERATED_LINES = 500;
const int BENCH_LOADS = 50;

double Microseconds(const std::function<void()>& f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

// Seven alternating rounds after one warm-up of each.
void SideBySide(const char* szName, const char* szFloor, const char* szUnit, int nOps,
                const std::function<void()>& op, const std::function<void()>& floor)
{
    op();
    floor();
    std::vector<double> aOp, aFloor, aRatio;
    for (int r = 0; r < 7; r++) {
        aOp.push_back(Microseconds(op));
        aFloor.push_back(Microseconds(floor));
        aRatio.push_back(aOp.back() / aFloor.back());
    }
    printf("%-34s %9.3f us/%s   %-28s %9.3f us/%s   ratio %.2f (%.2f .. %.2f)\n", szName,
           Median(aOp) / nOps, szUnit, szFloor, Median(aFloor) / nOps, szUnit, Median(aRatio),
           *std::min_element(aRatio.begin(), aRatio.end()),
           *std::max_element(aRatio.begin(), aRatio.end()));
}

std::string ReadSource(const std::string& sName)
{
    std::ifstream file(std::string(ZQ_SOURCE_DIR) + "/data/config/" + sName, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& sPath, const std::string& sText)
{
    std::ofstream(sPath, std::ios::binary) << sText;
}

// A junction on a road that stays straight on: what the straight-on shortcut answers.
void StraightOn(std::mt19937& random, GUIDANCEQUERY& q)
{
    q.Reset();
    q.in_frc = q.out_frc = int(random() % 8);
    q.in_fow = q.out_fow = 2 + int(random() % 2);
    q.rel_angle = int(random() % 31) - 15;
    q.abs_angle = int(random() % 360);
    q.nNameChange = 0;
    for (int i = int(random() % 3); i > 0; i--)
        q.lSideRoads.Add(
            SIDEROAD{8 + int(random() % 4), 3, 60 + int(random() % 60), 0, int(random() % 2), 0});
}

// Any junction: roads, turns, side roads and now and then a flag.
void AnyJunction(std::mt19937& random, GUIDANCEQUERY& q)
{
    static const int aFows[] = {1, 2, 3, 4, 5, 9, 28};
    q.Reset();
    q.in_frc = int(random() % 10);
    q.in_fow = aFows[random() % 7];
    q.out_frc = random() % 20 == 0 ? -99 : int(random() % 10);
    q.out_fow = aFows[random() % 7];
    q.rel_angle = int(random() % 360) - 180;
    q.abs_angle = int(random() % 360);
    q.nNameChange = int(random() % 2);
    for (int i = int(random() % 5); i > 0; i--)
        q.lSideRoads.Add(SIDEROAD{int(random() % 10), aFows[random() % 7],
                                  int(random() % 360) - 180, 0, int(random() % 2),
                                  random() % 4 == 0 ? 1 << (random() % 8) : 0});
    if (random() % 8 == 0)
        q.lFlags.Add(-91 + int(random() % 9));
}

// 10,000 queries, a third of them straight on; or all straight on.
std::vector<std::unique_ptr<GUIDANCEQUERY>> MakeQueries(bool bAllStraight)
{
    std::mt19937 random(bAllStraight ? 63 : 2006);
    std::vector<std::unique_ptr<GUIDANCEQUERY>> a;
    for (int i = 0; i < BENCH_QUERIES; i++) {
        a.emplace_back(new GUIDANCEQUERY);
        if (bAllStraight || i % 3 == 0)
            StraightOn(random, *a.back());
        else
            AnyJunction(random, *a.back());
    }
    return a;
}

// 500 lines that a junction without side roads of class 20 never passes, then "none".
std::string GeneratedGuidance()
{
    std::mt19937 random(500);
    std::string s = "name,in_frc,in_fow,out_frc,out_fow,any_other_frc,any_other_fow,inner_frc,"
                    "properties,angle,name_change,icon\n";
    static const char* const aAngles[] = {"*", "left", "right", "straight", "sharp_left"};
    for (int i = 0; i < BENCH_GENERATED_LINES; i++) {
        s += "rule" + std::to_string(i % 50) + ",";
        s += random() % 2 ? "<" + std::to_string(random() % 9 + 1) : "*";
        s += ",\"" + std::to_string(random() % 10) + "," + std::to_string(random() % 10) + "\"";
        s += ",!" + std::to_string(random() % 10) + ",*";
        s += ",\"all 20[side=left],!" + std::to_string(random() % 10) + "\",*,*,*,";
        s += aAngles[random() % 5];
        s += ",*," + std::to_string(i % 50) + "\n";
    }
    return s + "none,*,*,*,*,*,*,*,*,*,*,\n";
}

int AnswerAll(const ITINERCONFIG& config, const std::vector<std::unique_ptr<GUIDANCEQUERY>>& a)
{
    int nSum = 0, nLine = 0;
    for (const auto& q : a)
        nSum += config.FindGuidanceRule(*q, &nLine);
    return nSum;
}

} // namespace

int main()
{
    std::string sFolder = ZQMakeTempDir("routebench");
    std::string sConfig = sFolder + "/config";
    mkdir(sConfig.c_str(), 0755);
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();
    const char* const aszTables[] = {"angles.csv", "guidance.csv", "lights.csv"};
    for (const char* szName : aszTables)
        WriteFile(sConfig + "/" + szName, ReadSource(szName));

    ITINERCONFIG shipped;
    shipped.Load();
    auto aMixed = MakeQueries(false);
    auto aStraight = MakeQueries(true);
    volatile int nSink = 0;
    SideBySide(
        "FindGuidanceRule, shipped table", "straight on, shortcut alone", "query", BENCH_QUERIES,
        [&] { nSink = nSink + AnswerAll(shipped, aMixed); },
        [&] { nSink = nSink + AnswerAll(shipped, aStraight); });

    ITINERCONFIG generated;
    std::string sAngles = ReadSource("angles.csv"), sGuidance = GeneratedGuidance();
    generated.LoadAngles(&sAngles[0], int(sAngles.size()));
    generated.LoadGuidance(&sGuidance[0], int(sGuidance.size()));
    generated.nStraightAngleId = generated.GetAngleId("straight");
    generated.ComputeShortcuts();
    SideBySide(
        "FindGuidanceRule, 500 lines", "straight on, shortcut alone", "query", BENCH_QUERIES,
        [&] { nSink = nSink + AnswerAll(generated, aMixed); },
        [&] { nSink = nSink + AnswerAll(generated, aStraight); });

    SideBySide(
        "Load of the shipped tables", "reading the five files", "load", BENCH_LOADS,
        [&] {
            for (int i = 0; i < BENCH_LOADS; i++) {
                ITINERCONFIG config;
                config.Load();
                nSink = nSink + config.lGuidanceRules.GetCount();
            }
        },
        [&] {
            for (int i = 0; i < BENCH_LOADS; i++) {
                for (const char* szName :
                     {"config/angles.dat", "config/guidance.dat", "config/lights.csv",
                      "config/angles.csv", "config/guidance.csv"}) {
                    BYTE* p = nullptr;
                    int n = 0;
                    if (theFileSystem->ReadFileA(szName, &p, &n) == ZQFS_OK)
                        nSink = nSink + n;
                    delete[] p;
                }
            }
        });
    delete theFileSystem;
    theFileSystem = nullptr;
    return 0;
}
