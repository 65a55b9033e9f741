#pragma once
// The machine profile's steps of the engine start and stop. Defined by the machine-profile
// code; main thread. FIXME: interim bodies in zqmachine_engine.cpp until it lands.

// Deletes a profile that exists, creates one with its initial values and loads it from the
// named profile file ("config\pocket_pc.ini"); returns 1.
int ZQMachineCreate(const char* szProfileFile);
// Deletes the profile and clears it; returns 1.
int ZQMachineDestroy();
