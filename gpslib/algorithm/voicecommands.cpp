// The voice tables: reading the command and distance tables of a voice unit system into
// their compiled form, the sample names with their audio check, and the spoken distances.
#include "gpslib/algorithm/itinerconfig.h"
#include "gpslib/algorithm/tablecheck.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/gpslibutils/textlexer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// Turns the CSV tables of one voice unit system into lists that refer to each other by index.
// LoadVoiceCommands drops the old lists, reads the distance table and then the command table, and
// checks a few samples that no table names. Both loaders pass distance texts through ParseDistance
// and sample texts through SampleList, which asks GetSampleCode for a number per word.
// GetSampleCode adds unknown names to lSamples, so codes stay valid only until the next load.
// nUnitType has to be set before parsing, since ParseDistance reads it. Malformed tables end in a
// failed TABLE_CHECK or in ZQFatalEnd instead of an error result.
enum { VOICE_STATUS_SUCCESS = ZQFS_OK };

COMMANDRULE::~COMMANDRULE()
{
    // The array comes from ZQMalloc in LoadCommands, so it goes back through ZQFree and not
    // delete. It stays null for a call without parameters, for a plain command and for a template.
    ZQFree(params);
}

COMMANDRULEENTRY::~COMMANDRULEENTRY()
{
    // Both blocks are engine memory, the text from StrDup and the codes from SampleList. The entry
    // object itself is created with new, so the two kinds of release must not be mixed.
    ZQFree(text);
    ZQFree(samples);
}

DISTANCEENTRY::~DISTANCEENTRY()
{
    // The walk stops at the first null, so the array has to be null-terminated and its unfilled
    // slots must be null as well. LoadDistances clears the slots before filling them for this
    // reason.
    if (alternatives) {
        for (int i = 0; alternatives[i]; i++)
            ZQFree(alternatives[i]);
        ZQFree(alternatives);
    }
}

void MakeOrdinal(char* pBuffer, size_t nSize, int n, int bWithNumber)
{
    TABLE_CHECK(n > 0, u"0");
    const char* szSuffix = "th";
    // The last digit picks the suffix unless the last two digits are 11, 12 or 13. So 21 gives
    // "st", while 111 has 111 % 100 = 11 and keeps "th".
    if (n % 10 == 1 && n % 100 != 11)
        szSuffix = "st";
    else if (n % 10 == 2 && n % 100 != 12)
        szSuffix = "nd";
    else if (n % 10 == 3 && n % 100 != 13)
        szSuffix = "rd";
    // Without the number only the suffix is written, for callers that have the number already.
    // snprintf cuts the text to nSize and still ends it with a null.
    if (bWithNumber)
        snprintf(pBuffer, nSize, "%d%s", n, szSuffix);
    else
        snprintf(pBuffer, nSize, "%s", szSuffix);
}

// The table name of a unit system: "_yd", "_ft" or nothing.
static std::string VoiceTableName(const char* szTable, int nUnit)
{
    // Metric has no suffix, so "commands" becomes "config/commands_yd.csv" for miles and yards and
    // "config/commands.csv" for metric. The metric table therefore doubles as the common fallback.
    const char* szSuffix = nUnit == VOICE_UNITS_MLY ? "_yd" : nUnit == VOICE_UNITS_MLF ? "_ft" : "";
    return std::string("config/") + szTable + szSuffix + ".csv";
}

