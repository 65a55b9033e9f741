/*
 * Exchanges a container's groups and POIs with a peer, one parser object serving both directions.
 * Incoming packets pass through Received, which runs the parsing and the container change on the
 * main thread, then sends the queued replies from the calling thread or cancels. Outgoing packets
 * are built by FillNext, which walks the groups and the POI list of each, with m_pGroup, m_pLabel
 * and the position counters as its cursor. The responder turns into a sender in OnEnd. Once
 * m_bError is set, incoming packets are refused and SendEnd cancels.
 */
#include "gpslib/devices/sockparsers/poicontainerparser.h"

#include "gpslib/devices/mainthreadcall.h"
#include "gpslib/devices/socketdevice.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"

#include <cstring>
#include <memory>
#include <mutex>

// Peer counts start at -1, meaning not told yet, so that TakePeerPacket can tell a first report of
// 0 groups from a repeated one.
POICONTAINERPARSER::POICONTAINERPARSER(CSOCKETDEVICE* pDevice)
    : ISOCKPARSER("USER POI CONTAINER PARSER", SOCKPARSER_USERPOI, pDevice),
      m_pContainer(thePOIContainer), m_nGroupIndex(0), m_nRequest(0), m_nPeerGroups(-1),
      m_nPeerLabels(-1), m_nGroups(0), m_nGroupPos(0), m_nLabels(0), m_nLabelPos(0),
      m_pGroup(nullptr), m_pLabel(nullptr), m_nListPos(0), m_pLabelList(nullptr), m_bCancelSent(0)
{
}

POICONTAINERPARSER::~POICONTAINERPARSER()
{
    delete m_pLabelList;
}

// The group matters just for a one-group request: GetFirstPacket replaces it with the container's
// first group when all are asked for, and sets the POI itself in every case.
void POICONTAINERPARSER::SetSendRequest(uint32_t nRequest, WPOIGROUP* pGroup, WPOILABEL* pLabel)
{
    m_nRequest = nRequest;
    m_nMode = int32_t(nRequest);
    m_pGroup = pGroup;
    m_pLabel = pLabel;
}

void POICONTAINERPARSER::SetContainer(POICONTAINER* pContainer)
{
    m_pContainer = pContainer;
}

bool POICONTAINERPARSER::GroupInList(int32_t nIndex) const
{
    return m_pContainer && nIndex >= 0 && nIndex < m_pContainer->lGroups.GetCount();
}

// ---- Reading the peer's packets (main thread) --------------------------------------------------

int POICONTAINERPARSER::ParseItem(const ISOCKPACKET* pPacket, WPOIGROUP** ppGroup,
                                  WPOILABEL** ppLabel, int32_t* pLabelGroup)
{
    *ppGroup = nullptr;
    *ppLabel = nullptr;
    *pLabelGroup = -1;
    uint32_t nSize = pPacket->hdr.datasize;
    // The sizes below are measured against nSize, so it must not exceed the packet's buffer.
    if (nSize > ISOCK_MAX_PACKET)
        return 0;
    uint32_t nMode = pPacket->hdr.mode;
    // IsReplace reads the request from here, so each packet's own mode decides between replacing
    // and merging. TakeItem has to put the old value back.
    m_nRequest = nMode;
    uint32_t nAt = 0;
    if (nMode & UPOI_HAS_COUNTS) {
        if (nSize - nAt < 8)
            return 0;
        memcpy(&m_nPeerGroups, pPacket->data + nAt, 4);
        memcpy(&m_nPeerLabels, pPacket->data + nAt + 4, 4);
        nAt += 8;
    }
    // Until the final size check passes, the new objects belong to these pointers, so each early
    // return frees them and the caller gets nulls.
    std::unique_ptr<WPOIGROUP> pGroup;
    std::unique_ptr<WPOILABEL> pLabel;
    if (nMode & UPOI_HAS_GROUP) {
        pGroup.reset(new WPOIGROUP);
        int n = pGroup->Deserialize(pPacket->data + nAt, int(nSize - nAt));
        if (n <= 0)
            return 0;
        nAt += uint32_t(n);
    }
    if (nMode & UPOI_HAS_LABEL) {
        pLabel.reset(new WPOILABEL);
        int n = pLabel->Deserialize(pPacket->data + nAt, int(nSize - nAt), pLabelGroup);
        if (n <= 0)
            return 0;
        nAt += uint32_t(n);
    }
    // The parts must use up the payload exactly. With 100 bytes and a group that takes 60, the POI
    // has to take the remaining 40; one byte more or less rejects the packet.
    if (nAt != nSize)
        return 0;
    *ppGroup = pGroup.release();
    *ppLabel = pLabel.release();
    return 1;
}

