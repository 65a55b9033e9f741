#include "gpslib/geodb/huffmanrules.h"

#include <algorithm>

// ---- Code trees ----------------------------------------------------------------------------

int CODEDTREE::DecodeIndex(RAWREADER& reader) const
{
    // The tree was checked as it was read: every child index lies inside it.
    const CODEDNODE* pNodes = lNodes.Get(0);
    const CODEDNODE* pNode = pNodes;
    DWORD nNext;
    if (nStepBits > 0 && reader.PeekBits(nStepBits, &nNext)) {
        const CODEDSTEP& step = lSteps[int(nNext)];
        reader.SkipPeekedBits(step.nBits);
        pNode = &pNodes[step.nNode];
    }
    while (!pNode->bLeaf)
        pNode = &pNodes[pNode->anChild[reader.ReadBits(1)]];
    return pNode->nSymbol;
}

// Pre-order without recursion, so a hostile tree cannot exhaust the stack: each pending
// entry is a parent and the child slot the next node fills.
bool CODEDTREE::ReadTree(RAWREADER& reader, bool (*pfnSymbol)(RAWREADER&, void*), void* pContext)
{
    lNodes.Clear();
    if (!reader.ReadBits(1))
        return !reader.IsOverrun();
    struct PENDING {
        int nParent;
        int nSlot;
    };
    valuelistof<PENDING> lPending;
    lPending.Add({-1, 0});
    int nSymbols = 0;
    while (lPending.GetCount()) {
        PENDING pending = lPending.Pop();
        if (lNodes.GetCount() >= CODED_MAX_NODES || reader.IsOverrun())
            return false;
        int nNode = lNodes.GetCount();
        if (pending.nParent >= 0)
            lNodes.Get(pending.nParent)->anChild[pending.nSlot] = WORD(nNode);
        CODEDNODE node = {BYTE(reader.ReadBits(1)), {0, 0}, -1};
        if (node.bLeaf) {
            if (!pfnSymbol(reader, pContext))
                return false;
            node.nSymbol = nSymbols++;
        }
        lNodes.Add(node);
        if (!node.bLeaf) {
            lPending.Add({nNode, 1});
            lPending.Add({nNode, 0});
        }
    }
    lNodes.Compact();
    if (reader.IsOverrun())
        return false;
    BuildSteps();
    return true;
}

// Steps as wide as the tree's codes need, at most CODED_STEP_MAX_BITS, and no more than four
// per node, so that the table stays within a small multiple of the tree; none for a tree of
// short codes.
void CODEDTREE::BuildSteps()
{
    lSteps.Clear();
    nStepBits = 0;
    int nDepth = 0;
    // Pre-order: a node's depth is one more than its parent's, and parents come first.
    valuelistof<BYTE> lDepth;
    lDepth.SetCount(lNodes.GetCount());
    lDepth[0] = 0;
    for (int i = 0; i < lNodes.GetCount(); i++) {
        if (lNodes[i].bLeaf)
            continue;
        for (int c = 0; c < 2; c++) {
            BYTE d = BYTE(std::min(lDepth[i] + 1, 255));
            lDepth[lNodes[i].anChild[c]] = d;
            nDepth = std::max(nDepth, int(d));
        }
    }
    int nBits = std::min(nDepth, CODED_STEP_MAX_BITS);
    while (nBits > 0 && (1 << nBits) > 4 * lNodes.GetCount())
        nBits--;
    // Codes of a few bits are as quickly walked.
    if (nDepth < CODED_STEP_MIN_DEPTH)
        return;
    nStepBits = nBits;
    lSteps.SetCount(1 << nBits);
    FillSteps(0, 0, 0);
}