void ITINERCONFIG::LoadVoiceCommands(int nUnit)
{
    // LoadCommands looks every command name up in lGuidanceRules, so the configuration has to be
    // loaded before the voice tables are read.
    if (!bLoaded)
        Load();
    // -1 asks for the unit system of the current setting; another value is taken as given.
    if (nUnit == -1)
        nUnit = theState->GetVoiceUnitType();
    // Set before any table is read, because ParseDistance uses it to accept or reject "mi" and
    // "ft" and to pick the converted metric step.
    nUnitType = nUnit;
    ClearVoiceCommands();

    BYTE* pText = nullptr;
    int nSize = 0;
    int res = theFileSystem->ReadFileA(VoiceTableName("distances", nUnit).c_str(), &pText, &nSize);
    // A missing distance table switches the whole load to metric, and the nested call also sets
    // nUnitType to metric. The test against VOICE_UNITS_KMM ends the recursion after one level: if
    // the metric table is missing too, the check below fails.
    if (res != VOICE_STATUS_SUCCESS && nUnit != VOICE_UNITS_KMM) {
        // No distances of this unit system: the voice speaks metric.
        LoadVoiceCommands(VOICE_UNITS_KMM);
        // The nested call has already loaded both tables and checked the extra samples, so nothing
        // may be added here.
        return;
    }
    TABLE_CHECK(res == VOICE_STATUS_SUCCESS, u"res==STATUS_SUCCESS");
    LoadDistances(reinterpret_cast<char*>(pText), nSize);
    // The loaders keep no pointer into this buffer; what they store is duplicated or turned into
    // codes.
    delete[] pText;

    int gen_from_km = 0;
    res = theFileSystem->ReadFileA(VoiceTableName("commands", nUnit).c_str(), &pText, &nSize);
    // Only the commands are missing here, so the unit system stays and its own distance table
    // remains in use. The metric commands are read instead, and gen_from_km makes ParseDistance
    // replace their distances with steps in yards or feet.
    if (res != VOICE_STATUS_SUCCESS && nUnit != VOICE_UNITS_KMM) {
        res = theFileSystem->ReadFileA("config/commands.csv", &pText, &nSize);
        gen_from_km = 1;
    }
    TABLE_CHECK(res == VOICE_STATUS_SUCCESS, u"res==STATUS_SUCCESS");
    LoadCommands(reinterpret_cast<char*>(pText), nSize, gen_from_km);
    delete[] pText;

    // Samples the guidance says outside the tables: only checked, they register when said.
    for (int n = 1; n <= 9; n++) {
        char aOrdinal[16];
        MakeOrdinal(aOrdinal, sizeof(aOrdinal), n, 1);
        CheckSample(aOrdinal);
    }
    // These names get no code here, since CheckSample only looks for the audio file and leaves
    // lSamples alone.
    static const char* const aEventSamples[] = {"ask_for_replan",   "gps_signal_lost",
                                                "gps_disconnected", "recalc",
                                                "off_route",        "over_speed_limit"};
    for (const char* szSample : aEventSamples)
        CheckSample(szSample);
}

// The four lists are dropped together because they are tied by index: entries name rules by
// position, and entries, call parameters and distances hold positions in lSamples. Keeping one of
// them across a reload would leave it pointing at other items.
void ITINERCONFIG::ClearVoiceCommands()
{
    lCommandRules.Clear();
    lSamples.Clear();
    lCommandRuleEntries.Clear();
    lDistanceList.Clear();
}

// The voice's folder name for the list of missing samples.
static std::string VoiceFolderName()
{
    std::string s;
    if (theLanguageCfg) {
        // The folder name is UTF-16 while the list is a narrow text file. Characters from 256 up
        // become '?', and without a language configuration the name is empty.
        for (const char16_t* p = theLanguageCfg->GetVoiceFolder(); *p; p++)
            s += *p < 256 ? char(*p) : '?';
    }
    return s;
}

// Looks for the sample as .wav and then as .ogg below "audio/", and notes the name in
// missing_audio.txt if neither opens. A missing sample does not stop the load. It is listed again
// after a reload, because lSamples is cleared and the name counts as new.
void ITINERCONFIG::CheckSample(const char* szName) const
{
    // The list starts empty once per run and per program folder it is written in (a test
    // run moves the folder).
    static std::string sListFolder;
    static bool bAnyMissing = false;
    // The remembered folder starts out empty, so the first call normally lands here and empties
    // the list even if no sample turns out to be missing.
    if (sListFolder != ZQGetProgramFolderPath()) {
        sListFolder = ZQGetProgramFolderPath();
        bAnyMissing = false;
        if (FILE* f = ZQFileOpenA("missing_audio.txt", "w+t"))
            fclose(f);
    }
    for (const char* szExt : {".wav", ".ogg"}) {
        std::string sName = std::string("audio/") + szName + szExt;
        std::u16string sWide(sName.begin(), sName.end());
        if (ZQFILESTREAM* pStream = theFileSystem->Open(sWide.c_str())) {
            theFileSystem->Close(pStream);
            return;
        }
    }
    // The first missing sample of a folder truncates the file and later ones append. The flag is
    // set even if the file can't be opened, as the list is only an aid.
    FILE* f = ZQFileOpenA("missing_audio.txt", bAnyMissing ? "a+t" : "w+t");
    bAnyMissing = true;
    if (!f)
        return;
    fprintf(f, "%s: %s\n", VoiceFolderName().c_str(), szName);
    fclose(f);
}

