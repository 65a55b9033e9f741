// The guidance rules the program ships, asked about any junction: the input's bytes become the
// query (roads, side roads, inner roads, flags, angles). No query may end the program, and an
// answer names a rule whose line answers it.
#include "gpslib/algorithm/guidancequery.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "tests/fuzz/fuzzhost.h"

#include <fstream>
#include <sstream>
#include <string>

static const ITINERCONFIG& ShippedTables()
{
    static ITINERCONFIG* pConfig = nullptr;
    if (!pConfig) {
        for (const char* szName : {"angles.csv", "guidance.csv", "lights.csv"}) {
            std::ifstream file(std::string(ZQ_SOURCE_DIR) + "/data/config/" + szName,
                               std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            FuzzPutText(std::string("config/") + szName, text.str());
        }
        pConfig = new ITINERCONFIG;
        pConfig->Load();
    }
    return *pConfig;
}

namespace
{

// The input's bytes in order, 0 once they are used up.
struct BYTESOURCE {
    const uint8_t* p;
    size_t n;
    int Next()
    {
        if (!n)
            return 0;
        n--;
        return *p++;
    }
    int Signed() { return int8_t(Next()); }
    int Angle() { return Next() * 360 / 256 - 180; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    const ITINERCONFIG& config = ShippedTables();
    BYTESOURCE in = {pData, nSize};
    GUIDANCEQUERY q;
    q.in_frc = in.Signed();
    q.in_fow = in.Signed();
    q.out_frc = in.Signed();
    q.out_fow = in.Signed();
    q.rel_angle = in.Angle();
    q.abs_angle = in.Angle();
    q.nNameChange = in.Next() % 4;
    int nSides = in.Next() % 8, nInner = in.Next() % 4, nFlags = in.Next() % 4;
    for (int i = 0; i < nSides; i++)
        q.lSideRoads.Add(SIDEROAD{in.Next() % 16, in.Next() % 32, in.Angle(), in.Angle(),
                                  in.Next() % 2, in.Next()});
    for (int i = 0; i < nInner; i++)
        q.lInnerRoads.Add(INNERROAD{in.Next() % 16, in.Next() % 32});
    for (int i = 0; i < nFlags; i++)
        q.lFlags.Add(-91 + in.Next() % 9);
    int nLine = 0;
    int id = config.FindGuidanceRule(q, &nLine);
    if (id < -1 || id >= config.lGuidanceRules.GetCount())
        __builtin_trap();
    if (id >= 0) {
        int nAbsolute = nLine < 0 ? -nLine : nLine;
        if (nAbsolute >= config.lGuidanceRules.GetCount() ||
            config.lGuidanceRules[nAbsolute]->id != id)
            __builtin_trap();
    }
    for (int i = 0; i < nSides; i++)
        config.IsContinuation(q, i);
    return 0;
}
