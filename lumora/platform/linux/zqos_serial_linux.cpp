// zqos: serial ports over termios. A port is opened without becoming the controlling
// terminal, made exclusive twice over (TIOCEXCL keeps out unprivileged openers, an flock
// keeps out every opener that asks for one, the privileged included), and read and written
// without blocking through poll, so that every wait is bounded by the port's time-outs, which
// the port keeps itself. The machine's ports come from sysfs; their "COM<n>" names from the
// "Ports" values of the key/value store, so that a device keeps its number across starts.
#include "lumora/platform/linux/zqos_devices.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <map>
#include <new>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

static_assert(sizeof(termios) <= sizeof(ZQOSSERIALSTATE::aSystem),
              "the port state must hold the system's record");

struct ZQOSSERIAL_ {
    int fd = -1;
    ZQOSSERIALTIMEOUTS timeouts = {UINT32_MAX, 0, 0, 0, 0}; // reads return what is there
    serial_icounter_struct counts = {};                     // at the last error check
    bool bCounts = false;                                   // counts holds a reading
    // Bytes read ahead from the device and not yet handed out: readers that ask for one byte
    // at a time cost a system call per block, not per byte.
    uint8_t aAhead[4096];
    uint32_t nAheadStart = 0, nAheadEnd = 0;
};

static const char16_t* const PORTS_KEY = u"Ports";

static int SerialFail(int nError)
{
    ZQOSSetLastError(uint32_t(nError));
    return 0;
}

// ---- Names -------------------------------------------------------------------------------

// The number of "COM<n>" (any case, n from 1, digits only); 0 for any other name.
static int ComNumber(const char* szName)
{
    if (strncasecmp(szName, "COM", 3) != 0 || szName[3] < '1' || szName[3] > '9')
        return 0;
    long n = 0;
    for (const char* p = szName + 3; *p; p++) {
        if (*p < '0' || *p > '9' || n > 99999)
            return 0;
        n = n * 10 + (*p - '0');
    }
    return int(n);
}

// The "Ports" values: port name (UTF-8) -> device path, text values only.
static void CollectPortName(const char16_t* pName, uint32_t nType, const void* pData,
                            uint32_t nSize, void* pContext)
{
    if (nType != ZQOS_REG_SZ || nSize < 2)
        return;
    std::u16string sWide(static_cast<const char16_t*>(pData), nSize / 2);
    sWide.resize(std::char_traits<char16_t>::length(sWide.c_str()));
    char szName[64], szPath[PATH_MAX];
    ZQOSWideToUtf8(pName, szName, sizeof(szName));
    ZQOSWideToUtf8(sWide.c_str(), szPath, sizeof(szPath));
    (*static_cast<std::map<std::string, std::string>*>(pContext))[szName] = szPath;
}

static std::map<std::string, std::string> ReadPortNames()
{
    std::map<std::string, std::string> ports;
    ZQOSRegEnumValues(ZQOS_HKEY_LOCAL_MACHINE, PORTS_KEY, CollectPortName, &ports);
    return ports;
}

// The device path a port name stands for; false when "COM<n>" names none.
static bool SerialDevicePath(const char* szName, std::string& sPath)
{
    if (ComNumber(szName) == 0) {
        sPath = szName;
        return true;
    }
    for (const auto& port : ReadPortNames()) {
        if (strcasecmp(port.first.c_str(), szName) == 0) {
            sPath = port.second;
            return true;
        }
    }
    return false;
}

// ---- Open and close ----------------------------------------------------------------------

ZQOSSERIAL ZQOSOpenSerial(const char* szName)
{
    std::string sPath;
    if (!szName || !SerialDevicePath(szName, sPath)) {
        SerialFail(ENOENT);
        return nullptr;
    }
    int fd = open(sPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SerialFail(errno);
        return nullptr;
    }
    termios t;
    if (tcgetattr(fd, &t) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        int nError = errno;
        close(fd);
        SerialFail(nError);
        return nullptr;
    }
    // TIOCEXCL does not stop a privileged opener; the lock does. Failing here leaves the
    // first opener's exclusive mode in place.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int nError = errno;
        close(fd);
        SerialFail(nError);
        return nullptr;
    }
    auto* hPort = new (std::nothrow) ZQOSSERIAL_;
    if (!hPort) {
        ioctl(fd, TIOCNXCL);
        close(fd);
        SerialFail(ENOMEM);
        return nullptr;
    }
    hPort->fd = fd;
    return hPort;
}