// Sets the modified mark on live entries, which makes the responder's TakeLabelList pick them up.
// Erased entries are left alone.
void POICONTAINERPARSER::MarkAll(bool bGroups)
{
    if (!m_pContainer)
        return;
    if (bGroups) {
        for (int i = 0; i < m_pContainer->lGroups.GetCount(); i++) {
            WPOIGROUP* pGroup = m_pContainer->lGroups[i];
            if (!(pGroup->nFlags & UPOI_ERASED))
                pGroup->nFlags |= UPOI_MODIFIED;
        }
    }
    for (int i = 0; i < m_pContainer->lLabels.GetCount(); i++) {
        WPOILABEL* pLabel = m_pContainer->lLabels[i];
        if (!(pLabel->nFlags & UPOI_ERASED))
            pLabel->nFlags |= UPOI_MODIFIED;
    }
}

// Serialises on the main thread, while the container may be read, and leaves the sending to
// ItemReply. Exactly one of pGroup and pLabel is expected; an item that does not serialise is
// dropped without failing the transfer.
void POICONTAINERPARSER::QueueReply(uint32_t nMode, const WPOIGROUP* pGroup,
                                    const WPOILABEL* pLabel, int32_t nGroupNumber)
{
    ITEMREPLY reply;
    reply.nMode = nMode;
    reply.aBytes.assign(ISOCK_MAX_PACKET, 0);
    int n = pGroup ? pGroup->Serialize(reply.aBytes.data(), int(ISOCK_MAX_PACKET))
                   : pLabel->Serialize(reply.aBytes.data(), int(ISOCK_MAX_PACKET), nGroupNumber);
    if (n <= 0)
        return;
    reply.aBytes.resize(size_t(n));
    m_aReplies.push_back(std::move(reply));
}

// Takes ownership of both objects. The modified mark comes off because the peer already has this
// version, and an entry that arrives marked as deleted is erased at once.
int POICONTAINERPARSER::Replace(WPOIGROUP* pGroup, WPOILABEL* pLabel)
{
    if (pGroup) {
        WPOIGROUP* pMine = m_pContainer->AddOrUpdateGroup(pGroup, 1); // takes pGroup
        pMine->nFlags &= ~DWORD(UPOI_MODIFIED);
        if (pMine->nFlags & UPOI_DELETED)
            m_pContainer->EraseGroup(pMine);
        m_nGroupIndex = pMine->nIndex;
    }
    if (pLabel) {
        // The POI goes under the group received last, so without a valid one there is nowhere to
        // put it and the transfer fails.
        if (!GroupInList(m_nGroupIndex)) {
            delete pLabel;
            return 0;
        }
        WPOILABEL* pMine = m_pContainer->AddLabelToGroup(m_nGroupIndex, pLabel, 1);
        if (!pMine) {
            delete pLabel; // a position outside the world: the POI alone is dropped
            return 1;
        }
        pMine->nFlags &= ~DWORD(UPOI_MODIFIED);
        if (pMine->nFlags & UPOI_DELETED)
            m_pContainer->EraseLabel(pMine);
    }
    return 1;
}

