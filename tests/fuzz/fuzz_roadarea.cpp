// A road-network area record decoded with a fixed decode helper: one junction rule of each
// connection count up to three and one segment rule per table, as the map writer stores
// them. Whatever the bytes, decoding answers and reads nothing outside its arrays.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/rawreader.h"
#include "lumora/base/tools/zqfixed.h"
#include "tools/mapwriter/roadwriter.h"

#include <cstddef>
#include <cstdint>

static DECODEHELPER* Helper()
{
    static DECODEHELPER* pHelper = nullptr;
    if (pHelper)
        return pHelper;
    ZQInitMathTables();
    DECODEHELPERPLAN plan;
    WORD anEnds[TREELEVELS] = {2, 3, 4, 5, 6, 6, 6, 6};
    for (int i = 0; i < TREELEVELS; i++)
        plan.anLevelEnd[i] = anEnds[i];
    for (int n = 0; n < 4; n++)
        plan.aJuncRules.push_back(JUNCRULE{BYTE(BitWidth(DWORD(n)) << 3), 5, BYTE(n & 1), WORD(n)});
    for (int t = 0; t < SEGRULE_TABLES; t++) {
        SEGRULE rule = {};
        rule.FOW = BYTE(t);
        rule.nFlags = t & 1 ? SEGFLAG_CURVED : 0;
        rule.Num_SpeedLimit = rule.nSpeedLimitOriginal = 50;
        plan.aSegRules[t] = {rule};
    }
    MAPBYTES bytes = WriteDecodeHelper(plan);
    RAWREADER reader;
    reader.InitBuffer(bytes.data(), DWORD(bytes.size()));
    DECODEHELPERINFO info;
    info.nMapId = plan.nMapId;
    pHelper = new DECODEHELPER;
    pHelper->Read(reader, info);
    return pHelper;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > (1u << 20))
        return 0;
    RAWREADER reader;
    reader.InitBuffer(pData + 1, DWORD(nSize - 1));
    AREADECODEINFO info;
    info.nVersion = 98 + pData[0] % 4;
    AREA area;
    DWORD nArea = 1 + pData[0] / 64 % 6; // levels 0 to 4
    if (area.Decode(reader, nArea, Helper(), nullptr, info)) {
        for (int i = 0; i < area.nJuncNum; i++) {
            const JUNCTION* pJunc = area.GetJunction(i);
            for (int s = 0; s < pJunc->pRule->nConnectedSegments; s++)
                area.GetSortedPathDesc(pJunc, s);
        }
    }
    return 0;
}
