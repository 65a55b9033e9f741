#pragma once
// The lists the GPS settings screen chooses from and the autodetection tries: the machine's
// serial ports (present ports, completed with COM1 to COM9, sorted by number) and the five
// speeds. Both are list models of the UI framework. Main thread only, save GetPortNumbers,
// which the poll thread calls while a port's arrival may make the main thread refresh it.
#include "lumora/base/libc/listof.h"
#include "lumora/modules/zqui/zquilistmodel.h"

#include <cstdint>
#include <mutex>

class GPSCONNECTIONMANAGER;

struct GPSPORTENTRY {
    GPSPORTENTRY(int nNumber, const char16_t* pName, const char16_t* pDescription);
    ~GPSPORTENTRY();
    GPSPORTENTRY(const GPSPORTENTRY&) = delete;
    GPSPORTENTRY& operator=(const GPSPORTENTRY&) = delete;

    int32_t nPort;          // the number after "COM"
    char16_t* pName;        // owned
    char16_t* pDescription; // owned
};

enum { GPS_BAUD_COUNT = 5 };

class GPSPORTLISTMODEL : public ZQUILISTMODEL
{
public:
    // Fills the list at once; pManager receives the trace lines.
    explicit GPSPORTLISTMODEL(GPSCONNECTIONMANAGER* pManager);
    ~GPSPORTLISTMODEL() override;

    // "name" or "name\ndescription".
    const char16_t* GetItemText(int nIndex) override;
    int GetCount() override;
    int GetItemId(int nIndex) override;
    int HasChanged() override;

    // Lists the ports anew and tells the widget that shows the list.
    void Refresh();
    // The numbers of the first entries (at most nMax), ascending, each traced
    // "%d -> COM%d"; returns how many.
    int GetPortNumbers(int* pNumbers, int nMax);

    listof<GPSPORTENTRY> lPorts; // sorted by port number

private:
    static void AddPresentPort(const char* szName, const char* szDescription, void* pContext);

    GPSCONNECTIONMANAGER* pManager;
    std::mutex mtxPorts; // lPorts' entries between Refresh and GetPortNumbers
    char16_t* pItemText; // the last GetItemText answer (owned)
    int bChanged;
};

class GPSBAUDLISTMODEL : public ZQUILISTMODEL
{
public:
    const char16_t* GetItemText(int nIndex) override;
    int GetCount() override { return GPS_BAUD_COUNT; }
    int GetItemId(int nIndex) override;

    static const int32_t aSpeeds[GPS_BAUD_COUNT]; // 4800 ... 57600

private:
    char16_t szItemText[16];
};
