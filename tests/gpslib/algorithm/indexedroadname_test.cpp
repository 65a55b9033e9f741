// The nearest indexed road name on the demo map: a road the converter kept beyond the border,
// in no settlement, is described as near the settlement of the nearest settled road.
#include <gtest/gtest.h>

#include "gpslib/geodb/areadesc.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/algorithm/routetesting.h"

#include <string>

namespace
{

class INDEXEDROADNAMEDEMO : public ROUTETEST
{
protected:
    void SetUp() override
    {
        ROUTETEST::SetUp();
        mapList.Add(ZQ_DEMO_MAP, 3);
    }
    void TearDown() override
    {
        GeoDBSetAlgorithmMaker(nullptr);
        ROUTETEST::TearDown();
    }
};

TEST_F(INDEXEDROADNAMEDEMO, ARoadWithoutSettlementIsNearTheNearestSettledOne)
{
    RegisterRoutePlanning();
    pDB.reset(new GEODB);
    ASSERT_EQ(pDB->InitDBFiles(), 1);
    // The first segment whose road belongs to no settlement (or that has no road record).
    DWORD nSegment = 0, nJunc = 0, nOther = 0;
    for (DWORD a = 1; a < 4096 && !nSegment; a++) {
        AREA* pArea = pDB->GetArea(0, a);
        if (!pArea)
            continue;
        for (int j = 0; j < pArea->nJuncNum && !nSegment; j++) {
            const JUNCTION* pJunc = pArea->GetJunction(j);
            for (int i = 0; i < pJunc->pRule->nConnectedSegments && !nSegment; i++) {
                const PATHDESC* pd = pArea->GetPathDesc(pJunc, i);
                if ((pd->nSegmentId >> 16) != a)
                    continue;
                DWORD nRoad = pArea->GetSegment(int(pd->nSegmentId & 0xFFFF))->nRoadId;
                if (!nRoad || pDB->GetRoadNameId(0, nRoad, nullptr, 0) == 0) {
                    nSegment = pd->nSegmentId;
                    nJunc = (a << 16) | DWORD(j);
                    nOther = pd->GetOtherEnd();
                }
            }
        }
        pDB->ReleaseObject(pArea);
    }
    ASSERT_NE(nSegment, 0u) << "the demo map keeps roads beyond the border";
    ALGORITHM algo;
    DWORD nKey = algo.FindIndexedRoadName(0, nJunc, nOther, nSegment, 0);
    ASSERT_NE(nKey, 0u);
    char16_t* pText = pDB->DescribePosition(0, nJunc, nSegment, 0, 0, 1);
    ASSERT_NE(pText, nullptr);
    std::u16string sText = pText;
    ZQFree(pText);
    std::u16string sNear = theDictionary.Translate("Near %s");
    std::u16string sPrefix = sNear.substr(0, sNear.find(u"%s"));
    EXPECT_NE(sText.find(sPrefix), std::u16string::npos);

    // Without route planning no settlement is near.
    GeoDBSetAlgorithmMaker(nullptr);
    pDB.reset(new GEODB);
    ASSERT_EQ(pDB->InitDBFiles(), 1);
    pText = pDB->DescribePosition(0, nJunc, nSegment, 0, 0, 1);
    std::u16string sLeast = pText ? pText : u"";
    ZQFree(pText);
    EXPECT_EQ(sLeast.find(sPrefix), std::u16string::npos);
}

} // namespace
