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
        return GetTmcManager()->GetPartition(nFile, nArea);
    }
    DWORD FindSegment(const void* pPartition, DWORD nSegment, int nDir) override
    {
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
            ZQSNPrintfA(szEntry, sizeof(szEntry), "%d %s", int(lRefs[i].param), lRefs[i].text);
            pOut->Add(StrDup(szEntry));
        }
    }
    char16_t* FormatPhrase(const char* szEntry) override
    {
        const char* pKey = strchr(szEntry, ' ');
        if (!pKey)
            return nullptr;
        auto* pText =
            static_cast<char16_t*>(ZQMalloc(sizeof(char16_t) * TMCEVENTS::TMC_TEXT_CHARS));
        if (!pText)
            return nullptr;
        GetTmcManager()->GetEvents().FormatPhrase(TMCPHRASEREF{pKey + 1, atoi(szEntry)}, pText,
                                                  TMCEVENTS::TMC_TEXT_CHARS);
        return pText;
    }

private:
    char szEventText[TMCEVENTS::TMC_TEXT_CHARS] = {};
};

} // namespace

void RegisterTrafficLookup()
{
    static TMCLOOKUP lookup;
    GeoDBSetTrafficLookup(&lookup);
}
