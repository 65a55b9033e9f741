/*
 * Cuts checked payloads out of a serial byte stream, decodes them into the driver's record and
 * frames the replies and commands that go back. ReadPacket strips the framing, so byte 0 of what
 * ProcessPacket receives is the message number and the offsets in the handlers count from there.
 * The tracker message fills the satellite table and the navigation message marks the used
 * satellites in it, so the second depends on the first. Handling tracker data also writes: it
 * polls the clock, and the answer updates the drift that the next navigation initialisation sends.
 * Outgoing payloads pass through SendPayload and then SendMessage.
 */
#include "gpslib/gpscomm/sirfprotocol.h"

#include "gpslib/gpscomm/geodesy.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/platform/linux/zqos.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

static const uint8_t SIRF_START1 = 0xA0, SIRF_START2 = 0xA2;
static const uint8_t SIRF_END1 = 0xB0, SIRF_END2 = 0xB3;
// The one-pulse-per-second time message: some receivers send it with a length of 0.
static const uint32_t SIRF_PPS_TIME_LENGTH = 19;
static const double SIRF_MAX_SNR = 50; // dB-Hz; the signal bars end there
static const int SIRF_DEBUG_CHARS = 600;

// ---- Bytes -------------------------------------------------------------------------------

static uint16_t SirfU16(const uint8_t* p)
{
    // The first byte weighs 256: the bytes 01 2C give 256 + 44 = 300.
    return uint16_t(p[0] << 8 | p[1]);
}

static int16_t SirfS16(const uint8_t* p)
{
    // The cast reads the 16 bits as two's complement: FF FE is 65534 unsigned and becomes -2.
    return int16_t(SirfU16(p));
}