// The metric steps a metric command table may use, with the spoken equivalents in yards
// and feet.
static const int32_t aMetricSteps[][3] = {
    {0, 0, 0},           {1, 1, 1},
    {20, 20, 60},        {50, 50, 200},
    {100, 100, 400},     {200, 200, 1000},
    {300, 440, 1320},    {500, 704, 2112},
    {800, 880, 2640},    {1000, 1760, 5280},
    {2000, 3520, 10560}, {3000, 5280, 15840},
    {5000, 8800, 26400}, {100000, 176000, 528000},
};

// The largest table distance: a billion metres, yards or feet is beyond any road.
enum { MAX_TABLE_DISTANCE = 1000000000 };

// Converts a table distance to the voice units of nUnitType. An empty text passes through the
// digit loop untouched and gives 0, so a condition made only of options, such as "[near]", means
// distance 0.
int ITINERCONFIG::ParseDistance(const char* szText, int gen_from_km) const
{
    // The text is copied because the unit suffix is cut off below while the caller's string is
    // const.
    char buf[64];
    size_t nLen = strlen(szText);
    TABLE_CHECK(nLen < sizeof(buf), u"distance too long");
    memcpy(buf, szText, nLen + 1);
    // Miles may have a fraction: "0.25mi" gives 0.25 * 1760 = 440 yards or 0.25 * 5280 = 1320
    // feet. At least three characters are required, so a bare "mi" falls through to the digit
    // check and fails there. The suffix is refused in metric mode and in a metric table being
    // converted.
    if (nLen >= 3 && strcmp(buf + nLen - 2, "mi") == 0) {
        TABLE_CHECK((nUnitType == VOICE_UNITS_MLF || nUnitType == VOICE_UNITS_MLY) && !gen_from_km,
                    u"(nUnitType==VOICE_UNITS_MLF || nUnitType==VOICE_UNITS_MLY) && !gen_from_km");
        buf[nLen - 2] = 0;
        for (size_t i = 0; buf[i]; i++)
            TABLE_CHECK((buf[i] >= '0' && buf[i] <= '9') || buf[i] == '.',
                        u"(buf[i]>='0' && buf[i]<='9') || buf[i]=='.'");
        double dMiles = atof(buf) * (nUnitType == VOICE_UNITS_MLY ? 1760 : 5280);
        // The limit is tested on the double, before the cast, because converting a value beyond
        // the range of int is undefined.
        TABLE_CHECK(dMiles <= MAX_TABLE_DISTANCE, u"distance too large");
        return int(dMiles);
    }
    // "ft" only marks the unit that plain numbers already have in the miles and feet system, so it
    // is cut off and the digits are read as usual.
    if (nLen >= 3 && strcmp(buf + nLen - 2, "ft") == 0) {
        TABLE_CHECK(nUnitType == VOICE_UNITS_MLF && !gen_from_km,
                    u"nUnitType==VOICE_UNITS_MLF && !gen_from_km");
        buf[nLen - 2] = 0;
    }
    // The limit is tested after each digit, so the 64-bit value can't get past ten times the limit
    // plus nine and can't overflow, however many digits follow.
    int64_t nValue = 0;
    for (size_t i = 0; buf[i]; i++) {
        TABLE_CHECK(buf[i] >= '0' && buf[i] <= '9', u"(buf[i]>='0' && buf[i]<='9')");
        nValue = nValue * 10 + (buf[i] - '0');
        TABLE_CHECK(nValue <= MAX_TABLE_DISTANCE, u"distance too large");
    }
    if (!gen_from_km)
        return int(nValue);
    // Only the listed metric steps can be converted, and they map to round spoken distances
    // instead of exact ones. 300 gives 440 yards or 1320 feet, while 400 is not listed and ends in
    // the fatal error below. A new distance in the metric command table therefore needs a row in
    // aMetricSteps.
    TABLE_CHECK(nUnitType != VOICE_UNITS_KMM, u"nUnitType!=VOICE_UNITS_KMM");
    for (const auto& aStep : aMetricSteps) {
        if (aStep[0] != nValue)
            continue;
        if (nUnitType == VOICE_UNITS_MLY)
            return aStep[1];
        if (nUnitType == VOICE_UNITS_MLF)
            return aStep[2];
        return aStep[0];
    }
    char16_t aText[100];
    ZQSNPrintfW(aText, sizeof(aText) / sizeof(aText[0]), u"Invalid distance in commands: %d",
                int(nValue));
    ZQFatalEnd(aText);
}

