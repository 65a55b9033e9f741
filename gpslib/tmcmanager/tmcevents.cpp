/*
 * Turns the three traffic event tables into lookups by event code and builds the phrase texts
 * shown for a code. The constructor runs Load, which parses weights, then phrases, then events,
 * because each table refers to entries of the one before. Afterwards a code leads through aCodes
 * to a run of aPhraseSlots and so to its phrases, whose missing values come from their link
 * phrase. The queries walk that run. FormatPhrase needs only a reference handed out by
 * GetPhraseKeys and fills the placeholders of its translated text.
 */
#include "gpslib/tmcmanager/tmcevents.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/gpslibutils/scrambledtable.h"
#include "gpslib/gpslibutils/textlexer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"

#include <climits>
#include <cstring>
#include <memory>

// A defect of one of the program's own tables: a fatal report with the check's text.
#define TMC_CHECK(e, szText)                                                                       \
    ((e) ? (void)0 : ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, (szText), nullptr, nullptr))

// The check in LoadTable uses this name, so its expression and its report text agree.
enum { STATUS_SUCCESS = ZQFS_OK };

TMCWEIGHTTYPE::~TMCWEIGHTTYPE()
{
    // Allocated by StrDup in ParseWeights, hence ZQFree and not delete.
    ZQFree(name);
}

TMCPHRASE::~TMCPHRASE()
{
    // Only the text is the phrase's own; link and weighttype point at objects kept in the lists of
    // TMCEVENTS. The text is null where the table gave none.
    ZQFree(text);
}

TMCEVENTS::TMCEVENTS() : aPhraseSlots(), aCodes(), nCurrentPhrasePointer(0)
{
    // The slots and codes are already zeroed here, so a code the tables never mention has no
    // phrases.
    Load();
}

TMCEVENTS::~TMCEVENTS() = default;

// ---- Loading -----------------------------------------------------------------------------

static void LoadTable(TMCEVENTS* pEvents, const char* szName,
                      void (TMCEVENTS::*pfnParse)(char*, int))
{
    BYTE* pText = nullptr;
    int nSize = 0;
    int res = theFileSystem->ReadFileA(szName, &pText, &nSize);
    TMC_CHECK(res == STATUS_SUCCESS, u"res==STATUS_SUCCESS");
    // Decoded in place, and the parser then cuts the same buffer into fields.
    UnscrambleBytes(pText, nSize);
    (pEvents->*pfnParse)(reinterpret_cast<char*>(pText), nSize);
    // The fields pointed into this buffer, so the parsers copy with StrDup whatever must outlive
    // it.
    delete[] pText;
}

void TMCEVENTS::Load()
{
    // Both the conversion and the reading below need the file system to be up.
    ZQASSERT(theFileSystem);
    // The text tables exist where the tables are edited; an install has the stored ones only.
    ConvertCsvToDat("../hidden_config/tmcevents.csv", "config/tmcevents.dat");
    ConvertCsvToDat("../hidden_config/tmccode.csv", "config/tmccode.dat");
    ConvertCsvToDat("../hidden_config/tmcweight.csv", "config/tmcweight.dat");
    // Phrases name weight types, events name phrases.
    LoadTable(this, "config/tmcweight.dat", &TMCEVENTS::ParseWeights);
    LoadTable(this, "config/tmccode.dat", &TMCEVENTS::ParsePhrases);
    LoadTable(this, "config/tmcevents.dat", &TMCEVENTS::ParseEvents);
}

// Field n of a line, "" beyond its end.
static const char* Field(const FIELDLIST& fields, int n)
{
    // For the optional columns: a short line reads as if they were empty.
    return n < fields.nCount ? fields[n] : "";
}

