// Packets of file transfers from a desktop peer (first packets with their names, chunks,
// commands, requests), all dispatched to file parsers over the fuzz host's program folder:
// whatever arrives, no name leaves the folder, chunks stay within their blocks, and finishing
// the transfers empties the device's lists.
#include "gpslib/devices/sockparsers/fileparser.h"
#include "tests/fuzz/fuzzhost.h"
#include "tests/fuzz/sockfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    static CSOCKETDEVICE device; // unconnected, then connected to a loopback peer
    SockFuzzStreamAndConnection(device, pData, nSize, SOCKPARSER_FILE);
    return 0;
}