int ZQOSCloseSerial(ZQOSSERIAL hPort)
{
    if (!hPort)
        return SerialFail(EBADF);
    // The terminal keeps its exclusive mode while anyone else holds it open.
    ioctl(hPort->fd, TIOCNXCL);
    int nResult = close(hPort->fd);
    int nError = errno;
    delete hPort;
    return nResult == 0 ? 1 : SerialFail(nError);
}

// ---- Line settings -----------------------------------------------------------------------

struct BAUD {
    uint32_t nRate;
    speed_t nSpeed;
};
static const BAUD aBauds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// The fields a system record stands for (the modem lines aside).
static void DecodeTermios(const termios& t, ZQOSSERIALSTATE* pState)
{
    speed_t nSpeed = cfgetospeed(&t);
    pState->nBaudRate = 0;
    for (const BAUD& b : aBauds) {
        if (b.nSpeed == nSpeed)
            pState->nBaudRate = b.nRate;
    }
    switch (t.c_cflag & CSIZE) {
    case CS5:
        pState->nByteSize = 5;
        break;
    case CS6:
        pState->nByteSize = 6;
        break;
    case CS7:
        pState->nByteSize = 7;
        break;
    default:
        pState->nByteSize = 8;
        break;
    }
    pState->nParity = !(t.c_cflag & PARENB) ? 0 : (t.c_cflag & PARODD) ? 1 : 2;
    pState->nStopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    pState->bParityCheck = (t.c_iflag & INPCK) ? 1 : 0;
    pState->bOutxCtsFlow = (t.c_cflag & CRTSCTS) ? 1 : 0;
    pState->bOutX = (t.c_iflag & IXON) ? 1 : 0;
    pState->bInX = (t.c_iflag & IXOFF) ? 1 : 0;
    pState->bTxContinueOnXoff = (t.c_iflag & IXANY) ? 1 : 0;
    pState->bBinary = (t.c_lflag & ICANON) ? 0 : 1;
}

int ZQOSGetSerialState(ZQOSSERIAL hPort, ZQOSSERIALSTATE* pState)
{
    termios t;
    if (tcgetattr(hPort->fd, &t) != 0)
        return SerialFail(errno);
    memset(pState, 0, sizeof(*pState));
    memcpy(pState->aSystem, &t, sizeof(t));
    DecodeTermios(t, pState);
    int nLines = 0;
    if (ioctl(hPort->fd, TIOCMGET, &nLines) == 0) {
        pState->bDtr = (nLines & TIOCM_DTR) ? 1 : 0;
        pState->bRts = (nLines & TIOCM_RTS) ? 1 : 0;
    } else {
        pState->bDtr = pState->bRts = -1; // the device has no modem lines
    }
    return 1;
}

static void SetFlag(tcflag_t* pFlags, tcflag_t nBit, int bOn)
{
    *pFlags = bOn ? (*pFlags | nBit) : (*pFlags & ~nBit);
}

int ZQOSSetSerialState(ZQOSSERIAL hPort, const ZQOSSERIALSTATE* pState)
{
    termios t;
    memcpy(&t, pState->aSystem, sizeof(t));
    const BAUD* pBaud = nullptr;
    for (const BAUD& b : aBauds) {
        if (b.nRate == pState->nBaudRate)
            pBaud = &b;
    }
    static const tcflag_t aSizes[] = {CS5, CS6, CS7, CS8};
    if (!pBaud || pState->nByteSize < 5 || pState->nByteSize > 8 || pState->nParity < 0 ||
        pState->nParity > 2)
        return SerialFail(EINVAL);
    if (pState->bBinary) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0; // reads never wait inside the system: poll does the waiting
        t.c_cc[VTIME] = 0;
    }
    // Only what differs from the record is changed, so that a record read from the port
    // and written back unchanged restores every bit of it.
    ZQOSSERIALSTATE was;
    DecodeTermios(t, &was);
    if (pState->nBaudRate != was.nBaudRate) {
        cfsetispeed(&t, pBaud->nSpeed);
        cfsetospeed(&t, pBaud->nSpeed);
    }
    if (pState->nByteSize != was.nByteSize)
        t.c_cflag = (t.c_cflag & ~CSIZE) | aSizes[pState->nByteSize - 5];
    if (pState->nParity != was.nParity) {
        SetFlag(&t.c_cflag, PARENB, pState->nParity != 0);
        SetFlag(&t.c_cflag, PARODD, pState->nParity == 1);
    }
    if ((pState->nStopBits != 0) != (was.nStopBits != 0))
        SetFlag(&t.c_cflag, CSTOPB, pState->nStopBits != 0);
    if ((pState->bOutxCtsFlow != 0) != (was.bOutxCtsFlow != 0))
        SetFlag(&t.c_cflag, CRTSCTS, pState->bOutxCtsFlow);
    if ((pState->bParityCheck != 0) != (was.bParityCheck != 0))
        SetFlag(&t.c_iflag, INPCK, pState->bParityCheck);
    if ((pState->bOutX != 0) != (was.bOutX != 0))
        SetFlag(&t.c_iflag, IXON, pState->bOutX);
    if ((pState->bInX != 0) != (was.bInX != 0))
        SetFlag(&t.c_iflag, IXOFF, pState->bInX);
    if ((pState->bTxContinueOnXoff != 0) != (was.bTxContinueOnXoff != 0))
        SetFlag(&t.c_iflag, IXANY, pState->bTxContinueOnXoff);
    if (tcsetattr(hPort->fd, TCSANOW, &t) != 0)
        return SerialFail(errno);
    // Modem lines only where the device has them (a pseudo-terminal has none).
    int nRaise = (pState->bDtr == 1 ? TIOCM_DTR : 0) | (pState->bRts == 1 ? TIOCM_RTS : 0);
    int nLower = (pState->bDtr == 0 ? TIOCM_DTR : 0) | (pState->bRts == 0 ? TIOCM_RTS : 0);
    if (nRaise)
        ioctl(hPort->fd, TIOCMBIS, &nRaise);
    if (nLower)
        ioctl(hPort->fd, TIOCMBIC, &nLower);
    return 1;
}

