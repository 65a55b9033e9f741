/*
 * Implements the recording probe and the base fixture, which puts test functions in place of the
 * engine's trace, message box and tick source. Those hooks are plain functions with no context
 * pointer, so they write to static vectors and read a static clock. SetUp therefore empties the
 * vectors and zeroes the clock before a test starts. TearDown deletes the screen while the hooks
 * are still installed, then resets them to null.
 */
#include "tests/lumora/modules/zqui/zquitesting.h"

#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <cstdio>

std::vector<std::string> TRACECAPTURE::aTrace;
std::vector<std::u16string> TRACECAPTURE::aBoxes;
std::vector<std::u16string> TRACECAPTURE::aBoxTitles;

static const CommandTableEntry aProbeMembers[] = {
    {"SHOW", ZQUI_SHOW}, {"HIDE", ZQUI_HIDE}, {"BLENDALPHA", ZQUI_BLENDALPHA},
    {"SHOW", ZQUI_TEXT}, // a second entry of one name: the first must win
    {nullptr, -1},
};

PROBE::PROBE(int nType, const char* szName) : ZQUIOBJECT(nType)
{
    SetName(szName);
}

PROBE::~PROBE()
{
    if (pDestroyed)
        ++*pDestroyed;
}

int PROBE::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aProbeMembers, szName);
    return nId != -1 ? nId : ZQUIOBJECT::FindMember(szName);
}

int PROBE::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    // Recorded before the switch, so ids that end in the base class or return an error are logged
    // too.
    aCalls.push_back({pCaller, nId});
    switch (nId) {
    case ZQUI_SHOW:
    case ZQUI_HIDE:
        return ZQUI_OK;
    case ZQUI_BLENDALPHA:
        nBlendPolls = args.GetCount() > 0 ? args[0]->GetInteger() : 1;
        // The cast is unchecked: BLENDALPHA and its callback need a script as the caller.
        Registersubprocess(static_cast<ZQUISCRIPT*>(pCaller), this, ZQUI_CALLBACK_BLEND);
        return ZQUI_OK;
    case ZQUI_CALLBACK_BLEND:
        // With BLENDALPHA 3 the count goes 3, 2, 1, 0 and the third poll unregisters; without an
        // argument the first one does.
        if (--nBlendPolls <= 0)
            Unregistersubprocess(static_cast<ZQUISCRIPT*>(pCaller), this, ZQUI_CALLBACK_BLEND);
        return ZQUI_OK;
    default:
        break;
    }
    for (int nHandled : aHandledEvents) {
        if (nHandled == nId)
            return ZQUI_OK;
    }
    return ZQUIOBJECT::Invoke(pCaller, nId, args);
}

static void RecordTrace(const char16_t* pText)
{
    std::string s;
    for (const char16_t* p = pText; *p; p++)
        s += char(*p);
    TRACECAPTURE::aTrace.push_back(s);
}

// Boxes are also written to stderr, where death tests look for the fatal report.
static int RecordBox(const char16_t* pText, const char16_t* pTitle, UINT)
{
    std::string sText;
    for (const char16_t* p = pText; *p; p++)
        sText += char(*p);
    fprintf(stderr, "%s\n", sText.c_str());
    TRACECAPTURE::aBoxes.push_back(pText);
    TRACECAPTURE::aBoxTitles.push_back(pTitle);
    return ZQID_OK;
}

uint32_t ZQUITEST::nNow = 0;

static uint32_t FakeTicks()
{
    // Time stands still until a test changes nNow.
    return ZQUITEST::nNow;
}

void ZQUITEST::SetUp()
{
    TRACECAPTURE::aTrace.clear();
    TRACECAPTURE::aBoxes.clear();
    TRACECAPTURE::aBoxTitles.clear();
    ZQOSSetTraceHook(RecordTrace);
    ZQOSSetMessageBoxHook(RecordBox);
    nNow = 0;
    ZQOSSetTickSource(FakeTicks);
    ZQUISetHost(nullptr);
    pScreen = new ZQUISCREEN(nullptr, nullptr, "test");
}

void ZQUITEST::TearDown()
{
    pScreen->Deactivate();
    delete pScreen;
    ZQOSSetTraceHook(nullptr);
    ZQOSSetMessageBoxHook(nullptr);
    ZQOSSetTickSource(nullptr);
}

int ZQUITEST::TraceCount(const char* szText)
{
    int n = 0;
    for (const std::string& s : TRACECAPTURE::aTrace) {
        // A line counts once, however often the text occurs in it.
        if (s.find(szText) != std::string::npos)
            n++;
    }
    return n;
}
