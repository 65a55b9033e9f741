#pragma once
// The few names every engine file needs: fixed-width integer kinds, the four-character
// signatures of engine objects, and the one fatal assertion.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef uint16_t ZQPIXEL; // one RGB565 pixel

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// A rectangle in pixels; right and bottom are exclusive.
struct ZQRECT {
    int left, top, right, bottom;
};

// Four-character signature as the 32-bit value a little-endian multi-character
// literal would give: ZQSignature("RPSZ") == 'RPSZ'.
constexpr uint32_t ZQSignature(const char (&s)[5])
{
    return (uint32_t(BYTE(s[0])) << 24) | (uint32_t(BYTE(s[1])) << 16) |
           (uint32_t(BYTE(s[2])) << 8) | uint32_t(BYTE(s[3]));
}

// Reports a broken invariant and ends the process with exit status 1. The file and the
// expression are wide texts; the comments are narrow texts or null. A source file is shown
// relative to the source tree.
[[noreturn]] void ZQAssertFailed(const char16_t* pFile, int nLine, const char16_t* pExpr,
                                 const char* pComment1, const char* pComment2);

// The common end of every fatal report: writes the text to "lumora_error.txt" (opened with
// ZQOpenLog, so in the program folder once it is set), holds the engine clock (bEnginePaused),
// shows the box "Zerv 2006" over the main window, breaks into a debugger when one is attached, and
// ends the process with status 1.
[[noreturn]] void ZQFatalEnd(const char16_t* szText);
// The same end for a reporter with a box of its own (title, ZQMB_ flags) and its own last
// words in place of "lumora_error.txt": pfnLastWords(pContext), when given, runs before the
// box (a crash report, closing a database). Harnesses catch it like every fatal end.
[[noreturn]] void ZQFatalEndWith(const char16_t* szText, const char16_t* szTitle,
                                 unsigned nBoxFlags, void (*pfnLastWords)(void*), void* pContext);
// 1 once a fatal end has begun (past the harnesses' hook): what runs after it, its last words
// or a shut-down, meets objects that frames which will never return still hold.
int ZQFatalEndBegun();
// The shell's normal shut-down, which a fatal end runs when a termination signal (SIGTERM,
// Ctrl-C) closed its box; the exit status stays 1. It must not return to the caller's work
// and may do nothing when called off the main thread. Null: none.
void ZQSetFatalShutdownHook(void (*pfnShutdown)());
// Harnesses that feed the engine hostile input (fuzzing) count a designed fatal end as an
// ordinary result: the hook runs in place of the report and the exit, and must not return
// (it throws). Null: the normal fatal end.
void ZQSetFatalHook(void (*pfnHook)());

// 1 while the engine clock must not run: a reporter's box is open, the user paused (F4) or
// the main window lost the focus. Read by the main thread's timer handling; atomic because
// a reporter may set it from any thread.
extern std::atomic<int> bEnginePaused;

// Opens one of the program's logs (error, warning, power) by its engine name. The path rule
// lives in a higher library, which registers its opener here when the program folder is set;
// until then, and with a null hook, the name opens in the current folder. Any thread.
FILE* ZQOpenLog(const char* szName, const char* szMode);
void ZQSetLogOpenHook(FILE* (*pfnOpen)(const char* szName, const char* szMode));

#define ZQ_WIDEN2(s) u##s
#define ZQ_WIDEN(s) ZQ_WIDEN2(s)

// Assertions are compiled in and always evaluated.
#define ZQASSERT(e)                                                                                \
    ((e) ? (void)0 : ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, ZQ_WIDEN(#e), nullptr, nullptr))
#define ZQASSERT2(e, c1, c2)                                                                       \
    ((e) ? (void)0 : ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, ZQ_WIDEN(#e), (c1), (c2)))