int ZQOSGetSerialTimeouts(ZQOSSERIAL hPort, ZQOSSERIALTIMEOUTS* pTimeouts)
{
    *pTimeouts = hPort->timeouts;
    return 1;
}

int ZQOSSetSerialTimeouts(ZQOSSERIAL hPort, const ZQOSSERIALTIMEOUTS* pTimeouts)
{
    hPort->timeouts = *pTimeouts;
    return 1;
}

int ZQOSPurgeSerial(ZQOSSERIAL hPort)
{
    hPort->nAheadStart = hPort->nAheadEnd = 0;
    return tcflush(hPort->fd, TCIOFLUSH) == 0 ? 1 : SerialFail(errno);
}

int ZQOSClearSerialErrors(ZQOSSERIAL hPort, uint32_t* pErrors)
{
    *pErrors = 0;
    serial_icounter_struct now = {};
    if (ioctl(hPort->fd, TIOCGICOUNT, &now) != 0)
        return 1; // no counts kept: nothing to report
    if (hPort->bCounts) {
        const serial_icounter_struct& was = hPort->counts;
        if (now.buf_overrun != was.buf_overrun)
            *pErrors |= 0x01; // input buffer overflow
        if (now.overrun != was.overrun)
            *pErrors |= 0x02;
        if (now.parity != was.parity)
            *pErrors |= 0x04;
        if (now.frame != was.frame)
            *pErrors |= 0x08;
        if (now.brk != was.brk)
            *pErrors |= 0x10;
    }
    hPort->counts = now;
    hPort->bCounts = true;
    return 1;
}

// ---- Reading and writing -----------------------------------------------------------------

static uint64_t SerialNowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// A total time-out in ms of multiplier x bytes + constant, held within an int.
static int SerialTotalTimeout(uint32_t nMultiplier, uint32_t nConstant, uint32_t nLength)
{
    uint64_t n = uint64_t(nMultiplier) * nLength + nConstant;
    return n > uint64_t(INT_MAX) ? INT_MAX : int(n);
}

// Polls for the event until the deadline (-1: none); 1 ready, 0 timed out, -1 failed.
static int SerialWaitReady(int fd, short nEvent, int nTimeout)
{
    uint64_t nDeadline = SerialNowMs() + uint64_t(nTimeout < 0 ? 0 : nTimeout);
    for (;;) {
        int nLeft = -1;
        if (nTimeout >= 0) {
            uint64_t nNow = SerialNowMs();
            nLeft = nNow >= nDeadline ? 0 : int(nDeadline - nNow);
        }
        pollfd p = {fd, nEvent, 0};
        int n = poll(&p, 1, nLeft);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SerialFail(errno) - 1;
        if (n == 0)
            return 0;
        if (p.revents & nEvent)
            return 1;
        // Hung up or broken without data: the device is gone.
        return SerialFail((p.revents & POLLNVAL) ? EBADF : EIO) - 1;
    }
}

