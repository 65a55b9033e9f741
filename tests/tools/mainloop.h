#pragma once
// The main thread's side of tests and benches that talk to a worker thread which posts its
// steps to the main window: running those posted steps while waiting, and a loopback port
// of one's own.
#include <chrono>
#include <cstdint>
#include <functional>

// Runs the posted messages (timers left alone) until the condition holds, pausing between
// rounds; false when it still does not hold after nRounds rounds (10 s by default).
bool PumpMainLoop(const std::function<bool()>& condition, int nRounds = 10000,
                  std::chrono::microseconds pause = std::chrono::milliseconds(1));
// Runs side() on a thread of its own while the main loop runs; false when it had not ended
// by the time the pump gave up (the thread is joined either way).
bool RunWhilePumping(const std::function<void()>& side);
// A TCP port of 127.0.0.1 that nothing listens on just now.
uint16_t FreeLoopbackPort();