static uint32_t SirfU32(const uint8_t* p)
{
    // The casts come before the shifts because a byte would otherwise be promoted to a signed int,
    // and a first byte of 0x80 or more would be shifted into its sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

static int32_t SirfS32(const uint8_t* p)
{
    return int32_t(SirfU32(p));
}

static void SirfPut16(uint8_t* p, uint32_t n)
{
    // Bits above the low 16 are dropped, which SirfPut32 relies on when it passes the whole number
    // for its lower half.
    p[0] = uint8_t(n >> 8);
    p[1] = uint8_t(n);
}

static void SirfPut32(uint8_t* p, uint32_t n)
{
    SirfPut16(p, n >> 16);
    SirfPut16(p + 2, n);
}

// One line of debugger output, printf-style.
static void SirfDebug(const char* szFormat, ...)
{
    char szText[SIRF_DEBUG_CHARS];
    va_list args;
    va_start(args, szFormat);
    ZQVSNPrintfA(szText, sizeof(szText), szFormat, args);
    va_end(args);
    // The same character count is enough here, since UTF-8 text never needs more UTF-16 units than
    // it has bytes.
    char16_t szWide[SIRF_DEBUG_CHARS];
    ZQOSUtf8ToWide(szText, szWide, SIRF_DEBUG_CHARS);
    ZQOSDebugOutput(szWide);
}

// Bytes nFirst to nEnd - 1 of a payload as a text: a copy that ends at the first zero.
static void SirfText(const uint8_t* p, uint32_t nFirst, uint32_t nEnd, char* szText,
                     size_t nCapacity)
{
    // The comparison comes first because the difference is unsigned: an end before the start would
    // wrap to a huge length instead of giving an empty text.
    size_t n = nEnd > nFirst ? nEnd - nFirst : 0;
    // One place is kept for the terminator, so the capacity must be at least 1.
    if (n > nCapacity - 1)
        n = nCapacity - 1;
    memcpy(szText, p + nFirst, n);
    szText[n] = 0;
}

// "%d.%d.%d" at the start of a text: three digit groups joined by points.
static bool SirfIsVersionNumber(const char* sz)
{
    // What follows the third group is not looked at: "3.1.0-rc" passes, while "3.1" fails because
    // the third group has no point before it.
    for (int nGroup = 0; nGroup < 3; nGroup++) {
        if (nGroup > 0 && *sz++ != '.')
            return false;
        if (*sz == '-' || *sz == '+')
            sz++;
        if (*sz < '0' || *sz > '9')
            return false;
        while (*sz >= '0' && *sz <= '9')
            sz++;
    }
    return true;
}

// ---- The frame reader --------------------------------------------------------------------

bool SIRFPROTOCOL::Fail(int nCode)
{
    // Returning false from here lets a caller report and leave in one statement, also inside the
    // header lambda.
    GetConnection()->ReportError(nCode, 0);
    return false;
}

// On entry *pSize is the capacity of the buffer. It is replaced only after a whole frame has
// passed, so a failed read leaves it as it was.
bool SIRFPROTOCOL::ReadPacket(uint8_t* pBuffer, uint32_t* pSize)
{
    if (!GetConnection())
        return false;
    return ReadFrame(pBuffer, *pSize, pSize);
}

// The budget keeps a line of garbage from holding the reader forever: every byte looked at
// before the payload costs one, and the payload must fit into what is left.
bool SIRFPROTOCOL::ReadFrame(uint8_t* pBuffer, uint32_t nCapacity, uint32_t* pSize)
{
    GPSCONNECTIONMANAGER* pManager = GetConnection();
    // Signed and 64 bits wide, so that a capacity of 0 gives -1 and fails at the first byte
    // instead of wrapping to a large budget.
    int64_t nBudget = int64_t(nCapacity) - 1;
    auto ReadHeaderByte = [&](uint8_t* pc) {
        if (--nBudget < 1)
            return Fail(GPSERROR_INVALID_DATA);
        return pManager->Read(pc, 1);
    };
    uint8_t c = 0;
    for (;;) {
        do {
            if (!ReadHeaderByte(&c))
                return false;
        } while (c != SIRF_START1);
        if (!ReadHeaderByte(&c))
            return false;
        if (c == SIRF_START2)
            break;
    }
    uint8_t aLength[2];
    if (!ReadHeaderByte(&aLength[0]) || !ReadHeaderByte(&aLength[1]))
        return false;
    uint32_t nLength = SirfU16(aLength);
    // The length is checked before the payload is read, so a false start pair inside other data
    // cannot make the reader wait for up to 65535 bytes.
    if (nLength > SIRF_MAX_LENGTH)
        return Fail(GPSERROR_CRC);
    // The 4 stands for checksum and end sequence. With a capacity of 1100 and no garbage, the four
    // header bytes leave 1095 of the initial 1099; a payload of 1024 then leaves 67, so it is
    // accepted.
    nBudget -= nLength + 4;
    if (nBudget <= 0 || nCapacity < 1)
        return Fail(GPSERROR_INVALID_DATA);
    // The first payload byte is read alone because it decides whether a length of 0 is acceptable.
    if (!pManager->Read(pBuffer, 1))
        return false;
    if (nLength == 0) {
        if (pBuffer[0] != SIRF_MSG_PPS_TIME)
            return Fail(GPSERROR_CRC);
        nLength = SIRF_PPS_TIME_LENGTH;
        // The budget was charged for a length of 0, so the substituted length needs its own check
        // against the buffer.
        if (nLength > nCapacity)
            return Fail(GPSERROR_INVALID_DATA);
    }
    uint8_t aTail[4];
    // One payload byte is already in the buffer, so only the rest is read, and nothing more for a
    // payload of a single byte. The tail holds two checksum bytes and two end bytes.
    if ((nLength > 1 && !pManager->Read(pBuffer + 1, nLength - 1)) || !pManager->Read(aTail, 4))
        return false;
    // Compared whole: a received checksum with bit 15 set never matches the 15-bit sum.
    if (!pManager->Cfg.ignore_checksums && SirfU16(aTail) != Checksum(pBuffer, nLength))
        return Fail(GPSERROR_CRC);
    // The end sequence is required even when the configuration ignores checksums, so a frame of
    // the wrong length is still likely to be caught.
    if (aTail[2] != SIRF_END1 || aTail[3] != SIRF_END2)
        return Fail(GPSERROR_CRC);
    *pSize = nLength;
    return true;
}

uint16_t SIRFPROTOCOL::Checksum(const uint8_t* pPayload, uint32_t nLength)
{
    // 32 bits cannot overflow at the permitted lengths: 1024 bytes of 255 add up to 261120, of
    // which the mask keeps 31744.
    uint32_t nSum = 0;
    for (uint32_t i = 0; i < nLength; i++)
        nSum += pPayload[i];
    return uint16_t(nSum & 0x7FFF);
}

// ---- The packet handler ------------------------------------------------------------------

void SIRFPROTOCOL::ProcessPacket(const uint8_t* pBuffer, uint32_t nLength)
{
    // The handlers below use pDriver and byte 0 without checking them again, so both conditions
    // must hold before the switch.
    if (!pDriver || nLength == 0)
        return;
    switch (pBuffer[0]) {
    case SIRF_MSG_NAVIGATION:
        if (!(nSeen & SIRF_SEEN_GGA))
            OnNavigation(pBuffer, nLength);
        break;
    case SIRF_MSG_TRACKER:
        OnTracker(pBuffer, nLength);
        break;
    case SIRF_MSG_VERSION:
        OnVersion(pBuffer, nLength);
        break;
    case SIRF_MSG_CLOCK:
        // The drift occupies bytes 8 to 11, hence at least 12 bytes. SendNavigationInit later
        // sends the stored value back to the receiver.
        if (nLength >= 12)
            pDriver->Cfg.nInitClockDrift = SirfS32(pBuffer + 8);
        break;
    case 8:
    case 9:
    case 13:
    case 18:
    case 27:
    case 28:
    case 30:
    case 41:
    case 50:
    case SIRF_MSG_PPS_TIME:
        break; // known, of no use here
    case SIRF_MSG_ERROR:
        OnError(pBuffer, nLength);
        break;
    case SIRF_MSG_ACK:
        // The clock-status poll goes out with every tracker message: its answers would
        // flood the trace.
        if (nLength >= 2 && pBuffer[1] != SIRF_MSG_POLL_CLOCK)
            pDriver->TraceLog("SIRF ACK'd command#%x", unsigned(pBuffer[1]));
        break;
    case SIRF_MSG_NACK:
        if (nLength >= 2)
            pDriver->TraceLog("SIRF NACK'd command#%x", unsigned(pBuffer[1]));
        break;
    case SIRF_MSG_DEVELOPMENT:
        OnDevelopment(pBuffer, nLength);
        break;
    default:
        SirfDebug("Unknown packet type=%x\n", unsigned(pBuffer[0]));
        break;
    }
}

// Measured navigation data: fix state, the satellites of the solution, and with a fix the
// position, velocity, hdop and time.
void SIRFPROTOCOL::OnNavigation(const uint8_t* p, uint32_t nLength)
{
    if (nLength < 29) // through the count of satellites in the solution
        return;
    GPSDATA& data = pDriver->Data;
    uint8_t nModeByte = p[19];
    if (nModeByte & 0x40)
        data.Position.hdop.Set(0);
    // The low three bits choose the mode and bit 0x80 the status: 0x84 has type 4 and becomes a 3D
    // DGPS fix, 0x03 an ordinary 2D fix, and type 0 no fix whatever the high bit says.
    int nType = nModeByte & 7, nMode = GPSFIXMODE_NO_FIX, nStatus = GPSFIXSTATUS_NO_FIX;
    if (nType != 0) {
        nStatus = (nModeByte & 0x80) ? GPSFIXSTATUS_DGPS_FIX : GPSFIXSTATUS_FIX;
        nMode = nType == 4 || nType == 6 ? GPSFIXMODE_3D : GPSFIXMODE_2D;
    }
    if (data.SetFixState(nMode, nStatus))
        pDriver->OnFixState();

    GPSSATELLITES& sats = data.Satellites;
    // The marks are cleared first so that a satellite that has left the solution does not stay
    // marked.
    for (uint8_t& b : sats.bUsed)
        b = 0;
    // The count is cut to the bytes that arrived: a message of 35 bytes that claims 12 satellites
    // has room for 6 after byte 28, so 6 are read.
    uint32_t nUsed = p[28] < nLength - 29 ? p[28] : nLength - 29;
    int nChannels = sats.nChannels < GPS_CHANNELS ? int(sats.nChannels) : int(GPS_CHANNELS);
    // The message lists satellite numbers, while the marks belong to table slots, so each number
    // is looked up. One that the last tracker message did not report leaves no mark.
    for (uint32_t k = 0; k < nUsed; k++)
        for (int i = 0; i < nChannels; i++)
            if (sats.nPRN[i] == p[29 + k]) {
                sats.bUsed[i] = 1;
                break;
            }

    // Without a valid fix the fix state and the marks above are already updated, but position,
    // speed, heading and time keep their previous values.
    if (!pDriver->HasValidFix())
        return;
    // The byte counts fifths: 9 becomes 1.8.
    data.Position.hdop.Set(p[20] / 5.0);
    int32_t nX = SirfS32(p + 1), nY = SirfS32(p + 5), nZ = SirfS32(p + 9);
    // The earth's centre is no position, whatever the mode byte says.
    if (nX != 0 || nY != 0 || nZ != 0) {
        // The angles come back in radians. They are converted to degrees for the record but used
        // as they are in the rotation below.
        double dPhi, dLambda, dHeight;
        EcefToGeodetic(nX, nY, nZ, &dPhi, &dLambda, &dHeight);
        data.Position.dLatitude = dPhi * 180 / M_PI;
        data.Position.dLongitude = dLambda * 180 / M_PI;
        data.Position.dAltitude = dHeight;
        // The components are signed and count eighths: a raw 80 is 10 metres per second, and the
        // factor 3.6 further down turns that into 36 km/h.
        double vX = SirfS16(p + 13) / 8.0, vY = SirfS16(p + 15) / 8.0, vZ = SirfS16(p + 17) / 8.0;
        double dSinPhi = sin(dPhi), dCosPhi = cos(dPhi);
        double dSinLambda = sin(dLambda), dCosLambda = cos(dLambda);
        // Rotates the earth-centred velocity into north and east at the current position. At
        // latitude 0 and longitude 0 this leaves vN = vZ and vE = vY. The vertical part is not
        // computed, so climbing adds nothing to the speed.
        double vN = -vX * dSinPhi * dCosLambda - vY * dSinPhi * dSinLambda + vZ * dCosPhi;
        double vE = -vX * dSinLambda + vY * dCosLambda;
        data.SetSpeed(sqrt(vN * vN + vE * vE) * 3.6, true);
        // With east as the first argument the angle runs clockwise from north. atan2 returns -180
        // to 180 degrees, so due west comes out as -90 and is moved to 270 below. Standing still
        // gives 0.
        double dHeading = vN == 0 && vE == 0 ? 0 : atan2(vE, vN);
        if (dHeading < 0)
            dHeading += 2 * M_PI;
        data.SetHeading(dHeading * 180 / M_PI, true);
        // The tick is set before the event, so that a handler of OnPosition finds the record
        // complete.
        data.Position.dwTick = ZQOSGetTickCount();
        pDriver->OnPosition();
    }
    SetTime(SirfU16(p + 22), SirfU32(p + 24));
}

// GPS week and time of week (hundredths of a second) as the record's UTC time and as the
// receiver's next hot-start time.
void SIRFPROTOCOL::SetTime(uint16_t nWeek, uint32_t nTimeOfWeek)
{
    GPSUTCTIME utc;
    int32_t nFullWeek = 0;
    // A time that cannot be converted leaves both the record and the stored start time untouched.
    if (!GpsTimeToUtc(nWeek, nTimeOfWeek, &utc, &nFullWeek))
        return;
    GPSCFG& cfg = pDriver->Cfg;
    cfg.nInitWeek = nFullWeek;
    cfg.nInitTow = int32_t(nTimeOfWeek);
    GPSDATA& data = pDriver->Data;
    // The remainder is in hundredths: a time of week of 12345678 leaves 78, which is 780 ms.
    data.nMillisecond = int32_t(nTimeOfWeek % 100) * 10;
    data.nYear = utc.nYear;
    data.nMonth = uint8_t(utc.nMonth);
    data.nDay = uint8_t(utc.nDay);
    data.nHour = uint8_t(utc.nHour);
    data.nMinute = uint8_t(utc.nMinute);
    data.nSecond = uint8_t(utc.nSecond);
    data.dwTimeTick = data.dwDateTick = ZQOSGetTickCount();
    // The record takes the time even without a fix; only the event is held back.
    if (data.nFixMode != GPSFIXMODE_NO_FIX)
        pDriver->OnTime();
}

// Measured tracker data: the satellite table, then the clock-status poll whose answer keeps
// the stored clock drift current.
void SIRFPROTOCOL::OnTracker(const uint8_t* p, uint32_t nLength)
{
    // Eight bytes cover the message number, the week, the time of week and the channel count in
    // byte 7.
    if (nLength < 8)
        return;
    if (pDriver->HasValidFix())
        SetTime(SirfU16(p + 1), SirfU32(p + 3));
    GPSSATELLITES& sats = pDriver->Data.Satellites;
    uint32_t nChannels = p[7];
    if (nChannels > SIRF_CHANNELS)
        nChannels = SIRF_CHANNELS;
    // Only channel blocks that arrived whole are read: a message of 100 bytes has 92 after its
    // header, enough for 6 blocks of 15.
    if (nChannels > (nLength - 8) / SIRF_CHANNEL_BYTES)
        nChannels = (nLength - 8) / SIRF_CHANNEL_BYTES;
    sats.nChannels = uint8_t(nChannels);
    // A number of 0 marks an empty slot, so satellites of an earlier, longer message do not linger
    // behind the new ones.
    for (uint32_t i = nChannels; i < GPS_CHANNELS; i++)
        sats.nPRN[i] = 0;
    for (uint32_t j = 0; j < nChannels; j++) {
        const uint8_t* b = p + 8 + SIRF_CHANNEL_BYTES * j;
        sats.nPRN[j] = b[0];
        // Azimuth comes in steps of 1.5 degrees and elevation in half degrees: 61 gives 91.5 and
        // 90 gives 45. Dividing by 2.0 rather than 2 keeps the halves.
        sats.dAzimuth[j] = b[1] * 3 / 2.0;
        sats.dElevation[j] = b[2] / 2.0;
        int nSum = 0;
        // Bytes 5 to 14 are the ten samples, and the value stored is their mean, capped at
        // SIRF_MAX_SNR.
        for (int k = 5; k < SIRF_CHANNEL_BYTES; k++) // carrier to noise of ten 100 ms
            nSum += b[k];
        double dSNR = nSum / 10.0;
        sats.dSNR[j] = dSNR > SIRF_MAX_SNR ? SIRF_MAX_SNR : dSNR;
        // A channel without signal in all ten samples is emptied but still counted, so the later
        // slots keep their places.
        if (sats.dSNR[j] == 0)
            sats.nPRN[j] = 0;
    }
    sats.dwTick = ZQOSGetTickCount();
    pDriver->OnSatellites();
    const uint8_t aPollClock[] = {SIRF_MSG_POLL_CLOCK, 0};
    // The result is not used: if this write fails, the next tracker message sends the poll again.
    SendPayload(aPollClock, sizeof(aPollClock));
}

void SIRFPROTOCOL::OnVersion(const uint8_t* p, uint32_t nLength)
{
    // The lower limit makes nLength - 1 at least 1, which gives an empty text for the shortest
    // message; the upper one keeps the text within szText.
    if (nLength > SIRF_MAX_VERSION || nLength < 2)
        return;
    // The last byte is taken for the text's end.
    char szText[SIRF_MAX_VERSION + 1];
    SirfText(p, 1, nLength - 1, szText, sizeof(szText));
    pDriver->TraceLog("SIRF SW version packet received: %s", szText);
    if (SirfIsVersionNumber(szText))
        SirfDebug("Firmware: %s\n", szText);
}

void SIRFPROTOCOL::ErrorText(const uint8_t* p, uint32_t nLength, char* szText, size_t nCapacity)
{
    // Emptied first, so that a return for a message too short leaves "", which OnError takes as
    // nothing to log.
    szText[0] = 0;
    if (nLength < 3)
        return;
    const char* szSram = "Failed SRAM checksum during startup. Details: ";
    int nError = SirfS16(p + 1);
    if (nError == 2) {
        // The satellite number lies in bytes 5 to 8, so a shorter message of this kind yields no
        // text.
        if (nLength >= 9)
            ZQSNPrintfA(szText, nCapacity, "Subframe error on PRN %ld\n", long(SirfS32(p + 5)));
    } else if (nError == 4104) {
        if (nLength < 5)
            return;
        switch (SirfS16(p + 3)) {
        case 2:
            ZQSNPrintfA(szText, nCapacity,
                        "%sPosition and time checksum failure forced a cold "
                        "start.\n",
                        szSram);
            break;
        case 3:
            ZQSNPrintfA(szText, nCapacity,
                        "%sClock offset checksum failure or clock offset "
                        "value is out of range.\n",
                        szSram);
            break;
        case 4:
            ZQSNPrintfA(szText, nCapacity, "%sReceiver control flags had checksum failures.\n",
                        szSram);
            break;
        default:
            ZQSNPrintfA(szText, nCapacity, "%sMessage type=%d.\n", szSram, int(SirfS16(p + 3)));
            break;
        }
    } else if (nError == 4105 || nError == 4107) {
        ZQSNPrintfA(szText, nCapacity,
                    "Failed battery-backing position because current "
                    "navigation mode is not KFNav and not LSQFix.\n");
    } else {
        ZQSNPrintfA(szText, nCapacity, "Error ID from receiver: %d\n", nError);
    }
}

void SIRFPROTOCOL::OnError(const uint8_t* p, uint32_t nLength)
{
    char szText[200];
    ErrorText(p, nLength, szText, sizeof(szText));
    if (szText[0])
        pDriver->TraceLog("SIRF Error packet: %s", szText);
}

// Development data: a text line of the receiver's own.
void SIRFPROTOCOL::OnDevelopment(const uint8_t* p, uint32_t nLength)
{
    // Sixteen characters less than the buffer in SirfDebug: the longest text of 583, the 12 of the
    // prefix, a newline and the terminator make 597 of 600.
    char szText[SIRF_DEBUG_CHARS - 16];
    SirfText(p, 1, nLength, szText, sizeof(szText));
    size_t n = strlen(szText);
    // Newlines are removed first and blanks second, so "ok  \n\n" becomes "ok".
    while (n > 0 && szText[n - 1] == '\n')
        n--;
    while (n > 0 && szText[n - 1] == ' ')
        n--;
    szText[n] = 0;
    SirfDebug("SIRF DEBUG: %s\n", szText);
}

// ---- Writing -----------------------------------------------------------------------------

bool SIRFPROTOCOL::SendMessage(uint8_t* pFrame)
{
    GPSCONNECTIONMANAGER* pManager = GetConnection();
    // The length is taken back from the frame's own header, so bytes 2 and 3 must be right before
    // the call; they decide where the checksum and end sequence are written.
    uint32_t nLength = SirfU16(pFrame + 2);
    uint16_t nSum = Checksum(pFrame + 4, nLength);
    pFrame[4 + nLength] = uint8_t((nSum >> 8) & 0x7F);
    pFrame[5 + nLength] = uint8_t(nSum);
    pFrame[6 + nLength] = SIRF_END1;
    pFrame[7 + nLength] = SIRF_END2;
    // The clock poll shows the result: payload 90 00 sums to 0x90 and goes out as A0 A2 00 02 90
    // 00 00 90 B0 B3, 10 bytes.
    return pManager && pManager->Write(pFrame, nLength + SIRF_FRAME_EXTRA);
}

bool SIRFPROTOCOL::SendPayload(const uint8_t* pPayload, uint32_t nLength)
{
    // This limit protects the fixed buffer below, which has room for the largest payload and its
    // framing.
    if (nLength > SIRF_MAX_LENGTH)
        return false;
    uint8_t aFrame[SIRF_MAX_LENGTH + SIRF_FRAME_EXTRA];
    aFrame[0] = SIRF_START1;
    aFrame[1] = SIRF_START2;
    SirfPut16(aFrame + 2, nLength);
    memcpy(aFrame + 4, pPayload, nLength);
    return SendMessage(aFrame);
}

// A hot start from the stored position and clock drift at the system's time; a cold one
// when no position was ever stored.
bool SIRFPROTOCOL::SendNavigationInit()
{
    // The connection is used unchecked here; InitReceiver tests it before calling.
    GPSCONNECTIONMANAGER* pManager = GetConnection();
    GPSCFG& cfg = pManager->Cfg;
    // This runs before the fields are read, so the trace and the message carry the values it
    // leaves in them. Its result goes out as the last byte.
    int nResetConfig = cfg.StampInitTime();
    pManager->TraceLog("send SIRF navinit params: cmd=%d, x=%d, y=%d, z=%d, week=%d, tow=%d, "
                       "clk=%d",
                       nResetConfig, cfg.nInitX, cfg.nInitY, cfg.nInitZ, cfg.nInitWeek,
                       cfg.nInitTow, cfg.nInitClockDrift);
    uint8_t a[25];
    a[0] = SIRF_MSG_NAVINIT;
    // The casts keep the bit pattern of negative coordinates: -1 is sent as FF FF FF FF.
    SirfPut32(a + 1, uint32_t(cfg.nInitX));
    SirfPut32(a + 5, uint32_t(cfg.nInitY));
    SirfPut32(a + 9, uint32_t(cfg.nInitZ));
    SirfPut32(a + 13, uint32_t(cfg.nInitClockDrift));
    SirfPut32(a + 17, uint32_t(cfg.nInitTow));
    SirfPut16(a + 21, uint32_t(cfg.nInitWeek));
    a[23] = SIRF_CHANNELS;
    a[24] = uint8_t(nResetConfig);
    return SendPayload(a, sizeof(a));
}

bool SIRFPROTOCOL::InitReceiver()
{
    GPSCONNECTIONMANAGER* pManager = GetConnection();
    if (!pManager)
        return false;
    pManager->TraceLog("before hot_reset");
    // The result is kept rather than tested at once, so that the trace line after it is written
    // for a failed start too.
    bool bSent = SendNavigationInit();
    pManager->TraceLog("after hot_reset");
    if (!bSent)
        return false;
    pManager->TraceLog("before other_writes");
    static const uint8_t aDgpsSource[] = {SIRF_MSG_DGPS_SOURCE, 1, 0, 0, 0, 0, 0};
    static const uint8_t aSbas[] = {SIRF_MSG_SBAS, 0, 1, 0, 0, 0};
    static const uint8_t aModeControl[] = {
        SIRF_MSG_MODE_CONTROL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}; // smoothing on
    static const uint8_t aPollVersion[] = {SIRF_MSG_POLL_VERSION, 0};
    // The writes go out in this order and stop at the first failure. No answer is awaited here;
    // replies arrive later through ProcessPacket.
    if (!SendPayload(aDgpsSource, sizeof(aDgpsSource)) || !SendPayload(aSbas, sizeof(aSbas)) ||
        !SendPayload(aModeControl, sizeof(aModeControl)) ||
        !SendPayload(aPollVersion, sizeof(aPollVersion)))
        return false;
    pManager->TraceLog("other_writes finished successfully");
    return true;
}
