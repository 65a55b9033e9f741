#pragma once
// Screens loaded from files in tests: a program folder for the files the tests write, the
// engine's file system, stocks and TrueType (the system font "tahoma" is DejaVu Sans), a
// 240 x 320 display, and a screen "test" whose factory also makes "TEST" layers. A TEST layer
// is a solid layer that records the members it is invoked with and makes TESTOBJECT children,
// which record the value of every attribute they are set with.
#include "lumora/modules/zqui/zquilayer_fade.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "tests/lumora/modules/zqui/zquitesting.h"

#include <string>
#include <vector>

class ZQUISCRIPT;

// One attribute or member call as an object saw it.
struct SEENCALL {
    int nId;
    int nKind;           // of the first argument; -1 without one
    int nValue;          // integer or real payload
    std::string sText;   // narrow text payload, or the referenced object's name
    ZQUIOBJECT* pObject; // a referenced object (a script of an inline list), held
};

class TESTOBJECT : public ZQUIOBJECT
{
public:
    TESTOBJECT();
    ~TESTOBJECT() override;
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;

    std::vector<SEENCALL> aSeen;
};

class TESTLAYER : public ZQUILAYER_SOLID
{
public:
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ZQUIOBJECT* CreateObject(const char* szType) override; // "OBJ" only
    int OnMouse(int nEvent, int x, int y) override;
    int OnKey(int nEvent, int nKey, int nRawKey) override;
    void FreeResources() override;
    void Render() override;
    int Tick() override;

    std::vector<int> aRunningAtTick; // scripts on the running list when the layer ticked
    std::vector<int> aIds;           // members invoked, in order
    std::vector<int> aEvents;        // pen and key events received
    int nAnswer = 0;                 // what OnMouse and OnKey answer
    int nFreed = 0;
    int nRendered = 0;
    static std::vector<std::string>* pLog; // "<name>:<id>" of every member, in order
};

class TESTSCREEN : public ZQUISCREEN
{
public:
    TESTSCREEN(ZQDISPLAY* pDisplay) : ZQUISCREEN(pDisplay, nullptr, "test") {}
    ZQUILAYER* CreateLayer(const char* szType) override;
};

class UISCREENTEST : public ZQUITEST
{
protected:
    void SetUp() override;
    void TearDown() override;
    void Write(const std::string& sName, const std::string& sText);
    // Writes the text as the screen's description file and loads it.
    void Load(const std::string& sText);
    template <class T = ZQUILAYER> T* Layer(const char* szName)
    {
        return static_cast<T*>(pScreen->FindLayer(szName));
    }
    ZQUIVAR* Var(const char* szName);
    // RGB565 of a display pixel after ZQUpdateScreen.
    ZQPIXEL Paint(int x, int y);

    std::string sFolder;
    ZQDISPLAY display;
    std::vector<std::string> aLog;
};
