// One packed data table page as a map file holds it: the first byte picks the table (0 to 3),
// the rest is the page's LZMA block. Every text the page finds must end inside its bytes.
#include "gpslib/geodb/datatable.h"
#include "lumora/platform/zqmemory.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdlib>
#include <cstring>

static void CheckText(const DATATABLEBLOCK& page, const char16_t* p)
{
    const BYTE* pEnd = page.pData + page.nDataSize + 2;
    while (reinterpret_cast<const BYTE*>(p) + 2 <= pEnd && *p)
        p++;
    if (reinterpret_cast<const BYTE*>(p) + 2 > pEnd)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > (1u << 16))
        return 0;
    BYTE* pCopy = static_cast<BYTE*>(ZQMalloc(nSize - 1 + 4));
    if (!pCopy)
        return 0;
    memcpy(pCopy, pData + 1, nSize - 1);
    memset(pCopy + nSize - 1, 0, 4);
    GEODBRAW packed;
    packed.AttachData(pCopy);
    packed.nSize = DWORD(nSize - 1);
    // A page with more entries than a page has slots ends the program by design: caught here.
    FuzzCatchFatalBegin();
    try {
        int nTable = pData[0] & 3;
        if (nTable == 3) {
            POIADDRBLOCK page;
            page.Read(&packed);
            for (int i = 0; i < page.nCount; i++) {
                CheckText(page, page.GetRecord(i).pHouseNumber);
                CheckText(page, page.GetRecord(i).pPhone);
                CheckText(page, page.GetRecord(i).pThird);
            }
        } else {
            KEYSTRINGBLOCK settlements;
            STRINGBLOCK texts;
            STRINGBLOCK& page = nTable == 2 ? settlements : texts;
            page.Read(&packed);
            for (int i = 0; i < page.nCount; i++)
                CheckText(page, page.GetString(i));
        }
    } catch (const FUZZFATAL&) {
    }
    FuzzCatchFatalEnd();
    return 0;
}
