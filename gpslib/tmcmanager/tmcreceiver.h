#pragma once
// TMCRECEIVER: connects the program to the outside GPS and traffic receiver library. It
// binds the library when built, starts it with the GPS connection, configures it once the
// hardware first reports ready, tunes it, and turns the library's window messages
// (0x9001-0x9034, through the main window) into the TMC manager's new, updated and deleted
// messages. One receiver (theTmcReceiver), main thread only; the signal event it sets for the
// GNS source is the one thing another thread shares. Without the library every operation
// does nothing that needs it.
#include "lumora/base/libc/textlist.h"
#include "lumora/platform/linux/zqos.h"

#include <cstdint>

// What the receiver needs of the GPS side, which lies above and registers it: whether there
// is a valid fix, the last position (map units), and the GPS trace log.
struct TMCGPSHOOKS {
    bool (*pfnHasValidFix)();
    void (*pfnGetPosition)(int32_t* pLongitude, int32_t* pLatitude);
    void (*pfnTrace)(const char* szLine);
};
void TmcSetGpsHooks(const TMCGPSHOOKS* pHooks); // null: no GPS driver

enum {
    TMC_TEXT_UNITS = 65,             // radiotext and station name with their terminator
    TMC_LIBRARY_START_PARAMETER = 0, // the library's start parameter, unless set otherwise
};

class TMCRECEIVER
{
public:
    explicit TMCRECEIVER(ZQOSEVENT hSignal); // binds the library
    TMCRECEIVER(const TMCRECEIVER&) = delete;
    TMCRECEIVER& operator=(const TMCRECEIVER&) = delete;

    // Starts the library on the TMC port; true when it answered 0.
    bool Init(int nGpsPort, int nGpsSpeed, int nTmcPort, int nTmcSpeed);
    void Done();
    // Non-zero when the message was one of the nine.
    int WndProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
    void Tune(bool bAutomatic);
    void OnHardwareReady();
    void OnNewMessage(uint16_t nLocation, uint32_t nHandle);
    void OnUpdateMessage(uint16_t nLocation, uint32_t nHandle);
    void OnDeleteMessage(uint16_t nLocation, uint32_t nId);
    // While ready: the RDS health and the TMC health's name ("No TMC" ...); while only
    // started, the library is started again.
    void GetHealth(int* pRdsHealth, char16_t* pText, size_t nCapacity);
    // While ready: "%.2i: %.4x - %.3x" for each message the library holds; null otherwise.
    textlistof<char16_t>* GetMessageList();
    // Sends tuner command 0x30, 0x31, 0x10 or 0x11 (step 0 to 3) while ready.
    void TunerStep(int nStep);

    // Fields in their order.
    uint8_t bStarted, bConfigured, bLibrary, bReady;
    char16_t szRadiotext[TMC_TEXT_UNITS];
    char16_t szStation[TMC_TEXT_UNITS];
    int32_t nRdsHealth, nTmcHealth;
    uint8_t bAutomaticTuning;
    int32_t nFrequency;                // 100 kHz units
    int32_t nAltGpsPort, nAltGpsSpeed; // -1 and -1: none
    ZQOSEVENT hSignal;
    int32_t nStartParameter; // handed to the library's start
};

// The receiver; null while none exists.
extern TMCRECEIVER* theTmcReceiver;

// Non-zero when the message was one of the receiver's; 0 for every message while no
// receiver exists.
int TmcReceiverWndProc(ZQHWND hWnd, WORD nMessage, WORD wParam, LPARAM lParam);
