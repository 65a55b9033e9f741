// The traffic event tables: the first byte chooses the table (weights, phrases, events) that
// the rest of the input replaces, the other two being small fixed ones; any 8-bit text. A
// defect of a table ends the program by design (the fatal hook turns it into a result); the
// tables that load must then answer every event code and format every phrase text, whatever
// placeholders it holds, within its buffer.
#include "gpslib/globals/appstate.h"
#include "gpslib/gpslibutils/scrambledtable.h"
#include "gpslib/tmcmanager/tmcevents.h"
#include "tests/fuzz/fuzzhost.h"

#include <string>

static const char* const aFixed[3] = {
    "name,weight,dist,distmax\nclosed,-1,0,0\nslow,50,1000,5000\n",
    ("key,link,weight,icon,text\n*queue,,slow,7,Queue %dist%\nA1,*queue(3),,,\n"
     "A2,#closed,closed,12,Closed for %x% days\nB12E,x(2),slow,,Limit %speed%\n"),
    "name,code,phrases\nqueue,101,A1.B12E\nclosed,401,A2\n",
};
static const char* const aNames[3] = {"config/tmcweight.dat", "config/tmccode.dat",
                                      "config/tmcevents.dat"};

static void PutTable(int i, std::string sText)
{
    ScrambleBytes(reinterpret_cast<uint8_t*>(&sText[0]), int(sText.size()));
    FuzzPutFile(aNames[i], sText.data(), sText.size());
}

// Every query on every code; a formatted text always ends within its buffer.
static void Query(const TMCEVENTS& events)
{
    for (int nCode = 0; nCode < TMCEVENTS::MAX_TMC_CODE; nCode++) {
        if (events.GetPhraseCount(nCode) == 0)
            continue;
        valuelistof<TMCPHRASEREF> lRefs;
        events.GetPhraseKeys(nCode, &lRefs);
        for (int i = 0; i < lRefs.nCount; i++) {
            char16_t aText[40];
            aText[39] = 0x7777;
            events.FormatPhrase(lRefs[i], aText, 39);
            if (aText[39] != 0x7777)
                __builtin_trap();
        }
        valuelistof<int32_t> lIcons;
        events.GetIcons(nCode, &lIcons);
        events.GetStrongestWeight(nCode);
        char szText[32];
        events.GetEventText(szText, sizeof(szText), nCode);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    if (!theState)
        theState = new APPSTATE;
    int nTable = nSize ? pData[0] % 3 : 0;
    for (int i = 0; i < 3; i++)
        PutTable(i, i == nTable && nSize ? std::string(pData + 1, pData + nSize) : aFixed[i]);
    TMCEVENTS* pEvents = nullptr;
    FuzzCatchFatalBegin();
    try {
        pEvents = new TMCEVENTS;
    } catch (const FUZZFATAL&) {
        FuzzCatchFatalEnd();
        return 0;
    }
    FuzzCatchFatalEnd();
    Query(*pEvents);
    delete pEvents;
    return 0;
}
