#pragma once
// Our own SiRF binary writer for tests: frames around any payload (with the right checksum,
// or with a length and checksum given by hand for hostile cases), and the payloads of the
// output messages a receiver sends, built from ECEF positions and velocities, satellites and
// GPS times. Numbers are written big-endian, as the receivers do.
#include <cstdint>
#include <string>
#include <vector>

// The sum of the payload's bytes, kept to 15 bits.
uint16_t SirfChecksum(const std::string& sPayload);
// 0xA0 0xA2, the payload's length, the payload, its checksum, 0xB0 0xB3.
std::string SirfFrame(const std::string& sPayload);
// The same with the length field and the checksum given.
std::string SirfFrameWith(const std::string& sPayload, uint16_t nLength, uint16_t nChecksum);

void SirfPut16(std::string* p, uint32_t n);
void SirfPut32(std::string* p, uint32_t n);

// Message 2, measured navigation data (41 bytes).
struct SIRFNAVIGATION {
    int32_t nX = 4360953, nY = 579351, nZ = 4604558; // metres
    double vX = 0, vY = 0, vZ = 0;                   // metres per second, in steps of 1/8
    uint8_t nMode = 0x04;                            // 3D fix
    double dHdop = 1.2;                              // written in steps of 1/5
    uint16_t nWeek = 1340;
    uint32_t nTimeOfWeek = 36000000; // hundredths of a second
    std::vector<uint8_t> aUsed;      // PRNs of the solution, at most 12
};
std::string SirfNavigation(const SIRFNAVIGATION& nav);

// One channel of message 4.
struct SIRFCHANNEL {
    uint8_t nPRN;
    double dAzimuth;         // degrees, in steps of 1.5
    double dElevation;       // degrees, in steps of 0.5
    uint8_t nCarrierToNoise; // each of the ten 100 ms values
};
// Message 4, measured tracker data: the channels given (nChannels in the count byte, all
// channels of the list written after it).
std::string SirfTracker(uint16_t nWeek, uint32_t nTimeOfWeek,
                        const std::vector<SIRFCHANNEL>& aChannels, int nChannels = -1);
// Message 6, the software version text with its terminating zero.
std::string SirfVersion(const std::string& sText);
// Message 7, clock status (20 bytes).
std::string SirfClockStatus(uint16_t nWeek, uint32_t nTimeOfWeek, int32_t nDrift);
// Message 10, an error ID with its count and data words.
std::string SirfErrorMessage(int16_t nError, uint16_t nCount, const std::vector<int32_t>& aData);
// Messages 11 and 12, acknowledgement and rejection of a command.
std::string SirfAck(uint8_t nCommand);
std::string SirfNack(uint8_t nCommand);
// Message 52, the one-pulse-per-second time (19 bytes).
std::string SirfPpsTime(int nHour, int nMinute, int nSecond);
// Message 255, development data.
std::string SirfDevelopment(const std::string& sText);
