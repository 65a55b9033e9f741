// The voice-guidance test over a 1,000-line test table (reading the table, the guidance
// rules, writing "sound_sample.txt") beside the guidance rules alone for the same voice
// states (ITINERCONFIG::ProcessVocalState), the floor. The ratio is what the tool adds.
#include "bench/sidebyside.h"
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/voicecommand.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "src/view/mainview.h"
#include "src/view/voicetesttable.h"
#include "tests/tools/tempdir.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// The following manoeuvre of a line, as the tool hands it to the rules.
class BENCHNEXT : public NEXTMANEUVERPROVIDER
{
public:
    int FillNextManeuver(VOCALSTATE* pState) override
    {
        // A negative nRule stands for a line with no following manoeuvre: 0 is returned and pState
        // stays untouched.
        if (nRule < 0)
            return 0;
        pState->nRule = nRule;
        pState->nLastEntry = -2;
        // pState belongs to the caller, so values left in it from before are cleared.
        for (int32_t& v : pState->nVariables)
            v = 0;
        pState->nDistance = nDistance;
        pState->nExitNum = nExit;
        return 1;
    }
    int nRule = -1, nDistance = 0, nExit = 0;
};

} // namespace

int main()
{
    // The application's folder is in force while the globals, the view and the voice commands are
    // set up; it is replaced by the temporary one just before the runs.
    ZQSetProgramFolder(ZQ_APP_DIR);
    theFileSystem = new ZQFILESYS;
    CreateAppGlobals();
    RegisterRoutePlanning();
    // The table and what the tool writes beside it, removed with the folder however the bench
    // ends.
    const std::string sFolder = ZQMakeTempDir("voicetest_bench");
    const std::string sTable = sFolder + "/table.csv";
    {
        static const char* const aCommands[] = {"turn_left",  "turn_right", "straight",
                                                "roundabout", "keep_left",  "destination"};
        std::string s = "command,distance,speed,next,next_exit,mode,exit,next_distance\n";
        // The rows are the same on every run. Row 70, for example, takes command 70 % 6 = 4,
        // distance 40 + 2590 % 2500 = 130 and exit 70 % 4 = 2, giving
        // "keep_left,130,50,turn_right,0,1,2,150".
        for (int i = 0; i < 1000; i++)
            s += std::string(aCommands[i % 6]) + "," + std::to_string(40 + (i * 37) % 2500) +
                 ",50,turn_right,0,1," + std::to_string(i % 4) + ",150\n";
        FILE* f = fopen(sTable.c_str(), "wb");
        if (!f)
            return 1;
        fwrite(s.data(), 1, s.size(), f);
        fclose(f);
    }
    // Collects the results of the floor's calls and is printed at the end, so the compiler cannot
    // drop them as unused.
    double dSink = 0;
    {
        // The enclosing block destroys the view before the application globals and the file system
        // go.
        MainView view(nullptr, nullptr, "main");
        ALGORITHM* pPlanner = view.GetRoutePlanner();
        if (!pPlanner)
            return 1;
        ITINERCONFIG& config = pPlanner->itiner->itinerConfig;
        config.LoadVoiceCommands(-1);
        // RunVoiceTest takes no argument, so the table's path is handed over through the settings.
        theSysIni->Parse(("[debug]\ntestitiner = \"" + sTable + "\"\n").c_str());
        ZQSetProgramFolder((sFolder + "/").c_str()); // "sound_sample.txt" here
        FILE* f = fopen(sTable.c_str(), "rb");
        // One read of at most 65,536 bytes. A row has at most 41 bytes, so 1,000 rows and the
        // header fit; a much larger table would be cut short here.
        std::string sText(1 << 16, '\0');
        sText.resize(fread(&sText[0], 1, sText.size(), f));
        fclose(f);
        // Parsed once outside the timing, so the floor pays for neither reading nor parsing.
        const std::vector<VOICETESTLINE> aLines = ReadVoiceTestTable(sText.data(), sText.size());
        CompareSideBySide(
            "voice test tool, 1,000-line table", "ProcessVocalState alone", "1,000 lines", 1,
            [&] {
                // Reset before each run but outside the timed part, so its cost is not counted.
                MainView::ResetVoiceTest();
                return MicrosecondsOf([&] { view.RunVoiceTest(); });
            },
            [&] {
                return MicrosecondsOf([&] {
                    for (const VOICETESTLINE& line : aLines) {
                        VOCALSTATE state;
                        // Columns are numbered from 0 in the order of the header written above;
                        // column 5, the mode, is not used on this side.
                        state.nRule = config.FindCommandIndex(line.Column(0).c_str());
                        state.nLastEntry = -2;
                        state.nDistance = line.Number(1);
                        state.nSpeed = line.Number(2);
                        state.nExitNum = line.Number(6);
                        state.nSilence = 3600 * 1000;
                        BENCHNEXT next;
                        next.nRule = config.FindCommandIndex(line.Column(3).c_str());
                        next.nDistance = line.Number(7);
                        next.nExit = line.Number(4);
                        valuelistof<const char*> lNames;
                        dSink += config.ProcessVocalState(lNames, &state, &next);
                        dSink += lNames.GetCount();
                    }
                });
            });
    }
    ZQRemoveTree(sFolder);
    printf("(%g)\n", dSink);
    // The globals were created after the file system and are destroyed before it.
    DestroyAppGlobals();
    delete theFileSystem;
    return 0;
}
