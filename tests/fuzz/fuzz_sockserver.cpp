// The desktop link as the listening side: a desktop peer connects to the device's server and
// sends any bytes, fixed up so that the packets pass and meet every kind of parser; the
// device reads and dispatches them on its receive thread, answers through its send side, and
// finishes every transfer when the peer closes.
#include "tests/fuzz/fuzzhost.h"
#include "tests/fuzz/sockfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    static CSOCKETDEVICE device;
    std::vector<uint8_t> aFixed = SockFuzzFixedUp(pData, nSize, 0);
    SockFuzzConnected(device, aFixed.data(), aFixed.size(), true);
    return 0;
}