// Hands out read-ahead bytes; 0 when there are none.
static uint32_t TakeAhead(ZQOSSERIAL hPort, void* pBuffer, uint32_t nLength)
{
    uint32_t n = std::min(nLength, hPort->nAheadEnd - hPort->nAheadStart);
    memcpy(pBuffer, hPort->aAhead + hPort->nAheadStart, n);
    hPort->nAheadStart += n;
    return n;
}

// One read of what the device holds into the read-ahead buffer: 1 read, 0 nothing there,
// -1 failed.
static int FillAhead(ZQOSSERIAL hPort)
{
    ssize_t n = read(hPort->fd, hPort->aAhead, sizeof(hPort->aAhead));
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    if (n < 0)
        return SerialFail(errno) - 1;
    hPort->nAheadStart = 0;
    hPort->nAheadEnd = uint32_t(n);
    return n > 0 ? 1 : 0;
}

int ZQOSReadSerial(ZQOSSERIAL hPort, void* pBuffer, uint32_t nLength, uint32_t* pRead)
{
    *pRead = 0;
    if (nLength == 0)
        return 1;
    if ((*pRead = TakeAhead(hPort, pBuffer, nLength)) != 0)
        return 1;
    // What is there already comes without a wait.
    int nFilled = FillAhead(hPort);
    if (nFilled == 0) {
        const ZQOSSERIALTIMEOUTS& to = hPort->timeouts;
        int nTimeout = SerialTotalTimeout(to.nReadTotalMultiplier, to.nReadTotalConstant, nLength);
        if (nTimeout == 0 && to.nReadInterval != UINT32_MAX)
            nTimeout = -1; // no time-out at all: wait for the first byte
        int nReady = SerialWaitReady(hPort->fd, POLLIN, nTimeout);
        if (nReady <= 0)
            return nReady == 0 ? 1 : 0;
        nFilled = FillAhead(hPort);
    }
    if (nFilled < 0)
        return 0;
    *pRead = TakeAhead(hPort, pBuffer, nLength);
    return 1;
}

int ZQOSWriteSerial(ZQOSSERIAL hPort, const void* pBuffer, uint32_t nLength, uint32_t* pWritten)
{
    *pWritten = 0;
    const ZQOSSERIALTIMEOUTS& to = hPort->timeouts;
    int nTimeout = SerialTotalTimeout(to.nWriteTotalMultiplier, to.nWriteTotalConstant, nLength);
    if (nTimeout == 0)
        nTimeout = ZQOS_SERIAL_WRITE_LIMIT;
    uint64_t nDeadline = SerialNowMs() + uint64_t(nTimeout);
    const auto* p = static_cast<const BYTE*>(pBuffer);
    while (*pWritten < nLength) {
        ssize_t n = write(hPort->fd, p + *pWritten, nLength - *pWritten);
        if (n > 0) {
            *pWritten += uint32_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return SerialFail(errno);
        uint64_t nNow = SerialNowMs();
        if (nNow >= nDeadline)
            return 1; // timed out: a short count tells
        int nReady = SerialWaitReady(hPort->fd, POLLOUT, int(nDeadline - nNow));
        if (nReady < 0)
            return 0;
    }
    return 1;
}

// ---- The machine's ports -----------------------------------------------------------------

static std::atomic<const char*> szSysfsRoot{nullptr};
static std::string sSysfsRootStore; // owns what szSysfsRoot points to

void ZQOSSetSysfsRoot(const char* szRoot)
{
    szSysfsRoot = nullptr;
    if (szRoot) {
        sSysfsRootStore = szRoot;
        szSysfsRoot = sSysfsRootStore.c_str();
    }
}

// The first line of a small text file, without its line end; "" when unreadable.
static std::string SysfsFirstLine(const std::string& sPath)
{
    FILE* pFile = fopen(sPath.c_str(), "r");
    if (!pFile)
        return "";
    char szLine[256] = "";
    if (!fgets(szLine, sizeof(szLine), pFile))
        szLine[0] = 0;
    fclose(pFile);
    szLine[strcspn(szLine, "\r\n")] = 0;
    return szLine;
}

static std::string SysfsDescription(const std::string& sDevice)
{
    static const char* const aProducts[] = {"/product", "/../product", "/../../product"};
    for (const char* szProduct : aProducts) {
        std::string s = SysfsFirstLine(sDevice + szProduct);
        if (!s.empty())
            return s;
    }
    char szDriver[PATH_MAX];
    ssize_t n = readlink((sDevice + "/driver").c_str(), szDriver, sizeof(szDriver) - 1);
    if (n <= 0)
        return "";
    szDriver[n] = 0;
    const char* pSlash = strrchr(szDriver, '/');
    return pSlash ? pSlash + 1 : szDriver;
}

// The port name of a device path: the "Ports" value that names it, else the lowest free
// "COM<n>", stored so that the device keeps it across starts.
static std::string PortNameOf(const std::string& sDevice, std::map<std::string, std::string>& ports)
{
    for (const auto& port : ports) {
        if (port.second == sDevice)
            return port.first;
    }
    int nFree = 1;
    for (;; nFree++) {
        bool bTaken = false;
        for (const auto& port : ports)
            bTaken = bTaken || ComNumber(port.first.c_str()) == nFree;
        if (!bTaken)
            break;
    }
    std::string sPortName = "COM" + std::to_string(nFree);
    ports[sPortName] = sDevice;
    char16_t szWideName[16], szWidePath[PATH_MAX];
    ZQOSUtf8ToWide(sPortName.c_str(), szWideName, 16);
    size_t nPath = ZQOSUtf8ToWide(sDevice.c_str(), szWidePath, PATH_MAX);
    ZQOSRegSetValue(ZQOS_HKEY_LOCAL_MACHINE, PORTS_KEY, szWideName, ZQOS_REG_SZ, szWidePath,
                    uint32_t((nPath + 1) * sizeof(char16_t)));
    return sPortName;
}

// The names in a folder but for the hidden ones, sorted: the ports come in the same order on
// every listing. False (errno kept) when the folder cannot be read.
static bool SortedNames(const std::string& sFolder, std::vector<std::string>* pNames)
{
    DIR* pDir = opendir(sFolder.c_str());
    if (!pDir)
        return false;
    while (dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] != '.')
            pNames->push_back(pEntry->d_name);
    }
    closedir(pDir);
    std::sort(pNames->begin(), pNames->end());
    return true;
}

