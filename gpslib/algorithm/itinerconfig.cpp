/*
 * Turns the angle, guidance and light tables into rule lists and answers lookups on them: the
 * class of an angle, the index of a rule name, the lights for a distance. Load runs the stages in
 * order, and each parser builds on the lists filled before it. The lists refer to each other by
 * index in table order, so removing or reordering rules after loading would break the stored ids.
 * LoadLights hangs each light rule on its guidance rules, where GetLightState later finds it by
 * guidance line.
 */
#include "gpslib/algorithm/itinerconfig.h"

#include "gpslib/algorithm/guidancequery.h"
#include "gpslib/algorithm/tablecheck.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/gpslibutils/scrambledtable.h"
#include "gpslib/gpslibutils/textlexer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/libc/textlist.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <cstdlib>
#include <cstring>
#include <memory>

enum { STATUS_SUCCESS = ZQFS_OK };

ANGLERULE::~ANGLERULE()
{
    ZQFree(name);
}

ITINERCONFIG::ITINERCONFIG()
    : nCrossingsReferenceId(-1), bLoaded(0), opt_highway_id(0), nOptHighwayLine(0),
      opt_straight_id(0), nOptStraightLine(0), nStraightAngleId(0), nDistanceAlternatives(0),
      nUnitType(VOICE_UNITS_KMM)
{
}

ITINERCONFIG::~ITINERCONFIG() = default;

// Reads a whole table (plain or unscrambled) and hands its text to a parser.
static void LoadTable(ITINERCONFIG* pConfig, const char* szName, bool bScrambled,
                      void (ITINERCONFIG::*pfnParse)(char*, int))
{
    BYTE* pText = nullptr;
    int nSize = 0;
    int res = theFileSystem->ReadFileA(szName, &pText, &nSize);
    TABLE_CHECK(res == STATUS_SUCCESS, u"res==STATUS_SUCCESS");
    // Unscrambling works in place on the buffer just read, so it has to come before the parser,
    // which expects plain text.
    if (bScrambled)
        UnscrambleBytes(pText, nSize);
    (pConfig->*pfnParse)(reinterpret_cast<char*>(pText), nSize);
    // The text dies here, after the parser has cut it up. Whatever a parser keeps must therefore
    // be copied, as LoadAngles does with StrDup.
    delete[] pText;
}

void ITINERCONFIG::Load()
{
    if (bLoaded)
        return;
    ZQASSERT(theFileSystem);
    ConvertCsvToDat("config/angles.csv", "config/angles.dat");
    ConvertCsvToDat("config/guidance.csv", "config/guidance.dat");
    // The order matters: LoadLights looks its names up in lGuidanceRules and writes into those
    // rules, so it comes last.
    LoadTable(this, "config/angles.dat", true, &ITINERCONFIG::LoadAngles);
    LoadTable(this, "config/guidance.dat", true, &ITINERCONFIG::LoadGuidance);
    LoadTable(this, "config/lights.csv", false, &ITINERCONFIG::LoadLights);
    bLoaded = 1;
    // Needs the angle lines loaded above; a table without a "straight" line ends in GetAngleId's
    // check.
    nStraightAngleId = GetAngleId("straight");
    ComputeShortcuts();
}

// The position of a name among the names seen so far, appended when new.
static int GroupIndex(textlistof<char>& lNames, const char* szName, bool* pNew)
{
    // A linear search gives each distinct name a small stable number: the names "a", "b", "a"
    // yield 0, 1, 0.
    for (int i = 0; i < lNames.GetCount(); i++) {
        if (strcmp(lNames[i], szName) == 0) {
            *pNew = false;
            return i;
        }
    }
    *pNew = true;
    return lNames.Add(StrDup(szName));
}

