#pragma once
// NMEAPROTOCOL: the common base of the NMEA sources and their sentence parser. A sentence
// (text without its line end) updates the driver's fix record from the RMC, GGA, GSV and
// GSA sentences of the GPS and the combined ("GN") talkers and the GSV and GSA sentences of
// each satellite system, and raises the driver's events; every other sentence, one that
// fails its checksum and one without a driver are ignored. Receiver input is never trusted:
// numbers are plain finite decimals, coordinates and courses out of range count as empty
// fields, and no satellite lands beyond the table. Main thread only.
#include "gpslib/gpscomm/gpsprotocol.h"

enum {
    NMEA_MAX_FIELDS = 82,    // fields of one sentence, the address included
    NMEA_CHECKED_CHARS = 99, // a longer sentence fails its checksum
    NMEA_MAX_SENTENCE = 512, // bytes of a sentence that are read at all
    NMEA_SEEN_GGA = 1,       // bits of nSeen
    NMEA_SEEN_GSA = 2,
};

class NMEAPROTOCOL : public GPSPROTOCOL
{
public:
    NMEAPROTOCOL() : nSeen(0), bAfterGsv(false), bAfterGsa(false), bAppending(false), szSkyTalker{}
    {
    }

    int GetSeenSentences() const { return nSeen; }

    // GPSPROTOCOL overrides
    void ProcessPacket(const uint8_t* pBuffer, uint32_t nLength) override;

    // The checksum check of a sentence ("$...*hh"), as the parser makes it.
    static bool ChecksumMatches(const char* szSentence);

private:
    // One sentence cut into fields (aFields[0] is the address).
    struct FIELDS {
        const char* aFields[NMEA_MAX_FIELDS];
        int nCount;
    };

    static void SplitFields(char* pText, FIELDS* pFields);
    void OnRMC(const FIELDS& f);
    void OnGGA(const FIELDS& f);
    void OnGSV(const FIELDS& f);
    void OnGSA(const FIELDS& f);
    void ReadTime(const char* szField);
    void ReadDate(const char* szField);
    void SetFixState(int nMode, int nStatus);

    int nSeen;           // NMEA_SEEN_*: sentences handled since the protocol was built
    bool bAfterGsv;      // the sentence before this one was a GSV (of any system)
    bool bAfterGsa;      // ... a GSA
    bool bAppending;     // this GSV cycle is a further system's of the same sky
    char szSkyTalker[2]; // talker of the GSV cycle that opened the sky
};
