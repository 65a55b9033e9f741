/*
 * Carries one text across the link in a single data packet. On the sending side SetMessage fills
 * the buffer and the send thread takes the packet from GetFirstPacket; on the receiving side the
 * dispatch passes the payload to OnData, and the packet's F_PKT_LAST then makes OnLast show the
 * text. Both directions use the same buffer and byte count.
 */
#include "gpslib/devices/sockparsers/charmessageparser.h"

#include "gpslib/devices/socketdevice.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/linux/zqos.h"

#include <cstring>

CHARMESSAGEPARSER::CHARMESSAGEPARSER(CSOCKETDEVICE* pDevice)
    : ISOCKPARSER("CHAR MESSAGE PARSER", SOCKPARSER_CHARMESSAGE, pDevice), m_nTextBytes(0),
      m_nSentBytes(0)
{
    memset(m_szText, 0, sizeof(m_szText));
}

void CHARMESSAGEPARSER::SetMessage(const char16_t* pText)
{
    ZQStrCpyNW(m_szText, CHARMESSAGE_MAX_CHARS + 1, pText ? pText : u"");
    // The count includes the terminator: "hi" gives 2 * 2 + 2 = 6. Null or empty text gives 0, and
    // GetFirstPacket then produces no packet.
    m_nTextBytes = m_szText[0] ? int32_t(2 * ZQStrLenW(m_szText) + 2) : 0;
}

int CHARMESSAGEPARSER::GetFirstPacket(ISOCKPACKET* pPacket)
{
    if (m_nTextBytes == 0)
        return 0;
    m_nSentBytes = 0;
    uint32_t n = uint32_t(m_nTextBytes);
    if (n > ISOCK_MAX_PACKET)
        n = ISOCK_MAX_PACKET;
    memcpy(pPacket->data, m_szText, n);
    m_nSentBytes += int32_t(n);
    pPacket->hdr.parsertype = uint32_t(uint16_t(m_nType));
    pPacket->hdr.parserid = uint32_t(m_nId);
    pPacket->hdr.flags = F_PKT_DATA;
    pPacket->hdr.datasize = n;
    if (m_nSentBytes >= m_nTextBytes)
        pPacket->hdr.flags = F_PKT_DATA | F_PKT_LAST;
    return 1;
}

int CHARMESSAGEPARSER::GetNextPacket(ISOCKPACKET*)
{
    // The longest text fits one packet.
    return 0;
}

int CHARMESSAGEPARSER::OnDataSent()
{
    m_nSentBytes = 0;
    return 1;
}

// The payload's text up to its terminator, within datasize (a peer need not terminate it),
// appended while the buffer has room.
void CHARMESSAGEPARSER::AppendPayload(const ISOCKPACKET* pPacket)
{
    // Turns the byte count back into characters: 6 bytes give 6 / 2 - 1 = 2, so appending starts
    // on the old terminator. An odd last payload byte is ignored.
    int nHave = m_nTextBytes ? m_nTextBytes / 2 - 1 : 0;
    uint32_t nUnits = pPacket->hdr.datasize / 2;
    const uint8_t* p = pPacket->data;
    for (uint32_t i = 0; i < nUnits && nHave < CHARMESSAGE_MAX_CHARS; i++) {
        char16_t c = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
        if (c == 0)
            break;
        m_szText[nHave++] = c;
    }
    m_szText[nHave] = 0;
    m_nTextBytes = nHave ? 2 * nHave + 2 : 0;
}

int CHARMESSAGEPARSER::OnData(ISOCKPACKET* pPacket)
{
    // A data packet starts a new text, while OnMore appends to the one held.
    m_szText[0] = 0;
    m_nTextBytes = 0;
    AppendPayload(pPacket);
    return 1;
}

int CHARMESSAGEPARSER::OnMore(ISOCKPACKET* pPacket)
{
    AppendPayload(pPacket);
    return 1;
}

int CHARMESSAGEPARSER::OnLast()
{
    ZQOSMessageBox(ZQGetMainWindow(), m_szText, u"Message received!", ZQMB_OK);
    return 1;
}
