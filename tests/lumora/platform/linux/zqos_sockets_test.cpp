// The platform layer's sockets: addresses as the link writes them, whole sends, a peer that
// went away, and the shutdown that wakes a blocked thread. Loopback and local pairs only.
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

TEST(ZQOSSOCKETS, AddressesKeepTheFirstDottedPartInTheLowestByte)
{
    struct {
        const char* szText;
        int bValid;
        uint32_t nAddress;
    } aCases[] = {
        {"192.168.55.100", 1, 0x6437A8C0},
        {"127.0.0.1", 1, 0x0100007F},
        {"0.0.0.0", 1, 0},
        {"256.1.1.1", 0, 0},
        {"1.2.3", 0, 0},
        {"desktop", 0, 0},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szText);
        uint32_t n = 0;
        EXPECT_EQ(ZQOSParseIPv4(c.szText, &n), c.bValid);
        // Refused text gives no address to compare or to format back.
        if (!c.bValid)
            continue;
        EXPECT_EQ(n, c.nAddress);
        char sz[32];
        ZQOSFormatIPv4(n, sz, sizeof(sz));
        EXPECT_STREQ(sz, c.szText);
    }
    uint32_t n = 0;
    EXPECT_EQ(ZQOSResolveHost("10.1.2.3", &n), 1) << "dotted text needs no name service";
    EXPECT_EQ(n, 0x0302010Au);
}

// By default Linux raises SIGPIPE on a write to a closed peer, which would end the whole test
// program. Reaching the checks after the send shows that it came back as a plain failure.
TEST(ZQOSSOCKETS, ASendToAPeerThatWentAwayFailsAndTheProcessGoesOn)
{
    ZQOSSOCKET a, b;
    ASSERT_TRUE(ZQOSCreateSocketPair(&a, &b));
    ZQOSCloseSocket(b);
    std::vector<char> aBytes(100000, 'x');
    EXPECT_EQ(ZQOSSendSocket(a, aBytes.data(), int(aBytes.size())), -1);
    EXPECT_NE(ZQOSGetLastError(), 0u);
    ZQOSCloseSocket(a);
}

TEST(ZQOSSOCKETS, ALargeSendArrivesWholeWhileTheReaderTakesItInPieces)
{
    ZQOSSOCKET a, b;
    ASSERT_TRUE(ZQOSCreateSocketPair(&a, &b));
    std::vector<unsigned char> aBytes(1 << 20);
    for (size_t i = 0; i < aBytes.size(); i++)
        aBytes[i] = static_cast<unsigned char>(i * 7);
    // The send needs a thread of its own: it can block until the reader makes room, and with both
    // on one thread neither would go on.
    std::thread sender([&] {
        EXPECT_EQ(ZQOSSendSocket(a, aBytes.data(), int(aBytes.size())), int(aBytes.size()));
    });
    std::vector<unsigned char> aGot;
    // 777 does not divide the 1048576 bytes, so piece borders fall at uneven places in the data.
    unsigned char aChunk[777];
    while (aGot.size() < aBytes.size()) {
        int n = ZQOSRecvSocket(b, aChunk, sizeof(aChunk));
        // A result of 0 or -1 must stop the loop, as aGot would not grow and the size would not be
        // reached.
        ASSERT_GT(n, 0);
        aGot.insert(aGot.end(), aChunk, aChunk + n);
    }
    sender.join();
    EXPECT_EQ(aGot, aBytes);
    ZQOSCloseSocket(a);
    ZQOSCloseSocket(b);
}

TEST(ZQOSSOCKETS, ShutdownWakesABlockedReadAndAListeningWait)
{
    ZQOSSOCKET a, b;
    ASSERT_TRUE(ZQOSCreateSocketPair(&a, &b));
    // Starts at -2, which is neither the 0 of an ended stream nor the -1 of a failure.
    std::atomic<int> nRead{-2};
    std::thread reader([&] {
        char c;
        nRead = ZQOSRecvSocket(a, &c, 1);
    });
    // Gives the reader time to get into its blocking read before the shutdown.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ZQOSShutdownSocket(a);
    reader.join();
    EXPECT_EQ(nRead, 0);
    ZQOSCloseSocket(a);
    ZQOSCloseSocket(b);

    uint32_t nLoopback = 0;
    ZQOSParseIPv4("127.0.0.1", &nLoopback);
    ZQOSSOCKET hListen = ZQOSCreateSocket();
    // Port 0 lets the system pick a free port, so the test collides with no other program; the
    // port read back must be the one picked.
    ASSERT_TRUE(ZQOSBindSocket(hListen, nLoopback, 0));
    ASSERT_TRUE(ZQOSListenSocket(hListen, 1));
    EXPECT_NE(ZQOSGetSocketPort(hListen), 0);
    std::atomic<int> nPoll{-2};
    std::thread waiter([&] { nPoll = ZQOSPollSocket(hListen, 20000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ZQOSShutdownSocket(hListen);
    waiter.join();
    EXPECT_NE(nPoll, 0) << "woken, not timed out";
    EXPECT_EQ(ZQOSAcceptSocket(hListen), nullptr);
    ZQOSCloseSocket(hListen);
}

TEST(ZQOSSOCKETS, TheConnectHookRefusesBeforeAnythingLeavesTheMachine)
{
    // The hook's 0 refuses the connection. It belongs to no socket, so it is taken out again
    // before the test ends.
    ZQOSSetConnectHook([](uint32_t, uint16_t) { return 0; });
    ZQOSSOCKET h = ZQOSCreateSocket();
    EXPECT_EQ(ZQOSConnectSocket(h, 0x6437A8C0, 10001), 0);
    EXPECT_EQ(ZQOSGetLastError(), 111u); // ECONNREFUSED
    ZQOSCloseSocket(h);
    ZQOSSetConnectHook(nullptr);
    ZQOSSetLocalAddressHook([](uint32_t* a, int) {
        a[0] = 0x0100007F;
        return 1;
    });
    uint32_t aLocal[4];
    EXPECT_EQ(ZQOSGetLocalAddresses(aLocal, 4), 1);
    ZQOSSetLocalAddressHook(nullptr);
    EXPECT_GE(ZQOSGetLocalAddresses(aLocal, 4), 1) << "at least the loopback interface";
}
