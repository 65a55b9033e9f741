#pragma once
// What the main screen's tests over the demo map share: its two towns, and a fixture with a
// program folder of the test's own that holds the shipped tables (the guidance and voice
// tables write their refreshed forms there), the program's path inside it and the map
// database test's set-up. The derived fixture opens the maps and sets the program folder.
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tests/tools/fixwriter.h"
#include "tests/tools/programfolder.h"
#include "tests/tools/tempdir.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// The place nodes of the demo map.
const LONLAT DEMO_VADUZ{9.5227962, 47.1392862};
const LONLAT DEMO_SCHAAN{9.510312, 47.1663397};

inline GEOCOORD DemoMapAt(const LONLAT& p)
{
    return GEOCOORD(int32_t(std::lround(p.dLongitude * 8388608)),
                    int32_t(std::lround(p.dLatitude * 8388608)));
}

inline LONLAT DemoDegrees(const GEOCOORD& g)
{
    return LONLAT{g.gpHorizontal / 8388608.0, g.gpVertical / 8388608.0};
}

class DEMOFOLDERTEST : public GEODBTEST
{
protected:
    explicit DEMOFOLDERTEST(const char* szName) : szFolderName(szName) {}
    void SetUp() override
    {
        sFolder = ZQMakeTempDir(szFolderName);
        ZQOSSetProgramPath((sFolder + "/zerv").c_str());
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ASSERT_TRUE(ZQCopyFolderFiles(ZQ_SOURCE_DIR "/data/config", sFolder + "/config"));
    }
    // After the derived fixture has closed what it opened and set the program folder back.
    void TearDown() override
    {
        ZQRemoveTree(sFolder);
        GEODBTEST::TearDown();
        ZQOSSetProgramPath(nullptr);
    }

    const char* szFolderName;
    std::string sFolder;
};
