#pragma once
// POICONTAINERPARSER: the user POI groups and user POIs of the device and of the desktop
// brought into step. The desktop starts: it sends its counts, then its groups and POIs (each
// POI after the group it belongs to); the device takes each one over, or merges it by time
// stamp and answers at once with its own newer copy as an item packet; after the desktop's
// END the device sends its whole container back as a reply transfer, and at the end drops
// what carries the deleted mark.
//
// The container is the main thread's: every step that reads or changes it runs there
// (SockRunOnMainThread), the link's threads waiting. Packets go out only from the link's
// threads. Every part of a payload is read within what is left of it; parts that do not add
// up to the payload's size, or a POI for a group that is not in the list, cancel the transfer.
#include "gpslib/devices/sockparsers/sockparser.h"
#include "lumora/base/libc/listof.h"

#include <vector>

class POICONTAINER;
class WPOIGROUP;
class WPOILABEL;

// The request word and the packets' mode bits.
enum : uint32_t {
    UPOI_ONE = 0x1,           // one group and its POIs; received items replace
    UPOI_ALL = 0x4,           // all groups; received items replace
    UPOI_ONE_MERGE = 0x10000, // one group; received items merged by time stamp
    UPOI_ALL_MERGE = 0x40000, // all groups; received items merged by time stamp
    UPOI_HAS_GROUP = 0x10,    // the payload holds a group
    UPOI_HAS_LABEL = 0x20,    // the payload holds a POI (after the group, if any)
    UPOI_HAS_COUNTS = 0x40,   // the payload holds the sender's two counts
    UPOI_REQUEST_MASK = UPOI_ONE | UPOI_ALL | UPOI_ONE_MERGE | UPOI_ALL_MERGE,
};

class POICONTAINERPARSER : public ISOCKPARSER
{
public:
    explicit POICONTAINERPARSER(CSOCKETDEVICE* pDevice = nullptr);
    ~POICONTAINERPARSER() override;

    void SetSendRequest(uint32_t nRequest, WPOIGROUP* pGroup, WPOILABEL* pLabel);
    void SetContainer(POICONTAINER* pContainer);
    // Reads the packet's parts: the counts into the parser, a new group and a new POI (the
    // caller's) with the POI's group field. 0 when the parts do not add up to the payload.
    int ParseItem(const ISOCKPACKET* pPacket, WPOIGROUP** ppGroup, WPOILABEL** ppLabel,
                  int32_t* pLabelGroup);
    // Sends the item replies waiting in m_aReplies now, on the calling thread (a link thread).
    int ItemReply();

    // ISOCKPARSER overrides
    int OnFinish() override;
    int SendBegin(ISOCKPACKET* pPacket = nullptr) override;
    int SendEnd(ISOCKPACKET* pPacket = nullptr) override;
    int OnEnd(ISOCKPACKET* pPacket) override;
    int GetFirstPacket(ISOCKPACKET* pPacket) override;
    int GetNextPacket(ISOCKPACKET* pPacket) override;
    int OnDataSent() override;
    int OnItem(ISOCKPACKET* pPacket) override;
    int OnData(ISOCKPACKET* pPacket) override;
    int OnMore(ISOCKPACKET* pPacket) override;

    POICONTAINER* m_pContainer;
    int32_t m_nGroupIndex; // the container index of the group received last
    uint32_t m_nRequest;   // UPOI_* request bits of the last packet, or of SetSendRequest
    int32_t m_nPeerGroups, m_nPeerLabels;
    int32_t m_nGroups, m_nGroupPos, m_nLabels, m_nLabelPos;
    WPOIGROUP* m_pGroup; // goes into the next packet, or null
    WPOILABEL* m_pLabel;
    int32_t m_nListPos;              // m_pLabel's place in m_pLabelList
    listof<WPOILABEL>* m_pLabelList; // the current group's POIs to send (the list owned)
    // Item replies made on the main thread and sent from the link thread after it: the mode
    // (UPOI_HAS_GROUP or UPOI_HAS_LABEL) and the item's bytes.
    struct ITEMREPLY {
        uint32_t nMode;
        std::vector<uint8_t> aBytes;
    };
    std::vector<ITEMREPLY> m_aReplies;
    int m_bCancelSent; // this side cancelled the transfer

private:
    void MarkAll(bool bGroups);
    void TakeLabelList();
    void NextLabel();
    int FillNext(ISOCKPACKET* pPacket);
    // Each returns 0 for a protocol error (the transfer is cancelled).
    int TakePeerPacket(const ISOCKPACKET* pPacket, bool bFirst);
    int TakeItem(const ISOCKPACKET* pPacket);
    // Runs a step on the main thread, then cancels on its failure and sends its item replies.
    template <class F> int Received(F step);
    void Cancel();
    int Replace(WPOIGROUP* pGroup, WPOILABEL* pLabel);
    int Merge(WPOIGROUP* pGroup, WPOILABEL* pLabel, int32_t nLabelGroup);
    void QueueReply(uint32_t nMode, const WPOIGROUP* pGroup, const WPOILABEL* pLabel,
                    int32_t nGroupNumber);
    void DropDeleted();
    bool IsAllGroups() const { return (m_nRequest & (UPOI_ALL | UPOI_ALL_MERGE)) != 0; }
    bool IsOneGroup() const { return (m_nRequest & (UPOI_ONE | UPOI_ONE_MERGE)) != 0; }
    bool IsReplace() const { return (m_nRequest & (UPOI_ONE | UPOI_ALL)) != 0; }
    bool GroupInList(int32_t nIndex) const;
};