// Gives a word of a sample list its number. Placeholders get fixed negative codes, and other names
// get their index in lSamples, where a new name is added. The same name gives the same code
// throughout a load.
int ITINERCONFIG::GetSampleCode(const char* szToken)
{
    if (strcmp(szToken, "_") == 0)
        return SAMPLE_NOTHING;
    if (szToken[0] == '%') {
        static const struct {
            const char* szToken;
            int nCode;
        } aPlaceholders[] = {
            {"%dist", SAMPLE_DIST}, {"%dist2", SAMPLE_DIST2}, {"%dist3", SAMPLE_DIST3},
            {"%exit", SAMPLE_EXIT}, {"%exitb", SAMPLE_EXITB}, {"%exitc", SAMPLE_EXITC},
            {"%then", SAMPLE_THEN}, {"%X", SAMPLE_X},         {"%Xb", SAMPLE_XB},
            {"%Xc", SAMPLE_XC},     {"%*", SAMPLE_PARAMS},
        };
        // The fixed words are compared whole and before the numbered forms, so "%then" without a
        // number is settled here and does not reach the number parsing.
        for (const auto& placeholder : aPlaceholders) {
            if (strcmp(szToken, placeholder.szToken) == 0)
                return placeholder.nCode;
        }
        // Numbers outside these ranges would give the codes of other placeholders or samples.
        if (strncmp(szToken, "%then", 5) == 0) {
            int n = AtoiChecked(szToken + 5, "%then<param>");
            // "%then5" becomes 5 - 900 = -895. The highest id, 800, gives -100, just below
            // SAMPLE_END at -99, so the codes can't be mistaken for the fixed ones.
            TABLE_CHECK(n >= 0 && n <= SAMPLE_THEN_ID_MAX, u"then id out of range");
            return n + SAMPLE_THEN_ID;
        }
        int n = AtoiChecked(szToken + 1, "%<param>");
        // "%3" becomes 3 - 2000 = -1997. The highest parameter, 1000, gives -1000, which stays
        // below the lowest then code of -900.
        TABLE_CHECK(n >= 1 && n <= SAMPLE_PARAM_MAX, u"parameter out of range");
        return n + SAMPLE_PARAM;
    }
    // The search comes before the file check, so a name used by many entries is looked up on disk
    // once per load.
    for (int i = 0; i < lSamples.GetCount(); i++) {
        if (strcmp(lSamples[i], szToken) == 0)
            return i;
    }
    // The name becomes a file name below "audio/" and may come from an installed pack.
    TABLE_CHECK(ZQIsConfinedNameA(szToken) && !strchr(szToken, '/') && !strchr(szToken, '\\') &&
                    !strstr(szToken, ".."),
                u"invalid sample name");
    CheckSample(szToken);
    // The list gets its own copy, because the token lies in a text that is cut up and released
    // after parsing. The index returned by Add is the code.
    return lSamples.Add(StrDup(szToken));
}

// The parts of a text between blanks, empty ones dropped; cut in place.
static void SplitAtBlanks(char* szText, valuelistof<char*>& lParts)
{
    char* p = szText;
    while (*p) {
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        lParts.Add(p);
        while (*p && *p != ' ')
            p++;
        if (*p)
            *p++ = 0;
    }
}

