/*
 * Drives the receiver library and passes its traffic messages on to the TMC manager. The
 * constructor binds the library and Init starts it; after that, work arrives as window messages
 * through TmcReceiverWndProc and WndProc. The ready message leads to configuration and tuning and
 * sets bReady, without which tuning, tuner steps and the message list do nothing. New and updated
 * messages arrive as a handle, whose data is read into a local buffer and handed to the manager,
 * while a deletion carries the message id itself. The GPS hooks must be registered before new
 * messages can be recorded.
 */
#include "gpslib/tmcmanager/tmcreceiver.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/tmcmanager/gpstmclib.h"
#include "gpslib/tmcmanager/tmcmanager.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"

#include <cstring>

TMCRECEIVER* theTmcReceiver = nullptr;

static const TMCGPSHOOKS* pGpsHooks = nullptr;

// Only the pointer is kept, so the table must outlive its registration.
void TmcSetGpsHooks(const TMCGPSHOOKS* pHooks)
{
    pGpsHooks = pHooks;
}

// One line of the GPS trace log, printf-style; nothing without a GPS driver.
template <class... ARGS> static void TmcTrace(const char* szFormat, ARGS... args)
{
    if (!pGpsHooks || !pGpsHooks->pfnTrace)
        return;
    char szLine[256];
    ZQSNPrintfA(szLine, sizeof(szLine), szFormat, args...);
    pGpsHooks->pfnTrace(szLine);
}

TMCRECEIVER::TMCRECEIVER(ZQOSEVENT hSignalEvent)
    : bStarted(0), bConfigured(0), bLibrary(0), bReady(0), szRadiotext(), szStation(),
      nRdsHealth(0), nTmcHealth(0), bAutomaticTuning(1), nFrequency(0), nAltGpsPort(-1),
      nAltGpsSpeed(-1), hSignal(hSignalEvent), nStartParameter(TMC_LIBRARY_START_PARAMETER)
{
    // The result guards the later calls through theGpsTmc, whose functions are there only when the
    // binding worked.
    bLibrary = BindGpsTmcLibrary() ? 1 : 0;
}

bool TMCRECEIVER::Init(int nGpsPort, int nGpsSpeed, int nTmcPort, int nTmcSpeed)
{
    if (!bLibrary) {
        TmcTrace("Tmc Dll load Failed");
        return false;
    }
    const DebugOptions* pOptions = GetDebugOptions();
    if (pOptions->log_tmc)
        nTmcPort |= 0x500;
    // On a shared port there is nothing more to open. Otherwise the GPS port is only remembered
    // here, and OnHardwareReady opens it.
    if (nGpsPort == nTmcPort) {
        nAltGpsPort = nAltGpsSpeed = -1;
    } else {
        nAltGpsPort = nGpsPort;
        nAltGpsSpeed = nGpsSpeed;
    }
    // In replay mode the library is given port 0 instead of the real one.
    int nResult =
        theGpsTmc.GpsTmc_InitV4(reinterpret_cast<GPSTMCWINDOW>(ZQGetMainWindow()),
                                pOptions->replay_tmc ? 0 : nTmcPort, nTmcSpeed, nStartParameter);
    TmcTrace("TMC Init Result: %d", nResult);
    return nResult == 0;
}

void TMCRECEIVER::Done()
{
    if (bLibrary)
        theGpsTmc.GpsTmc_Uninit();
}

