#pragma once
// Shared pieces of the UI framework tests: a probe object that records every (caller, id)
// it is invoked with, and a fixture that captures the trace and the message boxes, installs
// a fake host and a tick source, and gives each test a screen.
#include "lumora/modules/zqui/zquiobject.h"
#include "lumora/modules/zqui/zquiscreen.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// A scriptable object of any kind. SHOW and HIDE answer 0; BLENDALPHA n registers
// CALLBACK_BLEND with the calling script and unregisters after n polls; an id listed in
// aHandledEvents is answered with 0 instead of climbing to the owner.
class PROBE : public ZQUIOBJECT
{
public:
    explicit PROBE(int nType = UI_OBJECT_WIDGET, const char* szName = nullptr);
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~PROBE() override;

    std::vector<std::pair<ZQUIOBJECT*, int>> aCalls; // (caller, id), in order
    std::vector<int> aHandledEvents;
    int nBlendPolls = 0; // polls left before the blend unregisters
    int* pDestroyed = nullptr;
};

struct TRACECAPTURE {
    static std::vector<std::string> aTrace; // each trace line, narrowed
    static std::vector<std::u16string> aBoxes;
    static std::vector<std::u16string> aBoxTitles;
};

class ZQUITEST : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // How many trace lines contain szText.
    static int TraceCount(const char* szText);

    ZQUISCREEN* pScreen = nullptr;

public:
    static uint32_t nNow; // the tick count the engine reads: 0 at the start, moved by the test
};