int POICONTAINERPARSER::Merge(WPOIGROUP* pGroup, WPOILABEL* pLabel, int32_t nLabelGroup)
{
    if (pGroup) {
        // This has to be asked before merging, since afterwards a newly added group would be found
        // as well.
        bool bHad = m_pContainer->FindGroupByUID(pGroup->nUID) != nullptr;
        // The time is saved now because pGroup may be deleted before it is compared. If ours is
        // 200 and theirs 150, and the merge keeps ours, 200 != 150 queues our copy; a merge that
        // ends with their time queues nothing.
        DWORD nTheirTime = pGroup->nTime;
        WPOIGROUP* pMine = m_pContainer->MergeGroup(pGroup);
        // A different pointer means the container did not adopt the received object, so it is
        // still ours to free.
        if (pMine != pGroup)
            delete pGroup;
        if (!pMine) {
            delete pLabel;
            return 0;
        }
        // Only a copy of ours that stays newer goes back; a group merged away is gone.
        if (bHad && pMine->nTime != nTheirTime && !(pMine->nFlags & UPOI_ERASED))
            QueueReply(UPOI_HAS_GROUP, pMine, nullptr, 0);
        m_nGroupIndex = pMine->nIndex;
    }
    if (pLabel) {
        if (!GroupInList(m_nGroupIndex)) {
            delete pLabel;
            return 0;
        }
        bool bHad = m_pContainer->FindLabelByUID(pLabel->nUID) != nullptr;
        DWORD nTheirTime = pLabel->nTime;
        WPOILABEL* pMine = m_pContainer->MergeLabel(m_nGroupIndex, pLabel);
        if (pMine != pLabel)
            delete pLabel;
        // Ours goes back under the peer's own number of its group.
        if (pMine && bHad && pMine->nTime != nTheirTime && !(pMine->nFlags & UPOI_ERASED))
            QueueReply(UPOI_HAS_LABEL, nullptr, pMine, nLabelGroup);
    }
    return 1;
}

int POICONTAINERPARSER::TakePeerPacket(const ISOCKPACKET* pPacket, bool bFirst)
{
    if (!m_pContainer)
        return 0;
    WPOIGROUP* pGroup;
    WPOILABEL* pLabel;
    int32_t nLabelGroup;
    // The previous count is read before ParseItem overwrites it, so the change to 0 is noticed
    // once: -1 to 0 marks everything, while 0 to 0 does not.
    int32_t nPeerGroups = m_nPeerGroups;
    if (!ParseItem(pPacket, &pGroup, &pLabel, &nLabelGroup))
        return 0;
    if (bFirst) {
        // The opening packet matters for its counts alone, so any group or POI in it is discarded.
        delete pGroup;
        delete pLabel;
        // A peer without groups is sent the whole container.
        if ((pPacket->hdr.mode & UPOI_HAS_COUNTS) && m_nPeerGroups == 0 && nPeerGroups != 0)
            MarkAll(true);
        return 1;
    }
    return IsReplace() ? Replace(pGroup, pLabel) : Merge(pGroup, pLabel, nLabelGroup);
}

int POICONTAINERPARSER::TakeItem(const ISOCKPACKET* pPacket)
{
    if (!m_pContainer)
        return 0;
    WPOIGROUP* pGroup;
    WPOILABEL* pLabel;
    int32_t nLabelGroup;
    uint32_t nRequest = m_nRequest;
    if (!ParseItem(pPacket, &pGroup, &pLabel, &nLabelGroup))
        return 0;
    m_nRequest = nRequest; // an item does not change the transfer's request
    int nResult = 1;
    if (pGroup) {
        WPOIGROUP* pMine = m_pContainer->MergeGroup(pGroup);
        if (pMine != pGroup)
            delete pGroup;
        nResult = pMine != nullptr;
    }
    if (pLabel) {
        // Here the POI's own group number is used as an index into this container. It is the
        // number FillNext sent out and Merge on the other side handed back: a POI sent under group
        // 3 returns under 3, even if the peer keeps it under 7.
        if (!GroupInList(nLabelGroup)) {
            delete pLabel;
            return 0;
        }
        WPOILABEL* pMine = m_pContainer->MergeLabel(nLabelGroup, pLabel);
        if (pMine != pLabel)
            delete pLabel;
    }
    return nResult;
}

