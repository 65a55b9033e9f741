// zqos: TCP sockets of IPv4 over BSD sockets, the name service (getaddrinfo), the machine's
// own addresses (the host name's, then the interfaces'), and the hooks that let tests stand
// in for the network.
#include "lumora/platform/linux/zqos.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Owns one descriptor. WrapDescriptor makes the handle and ZQOSCloseSocket ends both together, so
// the descriptor must not be closed on its own.
struct ZQOSSOCKET_ {
    int fd = -1;
};

// A null hook means the real network. The hooks are atomic so that one can be swapped while
// another thread is in a call; each user loads its hook once and then tests and calls that same
// copy.
static std::atomic<ZQOSLOCALADDRESSHOOK> pfnLocalAddressHook{nullptr};
static std::atomic<ZQOSRESOLVEHOOK> pfnResolveHook{nullptr};
static std::atomic<ZQOSCONNECTHOOK> pfnConnectHook{nullptr};

// Stores the error and returns 0, so that functions whose failure value is 0 can return it
// directly. Those that fail with null, -1 or a short count call it only to store the error.
static int FailWith(int nError)
{
    ZQOSSetLastError(uint32_t(nError));
    return 0;
}

static sockaddr_in MakeAddress(uint32_t nAddress, uint16_t nPort)
{
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    // The value keeps the first part of the dotted form in its lowest byte.
    uint32_t nHostOrder = ((nAddress & 0xFF) << 24) | (((nAddress >> 8) & 0xFF) << 16) |
                          (((nAddress >> 16) & 0xFF) << 8) | ((nAddress >> 24) & 0xFF);
    addr.sin_addr.s_addr = htonl(nHostOrder);
    return addr;
}

static uint32_t AddressOf(const in_addr& in)
{
    uint32_t n = ntohl(in.s_addr);
    return ((n >> 24) & 0xFF) | (((n >> 16) & 0xFF) << 8) | (((n >> 8) & 0xFF) << 16) |
           ((n & 0xFF) << 24);
}

// Takes over the descriptor in every case: when there is no memory for the handle it is closed
// here, so callers must not close it again after a null result.
static ZQOSSOCKET WrapDescriptor(int fd)
{
    auto* hSocket = new (std::nothrow) ZQOSSOCKET_;
    if (!hSocket) {
        close(fd);
        FailWith(ENOMEM);
        return nullptr;
    }
    hSocket->fd = fd;
    return hSocket;
}

ZQOSSOCKET ZQOSCreateSocket()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FailWith(errno);
        return nullptr;
    }
    return WrapDescriptor(fd);
}

void ZQOSCloseSocket(ZQOSSOCKET hSocket)
{
    if (!hSocket)
        return;
    close(hSocket->fd);
    delete hSocket;
}

// Ends both directions but keeps the descriptor open, so a thread blocked in a receive wakes up
// while the number cannot yet be reused. The handle still has to be closed.
void ZQOSShutdownSocket(ZQOSSOCKET hSocket)
{
    if (hSocket)
        shutdown(hSocket->fd, SHUT_RDWR);
}