void TMCEVENTS::ParseWeights(char* pText, int nLength)
{
    // Columns are name, weight, weight dist and weight distmax. The first line and lines with an
    // empty name make no entry.
    TextLexer lexer(pText, nLength);
    lexer.bStripBlanks = 1;
    while (FIELDLIST* pLine = lexer.NextLine()) {
        // Owns the line, so that each continue below frees it too.
        std::unique_ptr<FIELDLIST> fields(pLine);
        if (lexer.nLines == 1 || (*fields)[0][0] == 0)
            continue;
        TMC_CHECK(fields->nCount >= 4, u"fields->nCount>=4");
        auto* pType = new TMCWEIGHTTYPE;
        pType->name = StrDup((*fields)[0]);
        pType->weight = AtoiChecked((*fields)[1], "weight");
        pType->weight_dist = AtoiChecked((*fields)[2], "weight dist");
        pType->weight_distmax = AtoiChecked((*fields)[3], "weight distmax");
        lWeightTypes.Add(pType);
    }
}

TMCWEIGHTTYPE* TMCEVENTS::FindWeightType(const char* szName)
{
    // An empty column means no weight type of its own, so the phrase falls back to its link's. A
    // name that is given but unknown is a table defect.
    if (!szName[0])
        return nullptr;
    int w = 0;
    while (w < lWeightTypes.nCount && strcmp(lWeightTypes[w]->name, szName) != 0)
        w++;
    TMC_CHECK(w < lWeightTypes.nCount, u"w<lWeightTypes.nCount");
    return lWeightTypes[w];
}

namespace
{

// The link phrases declared so far, by name.
struct TMCLINKS {
    ~TMCLINKS()
    {
        // Only the name copies are freed; the phrases belong to TMCEVENTS.
        for (int i = 0; i < lNames.nCount; i++)
            ZQFree(lNames[i]);
    }
    // Its position, or the count when the name is new.
    int Find(const char* szName) const
    {
        int c = 0;
        while (c < lNames.nCount && strcmp(lNames[c], szName) != 0)
            c++;
        return c;
    }
    void Declare(const char* szName, TMCPHRASE* pPhrase)
    {
        // A link name may be declared once only, otherwise a reference to it would be ambiguous.
        TMC_CHECK(Find(szName) == lNames.nCount, u"c==lLinks.nCount");
        // Both lists grow together, so the position Find returns for a name also fits lPhrases.
        lNames.Add(StrDup(szName));
        lPhrases.Add(pPhrase);
    }

    valuelistof<char*> lNames;
    valuelistof<TMCPHRASE*> lPhrases;
};

} // namespace

// The link field of a phrase: "#name" declares the phrase as a link, "*name" refers to one,
// any other first character sets nothing but the parameter in parentheses at the end.
static void ReadLinkField(char* szField, TMCPHRASE* pPhrase, TMCLINKS* pLinks)
{
    // An empty field or a lone mark names nothing and leaves the phrase without link or parameter.
    size_t nLength = strlen(szField);
    if (nLength < 2)
        return;
    char* pOpen = strchr(szField + 1, '(');
    if (pOpen) {
        // The parenthesis must close the field. For "*abc(5)" the ")" becomes a zero, "5" is read
        // as param 5, and the zero put at "(" leaves "*abc" as the reference.
        TMC_CHECK(szField[nLength - 1] == ')', u"(*fields)[1][strlen((*fields)[1])-1]==')'");
        szField[nLength - 1] = 0;
        pPhrase->param = AtoiChecked(pOpen + 1, "tmc param");
        *pOpen = 0;
    }
    const char* szName = szField + 1;
    if (szField[0] == '#') {
        // A phrase declared as a link here may not carry a non-zero parameter; parameters go with
        // the phrases that refer to it.
        TMC_CHECK(!pPhrase->param, u"!pPhrase->param");
        pLinks->Declare(szName, pPhrase);
    } else if (szField[0] == '*') {
        int c = pLinks->Find(szName);
        // Only links of earlier lines are known, so a link must stand above its first use.
        TMC_CHECK(c < pLinks->lNames.nCount, u"c<lLinks.nCount");
        // One step only: the getters of TMCPHRASE read the link's own values and do not follow a
        // link of the link.
        pPhrase->link = pLinks->lPhrases[c];
    }
}