void ITINERCONFIG::LoadAngles(char* pText, int nLength)
{
    TextLexer lexer(pText, nLength);
    textlistof<char> lGroupNames;
    valuelistof<int32_t> lGroupRel;
    while (FIELDLIST* pLine = lexer.NextLine()) {
        std::unique_ptr<FIELDLIST> fields(pLine);
        // The width check precedes the skip below, so the header and lines with an empty name need
        // five fields too.
        TABLE_CHECK(fields->nCount >= 5, u"fields->nCount>=5");
        if (lexer.nLines == 1 || (*fields)[0][0] == 0)
            continue;
        ANGLERULE* rule = new ANGLERULE;
        std::unique_ptr<ANGLERULE> owner(rule);
        rule->name = StrDup((*fields)[0]);
        rule->is_rel = strcmp((*fields)[4], "rel") == 0;
        TABLE_CHECK(rule->is_rel || !strcmp((*fields)[4], "abs"),
                    u"rule->is_rel || !strcmp((*fields)[4], \"abs\")");
        bool bNewGroup = false;
        rule->group = GroupIndex(lGroupNames, (*fields)[3], &bNewGroup);
        // Adding only for a new group keeps lGroupRel parallel to lGroupNames, so the group number
        // indexes both.
        if (bNewGroup)
            lGroupRel.Add(rule->is_rel);
        // A group may not mix relative and absolute lines, because ClassifyAngle picks one of its
        // two angles from the reference line and compares it with the whole group.
        TABLE_CHECK(lGroupRel[rule->group] == rule->is_rel,
                    u"lGroupRel[rule->group]==rule->is_rel");
        // A new name takes the index this line is about to get, a repeated one the index of its
        // first line. The names left, left, right get the ids 0, 0, 2, so ids can have gaps.
        rule->id = lAngleRules.nCount;
        for (int i = 0; i < lAngleRules.nCount; i++) {
            if (strcmp(lAngleRules[i]->name, rule->name) == 0) {
                rule->id = i;
                break;
            }
        }
        rule->line = lexer.nLines;
        rule->from = atoi((*fields)[1]);
        rule->to = atoi((*fields)[2]);
        TABLE_CHECK(rule->to > rule->from, u"rule->to>rule->from");
        // The list takes the rule over only once it is complete; until then the unique_ptr owns
        // it.
        lAngleRules.Add(owner.release());
    }
}

int ITINERCONFIG::GetAngleId(const char* szName) const
{
    int angle_id = 0;
    while (angle_id < lAngleRules.nCount && strcmp(lAngleRules[angle_id]->name, szName) != 0)
        angle_id++;
    TABLE_CHECK(angle_id < lAngleRules.nCount, u"angle_id<lAngleRules.nCount");
    return angle_id;
}

int ITINERCONFIG::ClassifyAngle(int nRelAngle, int nAbsAngle, int reference_angle_id) const
{
    // The index names a line, so it must be below the count (not at it).
    TABLE_CHECK(reference_angle_id >= 0 && reference_angle_id < lAngleRules.nCount,
                u"reference_angle_id>=0 && reference_angle_id<lAngleRules.nCount");
    const ANGLERULE* pReference = lAngleRules.pItems[reference_angle_id];
    int v = pReference->is_rel ? nRelAngle : nAbsAngle;
    for (int i = 0; i < lAngleRules.nCount; i++) {
        const ANGLERULE* rule = lAngleRules.pItems[i];
        // Both ends count, so neighbouring ranges may share a value: with -20 to 20 before 20 to
        // 60, an angle of 20 goes to the first. The id returned can be lower than i when the name
        // appeared earlier.
        if (rule->group == pReference->group && rule->from <= v && v <= rule->to)
            return rule->id;
    }
    return -1;
}

int ITINERCONFIG::GetNoCrossingsReferenceId()
{
    if (nCrossingsReferenceId < 0) {
        nCrossingsReferenceId = 0;
        while (nCrossingsReferenceId < lAngleRules.nCount &&
               strcmp(lAngleRules[nCrossingsReferenceId]->name, "no_crossings") != 0)
            nCrossingsReferenceId++;
    }
    TABLE_CHECK(nCrossingsReferenceId < lAngleRules.nCount,
                u"nCrossingsReferenceId<lAngleRules.nCount");
    return nCrossingsReferenceId;
}

