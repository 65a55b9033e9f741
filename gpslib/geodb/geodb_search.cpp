// Loading of the search indexes: the descriptor list of the street indexes, index headers by
// family and number, and NLET and record-list blocks by their numbers in the map, each found
// through the descriptor whose block range holds it.
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/nametable.h"
#include "gpslib/geodb/objectread.h"
#include "gpslib/geodb/searchindex.h"

// The returned list carries a reference that the caller gives back with ReleaseObject, as
// LoadIndexDesc's callers in this code do once they have copied what they need.
INDEXDESCLIST* GEODB::GetIndexDesc(int nFile)
{
    return static_cast<INDEXDESCLIST*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_MAP, GDBMAP_INDEXDESC)));
}

ONEINDEXHEADER* GEODB::GetIndexHeader(int nFile, DWORD nIndex)
{
    return static_cast<ONEINDEXHEADER*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_INDEXHEADER, nIndex)));
}

NLETBLOCK* GEODB::GetIndexNLET(int nFile, DWORD nBlock)
{
    // A block number above 0x7FFFF gives null here, before the cache is asked. A smaller number
    // that belongs to no index is treated more harshly: FindBlockDesc ends in IndexFatal.
    if (nBlock > 0x7FFFF)
        return nullptr;
    return static_cast<NLETBLOCK*>(GetObject(MakeObjId(DWORD(nFile), GDBKIND_INDEXNLET, nBlock)));
}

INDEXRECLIST* GEODB::GetIndexRecList(int nFile, DWORD nBlock)
{
    if (nBlock > 0x7FFFF)
        return nullptr;
    return static_cast<INDEXRECLIST*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_INDEXRECLIST, nBlock)));
}

GEODBOBJ* GEODB::LoadIndexDesc(DBFile* pFile, OBJID nId)
{
    // The index root gives the section's offset and is also handed to Read by reference, so it
    // stays held until ReadObject has finished and is then released whether or not the section
    // could be read.
    INDEXROOT* pRoot = GetIndexRoot(pFile->nFileNumber);
    if (!pRoot)
        return nullptr;
    GEODBOBJ* pObj = nullptr;
    GEODBRAW copy;
    DWORD nStart = pRoot->IndexDescOffset;
    if (ReadCountedSection(pFile, &copy, nStart, 4)) {
        DWORD nLength = copy.nSize;
        int nSettlementBits = pFile->aHeader[MAPH_NAMEID1_WIDTH];
        int nPostcodeBits = pFile->aHeader[MAPH_NAMEID2_WIDTH];
        pObj = ReadObject<INDEXDESCLIST>(pFile, nId, copy, [&](INDEXDESCLIST* p, RAWREADER& r) {
            return p->Read(r, nStart, nLength, *pRoot, nSettlementBits, nPostcodeBits);
        });
    }
    ReleaseObject(pRoot);
    return pObj;
}

// The descriptor of an index by family and number, and its record type; false when the
// family has no such index.
static bool FindIndexDesc(GEODB* pDB, DBFile* pFile, DWORD nIndex, INDEXDESC* pDesc, int* pType)
{
    // The low 16 bits are the number and bits 16 to 18 the family: 0x00020005 means number 5 of
    // family 2. IndexId in FindBlockDesc builds ids that are taken apart here again.
    DWORD nFamily = (nIndex >> 16) & 7, nNumber = nIndex & 0xFFFF;
    int nFile = pFile->nFileNumber;
    bool bFound = false;
    switch (nFamily) {
    case INDEXFAMILY_ROOT: {
        INDEXROOT* pRoot = pDB->GetIndexRoot(nFile);
        if (!pRoot)
            return false;
        // Numbers in the root family start at 1, and the second index exists only from format
        // version 97 on. For other numbers the outputs stay untouched and the result is false.
        if (nNumber == 1) {
            *pDesc = pRoot->IndexDesc1, *pType = RECTYPE_PLACE, bFound = true;
        } else if (nNumber == 2 && pFile->GetFormatVersion() >= 97) {
            *pDesc = pRoot->IndexDesc2, *pType = RECTYPE_UK7ZIP, bFound = true;
        }
        pDB->ReleaseObject(pRoot);
        return bFound;
    }
    case INDEXFAMILY_SET: {
        INDEXSET* pSet = pDB->GetIndexSet(nFile);
        if (!pSet)
            return false;
        // Set indexes are numbered from 0 by their position. The descriptor is copied out because
        // the set it lies in is released before the return.
        if (int(nNumber) < pSet->GetCount()) {
            *pDesc = *pSet->GetDesc(int(nNumber)), *pType = RECTYPE_POI, bFound = true;
        }
        pDB->ReleaseObject(pSet);
        return bFound;
    }
    case INDEXFAMILY_SETTLEMENT:
    case INDEXFAMILY_POSTCODE: {
        INDEXDESCLIST* pList = pDB->GetIndexDesc(nFile);
        if (!pList)
            return false;
        // Both street families share one descriptor list, and the family only picks the lookup. A
        // number that is not found leaves bFound false, and the list is still released.
        const INDEXDESC* p = nFamily == INDEXFAMILY_SETTLEMENT ? pList->FindSettlementIndex(nNumber)
                                                               : pList->FindPostcodeIndex(nNumber);
        if (p) {
            *pDesc = *p, *pType = RECTYPE_STREET, bFound = true;
        }
        pDB->ReleaseObject(pList);
        return bFound;
    }
    default:
        IndexFatal(u"false");
    }
}