// ---- The link threads' side -------------------------------------------------------------------

void POICONTAINERPARSER::Cancel()
{
    // Several paths can fail in one transfer, and the flag keeps it to a single cancel.
    if (m_bCancelSent)
        return;
    m_bCancelSent = 1;
    SendCancel();
}

template <class F> int POICONTAINERPARSER::Received(F step)
{
    {
        // The lock is held for the flag alone, not while waiting for the main thread.
        std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
        if (m_bError)
            return 0; // a failed transfer takes nothing more
    }
    int nOk = 0;
    // A step that could not run counts as a failure too. Its queued replies are thrown away, so
    // nothing follows the cancel.
    if (!SockRunOnMain([&] { nOk = step(); }) || !nOk) {
        m_aReplies.clear();
        Cancel();
        return 0;
    }
    ItemReply();
    return 1;
}

int POICONTAINERPARSER::ItemReply()
{
    if (m_aReplies.empty())
        return 1;
    std::unique_ptr<ISOCKPACKET> pPacket(new ISOCKPACKET);
    int nResult = 1;
    for (const ITEMREPLY& reply : m_aReplies) {
        PreparePacket(pPacket.get());
        pPacket->hdr.flags = F_PKT_ITEM;
        pPacket->hdr.mode = reply.nMode;
        pPacket->hdr.datasize = uint32_t(reply.aBytes.size());
        memcpy(pPacket->data, reply.aBytes.data(), reply.aBytes.size());
        // One failed send turns the result to 0, but the remaining replies are still tried.
        nResult &= m_pDevice->SendPacket(this, pPacket.get());
    }
    m_aReplies.clear();
    return nResult;
}

int POICONTAINERPARSER::SendBegin(ISOCKPACKET* pPacket)
{
    // The responder offers every POI it has; the peer's copies take the marks off theirs.
    int bMarked = m_bInitiator || SockRunOnMain([&] { MarkAll(false); });
    int nResult = ISOCKPARSER::SendBegin(pPacket);
    // The begin has already gone out by now, so a failure to mark is reported to the peer by a
    // cancel after it.
    if (!bMarked) {
        std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
        m_bError = 1;
        Cancel();
    }
    return nResult;
}

int POICONTAINERPARSER::OnData(ISOCKPACKET* pPacket)
{
    return Received([&] { return TakePeerPacket(pPacket, true); });
}

int POICONTAINERPARSER::OnMore(ISOCKPACKET* pPacket)
{
    return Received([&] { return TakePeerPacket(pPacket, false); });
}

int POICONTAINERPARSER::OnItem(ISOCKPACKET* pPacket)
{
    return Received([&] { return TakeItem(pPacket); });
}

int POICONTAINERPARSER::OnEnd(ISOCKPACKET* pPacket)
{
    ISOCKPARSER::OnEnd(pPacket);
    std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
    // For the initiator the END closes the reply, so there is nothing left to send; a failed
    // transfer is not answered either.
    if (m_bInitiator || m_bError)
        return 1;
    // The reply: the whole container, as a transfer of its own on the send thread.
    SetSendRequest(UPOI_ALL, nullptr, nullptr);
    m_nMode = int32_t(UPOI_ALL);
    m_pDevice->AddSendParser(this);
    return 1;
}

