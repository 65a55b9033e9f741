/*
 * Turns a UK postcode's record number into its text and its map position, two separate lookups
 * through the same index header. The text comes from walking the letter blocks down from the root,
 * the position from decoding the record's block up to that record. Index objects are fetched from
 * the GEODB and handed back with ReleaseObject once their values have been used.
 */
#include "gpslib/geodb/suk7table.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/searchindex.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/libc/zqunicase.h"

bool DecodeUK7Position(RAWREADER& r, DWORD nInBlock, GEOCOORD* pPos)
{
    // Coordinates wrap around in 32 bits as the stored steps add up.
    uint32_t x = r.ReadBits(26) * 64u, y = r.ReadBits(26) * 64u;
    // The four widths precede the steps in exactly this order, and both axes have their own pair.
    DWORD wx = r.ReadVar(4, 2), tx = r.ReadVar(2, 2), wy = r.ReadVar(4, 2), ty = r.ReadVar(2, 2);
    if (wx > 32 || tx > 32 || wy > 32 || ty > 32)
        return false;
    // Record 0 lies at the start position itself, so record n needs n steps. A 0 bit means the
    // record shares the position of the one before.
    for (DWORD i = 0; i < nInBlock && !r.IsOverrun(); i++) {
        if (r.ReadBits(1)) {
            // The unsigned cast lets negative steps work by wrapping: -1 becomes 0xFFFFFFFF, times
            // 64 is 0xFFFFFFC0, which moves x back by 64.
            x += uint32_t(r.ReadVarSigned(int(wx), int(tx))) * 64u;
            y += uint32_t(r.ReadVarSigned(int(wy), int(ty))) * 64u;
        }
    }
    *pPos = GEOCOORD(int32_t(x), int32_t(y));
    return !r.IsOverrun();
}

// The UK postcode index of the owner's map; its absence is a broken invariant.
static ONEINDEXHEADER* GetUK7Index(const DBFile* pFile)
{
    ONEINDEXHEADER* pIndex = pFile->pGeoDB->GetIndexHeader(pFile->nFileNumber, IndexId(0, 2));
    if (!pIndex)
        IndexFatal(u"pIndex");
    return pIndex;
}

char16_t* SUK7TABLE::GetText(DWORD nNumber, int)
{
    GEODB* pDB = pOwner->pGeoDB;
    int nFile = pOwner->nFileNumber;
    ONEINDEXHEADER* pIndex = GetUK7Index(pOwner);
    if (pIndex->IsInline())
        IndexFatal(u"false");
    char16_t aText[SUK7_TEXT_CHARS + 1];
    int nLength = 0;
    auto append = [&](const char16_t* p) {
        for (; *p && nLength < SUK7_TEXT_CHARS; p++)
            aText[nLength++] = *p;
    };
    NLETBLOCK* pBlock = pDB->GetIndexNLET(nFile, pIndex->nNLETIDBase);
    bool bDone = false;
    for (int nDepth = 0; pBlock && nDepth < SUK7_MAX_DEPTH && !bDone; nDepth++) {
        // Numbers below ChildFirst belong to this block's own entries, the rest to its children.
        // The number is passed down unchanged, so blocks at every depth use the same numbering.
        if (nNumber < pBlock->ChildFirst) {
            int e = 0;
            while (e < pBlock->Entries.GetCount() &&
                   !(pBlock->Entries[e].nFrom <= nNumber && nNumber < pBlock->Entries[e].nTo))
                e++;
            if (e == pBlock->Entries.GetCount())
                IndexFatal(u"false");
            append(pBlock->GetText(pBlock->Entries[e]));
            bDone = true;
            break;
        }
        DWORD nStart = pBlock->ChildFirst;
        int c = 0;
        // Children take consecutive runs of numbers. With ChildFirst 10 and counts 5 and 8, number
        // 17 is past the first run (10 to 14) and falls in the second (15 to 22).
        while (c < pBlock->Children.GetCount() &&
               !(nStart <= nNumber && nNumber - nStart < pBlock->Children[c].nCount))
            nStart += pBlock->Children[c++].nCount;
        if (c == pBlock->Children.GetCount())
            IndexFatal(u"bFound");
        char16_t aLetter[2] = {char16_t(pBlock->Children[c].letter), 0};
        append(aLetter);
        // The child is fetched before the parent is released, since its block number is read from
        // the parent.
        NLETBLOCK* pChild = pDB->GetIndexNLET(nFile, pBlock->Children[c].nBlock);
        pDB->ReleaseObject(pBlock);
        pBlock = pChild;
    }
    if (pBlock)
        pDB->ReleaseObject(pBlock);
    pDB->ReleaseObject(pIndex);
    // This is also the result when a block could not be fetched.
    if (!bDone)
        return nullptr; // a child that leads back: the walk never ends
    aText[nLength] = 0;
    for (int i = 0; i < nLength; i++)
        aText[i] = aText[i] == u'^' ? u' ' : ZQCharUpperW(aText[i]);
    return WStrDup(aText);
}

GEOCOORD SUK7TABLE::GetPosition(DWORD nNumber)
{
    GEODB* pDB = pOwner->pGeoDB;
    ONEINDEXHEADER* pIndex = GetUK7Index(pOwner);
    // With B records per block, record 2 * B + 3 is number 3 of block 2.
    DWORD nBlock = nNumber / INDEX_RECORDS_PER_BLOCK;
    GEOCOORD pos(0, 0);
    if (pIndex->IsInline() || nBlock >= DWORD(pIndex->GetRecBlockCount())) {
        pDB->ReleaseObject(pIndex);
        return pos;
    }
    INDEXRECLIST* pList =
        pDB->GetIndexRecList(pOwner->nFileNumber, pIndex->nRecListIDBase + nBlock);
    pDB->ReleaseObject(pIndex);
    if (!pList)
        return pos;
    RAWREADER r;
    r.Init(pList);
    // An overrun still leaves the position reached so far in pos, while bad widths leave it at (0,
    // 0).
    bool bRead = DecodeUK7Position(r, nNumber % INDEX_RECORDS_PER_BLOCK, &pos);
    pDB->ReleaseObject(pList);
    if (!bRead)
        pOwner->Corrupt();
    return pos;
}

char16_t* SUK7TABLE::GetCountryName()
{
    return CopyCountryText(pOwner);
}