// A sample-code list of the words of a text (cut in place), ended by SAMPLE_END.
int32_t* ITINERCONFIG::SampleList(char* szList)
{
    valuelistof<char*> lParts;
    SplitAtBlanks(szList, lParts);
    // One slot more than there are words, for SAMPLE_END. An empty text therefore gives a list
    // holding just the end mark and not a null pointer. The caller owns the array and releases it
    // with ZQFree.
    int32_t* pCodes = static_cast<int32_t*>(ZQMalloc(sizeof(int32_t) * size_t(lParts.nCount + 1)));
    for (int i = 0; i < lParts.nCount; i++)
        pCodes[i] = GetSampleCode(lParts[i]);
    pCodes[lParts.nCount] = SAMPLE_END;
    return pCodes;
}

// Fills lDistanceList, one entry per usable row: the distance first, then one sample list per
// alternative. The row order is kept and must not descend; equal distances are accepted.
void ITINERCONFIG::LoadDistances(char* pText, int nLength)
{
    TextLexer lexer(pText, nLength);
    lexer.bStripBlanks = 0;
    while (FIELDLIST* pLine = lexer.NextLine()) {
        std::unique_ptr<FIELDLIST> fields(pLine);
        TABLE_CHECK(fields->nCount >= 2, u"fields->nCount>=2");
        // The heading row sets how many alternatives each later row must supply: four columns mean
        // one distance and three alternatives.
        if (lexer.nLines == 1) {
            nDistanceAlternatives = fields->nCount - 1;
            continue;
        }
        // Rows without a distance or without a first alternative are skipped before the column
        // count is checked, so short filler rows do no harm.
        if (!(*fields)[0][0] || !(*fields)[1][0])
            continue;
        TABLE_CHECK(fields->nCount >= nDistanceAlternatives + 1,
                    u"fields->nCount>=nDistanceAlternatives+1");
        DISTANCEENTRY* pEntry = new DISTANCEENTRY;
        std::unique_ptr<DISTANCEENTRY> owner(pEntry);
        // This table is written in the units of its own system, so no metric conversion is asked
        // for.
        pEntry->distance = ParseDistance((*fields)[0], 0);
        // Readers pick the last row not beyond a distance.
        TABLE_CHECK(lDistanceList.nCount == 0 ||
                        lDistanceList[lDistanceList.nCount - 1]->distance <= pEntry->distance,
                    u"distances in ascending order");
        pEntry->alternatives =
            static_cast<int32_t**>(ZQMalloc(sizeof(int32_t*) * size_t(nDistanceAlternatives + 1)));
        // The loop includes the extra last slot, which stays null as the end mark. Clearing all
        // slots first also lets the entry be destroyed while only some of its lists are filled.
        for (int a = 0; a <= nDistanceAlternatives; a++)
            pEntry->alternatives[a] = nullptr;
        for (int a = 0; a < nDistanceAlternatives; a++)
            pEntry->alternatives[a] = SampleList((*fields)[a + 1]);
        // Ownership passes to the list only now that the entry is complete; until then the
        // unique_ptr would release it.
        lDistanceList.Add(owner.release());
    }
    TABLE_CHECK(lDistanceList.nCount != 0, u"lDistanceList.nCount!=0");
}

// The first rule recorded under a name, -1 when none is.
static int RecordedRule(const textlistof<char>& lNames, const valuelistof<int32_t>& lRules,
                        const char* szName)
{
    // Names and rules are parallel lists, so both must be added to in step. With a duplicate name
    // the earliest definition wins.
    for (int i = 0; i < lNames.GetCount(); i++) {
        if (strcmp(lNames[i], szName) == 0)
            return lRules[i];
    }
    return -1;
}