int POICONTAINERPARSER::SendEnd(ISOCKPACKET* pPacket)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
        if (m_bError) {
            Cancel();
            return 0;
        }
        if (m_bInitiator) {
            m_bKeep = 1;
            // The parser is registered before its END leaves, because the peer answers that END
            // with a transfer of its own and a receiver must be in place for it.
            m_pDevice->AddRecvParser(this);
        }
    }
    return ISOCKPARSER::SendEnd(pPacket);
}

int POICONTAINERPARSER::OnDataSent()
{
    delete m_pLabelList;
    m_pLabelList = nullptr;
    return 1;
}

// The synchronisation is over: what carries the deleted mark has been reported and goes. A
// failed transfer keeps it for the next one.
int POICONTAINERPARSER::OnFinish()
{
    if (m_bError || !m_pContainer)
        return 0;
    SockRunOnMain([&] { DropDeleted(); });
    return 0;
}

void POICONTAINERPARSER::DropDeleted()
{
    // Groups go first, then POIs; entries already erased are skipped so that none is erased twice.
    for (int i = 0; i < m_pContainer->lGroups.GetCount(); i++) {
        WPOIGROUP* pGroup = m_pContainer->lGroups[i];
        if ((pGroup->nFlags & UPOI_DELETED) && !(pGroup->nFlags & UPOI_ERASED))
            m_pContainer->EraseGroup(pGroup);
    }
    for (int i = 0; i < m_pContainer->lLabels.GetCount(); i++) {
        WPOILABEL* pLabel = m_pContainer->lLabels[i];
        if ((pLabel->nFlags & UPOI_DELETED) && !(pLabel->nFlags & UPOI_ERASED))
            m_pContainer->EraseLabel(pLabel);
    }
    m_pContainer->bSynchronised = 1;
}

// ---- Sending the container -------------------------------------------------------------------

// The current group's POIs: all live ones from the initiator (marked to go), the marked ones
// from the responder.
void POICONTAINERPARSER::TakeLabelList()
{
    delete m_pLabelList;
    m_pLabelList =
        m_pContainer->GetLabelsOfGroup(m_pGroup->nIndex, m_bInitiator ? -1 : UPOI_MODIFIED);
    if (m_bInitiator) {
        for (int i = 0; i < m_pLabelList->GetCount(); i++)
            (*m_pLabelList)[i]->nFlags |= UPOI_MODIFIED;
    }
    // The count is fixed here and FillNext uses it to detect the end of a one-group transfer.
    m_nLabels = m_pLabelList->GetCount();
    m_nListPos = 0;
    m_pLabel = m_nLabels > 0 ? (*m_pLabelList)[0] : nullptr;
}

void POICONTAINERPARSER::NextLabel()
{
    m_pLabel = nullptr;
    if (!m_pLabelList)
        return;
    // The mark is tested again because a POI may have lost it since the list was made, for example
    // when Replace took the peer's copy.
    while (++m_nListPos < m_pLabelList->GetCount()) {
        WPOILABEL* pLabel = (*m_pLabelList)[m_nListPos];
        if (pLabel->nFlags & UPOI_MODIFIED) {
            m_pLabel = pLabel;
            return;
        }
    }
}

int POICONTAINERPARSER::GetFirstPacket(ISOCKPACKET* pPacket)
{
    PreparePacket(pPacket);
    pPacket->hdr.flags = F_PKT_DATA;
    m_nGroupPos = m_nLabelPos = m_nGroups = m_nLabels = 0;
    int32_t aCounts[2] = {0, 0};
    // Container and cursor are set up in one main-thread step, so the counts and the first group
    // belong to the same state.
    int bRan = SockRunOnMain([&] {
        delete m_pLabelList;
        m_pLabelList = nullptr;
        if (!m_pContainer) {
            m_pGroup = nullptr;
            m_pLabel = nullptr;
            return;
        }
        aCounts[0] = m_nGroups = m_pContainer->lGroups.GetCount();
        aCounts[1] = m_pContainer->lLabels.GetCount();
        if (IsAllGroups())
            m_pGroup = m_nGroups > 0 ? m_pContainer->lGroups[0] : nullptr;
        // With no groups in the container, a group given by SetSendRequest is not used either.
        if (m_nGroups == 0)
            m_pGroup = nullptr;
        m_pLabel = nullptr;
        if (m_pGroup)
            TakeLabelList();
    });
    if (!bRan) {
        std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
        m_bError = 1;
        return 0;
    }
    memcpy(pPacket->data, aCounts, sizeof(aCounts));
    pPacket->hdr.datasize = sizeof(aCounts);
    pPacket->hdr.mode |= UPOI_HAS_COUNTS;
    return 1;
}