int ZQOSEnumSerialPorts(ZQOSSERIALPORTPROC pfnPort, void* pContext)
{
    const char* szRoot = szSysfsRoot.load();
    if (!szRoot) {
        // Whole-program tests stand folders of their own in for the machine's.
        const char* szEnv = getenv("ZQ_SYSFS_ROOT");
        szRoot = szEnv && *szEnv ? szEnv : nullptr;
    }
    bool bDevicesChosen = false;
    const std::string sDeviceRoot = ZQOSDeviceRoot(&bDevicesChosen);
    std::map<std::string, std::string> ports = ReadPortNames();
    std::vector<std::string> lListed; // the device nodes listed, as their real paths
    if (!szRoot || szRoot[0]) {       // "": tests of a machine without serial ports
        std::string sClass = std::string(szRoot ? szRoot : "/sys") + "/class/tty";
        std::vector<std::string> lNames;
        if (!SortedNames(sClass, &lNames))
            return SerialFail(errno);
        for (const std::string& sName : lNames) {
            std::string sEntry = sClass + "/" + sName;
            struct stat st;
            if (stat((sEntry + "/device").c_str(), &st) != 0)
                continue;
            // The built-in UART driver lists every slot it has; one without a type is empty.
            if (sName.compare(0, 4, "ttyS") == 0) {
                std::string sType = SysfsFirstLine(sEntry + "/type");
                if (sType.empty() || atoi(sType.c_str()) == 0)
                    continue;
            }
            std::string sDevice = "/dev/" + sName;
            lListed.push_back(sDevice);
            pfnPort(PortNameOf(sDevice, ports).c_str(),
                    SysfsDescription(sEntry + "/device").c_str(), pContext);
        }
    }
    // The stable links udev makes for plugged-in devices; one that leads to a device listed
    // above is that device. The rest (a device the system does not list as a tty of its own)
    // are ports by their link, described by the link's name.
    if (bDevicesChosen || !szRoot) {
        std::string sById = sDeviceRoot + "/serial/by-id";
        std::vector<std::string> lLinks;
        SortedNames(sById, &lLinks); // none when the folder is not there
        for (const std::string& sLink : lLinks) {
            std::string sPath = sById + "/" + sLink;
            char szReal[PATH_MAX];
            if (!realpath(sPath.c_str(), szReal) ||
                std::find(lListed.begin(), lListed.end(), szReal) != lListed.end())
                continue;
            pfnPort(PortNameOf(sPath, ports).c_str(), sLink.c_str(), pContext);
        }
    }
    return 1;
}