void TMCRECEIVER::OnHardwareReady()
{
    bStarted = 1;
    // Done once; a later ready message goes straight to tuning.
    if (!bConfigured) {
        uint16_t aTables[15];
        // Fills in 0x01FF, 0x02FF and so on up to 0x0FFF.
        for (int i = 0; i < 15; i++)
            aTables[i] = uint16_t((i + 1) << 8 | 0xFF);
        theGpsTmc.GpsTmc_DefineValidLtns(aTables, 15);
        theGpsTmc.GpsTmc_SetStationFilter(0, 0);
        // A non-zero answer means failure. Returning before bConfigured and bReady are set leaves
        // the receiver not ready, and the next ready message tries the whole configuration again.
        if (nAltGpsPort != -1 && theGpsTmc.GpsTmc_AlternateGpsPort(nAltGpsPort, nAltGpsSpeed)) {
            TmcTrace("TMC alternate gps port open failed (port:%d speed:%d)", nAltGpsPort,
                     nAltGpsSpeed);
            return;
        }
        bConfigured = 1;
    }
    // Has to precede Tune, which returns at once while bReady is 0.
    bReady = 1;
    Tune(bAutomaticTuning != 0);
    TmcTrace("TMC Hardware ok");
}

void TMCRECEIVER::Tune(bool bAutomatic)
{
    if (!bReady)
        return;
    if (bAutomatic) {
        theGpsTmc.GpsTmc_ControlTuner(0x4F, 0);
        return;
    }
    // In units of 100 kHz, so 1013 is 101.3 MHz. The initial 0, or any value outside the band,
    // becomes 875.
    if (nFrequency < 875 || nFrequency > 1080)
        nFrequency = 875; // 87.5 to 108.0 MHz
    theGpsTmc.GpsTmc_ControlTuner(1, nFrequency);
}

void TMCRECEIVER::OnNewMessage(uint16_t nLocation, uint32_t nHandle)
{
    // Without a fix there is no place to look for the message's location: it is not read.
    if (!pGpsHooks || !pGpsHooks->pfnHasValidFix || !pGpsHooks->pfnHasValidFix())
        return;
    int32_t nLongitude = 0, nLatitude = 0;
    pGpsHooks->pfnGetPosition(&nLongitude, &nLatitude);
    // AddMessage copies TMC_BLOCK_BYTES out of this buffer, so it must not be shorter than that.
    uint8_t aData[GPSTMC_TMCDATA_BYTES];
    if (theGpsTmc.GpsTmc_ReadTmcData(nHandle, aData))
        GetTmcManager()->AddMessage(nLongitude, nLatitude, aData[158], nLocation, aData);
}

// Needs no fix, since the record is placed on the map files already listed. A message the manager
// does not know, such as one that came in without a fix, is not added here.
void TMCRECEIVER::OnUpdateMessage(uint16_t nLocation, uint32_t nHandle)
{
    uint8_t aData[GPSTMC_TMCDATA_BYTES];
    if (theGpsTmc.GpsTmc_ReadTmcData(nHandle, aData))
        GetTmcManager()->UpdateMessage(aData[158], nLocation, aData);
}

// Takes the message id, not a handle, so nothing is read from the library.
void TMCRECEIVER::OnDeleteMessage(uint16_t, uint32_t nId)
{
    GetTmcManager()->RemoveMessage(nId);
}

// A text the library wrote into a buffer of TMC_TEXT_UNITS, always ended within it.
static void CopyLibraryText(char16_t* pOut, const uint16_t* pText)
{
    // Copies at most 64 units and leaves the last for the terminator, even if the text has none.
    int n = 0;
    for (; n < TMC_TEXT_UNITS - 1 && pText[n]; n++)
        pOut[n] = char16_t(pText[n]);
    pOut[n] = 0;
}