void TMCEVENTS::ParsePhrases(char* pText, int nLength)
{
    TextLexer lexer(pText, nLength);
    // Needed only while parsing; afterwards the phrases hold direct pointers.
    TMCLINKS links;
    while (FIELDLIST* pLine = lexer.NextLine()) {
        std::unique_ptr<FIELDLIST> fields(pLine);
        const char* szKey = (*fields)[0];
        if (lexer.nLines == 1 || szKey[0] == 0 || szKey[0] == ';')
            continue;
        TMC_CHECK(fields->nCount >= 2, u"fields->nCount>=2");
        auto* pPhrase = new TMCPHRASE;
        // Holds the phrase until lPhrases takes it over at the end of the round.
        std::unique_ptr<TMCPHRASE> owner(pPhrase);
        pPhrase->weighttype = FindWeightType(Field(*fields, 2));
        const char* szIcon = Field(*fields, 3);
        // -1 stands for no icon, which leaves 0 usable as an icon number.
        pPhrase->icon = szIcon[0] ? AtoiChecked(szIcon, "tmcicon") : -1;
        const char* szText = Field(*fields, 4);
        pPhrase->text = szText[0] ? StrDup(szText) : nullptr;
        // A key "*name" declares a pure link phrase: it keeps id 0 and its link field is not read.
        // Other keys are packed into an id, and such a phrase may still declare itself a link with
        // "#name".
        if (szKey[0] == '*') {
            links.Declare(szKey + 1, pPhrase);
        } else {
            pPhrase->id = ParsePhraseId(szKey);
            ReadLinkField((*fields)[1], pPhrase, &links);
        }
        lPhrases.Add(owner.release());
    }
}

void TMCEVENTS::ParseEvents(char* pText, int nLength)
{
    TextLexer lexer(pText, nLength);
    // Forgets earlier assignments, as the slots are handed out again from 0.
    for (CODEENTRY& e : aCodes)
        e = CODEENTRY{0, 0};
    nCurrentPhrasePointer = 0;
    while (FIELDLIST* pLine = lexer.NextLine()) {
        std::unique_ptr<FIELDLIST> fields(pLine);
        const char* szName = (*fields)[0];
        if (lexer.nLines == 1 || szName[0] == 0 || szName[0] == ';')
            continue;
        TMC_CHECK(fields->nCount >= 3, u"fields->nCount>=3");
        // An event without a code or without phrase keys takes no slots.
        if (!(*fields)[1][0] || !(*fields)[2][0])
            continue;
        int code = AtoiChecked((*fields)[1], "tmccode");
        TMC_CHECK(code >= 0 && code < TMCEVENTS::MAX_TMC_CODE,
                  u"code>=0 && code<TMCEVENTS::MAX_TMC_CODE");
        std::unique_ptr<FIELDLIST> keys(SplitFields((*fields)[2], '.'));
        // The phrases of a code take consecutive slots. With 10 slots taken, a line with "B1.B12E"
        // gets nPhrases 2 and nFirst 10, and the next line starts at slot 12.
        aCodes[code].nPhrases = keys->nCount;
        aCodes[code].nFirst = nCurrentPhrasePointer;
        nCurrentPhrasePointer += keys->nCount;
        // Checked before the slots are written, so the loop below stays inside aPhraseSlots.
        TMC_CHECK(nCurrentPhrasePointer < max_assigned_phrase,
                  u"nCurrentPhrasePointer < max_assigned_phrase");
        for (int k = 0; k < keys->nCount; k++) {
            int32_t id = ParsePhraseId((*keys)[k]);
            int p = 0;
            // Pure link phrases cannot match: they have id 0, while a packed key has its letter in
            // the top byte.
            while (p < lPhrases.nCount && lPhrases[p]->id != id)
                p++;
            TMC_CHECK(p < lPhrases.nCount, u"p<lPhrases.nCount");
            aPhraseSlots[aCodes[code].nFirst + k] = lPhrases[p];
        }
    }
}

// ---- Phrase keys -------------------------------------------------------------------------

