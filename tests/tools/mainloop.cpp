/*
 * Dispatches queued messages on the calling thread while a test waits. PumpMainLoop alternates
 * between draining the queue and testing the condition, and RunWhilePumping uses it to wait for a
 * flag its worker sets last.
 */
#include "tests/tools/mainloop.h"

#include "lumora/platform/linux/zqos.h"

#include <atomic>
#include <thread>

bool PumpMainLoop(const std::function<bool()>& condition, int nRounds,
                  std::chrono::microseconds pause)
{
    for (int i = 0; i < nRounds; i++) {
        ZQMSG msg;
        while (ZQOSPeekMessage(&msg) && msg.nMessage != WM_TIMER) {
            ZQOSGetMessage(&msg);
            ZQOSDispatchMessage(&msg);
        }
        if (condition())
            return true;
        std::this_thread::sleep_for(pause);
    }
    return false;
}

bool RunWhilePumping(const std::function<void()>& side)
{
    std::atomic<bool> bDone{false};
    std::thread worker([&] {
        side();
        bDone = true;
    });
    bool bEnded = PumpMainLoop([&] { return bDone.load(); });
    worker.join();
    return bEnded;
}

uint16_t FreeLoopbackPort()
{
    ZQOSSOCKET hSocket = ZQOSCreateSocket();
    uint32_t nLoopback = 0;
    ZQOSParseIPv4("127.0.0.1", &nLoopback);
    uint16_t nPort = 0;
    // Port 0 lets the system choose a free port, which is then read back; the answer stays 0 when
    // there is no socket or the bind fails.
    if (hSocket && ZQOSBindSocket(hSocket, nLoopback, 0))
        nPort = ZQOSGetSocketPort(hSocket);
    ZQOSCloseSocket(hSocket);
    return nPort;
}