// Every entry whose low nDepth bits are the path to the node: the node, when it is a leaf or
// the table's width is reached; else its children's entries.
void CODEDTREE::FillSteps(int nNode, int nDepth, DWORD nPrefix)
{
    const CODEDNODE& node = lNodes[nNode];
    if (node.bLeaf || nDepth == nStepBits) {
        for (DWORD nHigh = 0; nHigh < (1u << (nStepBits - nDepth)); nHigh++)
            lSteps[int(nPrefix | (nHigh << nDepth))] = {WORD(nNode), BYTE(nDepth)};
        return;
    }
    FillSteps(node.anChild[0], nDepth + 1, nPrefix);
    FillSteps(node.anChild[1], nDepth + 1, nPrefix | (1u << nDepth));
}

// ---- Rule symbols --------------------------------------------------------------------------

void ReadJuncRule(RAWREADER& reader, DWORD nVersion, JUNCRULE* pRule)
{
    int nLevel = reader.ReadVarSigned(2, 2) + 5;
    int nConnectedSegments = int(reader.ReadVar(2, 2));
    DWORD nProhibitedCount = reader.ReadVar(2, 2);
    DWORD bBorder = reader.ReadBits(1);
    DWORD bR2Pair = reader.ReadBits(1);
    DWORD bFurther = nVersion > 100 ? reader.ReadBits(1) : 0;
    ZQASSERT(nConnectedSegments >= 0 && nConnectedSegments < JUNC_MAX_CONNECTIONS);
    pRule->nConnectedSegments = WORD(nConnectedSegments);
    pRule->nLevel = BYTE(nLevel);
    pRule->nProhibitedCount = BYTE(nProhibitedCount);
    pRule->nFlags = BYTE(bBorder | (bR2Pair << 1) | (bFurther << 2) |
                         (BitWidth(DWORD(nConnectedSegments)) << 3));
}

void ReadSegRule(RAWREADER& reader, const SEGRULESETTINGS& settings, SEGRULE* pRule)
{
    static const BYTE aFlagOrder[] = {SEGFLAG_TOLL, SEGFLAG_OPEN_BACKWARD, SEGFLAG_OPEN_FORWARD,
                                      SEGFLAG_UTURN, SEGFLAG_LIMIT_IS_REAL};
    *pRule = SEGRULE{};
    for (BYTE nFlag : aFlagOrder)
        pRule->nFlags |= reader.ReadBits(1) ? nFlag : 0;
    pRule->FOW = BYTE(reader.ReadBits(5));
    for (int i = 0; i < 10; i++)
        pRule->nRestrictions |= reader.ReadBits(1) << i;
    if ((pRule->nRestrictions & 0xF) == 0xF)
        pRule->nRestrictions |= 1 << 14; // closed to all four first classes, one test
    pRule->nSpeedLimitReal = int16_t(reader.ReadBits(16));
    pRule->Num_SpeedLimit = int16_t(reader.ReadBits(16));
    pRule->nFlags |= reader.ReadBits(1) ? SEGFLAG_PLURAL : 0;
    pRule->nFlags |= reader.ReadBits(1) ? SEGFLAG_CURVED : 0;
    pRule->nSpeedLimitOriginal = pRule->Num_SpeedLimit;
    if (settings.bAdjust)
        AdjustSegRuleSpeed(pRule, settings);
    if (settings.nVersion > 100 && reader.ReadBits(1))
        pRule->nFlags |= SEGFLAG_FURTHER;
}

// Lowers the speed to a cap, then to 90 % of the posted limit when that is known and lower.
static int CapToLimit(int nSpeed, int nCap, int nLimit)
{
    if (nSpeed > nCap)
        nSpeed = nCap;
    if (nLimit >= 0 && nLimit * 9 / 10 < nSpeed)
        nSpeed = nLimit * 9 / 10;
    return nSpeed;
}

// Speeds in bands: at or above the top the top, from the band's floor up the floor.
static int Band(int nSpeed, int nTop, int nFloor)
{
    return nSpeed >= nTop ? nTop : nSpeed >= nFloor ? nFloor : nSpeed;
}

