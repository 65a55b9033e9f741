#pragma once
// GPSPROTOCOL: one source of GPS data behind one interface. It reads one packet from the
// open connection (on the GPS poll thread), turns a packet into updates of its driver's fix
// record (on the main thread, when the packet queue is drained), names the serial framing
// it needs and initialises the receiver. Owned by the GPS settings, which make one of them
// current; an implementation keeps no state that both threads use. A failed read answers
// false; a packet that cannot be decoded changes nothing.
#include <cstdint>

class GPSCONNECTIONMANAGER;
class GPSDRIVER;

enum {
    GPSPROTOCOL_NMEA = 1,
    GPSPROTOCOL_SIRF = 2,
};

class GPSPROTOCOL
{
public:
    GPSPROTOCOL() : pDriver(nullptr) {}
    virtual ~GPSPROTOCOL() = default;
    GPSPROTOCOL(const GPSPROTOCOL&) = delete;
    GPSPROTOCOL& operator=(const GPSPROTOCOL&) = delete;

    void SetDriver(GPSDRIVER* pNewDriver) { pDriver = pNewDriver; }
    GPSDRIVER* GetDriver() const { return pDriver; }
    // The connection the reader reads from and the initialisation writes to: the settings'
    // owner, set when the settings build the protocol.
    void AttachConnection(GPSCONNECTIONMANAGER* pManager) { pConnection = pManager; }
    GPSCONNECTIONMANAGER* GetConnection() const { return pConnection; }

    virtual int GetProtocolId() const = 0;
    // On entry *pSize is the buffer's capacity, on success the packet's length. False when
    // the connection failed, was aborted or the data was invalid.
    virtual bool ReadPacket(uint8_t* pBuffer, uint32_t* pSize) = 0;
    virtual void ProcessPacket(const uint8_t* pBuffer, uint32_t nLength) = 0;
    // Serial framing: 8 data bits, no parity, one stop bit.
    virtual int GetByteSize() const { return 8; }
    virtual int GetParity() const { return 0; }
    virtual int GetStopBits() const { return 0; }
    // As stored in the settings and shown to the user.
    virtual const char* GetName() const = 0;
    // After the first packet read since the connection opened; false on failure.
    virtual bool InitReceiver() { return true; }

protected:
    GPSDRIVER* pDriver; // receives the results; null until set
    GPSCONNECTIONMANAGER* pConnection = nullptr;
};
