#pragma once
// CDEVICE: the base of the program's devices (the socket device is the one derived). Its own
// operations answer 0 or do nothing; a device overrides those it offers. The unnamed
// operations keep their places for devices that define them and answer 0 here.
#include <cstdint>

class CDEVICE
{
public:
    CDEVICE(const char* szName, int16_t nKind);
    virtual ~CDEVICE() = default;
    CDEVICE(const CDEVICE&) = delete;
    CDEVICE& operator=(const CDEVICE&) = delete;

    virtual int Open() { return 0; }
    virtual int Close() { return 0; }
    virtual int Init() { return 0; }
    virtual int IsConnected(int) { return 0; }
    virtual int Reserved4(int) { return 0; }
    virtual int SetConfig(const void*) { return 0; }
    virtual void* GetConfig() { return nullptr; }
    virtual int SendFile(const char16_t*, const char16_t*) { return 0; }
    virtual int GetFile(const char16_t*, const char16_t*) { return 0; }
    virtual int Reserved9(int, int, int, int) { return 0; }
    virtual int DeleteFile(const char16_t*) { return 0; }
    virtual int Reserved11(int, int) { return 0; }
    virtual int Reserved12(int, int, int) { return 0; }
    virtual int Reserved13(int, int, int) { return 0; }
    virtual void Reserved14(int) {}
    virtual int Reserved15(int, int) { return 0; }
    virtual void Reserved16(int, int, int) {}
    virtual int Reserved17(int, int, int, int) { return 0; }

    char m_szName[32];         // narrow display name
    int16_t m_nKind;           // device kind
    char16_t m_szMessage[255]; // the last error text
};
