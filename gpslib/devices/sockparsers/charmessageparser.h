#pragma once
// CHARMESSAGEPARSER: carries one text from one side of the desktop link to the other, where it
// is shown in a message box titled "Message received!". Texts hold at most
// CHARMESSAGE_MAX_CHARS characters; longer ones, given or received, are cut there.
#include "gpslib/devices/sockparsers/sockparser.h"

enum { CHARMESSAGE_MAX_CHARS = 1023 };

class CHARMESSAGEPARSER : public ISOCKPARSER
{
public:
    explicit CHARMESSAGEPARSER(CSOCKETDEVICE* pDevice = nullptr);

    void SetMessage(const char16_t* pText);
    const char16_t* GetMessage() const { return m_szText; }

    // ISOCKPARSER overrides
    int GetFirstPacket(ISOCKPACKET* pPacket) override;
    int GetNextPacket(ISOCKPACKET* pPacket) override;
    int OnDataSent() override;
    int OnData(ISOCKPACKET* pPacket) override;
    int OnMore(ISOCKPACKET* pPacket) override;
    int OnLast() override;

    char16_t m_szText[CHARMESSAGE_MAX_CHARS + 1]; // terminated
    int32_t m_nTextBytes;                         // with the terminator; 0 for no text
    int32_t m_nSentBytes;                         // put into packets so far

private:
    void AppendPayload(const ISOCKPACKET* pPacket);
};
