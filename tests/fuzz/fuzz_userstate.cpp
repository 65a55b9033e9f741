// The state's stored forms as the user database hands them back: the first byte picks the
// reader (the eight history entry types, a city, a country, the settings blob, the device
// row), the rest is the row's data, read with its length. An accepted entry stored again
// and read back must store the same bytes.
#include "fuzzhost.h"

#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "lumora/platform/zqmemory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

template <class ITEM> static std::vector<BYTE> Stored(const ITEM& item)
{
    BYTE* pForm = nullptr;
    int n = item.Serialize(&pForm);
    std::vector<BYTE> a(pForm, pForm + n);
    ZQFree(pForm);
    return a;
}

template <class ITEM>
static void RoundTrip(ITEM* pItem, ITEM* pAgain, const uint8_t* pData, size_t nSize)
{
    std::unique_ptr<ITEM> pFirst(pItem), pSecond(pAgain);
    if (!pFirst->Deserialize(pData, int(nSize)))
        return;
    std::vector<BYTE> aFirst = Stored(*pFirst);
    if (!pSecond->Deserialize(aFirst.data(), int(aFirst.size())) || Stored(*pSecond) != aFirst)
        abort();
}

static void StartState()
{
    static bool bStarted = false;
    if (bStarted)
        return;
    FuzzStartEngine();
    if (theUserDB.Open(u"fuzz_userstate.db") != 0)
        abort();
    CreateAppGlobals();
    bStarted = true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > 16384)
        return 0;
    int nKind = pData[0] % 12;
    pData++;
    nSize--;
    if (nKind < HISTORYITEM_TYPE_COUNT) {
        RoundTrip(HISTORYITEM::CreateEmpty(nKind), HISTORYITEM::CreateEmpty(nKind), pData, nSize);
    } else if (nKind == 8) {
        RoundTrip(new CITYHISTORYITEM, new CITYHISTORYITEM, pData, nSize);
    } else if (nKind == 9) {
        RoundTrip(new COUNTRYHISTORYITEM, new COUNTRYHISTORYITEM, pData, nSize);
    } else if (nKind == 10) {
        StartState();
        RAWREADER reader;
        reader.InitBuffer(pData, DWORD(nSize));
        theState->Deserialize(&reader);
        GeoDBFreeStoredSlots();
    } else {
        StartState();
        theUserDB.DeleteAll("TAZZLE");
        theUserDB.Insert("TAZZLE", 40, 0, "Default", 7, pData, int(nSize), nullptr);
        theState->LoadDeviceSettings();
    }
    return 0;
}