int POICONTAINERPARSER::FillNext(ISOCKPACKET* pPacket)
{
    bool bOneGroup = IsOneGroup() && !IsAllGroups();
    // Each limit is passed only after the packet flagged LAST, when the position has been stepped
    // once more. With two groups the position goes 0, 1, 2 and then 3, and 3 > 2 ends the run. An
    // empty container still sends one empty LAST packet.
    if ((!bOneGroup && m_nGroupPos > m_nGroups) || (bOneGroup && m_nLabelPos > m_nLabels))
        return 0;
    uint32_t nAt = 0;
    // The group stays in m_pGroup until its POIs are done, so it is repeated in each of their
    // packets and the receiver can place every POI.
    if (m_pGroup && !(m_pGroup->nFlags & UPOI_ERASED)) {
        int n = m_pGroup->Serialize(pPacket->data, int(ISOCK_MAX_PACKET));
        if (n > 0) {
            nAt += uint32_t(n);
            pPacket->hdr.mode |= UPOI_HAS_GROUP;
            // The mark comes off only after the bytes are in the packet; an item that did not
            // serialise keeps it.
            m_pGroup->nFlags &= ~DWORD(UPOI_MODIFIED);
        }
    }
    if (m_pLabel && !(m_pLabel->nFlags & UPOI_ERASED)) {
        // The POI gets what the group left of the packet, and its own group index travels with it
        // for use in item replies.
        int n = m_pLabel->Serialize(pPacket->data + nAt, int(ISOCK_MAX_PACKET - nAt),
                                    m_pLabel->idx_group);
        if (n > 0) {
            nAt += uint32_t(n);
            pPacket->hdr.mode |= UPOI_HAS_LABEL;
            m_pLabel->nFlags &= ~DWORD(UPOI_MODIFIED);
        }
    }
    pPacket->hdr.datasize = nAt;
    m_nLabelPos++;
    NextLabel();
    if (m_pLabel)
        return 1;
    if (bOneGroup) {
        // This extra step takes the position past m_nLabels: with two POIs it goes 1, 2, then 3,
        // so the next call returns 0.
        m_nLabelPos++;
        pPacket->hdr.flags |= F_PKT_LAST;
        return 1;
    }
    m_nGroupPos++;
    m_nLabelPos = 0;
    if (m_nGroupPos >= m_nGroups) {
        m_nGroupPos++;
        m_pGroup = nullptr;
        pPacket->hdr.flags |= F_PKT_LAST;
        return 1;
    }
    // Preparing the next group now lets the following call start with its first POI; a group
    // without POIs still gets a packet of its own.
    m_pGroup = m_pContainer->lGroups[m_nGroupPos];
    TakeLabelList();
    return 1;
}

int POICONTAINERPARSER::GetNextPacket(ISOCKPACKET* pPacket)
{
    PreparePacket(pPacket);
    pPacket->hdr.flags = F_PKT_MORE;
    int nResult = 0;
    // If the main thread cannot run the step, the error flag is set so that SendEnd cancels
    // instead of closing the transfer normally.
    if (!SockRunOnMain([&] { nResult = FillNext(pPacket); })) {
        std::lock_guard<std::recursive_mutex> lock(m_pDevice->Lock());
        m_bError = 1;
        return 0;
    }
    return nResult;
}
