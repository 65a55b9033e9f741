#pragma once
// The device the program runs on: its name (capitals) and type, the machine profile read
// from "config\pocket_pc.ini" for it, and the device hooks through which the engine asks
// the device for backlight, calibration and key side effects. On this platform the device
// is "PC_EMU" unless section "device" of "sys.txt" names another, and every hook does
// nothing. theMachine is made by the engine start and deleted by its stop; the device name
// and type outlive it. Main thread only.
#include "lumora/base/tools/zqbase.h"
#include "lumora/platform/linux/shell/zqmachine_engine.h"

#include <cstddef>

constexpr int DEVICE_NAME_LENGTH = 256; // bytes, terminator included

// Device types found in the device name; they choose the key remaps.
enum {
    DEVICE_OTHER = 0,
    DEVICE_ASUS = 1,
    DEVICE_DELL_AXIM_X5 = 2,
    DEVICE_DELL_AXIM_X30 = 3,
    DEVICE_POCKET_LOOX = 4,
    DEVICE_IPAQ_RZ17 = 5,
    DEVICE_IPAQ_HX2 = 6,
    DEVICE_IPAQ_RX37 = 7,
    DEVICE_IPAQ_HX47 = 8,
    DEVICE_IPAQ_HW65 = 9,
    DEVICE_PH20B = 10,
    DEVICE_PH10B = 11,
    DEVICE_QUANTA = 12,
    DEVICE_LOOX_720 = 13,
    DEVICE_STROLLENT = 14,
    DEVICE_PM10A = 15,
    DEVICE_GPSMILE = 16,
    DEVICE_ACER_N35 = 17,
    DEVICE_HTC = 18,
    DEVICE_ACER_D100 = 19,
    DEVICE_S3C2410 = 20,
    DEVICE_MDPNA350 = 21,
};

// Copies the name in capitals (cut to 255 bytes) and sets the device type from it.
void ZQIdentifyDevice(const char* szName);
// The platform's own device name, "PC_EMU".
void ZQGetDeviceName(char* pBuffer, size_t nSize);
const char* ZQGetIdentifiedDevice(); // in capitals
int ZQGetDeviceType();

// The machine profile: fields hold their initial values until a profile group sets them.
class ZQMACHINE
{
public:
    ZQMACHINE();
    ~ZQMACHINE();
    ZQMACHINE(const ZQMACHINE&) = delete;
    ZQMACHINE& operator=(const ZQMACHINE&) = delete;

    // Identifies the device ("sys.txt" included) and applies its group of the profile file:
    // 1 when a group was applied, 0 when none.
    int Load(const char* szFileName);

    int nGpsInternal = -1;
    char* szGpsProtocol = nullptr; // owned (engine memory), or null
    int nGpsPort = 0;
    int nGpsPortSpeed = -1;
    int nBacklightMin = 0;
    int nBacklightMax = 10;
    int nBacklightReverse = 0;
    int aBacklightEvents[7] = {};   // "blight_useevent_1" ... "_7"
    int aBacklightSetModes[6] = {}; // "blight_setmode1" ... "6"
    // Names of the device's backlight registry values; owned (engine memory), or null.
    char16_t* pBrightnessBattery;
    char16_t* pBrightnessMains;
    char16_t* pBrightnessBattery2 = nullptr;
    char16_t* pBrightnessMains2 = nullptr;
    char16_t* pTimeoutBattery;
    char16_t* pTimeoutMains;
    char16_t* pTapBattery;
    char16_t* pTapMains;
    char16_t* pOnOffBattery;
    char16_t* pOnOffMains;
    int nSoundQueueLength = 0;     // ms of mixer latency; the mixer takes 100 for 0 or less
    char* szProfileFile = nullptr; // owned (engine memory)
};

extern ZQMACHINE* theMachine;

// Device hooks: empty on this platform, kept as calls at their places.
void ZQDeviceKeyHook(WORD nDeviceKey);
void ZQPenCoordHook(int* pX, int* pY);
void ZQGetDeviceModelName(char* pBuffer, size_t nSize);
void ZQDeviceProfileCreated();
void ZQDeviceProfileDestroyed();
void ZQDeviceRestore();
void ZQDeviceHook2(DWORD* pFirst, DWORD* pSecond);
int ZQDeviceCalibrate();
