// The voice-guidance test: a developer's table of manoeuvres through the guidance rules of the
// route controller's itinerary, the prompt names each gives written to "sound_sample.txt" in
// the program folder and, in the sound mode, spoken three table entries a run (a spoken prompt
// without a sample in the voice pack goes to "missing_audio.txt").
#include "src/view/mainview.h"
#include "src/view/voicetesttable.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "gpslib/algorithm/voicecommand.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqiniread.h"
#include "src/sound/soundsystem.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

enum {
    VOICETEST_WINDOW = 3,            // table entries spoken a run
    VOICETEST_FAR = 500000,          // metres: beyond it the manoeuvre counts as far away
    VOICETEST_SILENCE = 3600 * 1000, // ms since the last prompt: the voice is free to speak
    VOICETEST_MAX_PASSES = 100,      // evaluations of a final manoeuvre
};

// Program-wide: the voice the tool last ran for, the window counter, and whether the output
// file was made in this run.
struct VOICETESTSTATE {
    std::string sVoice;
    int nCounter = 0;
    bool bFileMade = false;
};
VOICETESTSTATE theVoiceTest;

// The following manoeuvre of a test line: its guidance line and numbers, or none.
class TestManoeuvreSource : public NEXTMANEUVERPROVIDER
{
public:
    TestManoeuvreSource(int nRule, int nDistance, int nExit)
        : nRule(nRule), nDistance(nDistance), nExit(nExit)
    {
    }
    int FillNextManeuver(VOCALSTATE* pState) override
    {
        if (nRule == -1)
            return 0;
        pState->nRule = nRule;
        pState->nLastEntry = -2;
        for (int32_t& v : pState->nVariables)
            v = 0;
        pState->nDistance = nDistance;
        pState->nExitNum = nExit;
        return 1;
    }

private:
    int nRule, nDistance, nExit;
};

// The voice pack's file name without folder and extension: "[english_f]".
std::string VoicePackName()
{
    VOICEPACK* pVoice = theLanguageCfg ? theLanguageCfg->GetCurrentVoice() : nullptr;
    std::string s;
    if (!pVoice || !pVoice->pArchivePath)
        return s;
    for (const char16_t* p = pVoice->pArchivePath; *p; p++) {
        if (*p == u'/' || *p == u'\\')
            s.clear();
        else
            s += char(*p < 128 ? *p : '?');
    }
    return s.substr(0, s.find('.'));
}

// A key of section "debug" of "sys.txt"; "" when it is not set.
std::string VoiceTestKey(const char* szKey)
{
    const char* sz = theSysIni->GetString(nullptr, szKey, "debug", 0, 0);
    return sz ? sz : "";
}

std::string CurrentVoiceKey()
{
    const char* sz = theLanguageCfg ? theLanguageCfg->GetVoiceKey() : nullptr;
    return sz ? sz : "";
}

} // namespace

void MainView::ResetVoiceTest()
{
    theVoiceTest = VOICETESTSTATE{};
}

void MainView::RunVoiceTest()
{
    if (!theSysIni || !theFileSystem)
        return;
    bool bSound = false;
    std::string sTable = VoiceTestKey("testitiner");
    if (sTable.empty()) {
        sTable = VoiceTestKey("testsound");
        bSound = true;
    }
    if (sTable.empty())
        return;
    ALGORITHM* pPlanner = GetRoutePlanner();
    if (!pPlanner || !pPlanner->itiner)
        return;
    ITINERCONFIG& config = pPlanner->itiner->itinerConfig;
    BYTE* pData = nullptr;
    int nSize = 0;
    if (theFileSystem->ReadFileA(sTable.c_str(), &pData, &nSize) != ZQFS_OK)
        return;
    std::string sText(reinterpret_cast<const char*>(pData), size_t(nSize));
    delete[] pData;

    std::string sVoice = CurrentVoiceKey();
    if (sVoice != theVoiceTest.sVoice) {
        theVoiceTest.sVoice = sVoice;
        theVoiceTest.nCounter = 0;
    }
    const int nCounter = theVoiceTest.nCounter;
    std::string sOut = std::string(ZQGetProgramFolderPath()) + "sound_sample.txt";
    FILE* f = fopen(sOut.c_str(), theVoiceTest.bFileMade ? "at" : "wt");
    theVoiceTest.bFileMade = true;
    if (f && !(bSound && nCounter > 0))
        fprintf(f, "[%s]\n", VoicePackName().c_str());

    int nCount = 0;
    for (const VOICETESTLINE& line : ReadVoiceTestTable(sText.data(), sText.size())) {
        int nRule = config.FindCommandIndex(line.Column(0).c_str());
        if (nRule < 0)
            continue;
        nCount++;
        bool bSpoken = bSound && nCount > nCounter && nCount <= nCounter + VOICETEST_WINDOW;
        if (bSound && nCounter > 0 && !bSpoken)
            continue;

        VOCALSTATE state;
        state.nRule = nRule;
        state.nLastEntry = -2;
        state.nDistance = line.Number(1);
        state.nSpeed = line.Number(2);
        state.nExitNum = line.Number(6);
        state.nSilence = VOICETEST_SILENCE;
        if (state.nDistance > VOICETEST_FAR)
            state.bNearDone = 0;
        const std::string& sNext = line.Column(3);
        int nNextRule = sNext.empty() ? -1 : config.FindCommandIndex(sNext.c_str());
        const bool bFinal = !line.Column(5).empty() && line.Number(5) == 0;
        TestManoeuvreSource next(bFinal ? -1 : nNextRule, line.Number(7), line.Number(4));

        valuelistof<const char*> lNames;
        if (bFinal) {
            // The last manoeuvre: evaluated until the rules say nothing more; the last words
            // count.
            for (int i = 0; i < VOICETEST_MAX_PASSES; i++) {
                valuelistof<const char*> lPass;
                if (config.ProcessVocalState(lPass, &state, &next) < 0)
                    break;
                if (lPass.GetCount() > 0) {
                    lNames.Clear();
                    for (int j = 0; j < lPass.GetCount(); j++)
                        lNames.Add(lPass[j]);
                }
            }
        } else {
            config.ProcessVocalState(lNames, &state, &next);
        }

        std::string sNames;
        for (int i = 0; i < lNames.GetCount(); i++) {
            const char* sz = lNames[i] ? lNames[i] : "";
            sNames += (i ? " " : "") + std::string(sz);
        }
        if (lNames.GetCount() == 0)
            sNames = "!empty";
        if (bSpoken && lNames.GetCount() > 0) {
            std::vector<const char*> aSay{"!nav_ding"};
            for (int i = 0; i < lNames.GetCount(); i++)
                if (lNames[i] && lNames[i][0])
                    aSay.push_back(lNames[i]);
            for (const char* sz : aSay) {
                // A prompt the pack cannot play is listed with the tables' missing samples:
                // the ding is named by no table, and the check is what the tool is for.
                config.CheckSample(sz);
                if (theSoundSystem)
                    theSoundSystem->QueueVoice(sz, nullptr);
                if (pfnVoiceTestSaid)
                    pfnVoiceTestSaid(sz);
            }
        }
        if (f)
            fprintf(f, "%s\n", sNames.c_str());
    }
    theVoiceTest.nCounter += VOICETEST_WINDOW;
    if (f)
        fclose(f);
}
