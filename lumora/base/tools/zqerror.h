#pragma once
// Failure reporting: broken invariants (ZQAssertFailed, declared in zqbase.h with its
// ZQASSERT macros), required files that cannot be opened, and warnings that let the program
// go on. The reporters share the title "Zerv 2006", write "lumora_error.txt" or
// "lumora_warning.txt" in the program folder (through ZQOpenLog), and hold the engine clock still
// (bEnginePaused) while their box is open. They may be called from any thread.
#include "lumora/base/tools/zqbase.h"

// bEnginePaused, the engine clock's hold, is declared in zqbase.h.

// A file the program cannot do without could not be opened: box, log, exit status 1. The
// name is shown with "/" between folders, relative to the program folder.
[[noreturn]] void ZQFatalFileError(const char16_t* pFileName);
// Such a file is there but cannot be used: the report names it and what is wrong with it
// (pProblem, a short sentence such as "The file is empty."); box, log, exit status 1.
[[noreturn]] void ZQFatalFileProblem(const char16_t* pFileName, const char16_t* pProblem);

// A survivable wrong condition: appends an entry to "lumora_warning.txt", shows the box and
// returns the box's answer. Nothing but the log changes; the caller goes on.
int ZQWarning(const char16_t* pFile, int nLine, const char16_t* pCondition,
              const char16_t* pComment);

// One line of the debug console's dump text (null prints as "(null)"), also sent to the
// debug output. Does nothing while the console does not exist.
void ZQDebugPrint(const char16_t* pText);

// The console registers its line sink here while its dump text exists, and passes nullptr
// when it goes; without one ZQDebugPrint does nothing.
void ZQSetConsoleHook(void (*pfnAppendLine)(const char16_t*));
