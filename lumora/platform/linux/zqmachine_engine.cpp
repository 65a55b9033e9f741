// FIXME: interim bodies; the machine-profile code replaces this file with the real steps.
#include "lumora/platform/linux/zqmachine_engine.h"

void ZQIdentifyDevice(const char*) {}

int ZQMachineCreate(const char*)
{
    return 1;
}

int ZQMachineDestroy()
{
    return 1;
}

void ZQDeviceRestore() {}
