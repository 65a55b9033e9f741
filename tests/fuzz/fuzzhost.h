#pragma once
// What the fuzz harnesses share: an engine of their own over a fresh program folder (file
// system, picture stocks, FreeType), quiet message boxes, and a way to put an input where a
// loader looks for it. Each harness defines LLVMFuzzerTestOneInput; libFuzzer drives it
// under `make fuzz`, and the replay main feeds it every file of its corpus under `make test`.
#include <cstddef>
#include <cstdint>
#include <string>

// A designed fatal end met by a harness: between FuzzCatchFatalBegin and FuzzCatchFatalEnd
// the engine's fatal end throws it in place of ending the process, and the harness catches
// it. What the engine had allocated by then and not freed stays behind, as it would in the
// program, which ends there: under the leak checker those blocks are not reported.
struct FUZZFATAL {
};
void FuzzCatchFatalBegin();
void FuzzCatchFatalEnd();
// Every other fatal end aborts (the hook every harness starts with): the engine would end the
// process quietly, and libFuzzer keeps the input of an abort as a finding, which it cannot
// do for a process that just ends.
[[noreturn]] void FuzzAbortFatal();

// Starts the engine parts once per process; later calls do nothing.
void FuzzStartEngine();
// Writes bytes to a file below the program folder (subfolders are made).
void FuzzPutFile(const std::string& sName, const void* pData, size_t nSize);
void FuzzPutText(const std::string& sName, const std::string& sText);
// Writes (once per name) a 24-bit BMP of 4 x 8 pixels, every other one the key colour.
void FuzzPutPicture(const std::string& sName);
// The program folder, with a trailing '/'.
const std::string& FuzzFolder();
