#pragma once
// FILEPARSER: moves a file between the device and the desktop, deletes a file on the other
// side, or asks the other side for one. The first data packet names the files (512 bytes each,
// wide) and gives the size; the file's chunks follow, one per packet. Names that come from the
// peer are taken within their fields and must stay inside the program folder: any other is
// refused with a CANCEL, and so is a second first packet or an empty name to delete. A chunk
// that cannot be stored cancels the transfer too, so that the sender learns of it.
//
// A file received is written beside its target under the target's name with ".part" added,
// and put in the target's place only at the sender's END, once the file on the disk holds the
// size the first packet declared: a transfer that is cut, cancelled or refused leaves the old
// file as it was and no ".part" behind (one that a crash left goes when the next transfer to
// that target begins). Transfers to one target that overlap write part files of their own
// (".part2" to ".part4"; a fifth at once is refused), so that none cuts, mixes or installs
// another's bytes: the last to end whole is the file. A declared size the disk has no room
// for is refused at once.
#include "gpslib/devices/sockparsers/sockparser.h"
#include "gpslib/installers/installerfile.h"

// The mode word.
enum : uint32_t {
    FILE_MOVE = 0x1,            // with FILE_SEND: the sender deletes its file once acknowledged
    FILE_SEND = 0x2,            // the file travels
    FILE_DELETE = 0x10000,      // the responder deletes the named file
    FILE_REQUEST = 0x20000,     // the responder sends the named file back
    FILE_COMMANDS = 0xFFFF0000, // a command carries no file bytes
};
enum : uint32_t {
    FILEPARSER_NAME_BYTES = 512,
    FILEPARSER_FIRST_SIZE = 2 * FILEPARSER_NAME_BYTES + 12,
};

class FILEPARSER : public ISOCKPARSER
{
public:
    explicit FILEPARSER(CSOCKETDEVICE* pDevice = nullptr);
    ~FILEPARSER() override;

    // Takes the file object (or none); a null name leaves that name as it is.
    void SetTransfer(uint32_t nMode, const char16_t* pLocal, const char16_t* pRemote,
                     file_templatetype* pFile);

    // ISOCKPARSER overrides
    int OnEnd(ISOCKPACKET* pPacket) override;
    int SendEnd(ISOCKPACKET* pPacket = nullptr) override;
    int GetFirstPacket(ISOCKPACKET* pPacket) override;
    int GetNextPacket(ISOCKPACKET* pPacket) override;
    int OnDataSent() override;
    int OnData(ISOCKPACKET* pPacket) override;
    int OnMore(ISOCKPACKET* pPacket) override;
    int OnLast() override;

    char16_t m_szLocalName[FILE_NAME_CHARS];  // the file on this side
    char16_t m_szRemoteName[FILE_NAME_CHARS]; // its name on the other side
    file_templatetype* block_file;            // owned; while file bytes move
    uint32_t m_nRequestMode;                  // the mode this side asked for, as initiator
    uint32_t m_nSendMode; // what this side sends; the received packets rewrite m_nMode

    // The free bytes of the program folder's disk (ZQOSGetFreeSpace; tests put a small disk
    // in its place).
    static int (*s_pfnFreeSpace)(const char* szFolder, uint64_t* pBytes);

private:
    int RequestReply();
    bool IsReceiving() const;
    int Refuse();
    bool IsCancelled();
    int BeginReceiving(const ISOCKPACKET* pPacket);
    int Complete();
    void DiscardPartial();
    bool TakePartName();
    void ReleasePartName();
    bool m_bFirstSeen;                      // the first data packet has arrived
    char16_t m_szPartName[FILE_NAME_CHARS]; // the file being received, until it is complete
    uint32_t m_nDeclared;                   // the size the sender's first packet declared
    uint64_t m_nReceived;                   // chunk bytes taken so far
};