int32_t TMCEVENTS::ParsePhraseId(const char* szKey)
{
    // For "B12E" the letter gives 0x42000000, the number 0xC00 and the suffix 1, together
    // 0x42000C01. Letters stay below 0x80, so the packed key is never negative.
    char c = szKey[0];
    TMC_CHECK(c >= 'A' && c <= 'Z', u"c>='A' && c<='Z'");
    const char* p = szKey + 1;
    int32_t num = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        // Checking after each digit also prevents overflow: num is at most 65535 before a step and
        // 655359 after it.
        num = num * 10 + (*p - '0');
        // The number has 16 bits of the packed key.
        TMC_CHECK(num < 0x10000, u"num<0x10000");
    }
    // Catches a key without digits as well as the number 0.
    TMC_CHECK(num != 0, u"num!=0");
    int nSuffix = *p == 0 ? 0 : *p == 'E' ? 1 : *p == 'D' ? 2 : -1;
    // p[1] is looked at only after an "E" or "D", so nothing is read past the terminator.
    TMC_CHECK(nSuffix >= 0 && (nSuffix == 0 || p[1] == 0), u"c==0 || c=='E' || c=='D'");
    return int32_t(uint32_t(uint8_t(c)) << 24) + (num << 8) + nSuffix;
}

// The reverse of ParsePhraseId: 0x42000C01 gives "B12E" again. A suffix byte other than 1 or 2
// prints nothing.
void TMCEVENTS::PhraseIdToText(int32_t nId, char* pOut, size_t nCapacity)
{
    int nSuffix = nId & 0xFF;
    ZQSNPrintfA(pOut, nCapacity, "%c%d%s", char(uint32_t(nId) >> 24), int((nId >> 8) & 0xFFFF),
                nSuffix == 1   ? "E"
                : nSuffix == 2 ? "D"
                               : "");
}

// ---- Queries -----------------------------------------------------------------------------

int TMCEVENTS::GetPhraseCount(int nCode) const
{
    // Codes outside the table count as having no phrases, so the loops over this count never reach
    // GetPhrase with them.
    return nCode >= 0 && nCode < MAX_TMC_CODE ? aCodes[nCode].nPhrases : 0;
}

const TMCPHRASE* TMCEVENTS::GetPhrase(int nCode, int i) const
{
    // The count is 0 for a code out of range, so this check covers nCode too.
    ZQASSERT(i >= 0 && i < GetPhraseCount(nCode));
    return aPhraseSlots[aCodes[nCode].nFirst + i];
}

// Adds to pOut without clearing it, and texts already there count as known. Of several phrases
// with the same text the first one's parameter is kept. A phrase with no text, not even through
// its link, is left out.
void TMCEVENTS::GetPhraseKeys(int nCode, valuelistof<TMCPHRASEREF>* pOut) const
{
    for (int i = 0; i < GetPhraseCount(nCode); i++) {
        const TMCPHRASE* pPhrase = GetPhrase(nCode, i);
        const char* szText = pPhrase->GetText();
        if (!szText)
            continue;
        bool bKnown = false;
        // Compares contents, since equal keys from different table lines are separate copies.
        for (int k = 0; k < pOut->nCount && !bKnown; k++)
            bKnown = strcmp((*pOut)[k].text, szText) == 0;
        if (!bKnown)
            pOut->Add(TMCPHRASEREF{szText, pPhrase->GetParam()});
    }
}

void TMCEVENTS::GetEventText(char* pOut, size_t nCapacity, int nCode) const
{
    ZQASSERT(nCapacity > 0);
    pOut[0] = 0;
    for (int i = 0; i < GetPhraseCount(nCode); i++) {
        // The longest key, such as "Z65535D", has 7 characters and a terminator.
        char szKey[16];
        PhraseIdToText(GetPhrase(nCode, i)->id, szKey, sizeof(szKey));
        size_t nUsed = strlen(pOut);
        ZQSNPrintfA(pOut + nUsed, nCapacity - nUsed, "%s%s", i ? "." : "", szKey);
    }
}

void TMCEVENTS::GetIcons(int nCode, valuelistof<int32_t>* pOut) const
{
    for (int i = 0; i < GetPhraseCount(nCode); i++) {
        int32_t nIcon = GetPhrase(nCode, i)->GetIcon();
        // The value may be the link's; -1 means that neither has an icon.
        if (nIcon != -1 && pOut->Find(nIcon) < 0)
            pOut->Add(nIcon);
    }
}

