/*
 * Builds the selectable ports and speeds and answers list queries about them by index. A refresh
 * collects the enumerated ports through a callback into a local vector, adds the missing low
 * numbers, sorts, and only then replaces the shared list under the mutex. It also raises a flag
 * that the next change query reads and clears. The poll thread copies port numbers under the same
 * mutex.
 */
#include "gpslib/gpscomm/gpsportlist.h"

#include "gpslib/gpscomm/gpsconnection.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

static const char16_t* const GPS_UNNAMED_PORT = u"Unnamed serial port";

GPSPORTENTRY::GPSPORTENTRY(int nNumber, const char16_t* pNewName, const char16_t* pNewDescription)
    : nPort(nNumber), pName(WStrDup(pNewName)), pDescription(WStrDup(pNewDescription))
{
}

GPSPORTENTRY::~GPSPORTENTRY()
{
    ZQFree(pName);
    ZQFree(pDescription);
}

// ---- Ports -------------------------------------------------------------------------------

GPSPORTLISTMODEL::GPSPORTLISTMODEL(GPSCONNECTIONMANAGER* pOwner)
    : pManager(pOwner), pItemText(nullptr), bChanged(0)
{
    bOwnedByWidget = 0; // the connection manager owns it
    Refresh();
}

GPSPORTLISTMODEL::~GPSPORTLISTMODEL()
{
    ZQFree(pItemText);
}

// A combined text lives in pItemText until the next call frees it; without a description, or when
// the allocation fails, the entry's own name is returned.
const char16_t* GPSPORTLISTMODEL::GetItemText(int nIndex)
{
    const GPSPORTENTRY* pEntry = lPorts[nIndex];
    ZQFree(pItemText);
    pItemText = nullptr;
    if (!pEntry->pDescription || !pEntry->pDescription[0])
        return pEntry->pName;
    // The 2 covers the line break and the terminator: "COM3:" with "Unnamed serial port" takes 5 +
    // 19 + 2 = 26.
    size_t nChars = size_t(ZQStrLenW(pEntry->pName) + ZQStrLenW(pEntry->pDescription)) + 2;
    pItemText = static_cast<char16_t*>(ZQMalloc(nChars * sizeof(char16_t)));
    if (!pItemText)
        return pEntry->pName;
    ZQSNPrintfW(pItemText, nChars, u"%s\n%s", pEntry->pName, pEntry->pDescription);
    return pItemText;
}

int GPSPORTLISTMODEL::GetCount()
{
    return lPorts.GetCount();
}

int GPSPORTLISTMODEL::GetItemId(int nIndex)
{
    return lPorts[nIndex]->nPort;
}

int GPSPORTLISTMODEL::HasChanged()
{
    // Reading clears the flag, so two refreshes before one query are reported once.
    int b = bChanged;
    bChanged = 0;
    return b;
}

// A present port: only names "COM<number>" (longer than three characters) are listed.
void GPSPORTLISTMODEL::AddPresentPort(const char* szName, const char* szDescription, void* pContext)
{
    auto* pPorts = static_cast<std::vector<GPSPORTENTRY*>*>(pContext);
    // Masking with 0xDF folds ASCII lower case to upper, so "com3" passes too.
    if (strlen(szName) <= 3 || (szName[0] & 0xDF) != 'C' || (szName[1] & 0xDF) != 'O' ||
        (szName[2] & 0xDF) != 'M')
        return;
    long nNumber = strtol(szName + 3, nullptr, 10);
    if (nNumber < 0 || nNumber > 99999)
        return;
    char16_t szWideName[64], szWideDescription[256];
    ZQOSUtf8ToWide(szName, szWideName, 64);
    ZQOSUtf8ToWide(szDescription, szWideDescription, 256);
    pPorts->push_back(new GPSPORTENTRY(
        int(nNumber), szWideName, szWideDescription[0] ? szWideDescription : GPS_UNNAMED_PORT));
}

void GPSPORTLISTMODEL::Refresh()
{
    std::vector<GPSPORTENTRY*> lFound;
    ZQOSEnumSerialPorts(AddPresentPort, &lFound);
    // With ports 3 and 12 present, this adds 1, 2 and 4 to 9, and the sorted list reads 1 to 9,
    // 12.
    for (int n = 1; n <= 9; n++) {
        bool bPresent = false;
        for (const GPSPORTENTRY* p : lFound)
            bPresent = bPresent || p->nPort == n;
        if (!bPresent) {
            char16_t szName[16];
            ZQSNPrintfW(szName, 16, u"COM%d:", n);
            lFound.push_back(new GPSPORTENTRY(n, szName, GPS_UNNAMED_PORT));
        }
    }
    // Stable, so entries sharing a number keep the order in which they were enumerated.
    std::stable_sort(
        lFound.begin(), lFound.end(),
        [](const GPSPORTENTRY* a, const GPSPORTENTRY* b) { return a->nPort < b->nPort; });
    // Taken only after enumeration and sorting, so the poll thread waits just for the exchange of
    // entries.
    std::lock_guard<std::mutex> lock(mtxPorts);
    lPorts.Clear();
    for (GPSPORTENTRY* p : lFound)
        lPorts.Add(p);
    bChanged = 1;
}

int GPSPORTLISTMODEL::GetPortNumbers(int* pNumbers, int nMax)
{
    int nCount = 0;
    {
        // Held for the copy alone; sorting and tracing work on the caller's array.
        std::lock_guard<std::mutex> lock(mtxPorts);
        for (; nCount < nMax && nCount < lPorts.GetCount(); nCount++)
            pNumbers[nCount] = lPorts[nCount]->nPort;
    }
    std::sort(pNumbers, pNumbers + nCount);
    for (int i = 0; i < nCount; i++)
        pManager->TraceLog("%d -> COM%d", i, pNumbers[i]);
    return nCount;
}

// ---- Speeds ------------------------------------------------------------------------------

const int32_t GPSBAUDLISTMODEL::aSpeeds[GPS_BAUD_COUNT] = {4800, 9600, 19200, 38400, 57600};

const char16_t* GPSBAUDLISTMODEL::GetItemText(int nIndex)
{
    ZQSNPrintfW(szItemText, 16, u"%d", GetItemId(nIndex));
    return szItemText;
}

int GPSBAUDLISTMODEL::GetItemId(int nIndex)
{
    // An index outside the table gives 0, which GetItemText then shows as "0".
    return nIndex >= 0 && nIndex < GPS_BAUD_COUNT ? aSpeeds[nIndex] : 0;
}