// The state of one letter of a light block.
static int32_t LightFromLetter(char c)
{
    switch (c) {
    case 'X':
        return LIGHT_OFF;
    case 'R':
        return LIGHT_RIGHT;
    case 'B':
        return LIGHT_BOTH;
    case 'M':
        return LIGHT_MIXED;
    }
    TABLE_CHECK(0, u"0");
    return LIGHT_OFF;
}

// Name lines collect in lGuidanceIDList until a line with an empty name and a distance closes the
// block. Two names followed by a line with 200 and "RX" give both rules one shared LIGHTRULE.
void ITINERCONFIG::LoadLights(char* pText, int nLength)
{
    TextLexer lexer(pText, nLength);
    valuelistof<int32_t> lGuidanceIDList;
    while (FIELDLIST* pLine = lexer.NextLine()) {
        std::unique_ptr<FIELDLIST> fields(pLine);
        TABLE_CHECK(fields->nCount >= 3, u"fields->nCount>=3");
        const char* szRule = (*fields)[0];
        const char* szDistance = (*fields)[1];
        const char* szLights = (*fields)[2];
        if (szRule[0]) {
            int id = FindCommandIndex(szRule);
            TABLE_CHECK(id != -1, u"id!=-1");
            lGuidanceIDList.Add(id);
            continue;
        }
        // A line with neither name nor distance is passed over without closing the block.
        if (!szDistance[0])
            continue;
        TABLE_CHECK(lGuidanceIDList.nCount, u"lGuidanceIDList.nCount");
        TABLE_CHECK(strlen(szLights) == 2, u"strlen((*fields)[2])==2");
        LIGHTRULE* pRule = new LIGHTRULE;
        lLightRules.Add(pRule);
        pRule->LightMinDist = AtoiChecked(szDistance, "LightMinDist");
        // The approach percentage divides by it.
        TABLE_CHECK(pRule->LightMinDist >= 1, u"LightMinDist>=1");
        pRule->nFirstLight = LightFromLetter(szLights[0]);
        pRule->nSecondLight = LightFromLetter(szLights[1]);
        for (int i = 0; i < lGuidanceRules.nCount; i++) {
            // Matching goes by rule id, so guidance lines that share an id all receive the same
            // light rule.
            if (lGuidanceIDList.Find(lGuidanceRules[i]->id) < 0)
                continue;
            TABLE_CHECK(lGuidanceRules[i]->pLightRule == nullptr,
                        u"lGuidanceRules[i]->pLightRule==NULL");
            lGuidanceRules[i]->pLightRule = pRule;
        }
        // An empty list starts the next block; otherwise its lights would reach these rules again
        // and fail the check above.
        lGuidanceIDList.Clear();
    }
}

void ITINERCONFIG::GetLightState(LIGHTSTATE* pState) const
{
    // Both lights are cleared first, so the early returns below leave them off.
    pState->nFirstLight = LIGHT_OFF;
    pState->nSecondLight = LIGHT_OFF;
    if (pState->nRuleLine < 0 || pState->nRuleLine >= lGuidanceRules.nCount)
        return;
    const LIGHTRULE* pRule = lGuidanceRules[pState->nRuleLine]->pLightRule;
    if (!pRule || pRule->LightMinDist < pState->nDistance)
        return;
    pState->nFirstLight = pRule->nFirstLight;
    pState->nSecondLight = pRule->nSecondLight;
    // With LightMinDist 200 and a distance of 50 this gives 100 - 5000 / 200 = 75. The product is
    // taken in 64 bits because a large distance times 100 can exceed 32.
    pState->nPercent = int32_t(100 - int64_t(pState->nDistance) * 100 / pRule->LightMinDist);
}

int ITINERCONFIG::FindCommandIndex(const char* szName) const
{
    for (int i = 0; i < lGuidanceRules.nCount; i++) {
        if (strcmp(lGuidanceRules[i]->name, szName) == 0)
            return i;
    }
    return -1;
}