// Order from strong to weak: -1, then 1, 2, 3 and up, then 0. So 3 beats 5, and 5 beats 0. Two
// weights of -1 answer true, which is why the callers also test that the weights differ.
bool TMCEVENTS::IsStronger(const TMCWEIGHTTYPE* a, const TMCWEIGHTTYPE* b)
{
    if (a->weight == -1)
        return true;
    if (a->weight == 0 || b->weight == -1)
        return false;
    if (b->weight == 0)
        return true;
    return a->weight < b->weight;
}

const TMCWEIGHTTYPE* TMCEVENTS::GetStrongestWeight(int nCode) const
{
    // Stays null only if no phrase has a weight type; a type of weight 0 is returned when nothing
    // stronger follows.
    const TMCWEIGHTTYPE* pBest = nullptr;
    for (int i = 0; i < GetPhraseCount(nCode); i++) {
        const TMCWEIGHTTYPE* pType = GetPhrase(nCode, i)->GetWeightType();
        // Two of the strongest weight: the first stays.
        if (pType && (!pBest || (IsStronger(pType, pBest) && pType->weight != pBest->weight)))
            pBest = pType;
    }
    return pBest;
}

// ---- Formatting --------------------------------------------------------------------------

// The placeholder at p (just after a "%"): its value and the characters it spans after the
// "%" (its name and the closing character); 0 for none known or one cut off by the text's end.
static size_t ReadPlaceholder(const char16_t* p, int32_t nParam, char16_t* pValue)
{
    auto Starts = [p](const char16_t* szName, size_t nName) {
        // Stops at the first difference, and the text's terminator is one, so nothing behind the
        // end is read.
        for (size_t i = 0; i < nName; i++)
            if (p[i] != szName[i])
                return false;
        return p[nName] != 0; // the closing character
    };
    if (Starts(u"dist", 4)) {
        // The parameter is in thousands of metres. The product is formed in 64 bits and clamped:
        // 3000000 would give 3000000000, which becomes INT_MAX.
        int64_t nMetres = int64_t(nParam) * 1000;
        FormatDistanceRounded(int(nMetres > INT_MAX   ? INT_MAX
                                  : nMetres < INT_MIN ? INT_MIN
                                                      : nMetres),
                              pValue, nullptr, 0);
        // Four characters of name and the closing one.
        return 5;
    }
    if (Starts(u"x", 1)) {
        ZQSNPrintfW(pValue, FORMAT_TEXT_CHARS, u"%d", int(nParam));
        return 2;
    }
    if (Starts(u"speed", 5)) {
        FormatSpeedValue(theState->GetUnitType(), nParam, pValue);
        return 6;
    }
    return 0;
}

void TMCEVENTS::FormatPhrase(const TMCPHRASEREF& ref, char16_t* pOut, size_t nCapacity) const
{
    ZQASSERT(nCapacity > 0);
    const char16_t* pText = theDictionary.Translate(ref.text);
    size_t nOut = 0;
    bool bWarned = false;
    // Keeps one place for the terminator and silently drops what no longer fits.
    auto Put = [&](char16_t c) {
        if (nOut + 1 < nCapacity)
            pOut[nOut++] = c;
    };
    // A missing translation leaves the output empty.
    for (size_t i = 0; pText && pText[i];) {
        char16_t aValue[FORMAT_TEXT_CHARS] = {0};
        size_t nSpan = pText[i] == '%' ? ReadPlaceholder(pText + i + 1, ref.param, aValue) : 0;
        // Also the path of ordinary characters. Of an unknown placeholder only the "%" is copied
        // here; its other characters follow one by one, and its second "%" is tried as a new
        // start.
        if (nSpan == 0) {
            // A text of the language pack: what is no placeholder is shown as it stands.
            if (pText[i] == '%' && !bWarned) {
                // One message per call, however many unknown placeholders the text has.
                DebugPrint(u"TMC phrase \"%S\": unknown placeholder kept", ref.text);
                bWarned = true;
            }
            Put(pText[i++]);
            continue;
        }
        for (size_t k = 0; aValue[k]; k++)
            Put(aValue[k]);
        // Skips the "%" and its span: for "%dist%" that is 1 + 5 characters.
        i += 1 + nSpan;
    }
    pOut[nOut] = 0;
}