static int SpeedForType(int nSpeed, int nFOW, int nType, int nLimit)
{
    switch (nType) {
    case 0:
        return nFOW == 1 ? nSpeed : nSpeed * 9 / 10;
    case 4:
        if (nFOW == 2 || nFOW == 23)
            return nLimit >= 0 && nLimit < nSpeed ? nLimit : nSpeed;
        return CapToLimit(nSpeed, 80, nLimit);
    case 5:
        return CapToLimit(nSpeed, 70, nLimit);
    case 6:
        return CapToLimit(nSpeed, 65, nLimit);
    case 8:
        return Band(nSpeed, 60, 35);
    case 9:
        return Band(nSpeed, 50, 35);
    case 10:
        return Band(nSpeed, 40, 25);
    default:
        return nSpeed;
    }
}

void AdjustSegRuleSpeed(SEGRULE* pRule, const SEGRULESETTINGS& settings)
{
    int nLimit = -1;
    if (pRule->nFlags & SEGFLAG_LIMIT_IS_REAL)
        nLimit = settings.bMph ? pRule->nSpeedLimitReal * 16 / 10 : pRule->nSpeedLimitReal;
    switch (pRule->FOW) {
    case 4:
    case 28:
        pRule->Num_SpeedLimit = 30;
        return;
    case 11:
        pRule->Num_SpeedLimit = 12;
        return;
    case 12:
        pRule->Num_SpeedLimit = 8;
        return;
    case 5:
    case 9:
        return;
    case 24:
    case 25:
    case 26:
        pRule->nFlags &= ~SEGFLAG_UTURN; // ferries and the like never turn
        return;
    default:
        pRule->Num_SpeedLimit =
            int16_t(SpeedForType(pRule->Num_SpeedLimit, pRule->FOW, settings.nType, nLimit));
    }
}

int SegRuleAdjustFor(int nOverrideSpeed, DWORD nMapVersion)
{
    if (nOverrideSpeed == 1)
        return 1;
    if (nOverrideSpeed == 2)
        return 0;
    return nMapVersion >= 100;
}

int SegRuleTableType(int t)
{
    return t < 16 ? t : t < 24 ? t - 16 : t - 24;
}

// ---- Typed tables --------------------------------------------------------------------------

template <class TABLE, class SYM, class READ>
static bool ReadTable(TABLE* pTable, RAWREADER& reader, READ read)
{
    struct CONTEXT {
        TABLE* pTable;
        READ* pRead;
    } context = {pTable, &read};
    pTable->lSymbols.Clear();
    auto pfnSymbol = [](RAWREADER& r, void* pv) {
        CONTEXT* pContext = static_cast<CONTEXT*>(pv);
        SYM symbol;
        (*pContext->pRead)(r, &symbol);
        pContext->pTable->lSymbols.Add(symbol);
        return !r.IsOverrun();
    };
    bool bOk = pTable->ReadTree(reader, pfnSymbol, &context);
    pTable->lSymbols.Compact();
    return bOk;
}

bool JUNCRULETABLE::Read(RAWREADER& reader, DWORD nMapVersion)
{
    nVersion = nMapVersion;
    return ReadTable<JUNCRULETABLE, JUNCRULE>(
        this, reader,
        [nMapVersion](RAWREADER& r, JUNCRULE* p) { ReadJuncRule(r, nMapVersion, p); });
}

bool SEGRULETABLE::Read(RAWREADER& reader, const SEGRULESETTINGS& tableSettings)
{
    settings = tableSettings;
    SEGRULESETTINGS s = tableSettings;
    return ReadTable<SEGRULETABLE, SEGRULE>(
        this, reader, [s](RAWREADER& r, SEGRULE* p) { ReadSegRule(r, s, p); });
}

bool BYTERULETABLE::Read(RAWREADER& reader, CODING coding, int nWidth, int nStep)
{
    return ReadTable<BYTERULETABLE, int8_t>(this, reader, [=](RAWREADER& r, int8_t* p) {
        if (coding == CODING_BITS)
            *p = int8_t(r.ReadBits(nWidth));
        else if (coding == CODING_VAR)
            *p = int8_t(r.ReadVar(nWidth, nStep));
        else
            *p = int8_t(r.ReadVarSigned(nWidth, nStep));
    });
}
