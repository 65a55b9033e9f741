// Bytes from a desktop peer, read as packets and dispatched to every kind of parser: whatever
// arrives, reading stays within the packet buffer, and finishing the transfers empties the
// device's lists.
#include "tests/fuzz/fuzzhost.h"
#include "tests/fuzz/sockfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    static CSOCKETDEVICE device; // unconnected, then connected to a loopback peer
    SockFuzzStreamAndConnection(device, pData, nSize, 0);
    return 0;
}
