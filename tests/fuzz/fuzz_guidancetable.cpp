// The guidance table ("config/guidance") over a fixed angle table: any 8-bit text. A malformed
// line ends the program by design (the fatal hook turns it into a result); the code of a table
// that loads must then evaluate for every query without a fatal end, since the reader refuses
// whatever the evaluator cannot read.
#include "gpslib/algorithm/guidancequery.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "tests/fuzz/fuzzhost.h"

#include <string>
#include <vector>

static const char szAngles[] = "name,from,to,group,kind\n"
                               "straight,-20,20,turn,rel\n"
                               "left,21,179,turn,rel\n"
                               "right,-180,-21,turn,rel\n"
                               "north,-45,45,compass,abs\n";

// A few junctions that between them give every filter elements to look at.
static void Evaluate(const ITINERCONFIG& config)
{
    for (int k = 0; k < 4; k++) {
        GUIDANCEQUERY q;
        q.in_frc = k == 0 ? -100 : k;
        q.in_fow = k + 1;
        q.out_frc = k == 3 ? -99 : 2 * k;
        q.out_fow = k == 2 ? 99 : k;
        q.rel_angle = -170 + 110 * k;
        q.abs_angle = 30 * k;
        q.nNameChange = k % 2 ? 1 : 3 * (k / 2);
        for (int i = 0; i < k; i++) {
            q.lSideRoads.Add(SIDEROAD{i + k, i, 60 * i - 40, 10 * i, i % 2, (1 << (i + k)) | i});
            q.lInnerRoads.Add(INNERROAD{i, k});
            q.lFlags.Add(-91 + 3 * i + k);
        }
        int nLine = 0;
        int id = config.FindGuidanceRule(q, &nLine);
        if (id < -1 || id >= config.lGuidanceRules.GetCount())
            __builtin_trap();
        if (id >= 0 && config.lGuidanceRules[nLine]->id != id)
            __builtin_trap();
        for (int i = 0; i < q.lSideRoads.GetCount(); i++)
            config.IsContinuation(q, i);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    std::vector<char> aAngles(szAngles, szAngles + sizeof(szAngles) - 1);
    std::vector<char> aText(pData, pData + nSize);
    ITINERCONFIG config;
    config.LoadAngles(aAngles.data(), int(aAngles.size()));
    FuzzCatchFatalBegin();
    try {
        config.LoadGuidance(aText.data(), int(aText.size()));
    } catch (const FUZZFATAL&) {
        FuzzCatchFatalEnd();
        return 0;
    }
    FuzzCatchFatalEnd();
    for (int i = 0; i < config.lGuidanceRules.GetCount(); i++) {
        if (config.lGuidanceRules[i]->nCodeLength > GUIDANCE_CODE_BYTES)
            __builtin_trap();
    }
    Evaluate(config);
    return 0;
}