// Callback for SetTexts in LoadIndexHeader. The context pointer must be the DBFile whose street
// table holds the ids.
static char16_t* InlineStreetText(void* pContext, DWORD nStreetId)
{
    return static_cast<DBFile*>(pContext)->pStreetTable->GetShortText(nStreetId);
}

// Finds the descriptor for the id, reads the header section it points to and parses it with the
// record type that FindIndexDesc chose. A missing index or an unreadable section gives null, which
// LoadIndexBlock treats as fatal.
GEODBOBJ* GEODB::LoadIndexHeader(DBFile* pFile, OBJID nId)
{
    INDEXDESC desc = {};
    int nType = 0;
    if (!FindIndexDesc(this, pFile, ObjIdIndex(nId), &desc, &nType))
        return nullptr;
    GEODBRAW copy;
    if (!ReadCountedSection(pFile, &copy, desc.nHeaderOffset, 2))
        return nullptr;
    DWORD nLength = copy.nSize;
    int nParentBits = pFile->aHeader[MAPH_NAMEID1_WIDTH];
    ONEINDEXHEADER* pHeader = static_cast<ONEINDEXHEADER*>(
        ReadObject<ONEINDEXHEADER>(pFile, nId, copy, [&](ONEINDEXHEADER* p, RAWREADER& r) {
            return p->Read(r, desc, nType, desc.nHeaderOffset, nLength, nParentBits);
        }));
    // A header with inline records gets their texts only after parsing. Its size is then set anew,
    // so that the cache also accounts for the inline bytes.
    if (pHeader && pHeader->pInline) {
        pHeader->pInline->SetTexts(InlineStreetText, pFile, pIndexer);
        pHeader->nSize = DWORD(sizeof(*pHeader)) + pHeader->pInline->GetBytes();
    }
    return pHeader;
}

// The descriptor whose blocks hold block n (NLET or record-list) and the id of its header.
static INDEXDESC FindBlockDesc(GEODB* pDB, DBFile* pFile, DWORD nBlock, bool bNLET, DWORD* pIndexId)
{
    int nFile = pFile->nFileNumber;
    INDEXROOT* pRoot = pDB->GetIndexRoot(nFile);
    if (!pRoot)
        IndexFatal(u"pIndexDesc");
    // NLET blocks and record-list blocks are numbered separately, so all three counts must come
    // from the same kind, or the ranges below would not fit the block number.
    DWORD c1 = bNLET ? pRoot->IndexDesc1.nNLETCount : pRoot->IndexDesc1.nRecBlockCount;
    DWORD c2 = bNLET ? pRoot->IndexDesc2.nNLETCount : pRoot->IndexDesc2.nRecBlockCount;
    DWORD cS = bNLET ? pRoot->nSetNLETBlocks : pRoot->nSetRecBlocks;
    // The result is a copy because the root, set or list it comes from is released before the
    // return. After a hit pFound points to this copy and serves only to show that something was
    // found.
    INDEXDESC desc = {};
    const INDEXDESC* pFound = nullptr;
    // Block numbers run on from one group to the next: first index, second index, set, then street
    // indexes. With counts of 10, 5 and 20, block 12 belongs to the second index, block 30 to the
    // set, and block 35 and above to the street list.
    if (nBlock < c1) {
        desc = pRoot->IndexDesc1, *pIndexId = IndexId(INDEXFAMILY_ROOT, 1);
        pFound = &desc;
    } else if (nBlock < c1 + c2) {
        desc = pRoot->IndexDesc2, *pIndexId = IndexId(INDEXFAMILY_ROOT, 2);
        pFound = &desc;
    } else if (nBlock < c1 + c2 + cS) {
        INDEXSET* pSet = pDB->GetIndexSet(nFile);
        const INDEXDESC* p = nullptr;
        if (pSet)
            p = bNLET ? pSet->FindByNLETBlock(nBlock) : pSet->FindByRecBlock(nBlock);
        if (p) {
            // For the set family, FindIndexDesc takes this number as a position in the set, so
            // nIndexId must equal that position for the header to belong to the same index.
            desc = *p, *pIndexId = IndexId(INDEXFAMILY_SET, p->nIndexId);
            pFound = &desc;
        }
        if (pSet)
            pDB->ReleaseObject(pSet);
    } else {
        INDEXDESCLIST* pList = pDB->GetIndexDesc(nFile);
        // The list search reports through this flag which street family the block belongs to; the
        // index id needs it to name the right header.
        bool bPostcode = false;
        const INDEXDESC* p = nullptr;
        if (pList)
            p = bNLET ? pList->FindByNLETBlock(nBlock, &bPostcode)
                      : pList->FindByRecBlock(nBlock, &bPostcode);
        if (p) {
            desc = *p;
            *pIndexId =
                IndexId(bPostcode ? INDEXFAMILY_POSTCODE : INDEXFAMILY_SETTLEMENT, p->nIndexId);
            pFound = &desc;
        }
        if (pList)
            pDB->ReleaseObject(pList);
    }
    // The release comes before the check, so each object taken here has been given back when a
    // block without a descriptor ends in IndexFatal.
    pDB->ReleaseObject(pRoot);
    if (!pFound)
        IndexFatal(u"pIndexDesc");
    return desc;
}

