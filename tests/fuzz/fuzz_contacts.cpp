// The contacts file and the command line of the start parameters: any bytes read as records of
// 39 zero-ended fields, and any text split into arguments. No field runs past 511 characters,
// the phone is one of its three fields, and every argument is a piece of the line. Then the
// bytes are the program's contacts file, which the main screen's start parameters turn into
// user POIs at the addresses the demo map finds.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/model/findaddresslistmodel.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "src/view/mainview.h"
#include "src/view/startparams.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// The main screen over the demo map, made once: the address search's tables, the
// application's globals, the route planner and the address models.
MainView* ContactsView()
{
    static MainView* pView = [] {
        FuzzStartEngine();
        ZQInitMathTables();
        ResetMapViewState();
        // The configuration folder the build puts into the program folder (guidance tables,
        // the address search's text tables).
        for (const auto& entry : std::filesystem::directory_iterator(ZQ_APP_CONFIG)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            FuzzPutText("config/" + entry.path().filename().string(), text.str());
        }
        if (theUserDB.Open(u"contacts.db") != 0)
            abort();
        CreateAppGlobals();
        RegisterRoutePlanning();
        RegisterAddressListModels();
        FILE* f = fopen(ZQ_DEMO_MAP, "rb");
        if (!f || fseek(f, 0, SEEK_END) != 0)
            abort();
        long nSize = ftell(f);
        fclose(f);
        char16_t aPath[1024];
        ZQOSUtf8ToWide(ZQ_DEMO_MAP, aPath, 1024);
        GEODB* pDB = new GEODB;
        pDB->InitCache(8 << 20);
        if (pDB->AddDBFile(aPath, 0, DWORD(nSize), 0) != 0)
            abort();
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
        pDB->anLevelEnd[2] = pDB->lDBFiles.GetCount();
        pDB->InitAddons();
        static ZQDISPLAY display;
        if (!display.Create(1, 240, 320))
            abort();
        return new MainView(&display, nullptr, "main");
    }();
    return pView;
}

void ImportContacts(const uint8_t* pData, size_t nSize)
{
    MainView* pView = ContactsView();
    FuzzPutFile("pim/contacts.pcd", pData, nSize);
    // A container of its own each time, over an empty table of user POIs.
    delete thePOIContainer;
    for (const char* szTable : {UPOI_GROUP_TABLE, UPOI_LABEL_TABLE, UPOI_TREE_TABLE})
        theUserDB.DeleteAll(szTable);
    thePOIContainer = new POICONTAINER;
    thePOIContainer->Load();
    static const char* const aArgs[] = {"zerv"};
    pView->SetStartupArguments(1, aArgs);
    pView->bStartupParamsDone = 0;
    pView->ExecStartupParams();
    if (ALGORITHM* pPlanner = pView->GetRoutePlanner())
        pPlanner->ClearResult();
    pView->bBusy = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    char szPath[] = "/tmp/zq_fuzz_contacts_XXXXXX";
    int fd = mkstemp(szPath);
    if (fd < 0)
        abort();
    if (nSize && write(fd, pData, nSize) != ssize_t(nSize))
        abort();
    close(fd);
    {
        ContactRecord record(szPath);
        if (!record.Rewind())
            abort();
        for (int n = 0; record.ReadRecord() && n < 10000; n++) {
            for (int i = 0; i < CONTACT_FIELDS; i++)
                if (std::u16string(record.GetField(i)).size() > CONTACT_FIELD_CHARS - 1)
                    abort();
            const char16_t* pPhone = record.GetPhone();
            if (pPhone != record.GetField(8) && pPhone != record.GetField(35) &&
                pPhone != record.GetField(7))
                abort();
        }
    }
    unlink(szPath);

    std::u16string line;
    for (size_t i = 0; i + 1 < nSize; i += 2)
        line += char16_t(pData[i] | pData[i + 1] << 8);
    std::vector<std::u16string> args;
    int n = SplitCommandLine(line.c_str(), args);
    if (n != int(args.size()))
        abort();
    size_t nChars = 0;
    for (const std::u16string& a : args)
        nChars += a.size();
    if (nChars > line.size())
        abort();
    if (nSize <= 65536)
        ImportContacts(pData, nSize);
    return 0;
}