// Reads the options in the brackets of a condition, such as "near,X<=3,sooner=5", into the entry
// and cuts the text in place. Flags may be combined freely, but only one X option and one variable
// option are accepted. An unknown or empty option fails the check, so "[]" is not allowed.
void ITINERCONFIG::ReadEntryOptions(COMMANDRULEENTRY* pEntry, char* szOptions)
{
    // What follows the closing bracket is dropped. A missing bracket is tolerated, and the options
    // then run to the end of the text.
    if (char* pClose = strchr(szOptions, ']'))
        *pClose = 0;
    valuelistof<char*> lOptions;
    for (char* p = szOptions;;) {
        lOptions.Add(p);
        char* pComma = strchr(p, ',');
        if (!pComma)
            break;
        *pComma = 0;
        p = pComma + 1;
    }
    for (int i = 0; i < lOptions.nCount; i++) {
        const char* o = lOptions[i];
        // "X" alone asks for a counted crossing and "!X" for none; "X=", "X<" and "X>" compare
        // with a number.
        if (o[0] == 'X' || strcmp(o, "!X") == 0) {
            TABLE_CHECK(pEntry->crossing_type == COMMANDRULEENTRY::eCrossingType::crossing_none,
                        u"pEntry->crossing_type == "
                        u"COMMANDRULEENTRY::eCrossingType::crossing_none");
            if (o[0] == '!')
                pEntry->crossing_type = COMMANDRULEENTRY::crossing_not_counted;
            else if (!o[1])
                pEntry->crossing_type = COMMANDRULEENTRY::crossing_counted;
            else if (o[1] == '=') {
                pEntry->crossing_type = COMMANDRULEENTRY::crossing_equal;
                pEntry->crossing_num = AtoiChecked(o + 2, "crossing");
            } else if (o[1] == '<' || o[1] == '>') {
                bool bOrEqual = o[2] == '=';
                // Held in 64 bits so that the step for the "or equal" forms can't overflow before
                // the range check. "X<=3" is stored as crossing_less with 4, and "X>=3" as
                // crossing_more with 2, so later code needs no separate "or equal" types.
                int64_t n = AtoiChecked(o + (bOrEqual ? 3 : 2), "crossing");
                // "<= n" is "< n + 1" and ">= n" is "> n - 1", kept within 32 bits.
                if (o[1] == '<') {
                    pEntry->crossing_type = COMMANDRULEENTRY::crossing_less;
                    n += bOrEqual;
                } else {
                    pEntry->crossing_type = COMMANDRULEENTRY::crossing_more;
                    n -= bOrEqual;
                }
                TABLE_CHECK(n >= INT32_MIN && n <= INT32_MAX, u"crossing out of range");
                pEntry->crossing_num = int32_t(n);
            } else
                TABLE_CHECK(0, u"\"invalid char after X\"");
        } else if (strcmp(o, "exit") == 0)
            pEntry->flags |= COMMANDRULEENTRY::flag_exit;
        else if (strcmp(o, "!exit") == 0)
            pEntry->flags |= COMMANDRULEENTRY::flag_not_exit;
        else if (strcmp(o, "more") == 0)
            pEntry->flags |= COMMANDRULEENTRY::flag_more;
        else if (strcmp(o, "equal") == 0)
            pEntry->flags |= COMMANDRULEENTRY::flag_equal;
        else if (strcmp(o, "near") == 0)
            pEntry->flags |= COMMANDRULEENTRY::flag_near;
        else if (strncmp(o, "then", 4) == 0) {
            pEntry->flags |= COMMANDRULEENTRY::flag_then;
            // A plain "then" leaves then_id at -1, while "then12" stores 12.
            if (o[4])
                pEntry->then_id = AtoiChecked(o + 4, "thenX");
        } else if (strncmp(o, "sooner=", 7) == 0)
            pEntry->sooner = AtoiChecked(o + 7, "sooner");
        else if (strncmp(o, "minsilence=", 11) == 0)
            pEntry->minsilence = AtoiChecked(o + 11, "minsilence");
        else if (strncmp(o, "set_", 4) == 0 || strncmp(o, "if_", 3) == 0) {
            TABLE_CHECK(pEntry->variable_type == COMMANDRULEENTRY::eVariableType::var_none,
                        u"pEntry->variable_type == COMMANDRULEENTRY::eVariableType::var_none");
            if (strncmp(o, "set_", 4) == 0) {
                pEntry->variable_type = COMMANDRULEENTRY::var_set;
                pEntry->variable_num = AtoiChecked(o + 4, "set_");
            } else if (strncmp(o, "if_not_", 7) == 0) {
                pEntry->variable_type = COMMANDRULEENTRY::var_if_not;
                pEntry->variable_num = AtoiChecked(o + 7, "if_not_");
            } else {
                pEntry->variable_type = COMMANDRULEENTRY::var_if;
                pEntry->variable_num = AtoiChecked(o + 3, "if_");
            }
        } else
            TABLE_CHECK(0, u"0");
    }
}

