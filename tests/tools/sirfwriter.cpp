/*
 * Each message function returns a bare payload that starts with its message ID byte; SirfFrame
 * then wraps it for sending. Multi-byte fields go through SirfPut16 and SirfPut32, which append to
 * the string, so the order of the calls is the layout of the message.
 */
#include "tests/tools/sirfwriter.h"

#include <cmath>

uint16_t SirfChecksum(const std::string& sPayload)
{
    uint32_t nSum = 0;
    // The cast keeps bytes from 0x80 up positive where char is signed; 0x80 must add 128, not take
    // it away.
    for (char c : sPayload)
        nSum += uint8_t(c);
    return uint16_t(nSum & 0x7FFF);
}

void SirfPut16(std::string* p, uint32_t n)
{
    *p += char(uint8_t(n >> 8));
    *p += char(uint8_t(n));
}

void SirfPut32(std::string* p, uint32_t n)
{
    SirfPut16(p, n >> 16);
    SirfPut16(p, n);
}

// Writes both numbers as given, without comparing them to the payload, so a test can build a frame
// that contradicts itself.
std::string SirfFrameWith(const std::string& sPayload, uint16_t nLength, uint16_t nChecksum)
{
    std::string s = "\xA0\xA2";
    SirfPut16(&s, nLength);
    s += sPayload;
    SirfPut16(&s, nChecksum);
    return s + "\xB0\xB3";
}

std::string SirfFrame(const std::string& sPayload)
{
    return SirfFrameWith(sPayload, uint16_t(sPayload.size()), SirfChecksum(sPayload));
}

static uint32_t Steps(double d, double dStep)
{
    return uint32_t(int32_t(lround(d / dStep)));
}

std::string SirfNavigation(const SIRFNAVIGATION& nav)
{
    std::string s(1, char(2));
    SirfPut32(&s, uint32_t(nav.nX));
    SirfPut32(&s, uint32_t(nav.nY));
    SirfPut32(&s, uint32_t(nav.nZ));
    for (double v : {nav.vX, nav.vY, nav.vZ})
        SirfPut16(&s, Steps(v, 0.125));
    s += char(nav.nMode);
    s += char(uint8_t(Steps(nav.dHdop, 0.2)));
    s += char(0); // mode 2
    SirfPut16(&s, nav.nWeek);
    SirfPut32(&s, nav.nTimeOfWeek);
    s += char(uint8_t(nav.aUsed.size()));
    // The list always fills 12 bytes, padded with zeros, which keeps the payload at its fixed
    // length.
    for (size_t i = 0; i < 12; i++)
        s += char(i < nav.aUsed.size() ? nav.aUsed[i] : 0);
    return s;
}

std::string SirfTracker(uint16_t nWeek, uint32_t nTimeOfWeek,
                        const std::vector<SIRFCHANNEL>& aChannels, int nChannels)
{
    std::string s(1, char(4));
    SirfPut16(&s, nWeek);
    SirfPut32(&s, nTimeOfWeek);
    // A negative nChannels means the real count; another value goes out as it is, even if it
    // differs from the 15-byte blocks that follow.
    s += char(uint8_t(nChannels < 0 ? int(aChannels.size()) : nChannels));
    for (const SIRFCHANNEL& c : aChannels) {
        s += char(c.nPRN);
        s += char(uint8_t(Steps(c.dAzimuth, 1.5)));
        s += char(uint8_t(Steps(c.dElevation, 0.5)));
        SirfPut16(&s, 0xBF); // channel state: tracking
        s += std::string(10, char(c.nCarrierToNoise));
    }
    return s;
}

std::string SirfVersion(const std::string& sText)
{
    return std::string(1, char(6)) + sText + std::string(1, char(0));
}

std::string SirfClockStatus(uint16_t nWeek, uint32_t nTimeOfWeek, int32_t nDrift)
{
    std::string s(1, char(7));
    SirfPut16(&s, nWeek);
    SirfPut32(&s, nTimeOfWeek);
    s += char(8); // satellites used
    SirfPut32(&s, uint32_t(nDrift));
    SirfPut32(&s, 100000); // clock bias
    // Hundredths of a second become milliseconds.
    SirfPut32(&s, nTimeOfWeek * 10);
    return s;
}

std::string SirfErrorMessage(int16_t nError, uint16_t nCount, const std::vector<int32_t>& aData)
{
    std::string s(1, char(10));
    SirfPut16(&s, uint16_t(nError));
    SirfPut16(&s, nCount);
    for (int32_t n : aData)
        SirfPut32(&s, uint32_t(n));
    return s;
}

std::string SirfAck(uint8_t nCommand)
{
    // The braces make a string of these two bytes; parentheses would mean 11 copies of nCommand.
    return std::string{char(11), char(nCommand)};
}

std::string SirfNack(uint8_t nCommand)
{
    return std::string{char(12), char(nCommand)};
}

// Only the time of day varies; the date is fixed.
std::string SirfPpsTime(int nHour, int nMinute, int nSecond)
{
    std::string s{char(52), char(nHour), char(nMinute), char(nSecond), char(12), char(15)};
    SirfPut16(&s, 2006);
    SirfPut16(&s, 14); // UTC offset, whole seconds
    SirfPut32(&s, 0);  // its fraction
    s += char(7);      // status
    SirfPut32(&s, 0);  // reserved
    return s;
}

std::string SirfDevelopment(const std::string& sText)
{
    return std::string(1, char(255)) + sText;
}
