#pragma once
// What the benches over the demo route share: a program folder of their own with the file
// system, the math tables, the route planning, the language settings and the application
// state, then the demo map open as the only map and a route planned on it from Vaduz to
// Schaan. Header only: each bench links the libraries and names the map itself.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/tools/programfolder.h"
#include "tests/tools/tempdir.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

inline GEOCOORD DemoRouteAt(double fLon, double fLat)
{
    return GEOCOORD(int32_t(std::lround(fLon * 8388608)), int32_t(std::lround(fLat * 8388608)));
}

class DEMOROUTEBENCH
{
public:
    // szShippedTables: a folder whose tables the program folder's "config" gets (the name
    // index and the guidance read them); none by default.
    explicit DEMOROUTEBENCH(const char* szName, const char* szShippedTables = nullptr)
        : sFolder(ZQMakeTempDir(szName))
    {
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS();
        if (szShippedTables)
            ZQCopyFolderFiles(szShippedTables, sFolder + "/config");
        ZQInitMathTables();
        RegisterRoutePlanning();
        theLanguageCfg = new LANGUAGECFG;
        theState = new APPSTATE;
    }
    ~DEMOROUTEBENCH()
    {
        pAlgo.reset();
        pDB.reset();
        delete theState;
        theState = nullptr;
        delete theLanguageCfg;
        theLanguageCfg = nullptr;
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQRemoveTree(sFolder);
    }
    DEMOROUTEBENCH(const DEMOROUTEBENCH&) = delete;
    DEMOROUTEBENCH& operator=(const DEMOROUTEBENCH&) = delete;

    // Opens the map and plans the route; false, said on stdout, when the map does not open.
    bool Open(const char* szMap)
    {
        pDB.reset(new GEODB);
        pDB->InitCache(64 << 20);
        std::u16string sPath;
        for (const char* p = szMap; *p; p++)
            sPath += char16_t(*p);
        if (pDB->AddDBFile(sPath.c_str(), 0, MAP_WHOLE_FILE, 0) != 0) {
            printf("cannot open %s\n", szMap);
            return false;
        }
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
        pDB->anLevelEnd[2] = pDB->lDBFiles.GetCount();
        pAlgo.reset(new ALGORITHM);
        pAlgo->AddStartPoint(DemoRouteAt(9.5227962, 47.1392862), u"Vaduz", nullptr);
        pAlgo->AddEndPoint(DemoRouteAt(9.510312, 47.1663397), u"Schaan", u"");
        while (pAlgo->FindPathStep()) {
        }
        return true;
    }

    std::string sFolder;
    std::unique_ptr<GEODB> pDB;
    std::unique_ptr<ALGORITHM> pAlgo;
};