// Reads four columns: name, condition, sample list and text. A line with a name starts a command
// or template, and the lines without a name below it are its entries. Entries go into one flat
// list in table order and carry the index of their rule. A command that calls a template gets no
// entries of its own but points at the template through target.
void ITINERCONFIG::LoadCommands(char* pText, int nLength, int gen_from_km)
{
    TextLexer lexer(pText, nLength);
    lexer.bStripBlanks = 0;
    textlistof<char> lTemplateNames;            // every command and template name defined so far
    valuelistof<int32_t> lNameRules;            // the rule of each
    textlistof<char> lCopyPastes;               // copy-paste identifiers
    textlistof<char> lCopyPasteValues;          // and their sample-list texts
    valuelistof<int32_t> lForwardTemplateIndex; // placeholders of templates not yet defined
    COMMANDRULE* pCommandRule = nullptr;        // whose entries the next lines are
    while (FIELDLIST* pLine = lexer.NextLine()) {
        std::unique_ptr<FIELDLIST> fields(pLine);
        TABLE_CHECK(fields->nCount >= 4, u"fields->nCount>=4");
        char* szName = (*fields)[0];
        char* szCondition = (*fields)[1];
        // The heading row and lines with neither name nor condition are skipped. An entry
        // therefore needs some text in its condition, even for distance 0.
        if (lexer.nLines == 1 || (!szName[0] && !szCondition[0]))
            continue;
        if (strncmp(szName, "template ", 9) == 0) {
            TABLE_CHECK(!szCondition[0], u"\"template calls template\"");
            const char* szTemplate = szName + 9;
            int nForward = -1;
            // A call further up may already have reserved a rule for this template. The names are
            // searched through the rule index, because a placeholder's name is kept only in
            // lTemplateNames.
            for (int i = 0; i < lForwardTemplateIndex.nCount; i++) {
                int nRule = lForwardTemplateIndex[i];
                if (strcmp(lTemplateNames[lNameRules.Find(nRule)], szTemplate) == 0) {
                    nForward = i;
                    break;
                }
            }
            if (nForward >= 0) {
                // The reserved rule is filled in place, not replaced, so the index that earlier
                // calls stored as their target stays right.
                pCommandRule = lCommandRules[lForwardTemplateIndex[nForward]];
                TABLE_CHECK(pCommandRule->line == -1, u"pCommandRule->line == -1");
                pCommandRule->line = lexer.nLines;
                lForwardTemplateIndex.Remove(nForward);
            } else {
                pCommandRule = new COMMANDRULE;
                pCommandRule->line = lexer.nLines;
                // A template is its own target, and the entries below it are filed under that
                // index. lCommandRules takes over the object.
                pCommandRule->target = lCommandRules.Add(pCommandRule);
                lTemplateNames.Add(StrDup(szTemplate));
                lNameRules.Add(pCommandRule->target);
            }
            continue;
        }
        if (szName[0]) {
            COMMANDRULE* pRule = new COMMANDRULE;
            int nIndex = lCommandRules.Add(pRule);
            pRule->line = lexer.nLines;
            pRule->target = nIndex;
            pRule->guidance_id = 0;
            // The first guidance rule of that name is taken. A name with no guidance rule fails
            // the check below, so a command can't be defined for an unknown manoeuvre.
            while (pRule->guidance_id < lGuidanceRules.nCount &&
                   strcmp(lGuidanceRules[pRule->guidance_id]->name, szName) != 0)
                pRule->guidance_id++;
            TABLE_CHECK(pRule->guidance_id < lGuidanceRules.nCount,
                        u"pCommandRule->guidance_id < lGuidanceRules.nCount");
            lTemplateNames.Add(StrDup(szName));
            lNameRules.Add(nIndex);
            if (strncmp(szCondition, "call ", 5) == 0) {
                valuelistof<char*> params;
                SplitAtBlanks(szCondition + 5, params);
                TABLE_CHECK(params.nCount >= 1, u"(*params).nCount>=1");
                if (params.nCount > 1) {
                    // The first word is the template's name, so the word count already leaves room
                    // for the end mark. "call turn a b" has three words and gives three slots: the
                    // codes of a and b, then PARAMS_END.
                    pRule->params =
                        static_cast<int32_t*>(ZQMalloc(sizeof(int32_t) * size_t(params.nCount)));
                    for (int i = 1; i < params.nCount; i++) {
                        int nCode = GetSampleCode(params[i]);
                        // A call's parameters stand for themselves: one that named a
                        // parameter would name itself when expanded.
                        TABLE_CHECK(nCode != SAMPLE_PARAMS &&
                                        !(nCode >= SAMPLE_PARAM + 1 &&
                                          nCode <= SAMPLE_PARAM + SAMPLE_PARAM_MAX),
                                    u"parameter in a call");
                        // PARAMS_END is -1, which no sample or placeholder code uses, as samples
                        // start at 0 and the highest placeholder is -87.
                        pRule->params[i - 1] = nCode;
                    }
                    pRule->params[params.nCount - 1] = PARAMS_END;
                }
                int nTarget = RecordedRule(lTemplateNames, lNameRules, params[0]);
                if (nTarget < 0) {
                    // The template comes later in the table, so an empty rule with line -1 takes
                    // its place. Its name is recorded at once, so further calls find this same
                    // rule and don't create a second one.
                    COMMANDRULE* pPlaceholder = new COMMANDRULE;
                    nTarget = lCommandRules.Add(pPlaceholder);
                    pPlaceholder->target = nTarget;
                    lTemplateNames.Add(StrDup(params[0]));
                    lNameRules.Add(nTarget);
                    lForwardTemplateIndex.Add(nTarget);
                }
                pRule->target = nTarget;
                // A command that calls a template may not have entries of its own. With no current
                // rule, an entry line directly below the call fails the check for pCommandRule.
                pCommandRule = nullptr;
            } else {
                TABLE_CHECK(!szCondition[0], u"!(*fields)[1][0]");
                pCommandRule = pRule;
            }
            continue;
        }
        TABLE_CHECK(pCommandRule, u"pCommandRule");
        COMMANDRULEENTRY* pEntry = new COMMANDRULEENTRY;
        std::unique_ptr<COMMANDRULEENTRY> owner(pEntry);
        pEntry->line = lexer.nLines;
        pEntry->rule = pCommandRule->target;
        char* szList = (*fields)[2];
        // "300[near]*id" names this line's sample list so that later lines can reuse it. The
        // identifier runs to the end of the field, so it must come after the options. The list is
        // duplicated here, before SampleList cuts the original into words.
        if (char* pStar = strchr(szCondition, '*')) {
            *pStar = 0;
            lCopyPastes.Add(StrDup(pStar + 1));
            lCopyPasteValues.Add(StrDup(szList));
        }
        // The text is cut at the bracket so that ParseDistance sees only the distance: "300[near]"
        // leaves "300".
        if (char* pOpen = strchr(szCondition, '[')) {
            *pOpen = 0;
            ReadEntryOptions(pEntry, pOpen + 1);
        }
        pEntry->distance = ParseDistance(szCondition, gen_from_km);
        pEntry->text = StrDup((*fields)[3]);
        std::unique_ptr<char, void (*)(void*)> copy(nullptr, ZQFree);
        if (szList[0] == '*') {
            int nFound = -1;
            // Only identifiers from this line or above are known, so a shared list must be defined
            // before it is used. The first definition of an identifier wins.
            for (int i = 0; i < lCopyPastes.GetCount() && nFound < 0; i++) {
                if (strcmp(lCopyPastes[i], szList + 1) == 0)
                    nFound = i;
            }
            if (nFound < 0) {
                char16_t aText[200];
                ZQSNPrintfW(aText, sizeof(aText) / sizeof(aText[0]), u"identifier not found: *%S",
                            szList + 1);
                ZQFatalEnd(aText);
            }
            // SampleList cuts its text in place, so it gets a private copy. Otherwise the stored
            // list would be reduced to its first word for the next line that uses it.
            copy.reset(StrDup(lCopyPasteValues[nFound]));
            szList = copy.get();
        }
        pEntry->samples = SampleList(szList);
        lCommandRuleEntries.Add(owner.release());
    }
    // A placeholder still listed here was called but never defined as a template. Its callers
    // would have a target without entries, so the table is refused.
    TABLE_CHECK(lForwardTemplateIndex.nCount == 0, u"lForwardTemplateNames.nCount==0");
}
