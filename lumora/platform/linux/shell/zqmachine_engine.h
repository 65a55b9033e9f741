#pragma once
// What the shell and the engine start ask of the machine profile and the device hooks.
// Defined by the machine-profile code (zqmachine.cpp); main thread.

// Copies the device name in capitals and sets the device type from it.
void ZQIdentifyDevice(const char* szName);
// Deletes a profile that exists, creates one with its initial values and loads it from the
// named profile file ("config\pocket_pc.ini"); returns 1.
int ZQMachineCreate(const char* szProfileFile);
// Deletes the profile and clears it; returns 1.
int ZQMachineDestroy();
// Device hook: the main window got the focus back after ZQHideMainWindow.
void ZQDeviceRestore();
