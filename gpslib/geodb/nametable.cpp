/*
 * Answers null for tables without texts, and builds the other texts by copying from a map's data
 * pages or the dictionary or by joining parts, each time into a fresh copy, so that the page or
 * stack buffer read from can go at once.
 */
#include "gpslib/geodb/nametable.h"

#include "gpslib/geodb/datatable.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"

char16_t* NAMETABLE::GetAddressText(DWORD, const textlistof<char16_t>*)
{
    return nullptr;
}

char16_t* EMPTYNAMETABLE::GetText(DWORD, int)
{
    return nullptr;
}

char16_t* EMPTYNAMETABLE::GetLongText(DWORD)
{
    return nullptr;
}

char16_t* EMPTYNAMETABLE::GetShortText(DWORD)
{
    return nullptr;
}

char16_t* CopyTableText(const DBFile* pFile, int nTable, DWORD nNumber)
{
    ZQASSERT(nTable >= 0 && nTable <= 2);
    GEODB* pDb = pFile->pGeoDB;
    // The high bits of the number choose the page and the low bits the slot in it; the mask works
    // only while DATATABLE_PAGE_SLOTS is a power of two, equal to 1 << DATATABLE_SLOT_SHIFT.
    DWORD nPage = nNumber >> DATATABLE_SLOT_SHIFT;
    int nSlot = int(nNumber & (DATATABLE_PAGE_SLOTS - 1));
    STRINGBLOCK* pPage = nTable == 0   ? pDb->GetTablePage0(pFile->nFileNumber, nPage)
                         : nTable == 1 ? pDb->GetTablePage1(pFile->nFileNumber, nPage)
                                       : pDb->GetTablePage2(pFile->nFileNumber, nPage);
    if (!pPage)
        return nullptr;
    // The copy must come before ReleaseObject, after which the page's text may no longer be used.
    char16_t* pText = WStrDup(pPage->GetString(nSlot));
    pDb->ReleaseObject(pPage);
    return pText;
}

char16_t* CopyCountryText(const DBFile* pFile)
{
    char szKey[5];
    return WStrDup(theDictionary.Translate(pFile->GetCountryCode(szKey)));
}

static const char16_t* NameOrEmptyText(const char16_t* p)
{
    return p ? p : u"";
}

char16_t* JoinTwoTexts(const char16_t* pA, const char16_t* pB)
{
    char16_t aText[NAMETABLE_TEXT_CHARS];
    ZQSNPrintfW(aText, NAMETABLE_TEXT_CHARS, u"%s, %s", NameOrEmptyText(pA), NameOrEmptyText(pB));
    return WStrDup(aText);
}

char16_t* JoinThreeTexts(const char16_t* pA, const char16_t* pB, const char16_t* pC)
{
    char16_t aText[NAMETABLE_TEXT_CHARS];
    ZQSNPrintfW(aText, NAMETABLE_TEXT_CHARS, u"%s, %s, %s", NameOrEmptyText(pA),
                NameOrEmptyText(pB), NameOrEmptyText(pC));
    return WStrDup(aText);
}