int TMCRECEIVER::WndProc(ZQHWND, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    uint16_t aText[TMC_TEXT_UNITS] = {};
    switch (nMessage & 0xFFFF) {
    case GPSTMC_WM_FREQUENCY:
        // Kept for Tune, which sends it back when tuning is not automatic.
        nFrequency = int32_t(lParam);
        return 1;
    case GPSTMC_WM_NOT_READY:
        // Counts as started, so GetHealth may start the library again. bConfigured is left as it
        // is.
        bStarted = 1;
        bReady = 0;
        return 1;
    case GPSTMC_WM_READY:
        if (bLibrary)
            OnHardwareReady();
        return 1;
    case GPSTMC_WM_NEW_MESSAGE:
        if (bLibrary)
            OnNewMessage(uint16_t(wParam), uint32_t(lParam));
        return 1;
    case GPSTMC_WM_UPDATE_MESSAGE:
        if (bLibrary)
            OnUpdateMessage(uint16_t(wParam), uint32_t(lParam));
        return 1;
    case GPSTMC_WM_DELETE_MESSAGE:
        OnDeleteMessage(uint16_t(wParam), uint32_t(lParam));
        return 1;
    case GPSTMC_WM_RADIOTEXT:
        if (bLibrary && theGpsTmc.GpsTmc_GetRadiotext(aText))
            CopyLibraryText(szRadiotext, aText);
        return 1;
    case GPSTMC_WM_STATION:
        if (bLibrary && theGpsTmc.GpsTmc_GetRdsStation(0, aText))
            CopyLibraryText(szStation, aText);
        return 1;
    case GPSTMC_WM_NMEA:
        if (hSignal)
            ZQOSSetEvent(hSignal);
        return 1;
    default:
        return 0;
    }
}

// Both outputs stay untouched unless the receiver is ready, so the caller must set them
// beforehand.
void TMCRECEIVER::GetHealth(int* pRdsHealth, char16_t* pText, size_t nCapacity)
{
    if (!bLibrary)
        return;
    if (!bReady) {
        // Repeated on each call until the hardware reports ready.
        if (bStarted)
            theGpsTmc.GpsTmc_ReInit();
        return;
    }
    static const char16_t* const aNames[] = {u"No TMC", u"Testing..", u"TMC", u"CA-TMC (No Key)",
                                             u"CA-TMC (Key Ok)"};
    nRdsHealth = *pRdsHealth = theGpsTmc.GpsTmc_GetRdsHealth();
    nTmcHealth = theGpsTmc.GpsTmc_GetTmcHealth();
    // A value outside the five names leaves pText as it was.
    if (nTmcHealth >= 0 && nTmcHealth <= 4)
        ZQSNPrintfW(pText, nCapacity, u"%s", aNames[nTmcHealth]);
}

textlistof<char16_t>* TMCRECEIVER::GetMessageList()
{
    if (!bLibrary || !bReady)
        return nullptr;
    // Allocated here and handed to the caller; it may be empty.
    auto* pList = new textlistof<char16_t>;
    // Advances only for messages that could be read, so the numbering has no gaps.
    int nNumber = 1;
    for (uint32_t h = theGpsTmc.GpsTmc_GetNextTmcHandle(0); h != 0;
         h = theGpsTmc.GpsTmc_GetNextTmcHandle(h)) {
        uint8_t aData[GPSTMC_TMCDATA_BYTES];
        if (!theGpsTmc.GpsTmc_ReadTmcData(h, aData))
            continue;
        char16_t szLine[32];
        // Both values are little-endian: bytes 34 12 65 00 from offset 116 give "01: 1234 - 065"
        // on the first line.
        ZQSNPrintfW(szLine, 32, u"%.2i: %.4x - %.3x", nNumber++,
                    unsigned(aData[116] | aData[117] << 8), unsigned(aData[118] | aData[119] << 8));
        pList->Add(WStrDup(szLine));
    }
    return pList;
}

void TMCRECEIVER::TunerStep(int nStep)
{
    static const int aCommands[4] = {0x30, 0x31, 0x10, 0x11};
    if (bReady && nStep >= 0 && nStep < 4)
        theGpsTmc.GpsTmc_ControlTuner(aCommands[nStep], 0);
}

int TmcReceiverWndProc(ZQHWND hWnd, WORD nMessage, WORD wParam, LPARAM lParam)
{
    // 0 tells the caller that the message was not handled here.
    return theTmcReceiver ? theTmcReceiver->WndProc(hWnd, nMessage, wParam, lParam) : 0;
}