int ZQOSConnectSocket(ZQOSSOCKET hSocket, uint32_t nAddress, uint16_t nPort)
{
    ZQOSCONNECTHOOK pfnHook = pfnConnectHook.load();
    // The hook can only refuse. When it returns nonzero the real connect below still takes place.
    if (pfnHook && !pfnHook(nAddress, nPort))
        return FailWith(ECONNREFUSED);
    sockaddr_in addr = MakeAddress(nAddress, nPort);
    int nResult;
    do {
        nResult = connect(hSocket->fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    } while (nResult != 0 && errno == EINTR);
    if (nResult != 0)
        return FailWith(errno);
    // Packets are small and answered one by one: waiting to fill a segment only adds latency.
    int nOn = 1;
    setsockopt(hSocket->fd, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof(nOn));
    return 1;
}

int ZQOSBindSocket(ZQOSSOCKET hSocket, uint32_t nAddress, uint16_t nPort)
{
    int nOn = 1;
    // Must come before bind to count. It lets a restarted listener take its port again while old
    // connections on it are still in TIME_WAIT.
    setsockopt(hSocket->fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
    sockaddr_in addr = MakeAddress(nAddress, nPort);
    if (bind(hSocket->fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        return FailWith(errno);
    return 1;
}

int ZQOSListenSocket(ZQOSSOCKET hSocket, int nBacklog)
{
    if (listen(hSocket->fd, nBacklog) != 0)
        return FailWith(errno);
    return 1;
}

// Tells which port the system picked after a bind to port 0. A result of 0 means the query failed.
uint16_t ZQOSGetSocketPort(ZQOSSOCKET hSocket)
{
    sockaddr_in addr;
    socklen_t nSize = sizeof(addr);
    if (getsockname(hSocket->fd, reinterpret_cast<sockaddr*>(&addr), &nSize) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

int ZQOSPollSocket(ZQOSSOCKET hSocket, uint32_t nTimeout)
{
    pollfd pfd = {hSocket->fd, POLLIN, 0};
    // The time-out is in milliseconds; 0xFFFFFFFF turns into -1, which poll takes as no limit.
    int nResult = poll(&pfd, 1, int(nTimeout));
    if (nResult < 0) {
        FailWith(errno);
        return errno == EINTR ? 0 : -1;
    }
    if (nResult == 0)
        return 0;
    if (pfd.revents & (POLLERR | POLLNVAL))
        return -1;
    // A peer that hung up also counts as ready: the next receive then reports the end instead of
    // blocking.
    return 1;
}

ZQOSSOCKET ZQOSAcceptSocket(ZQOSSOCKET hListening)
{
    int fd;
    do {
        // The close-on-exec flag is set in the same call, since an accepted socket does not
        // inherit it and a fork in another thread could otherwise leak the descriptor.
        fd = accept4(hListening->fd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FailWith(errno);
        return nullptr;
    }
    int nOn = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof(nOn));
    return WrapDescriptor(fd);
}

// Returns the bytes received, which may be fewer than asked for, 0 once the peer has closed its
// side, or -1 on failure.
int ZQOSRecvSocket(ZQOSSOCKET hSocket, void* pBuffer, int nLength)
{
    ssize_t nRead;
    do {
        nRead = recv(hSocket->fd, pBuffer, size_t(nLength), 0);
    } while (nRead < 0 && errno == EINTR);
    if (nRead < 0) {
        FailWith(errno);
        return -1;
    }
    return int(nRead);
}

// Loops because send may take only part of the data. If 600 of 1000 bytes went out before a
// failure, the result is 600 and not -1, so callers must compare the count with nLength.
int ZQOSSendSocket(ZQOSSOCKET hSocket, const void* pBuffer, int nLength)
{
    const char* p = static_cast<const char*>(pBuffer);
    int nSent = 0;
    while (nSent < nLength) {
        // MSG_NOSIGNAL: a peer that went away fails this send instead of ending the process.
        ssize_t n = send(hSocket->fd, p + nSent, size_t(nLength - nSent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            FailWith(n < 0 ? errno : EPIPE);
            return nSent ? nSent : -1;
        }
        nSent += int(n);
    }
    return nSent;
}

int ZQOSCreateSocketPair(ZQOSSOCKET* pFirst, ZQOSSOCKET* pSecond)
{
    int aFds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, aFds) != 0)
        return FailWith(errno);
    *pFirst = WrapDescriptor(aFds[0]);
    *pSecond = WrapDescriptor(aFds[1]);
    // Either wrap may have failed and closed its own descriptor; closing a null handle does
    // nothing, so only the surviving end is released.
    if (!*pFirst || !*pSecond) {
        ZQOSCloseSocket(*pFirst);
        ZQOSCloseSocket(*pSecond);
        *pFirst = *pSecond = nullptr;
        return 0;
    }
    return 1;
}

// Accepts only the full dotted form of four decimal parts. On failure *pAddress is left untouched.
int ZQOSParseIPv4(const char* szText, uint32_t* pAddress)
{
    in_addr in;
    if (!szText || inet_pton(AF_INET, szText, &in) != 1)
        return 0;
    *pAddress = AddressOf(in);
    return 1;
}

void ZQOSFormatIPv4(uint32_t nAddress, char* szOut, size_t nCapacity)
{
    snprintf(szOut, nCapacity, "%u.%u.%u.%u", nAddress & 0xFF, (nAddress >> 8) & 0xFF,
             (nAddress >> 16) & 0xFF, (nAddress >> 24) & 0xFF);
}

int ZQOSResolveHost(const char* szName, uint32_t* pAddress)
{
    ZQOSRESOLVEHOOK pfnHook = pfnResolveHook.load();
    if (pfnHook)
        return pfnHook(szName, pAddress);
    // Dotted addresses are answered here without asking the name service, which may block for a
    // while.
    if (ZQOSParseIPv4(szName, pAddress))
        return 1;
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    if (getaddrinfo(szName, nullptr, &hints, &pList) != 0 || !pList)
        return 0;
    *pAddress = AddressOf(reinterpret_cast<sockaddr_in*>(pList->ai_addr)->sin_addr);
    freeaddrinfo(pList);
    return 1;
}

// Returns the new count. Duplicates are skipped, and once nMax is reached further addresses are
// dropped silently.
static int AddUnique(uint32_t* aAddresses, int nCount, int nMax, uint32_t nAddress)
{
    for (int i = 0; i < nCount; i++) {
        if (aAddresses[i] == nAddress)
            return nCount;
    }
    if (nCount < nMax)
        aAddresses[nCount++] = nAddress;
    return nCount;
}

int ZQOSGetLocalAddresses(uint32_t* aAddresses, int nMax)
{
    ZQOSLOCALADDRESSHOOK pfnHook = pfnLocalAddressHook.load();
    if (pfnHook)
        return pfnHook(aAddresses, nMax);
    int nCount = 0;
    char szHost[256];
    addrinfo* pList = nullptr;
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // A host name that cannot be resolved is no failure: the interfaces below still supply
    // addresses.
    if (gethostname(szHost, sizeof(szHost)) == 0 &&
        getaddrinfo(szHost, nullptr, &hints, &pList) == 0) {
        for (addrinfo* p = pList; p; p = p->ai_next) {
            nCount = AddUnique(aAddresses, nCount, nMax,
                               AddressOf(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr));
        }
        freeaddrinfo(pList);
    }
    ifaddrs* pInterfaces = nullptr;
    if (getifaddrs(&pInterfaces) == 0) {
        for (ifaddrs* p = pInterfaces; p; p = p->ifa_next) {
            // An interface without an address has a null ifa_addr, and other families appear in
            // the same list. Loopback is not filtered out.
            if (p->ifa_addr && p->ifa_addr->sa_family == AF_INET) {
                nCount =
                    AddUnique(aAddresses, nCount, nMax,
                              AddressOf(reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr));
            }
        }
        freeifaddrs(pInterfaces);
    }
    return nCount;
}

// Passing null brings back the real lookup, as with the two setters below.
void ZQOSSetLocalAddressHook(ZQOSLOCALADDRESSHOOK pfnHook)
{
    pfnLocalAddressHook = pfnHook;
}

void ZQOSSetResolveHook(ZQOSRESOLVEHOOK pfnHook)
{
    pfnResolveHook = pfnHook;
}

void ZQOSSetConnectHook(ZQOSCONNECTHOOK pfnHook)
{
    pfnConnectHook = pfnHook;
}
