#pragma once
// Widgets in tests: a screen loaded from a description whose state shows one vector layer
// ("lay", font "tahoma") holding the widgets under test, a host that keeps the pen-down point
// as the main window does, records the interface sounds and closes, and switches double-
// resolution mode; and a log that sounds, scripts (through PLAYSOUND) and a recording owner's
// events share, so that their order can be checked.
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "tests/lumora/modules/zqui/zquiuitesting.h"

#include <string>
#include <vector>

class ZQUI_VECTOR_COMMON;

// A widget's text as plain ASCII, for comparing (one byte per character; null: empty).
std::string Narrow(const char16_t* p);

// An owner that writes each event it receives to the shared log as "event:<id>".
class EVENTLOG : public ZQUIOBJECT
{
public:
    EVENTLOG() : ZQUIOBJECT(UI_OBJECT_STATE) {}
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    std::vector<ZQUIOBJECT*> aCallers;
};

class WIDGETTEST : public UISCREENTEST
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes and loads a screen: sHeader joins the header (variables, styles), sLayer the
    // vector layer's attributes, sWidgets the layer's content in state "s"; then the screen
    // is activated and rendered once.
    void LoadWidgets(const std::string& sWidgets, const std::string& sLayer = "",
                     const std::string& sHeader = "");
    ZQUILAYER_VECTOR* Lay() { return Layer<ZQUILAYER_VECTOR>("lay"); }
    template <class T = ZQUI_VECTOR_COMMON> T* W(const char* szName)
    {
        return static_cast<T*>(pScreen->FindWidget(szName));
    }
    // Runs one script line ("0 target.MEMBER args") in a fresh script, ticked to its end
    // (at most nTicks clock ticks).
    void Command(const char* szLine, int nTicks = 0);
    void Render() { pScreen->BeforePaint(); }
    // Pen events as the main window delivers them, in screen pixels.
    int Down(int x, int y);
    int Move(int x, int y);
    int Up(int x, int y);
    // A picture file of the program folder: w x h, every pixel fn(x, y) as 0xRRGGBB.
    void Picture(const std::string& sName, int w, int h, uint32_t (*fn)(int x, int y));
    // Makes the widget's owner the recording owner.
    void Record(ZQUIOBJECT* pWidget) { pWidget->owner = &events; }

    EVENTLOG events;

public:
    static std::vector<std::string> aLog; // "sound:<name>", "event:<id>", "close"
    static int bDouble;
    static int nPenX, nPenY;
};
