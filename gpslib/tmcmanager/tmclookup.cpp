/*
 * Answers the map database's traffic questions by passing them to the TMC manager and turning its
 * types into plain numbers, lists and texts. A partition travels as an opaque pointer:
 * GetSegmentRecord hands it out, FindSegment and GetPartitionJunctions take it back. GetIconNames
 * and FormatPhrase share a text form of a phrase in the same way. The two questions about active
 * records never build the manager; the others that need it do.
 */
#include "gpslib/tmcmanager/tmclookup.h"

#include "gpslib/geodb/geodbservices.h"
#include "gpslib/tmcmanager/tmcmanager.h"
#include "lumora/base/libc/textlist.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <cstdlib>
#include <cstring>

namespace
{

class TMCLOOKUP : public TRAFFICLOOKUP
{
public:
    const void* GetSegmentRecord(int nFile, DWORD nArea) override
    {
        // Null when the file or area has no traffic. The partition belongs to tables that the next
        // rebuild empties, so it should be used at once and not kept.
        return GetTmcManager()->GetPartition(nFile, nArea);
    }
    DWORD FindSegment(const void* pPartition, DWORD nSegment, int nDir) override
    {
        // The weight is signed: -1, the strongest, arrives as a DWORD with all bits set, and 0
        // means no entry for that direction or no effect.
        return DWORD(static_cast<const TMCPARTITION*>(pPartition)->FindSegment(nSegment, nDir));
    }
    void GetPartitionJunctions(const void* pPartition, valuelistof<DWORD>* pOut) override
    {
        const TMCPARTITION* p = static_cast<const TMCPARTITION*>(pPartition);
        for (int i = 0; i < p->lJunctions.GetCount(); i++)
            pOut->Add(p->lJunctions[i].nId);
    }
    void GetSegmentEntries(int nFile, DWORD nSegment, int nDir, valuelistof<int>* pOut) override
    {
        GetTmcManager()->GetSegmentEvents(nFile, nSegment, nDir, pOut);
    }
    int GetSegmentState(int nFile, DWORD nSegment) override
    {
        return GetTmcManager()->GetSegmentState(nFile, nSegment);
    }
    const char* GetEventText(int nCode) override
    {
        // The text lives in the member buffer, so the next call overwrites it.
        GetTmcManager()->GetEvents().GetEventText(szEventText, sizeof(szEventText), nCode);
        return szEventText;
    }
    // The code's phrases, each as "<parameter> <text key>", the form FormatPhrase reads.
    void GetIconNames(int nCode, textlistof<char>* pOut) override
    {
        valuelistof<TMCPHRASEREF> lRefs;
        GetTmcManager()->GetEvents().GetPhraseKeys(nCode, &lRefs);
        for (int i = 0; i < lRefs.nCount; i++) {
            char szEntry[TMCEVENTS::TMC_TEXT_CHARS];
            // Parameter 5 and key "road closed" give "5 road closed".
            ZQSNPrintfA(szEntry, sizeof(szEntry), "%d %s", int(lRefs[i].param), lRefs[i].text);
            pOut->Add(StrDup(szEntry));
        }
    }
    char16_t* FormatPhrase(const char* szEntry) override
    {
        // Splits at the first blank, so the key may contain blanks itself. atoi stops at that same
        // blank.
        const char* pKey = strchr(szEntry, ' ');
        if (!pKey)
            return nullptr;
        // Not kept here: freeing the buffer falls to the caller.
        auto* pText =
            static_cast<char16_t*>(ZQMalloc(sizeof(char16_t) * TMCEVENTS::TMC_TEXT_CHARS));
        if (!pText)
            return nullptr;
        GetTmcManager()->GetEvents().FormatPhrase(TMCPHRASEREF{pKey + 1, atoi(szEntry)}, pText,
                                                  TMCEVENTS::TMC_TEXT_CHARS);
        return pText;
    }
    // The map asks on every label pass: without a manager there is no record, and the event
    // tables stay unread until traffic comes.
    int GetActiveRecordCount() override
    {
        TMCMANAGER* pManager = FindTmcManager();
        return pManager ? pManager->GetActiveRecordCount() : 0;
    }
    bool GetActiveRecord(int n, int32_t* pX, int32_t* pY, int* pCodes) override
    {
        TMCMANAGER* pManager = FindTmcManager();
        // The list may have shrunk since the count was asked for.
        if (!pManager || n < 0 || n >= pManager->GetActiveRecordCount())
            return false;
        const TMCRECORD* pRecord = pManager->GetActiveRecord(n);
        *pX = pRecord->nLongitude;
        *pY = pRecord->nLatitude;
        // pCodes must have room for TMC_EVENT_SLOTS values; an unused slot gives 0.
        for (int k = 0; k < TMC_EVENT_SLOTS; k++)
            pCodes[k] = pRecord->GetEventCode(k);
        return true;
    }
    void GetEventIcons(int nCode, valuelistof<int>* pOut) override
    {
        valuelistof<int32_t> lIcons;
        GetTmcManager()->GetEvents().GetIcons(nCode, &lIcons);
        for (int i = 0; i < lIcons.nCount; i++)
            pOut->Add(int(lIcons[i]));
    }

private:
    char szEventText[TMCEVENTS::TMC_TEXT_CHARS] = {};
};

} // namespace

void RegisterTrafficLookup()
{
    // Static, because the map database goes on using the pointer after this returns.
    static TMCLOOKUP lookup;
    GeoDBSetTrafficLookup(&lookup);
}
