#pragma once
// GpsDataModel: the application's GPS driver (the class of theGPSDriver). It fills the
// driver's display hooks with the main screen's widgets: speed, altitude, accuracy and the
// coordinate lines, the compass, the satellites' signal bars and sky plot, and the activity
// indicator of the GPS settings; status changes go to the main screen, which owns the GPS
// status icon and text. Built by the application's start, deleted at its end. Main thread,
// except OnStateChanged, which the poll thread's state changes call too.
#include "gpslib/gpscomm/gpsdriver.h"

class ZQUILAYER;
class ZQUISCREEN;
class ZQUI_VECTOR_COMMON;
class ZQUI_VECTOR_TEXT;

// The main screen as the data model talks to it; the application's main screen implements it.
class GPSMAINVIEW
{
public:
    virtual ~GPSMAINVIEW() = default;
    // Where the widgets are found by name.
    virtual ZQUISCREEN* GetGpsScreen() = 0;
    // The application's current screen is the main screen.
    virtual bool IsCurrentScreen() = 0;
    // The GPS connection state changed (any thread).
    virtual void NoteGpsStateChanged() = 0;
    virtual void NoteClockChange() = 0;
    virtual void NoteGpsChange() = 0;
    // A fix was acquired: the directions layer, when there is one, notes the tick.
    virtual void NoteFixAcquired() = 0;
    virtual void UpdateGpsStatusText() = 0;
    // Runs one of the main screen's scripts and sets one of its variables.
    virtual void RunScript(const char* szName) = 0;
    virtual void SetVariable(const char* szName, int nValue) = 0;
};

enum {
    GPSPROGRESS_IDLE = 0,
    GPSPROGRESS_DATA = 1,
    GPSPROGRESS_RECONNECTING = 2,
    GPSPROGRESS_NO_THREAD = 3,
    GPSPROGRESS_HOLD = 3, // ticks the data phase stays after the last packet
    GPSSKY_RADIUS = 66,   // pixels of the sky plot's horizon on a QVGA display
    GPSSKY_CENTRE_X = 81,
    GPSSKY_CENTRE_Y = 108,
    GPSSKY_DEPTH = 10,
    GPSBAR_PHASES = 20, // the signal bar's phases; the top one is never shown
    GPSBAR_FULL_SNR = 50,
    GPSBAR_USED_ALPHA = 32,
    GPSBAR_UNUSED_ALPHA = 10,
};

class GpsDataModel : public GPSDISPLAYDRIVER
{
public:
    // The main screen may be null (no widgets, no notes).
    explicit GpsDataModel(GPSMAINVIEW* pMainView);

    // Attaching looks up every widget of the satellite view in the main screen; a missing
    // one ends the lookup and leaves the attached flag as it was. The layer's cache entry is
    // released while attached, so that its content is not purged under the view.
    void UpdateSatelliteView(int bAttach, ZQUILAYER* pUILayer);
    // The main screen's timer, after the queue was drained: the activity indicator.
    void UpdateStatusIcon(int bPacketProcessed);

    // Display hooks.
    void OnStateChanged() override;
    bool BeginFixStateUpdate() override;
    bool BeginSatelliteUpdate() override;
    void OnClockUpdate() override;
    void ShowFixStatus(int nStatus) override;
    void ShowFixMode(int nMode) override;
    void ShowHeading(double dDegrees) override;
    void ShowSpeed(const char16_t* pText) override;
    void ShowLatitude(const char16_t* pWhole, const char16_t* pFirst,
                      const char16_t* pSecond) override;
    void ShowLongitude(const char16_t* pWhole, const char16_t* pFirst,
                       const char16_t* pSecond) override;
    void ShowSatellites(int n) override;
    void ShowAltitude(const char16_t* pText) override;
    void ShowPosition(int n) override;
    void ShowHdop(const char16_t* pText) override;

    // Fields in their order: the satellite view's widgets (null until attached).
    ZQUI_VECTOR_TEXT* apBarLabels[GPS_CHANNELS];
    ZQUI_VECTOR_TEXT* apSkyLabels[GPS_CHANNELS];
    ZQUI_VECTOR_COMMON* apBars[GPS_CHANNELS];
    ZQUI_VECTOR_COMMON* apSkySprites[GPS_CHANNELS];
    ZQUI_VECTOR_COMMON* pCompass;
    ZQUI_VECTOR_COMMON* pProgress;
    GPSMAINVIEW* pMainView;
    int nHoldCount;

protected:
    bool HasMainScreen() override { return pMainView != nullptr; }
    void RunMainScreenScript(const char* szName) override;
    void SetMainScreenVar(const char* szName, int nValue) override;

private:
    bool LookUpWidgets();
    void ForgetWidgets();
    ZQUI_VECTOR_COMMON* FindCommon(const char* szName);
    ZQUI_VECTOR_TEXT* FindText(const char* szName);
    // The text widget's text (an empty text for null), when the widget exists.
    void SetText(const char* szName, const char16_t* pText);
    void SetShownText(const char* szName, const char16_t* pText, bool bShown);
    void SetProgress(int nPhase);
    void ClearSatellites();
    void ShowBar(int i);
    void ShowSkySatellite(int i, int nScale);
};

// The program's GPS data model: made with the GPS driver at start, deleted before the settings'
// last save; null before and after.
extern GpsDataModel* pGpsDataModel;