// Serves both block kinds: finds the descriptor that covers the block, loads that index's header,
// and uses the header's offset table to read the block. The header stays held until the read is
// over.
GEODBOBJ* GEODB::LoadIndexBlock(DBFile* pFile, OBJID nId)
{
    bool bNLET = ObjIdKind(nId) == GDBKIND_INDEXNLET;
    DWORD nBlock = ObjIdIndex(nId);
    DWORD nIndexId = 0;
    INDEXDESC desc = FindBlockDesc(this, pFile, nBlock, bNLET, &nIndexId);
    ONEINDEXHEADER* pHeader = GetIndexHeader(pFile->nFileNumber, nIndexId);
    if (!pHeader)
        IndexFatal(u"pIndexDesc");
    // The position in the header's offset tables is counted from the descriptor's bases. If the
    // two bases differed, the block would be read from the wrong offset, so a mismatch stops the
    // load.
    if (desc.nNLETBase != pHeader->nNLETIDBase)
        IndexFatal(u"pIndexDesc->nNLETBase == pIndexHeader->nNLETIDBase");
    if (desc.nRecBlockBase != pHeader->nRecListIDBase)
        IndexFatal(u"pIndexDesc->nRecBlockBase == pIndexHeader->nRecListIDBase");
    GEODBOBJ* pObj = nullptr;
    if (bNLET) {
        // Turns the map-wide number into a position within the index: block 17 with base 15 is
        // position 2.
        int i = int(nBlock - desc.nNLETBase);
        INDEXROOT* pRoot = GetIndexRoot(pFile->nFileNumber);
        GEODBRAW copy;
        // A block ends where the next one starts, so the offset table needs one entry beyond the
        // last block. A position past the count gives null.
        if (pRoot && i < pHeader->GetNLETCount() &&
            CopyRange(pFile, &copy, pHeader->lNLETOffsets[i], pHeader->lNLETOffsets[i + 1]))
            pObj = ReadObject<NLETBLOCK>(pFile, nId, copy, [&](NLETBLOCK* p, RAWREADER& r) {
                return p->Read(r, *pHeader, *pRoot, i == 0);
            });
        if (pRoot)
            ReleaseObject(pRoot);
    } else {
        int i = int(nBlock - desc.nRecBlockBase);
        INDEXRECLIST* pList = nullptr;
        if (i < pHeader->GetRecBlockCount()) {
            // A record list keeps the section bytes as they are: they are read straight into the
            // new object with no parsing step. As ReadObject is not involved, the id is set by
            // hand and a failed read deletes the object.
            pList = new INDEXRECLIST;
            pList->nId = nId;
            if (!ReadCountedSection(pFile, pList, pHeader->lRecOffsets[i], 2)) {
                delete pList;
                pList = nullptr;
            }
        }
        pObj = pList;
    }
    ReleaseObject(pHeader);
    // The one reference belongs to whoever asked for the load.
    if (pObj)
        pObj->nRefCnt = 1;
    return pObj;
}
