#pragma once
// zqos: serial devices coming and going while the program runs (zqos_devicewatch_linux.cpp),
// and the folders that stand for the machine's device folders. The serial port list
// (ZQOSEnumSerialPorts) also names the links of "<device folder>/serial/by-id" that lead to no
// device the system lists as a tty of its own; whole-program tests stand folders of their own
// in for "/sys" and "/dev" through the environment's ZQ_SYSFS_ROOT and ZQ_DEVICE_ROOT.
#include "lumora/platform/linux/zqos.h"

#include <cstdint>
#include <string>

// What WM_DEVICECHANGE carries, as the desktop's device broadcasts: its kind (wParam) and a
// header (lParam) naming the kind of device.
enum : WPARAM { ZQOS_DBT_DEVICEARRIVAL = 0x8000, ZQOS_DBT_DEVICEREMOVECOMPLETE = 0x8004 };
enum : uint32_t { ZQOS_DBT_DEVTYP_PORT = 3 };
struct ZQOSDEVBROADCAST {
    uint32_t nSize;
    uint32_t nDeviceType; // ZQOS_DBT_DEVTYP_PORT
    uint32_t nReserved;
};

// Watches the device folder on a thread of its own and posts WM_DEVICECHANGE to hWnd for
// every serial device (a USB serial adapter, a USB modem, a Bluetooth serial link, and their
// "serial/by-id" and "serial/by-path" links) that appears or goes: an arrival or a removal
// with a port header that lives as long as the program. One watch at a time; 0 when the
// folder cannot be watched.
int ZQOSStartDeviceWatch(ZQHWND hWnd);
// Ends the watch and its thread; messages already posted stay posted.
void ZQOSStopDeviceWatch();
// Tests only: while held, the watch reads no events and the kernel queues them (until its
// queue overflows, as under a burst of devices).
void ZQOSHoldDeviceWatch(bool bHold);
// Tests only: the folder that stands for "/dev" (nullptr: "/dev", or ZQ_DEVICE_ROOT).
void ZQOSSetDeviceRoot(const char* szRoot);
// The folder that stands for "/dev"; *pChosen (when given) tells whether a test or the
// environment chose it.
std::string ZQOSDeviceRoot(bool* pChosen);
