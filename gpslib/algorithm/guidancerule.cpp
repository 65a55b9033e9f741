/*
 * Compiles the lines of a text table into compact byte codes and finds, for one junction of the
 * route, the first line whose filters all pass. LoadGuidance sends each line through
 * ReadGuidanceLine and CompileFilter into a GUIDANCECODE buffer, whose bytes a GUIDANCERULE in
 * lGuidanceRules then keeps. FindGuidanceRule tries two precomputed shortcuts and then runs the
 * codes in table order, so the order of the lines is their priority. The compiling and evaluating
 * halves share one byte layout and have to change together. ComputeShortcuts searches the loaded
 * rules, so it has to run after the table is read and again whenever the table changes.
 */
#include "gpslib/algorithm/guidancerule.h"

#include "gpslib/algorithm/guidancequery.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "gpslib/algorithm/tablecheck.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

typedef GUIDANCERULE GR;

// The road fields, both angles, nNameChange and bLeftHandTraffic keep the values of the previous
// junction, so whoever reuses a query has to set them again each time.
void GUIDANCEQUERY::Reset()
{
    // The lists keep their memory: the itinerary resets one query per route entry.
    lSideRoads.nCount = 0;
    lInnerRoads.nCount = 0;
    lFlags.nCount = 0;
    nWaypoint = -1;
    nSide = 0;
}

// The rule owns both blocks: name comes from StrDup and code from ZQMalloc in ReadGuidanceLine. A
// plain copy of a rule would free them twice.
GUIDANCERULE::~GUIDANCERULE()
{
    ZQFree(name);
    ZQFree(code);
}

void GUIDANCECODE::Add(int nByte)
{
    // The evaluator reads a line's code from a buffer of this size.
    TABLE_CHECK(nLength < GUIDANCE_CODE_BYTES, u"code_length<100");
    // Only the low eight bits are kept, so negative values wrap: flag code -90 is stored as 166,
    // and the evaluator's int8_t cast turns it back into -90.
    tmp_code[nLength++] = uint8_t(nByte);
}

struct FLAGNAME {
    const char* szName;
    int nCode;
};
static const FLAGNAME flag_names[] = {
    {"keep_left", GUIDANCE_FLAG_KEEP_LEFT},
    {"keep_right", GUIDANCE_FLAG_KEEP_RIGHT},
    {"sbifurcation", GUIDANCE_FLAG_SBIFURCATION},
    {"bifurcation", GUIDANCE_FLAG_BIFURCATION},
    {"ebifurcation", GUIDANCE_FLAG_EBIFURCATION},
    {"priority", GUIDANCE_FLAG_PRIORITY},
    {"plural", GUIDANCE_FLAG_PLURAL},
    {"last_left_cross", GUIDANCE_FLAG_LAST_LEFT_CROSS},
    {"last_right_cross", GUIDANCE_FLAG_LAST_RIGHT_CROSS},
};

// Zero can mean "not a flag name" because no entry of the table has code 0; CompileOperand relies
// on that to go on to the other words.
int FlagFromName(const char* szName)
{
    for (const FLAGNAME& f : flag_names) {
        if (strcmp(f.szName, szName) == 0)
            return f.nCode;
    }
    return 0;
}

const char* FlagName(int nCode)
{
    for (const FLAGNAME& f : flag_names) {
        if (f.nCode == nCode)
            return f.szName;
    }
    return nullptr;
}

// ---- Compiling a line ----------------------------------------------------------------------

// A value byte that the evaluator would take for a code standing at the same place.
static bool IsCodeByte(int v)
{
    // Values are compared as stored bytes, so a negative number counts by its wrapped form: -1 is
    // tested as 255.
    int b = uint8_t(v);
    return b == GR::op_inc || b == GR::op_out || b == GR::op_never || b == GR::op_any ||
           (b >= GR::list_begin && b <= GR::negation) || (b >= GR::less && b <= GR::cond_not_cont);
}

// The number a text starts with, as the C library reads it, kept inside int.
static int PlainInt(const char* sz)
{
    // On a platform where long is 32 bits the two comparisons never hold, and strtol itself has
    // already limited the number.
    long n = strtol(sz, nullptr, 10);
    return n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : int(n);
}

// A number written plainly that fits the signed byte of a condition's parameter.
static int ConditionValue(const char* szValue, const char* szLabel)
{
    int v = AtoiChecked(szValue, szLabel);
    // The parameter is stored as one byte and cast back through int8_t in ConditionHolds; a value
    // of 200 would come back as -56.
    TABLE_CHECK(v >= INT8_MIN && v <= INT8_MAX, u"v>=-128 && v<=127");
    return v;
}

struct CONDITIONNAME {
    const char* szKey;
    int nCode; // for "side", "name" and "name!" the first of their codes
    // Set when the key needs "=value"; a key without it must stand alone.
    int bValue;
    // Set for the keys allowed on the any_other_frc and inner_frc filters; the others go with
    // any_other_frc and any_other_fow.
    int bFow;
};
// The key is the text before the equals sign, so "fow!=3" arrives as key "fow!" with value "3". In
// "!cont" the mark is simply part of the key.
static const CONDITIONNAME aConditionNames[] = {
    {"angle", GR::cond_angle, 1, 0},
    {"side", GR::cond_side, 1, 0},
    {"fow", GR::cond_fow, 1, 1},
    {"fow!", GR::cond_fow_not, 1, 1},
    {"name", GR::cond_name_inc, 1, 0},
    {"name!", GR::cond_name_not_inc, 1, 0},
    {"sbifurcation", GR::cond_sbifurcation, 0, 0},
    {"bifurcation", GR::cond_bifurcation, 0, 0},
    {"ebifurcation", GR::cond_ebifurcation, 0, 0},
    {"priority", GR::cond_priority, 0, 0},
    {"restricted", GR::cond_restricted, 0, 0},
    {"unusable", GR::cond_unusable, 0, 0},
    {"permitted", GR::cond_permitted, 0, 0},
    {"usable", GR::cond_usable, 0, 0},
    {"cont", GR::cond_cont, 0, 0},
    {"!cont", GR::cond_not_cont, 0, 0},
};

static const CONDITIONNAME* FindCondition(const char* szKey)
{
    for (const CONDITIONNAME& n : aConditionNames) {
        if (strcmp(n.szKey, szKey) == 0)
            return &n;
    }
    return nullptr;
}

// One side-road condition: "key" or "key=value".
static void CompileCondition(GUIDANCECODE* pCode, int c, char* szCondition,
                             const ITINERCONFIG* pConfig)
{
    std::unique_ptr<FIELDLIST> this_param(SplitFields(szCondition, '='));
    TABLE_CHECK(this_param->nCount <= 2 && this_param->nCount >= 1,
                u"this_param->nCount<=2 && this_param->nCount>=1");
    const char* value = this_param->nCount == 2 ? (*this_param)[1] : nullptr;
    const CONDITIONNAME* pName = FindCondition((*this_param)[0]);
    // The lines below dereference pName, so an unknown key must not get past this check.
    TABLE_CHECK(pName != nullptr, u"0");
    if (pName->bFow)
        TABLE_CHECK(c == GR::any_other_frc || c == GR::inner_frc,
                    u"c==filtertype::any_other_frc || c==filtertype::inner_frc");
    else
        TABLE_CHECK(c == GR::any_other_frc || c == GR::any_other_fow,
                    u"c==filtertype::any_other_frc || c==filtertype::any_other_fow");
    if (!pName->bValue) {
        // A stray value is refused rather than ignored, since the code of such a condition has no
        // parameter byte to hold it.
        TABLE_CHECK(value == NULL, u"value==NULL");
        pCode->Add(pName->nCode);
        return;
    }
    TABLE_CHECK(value != NULL, u"value!=NULL");
    switch (pName->nCode) {
    case GR::cond_angle: {
        int angle_id = pConfig->GetAngleId(value);
        TABLE_CHECK(angle_id < 256, u"angle_id<256"); // its parameter is one byte
        pCode->Add(GR::cond_angle);
        pCode->Add(angle_id);
        return;
    }
    case GR::cond_side:
        TABLE_CHECK(!strcmp(value, "left") || !strcmp(value, "right"), u"0");
        pCode->Add(GR::cond_side);
        // Stores 0 for left and 1 for right, the numbering of SIDEROAD::side that ConditionHolds
        // compares with directly.
        pCode->Add(strcmp(value, "right") == 0);
        return;
    case GR::cond_fow:
        pCode->Add(GR::cond_fow);
        pCode->Add(ConditionValue(value, "any_other_frc/inner_frc[fow=]"));
        return;
    case GR::cond_fow_not:
        pCode->Add(GR::cond_fow_not);
        pCode->Add(ConditionValue(value, "any_other_frc/inner_frc[fow!=]"));
        return;
    }
    // "name" and "name!": the same road as the arriving or the leaving one
    TABLE_CHECK(!strcmp(value, "inc") || !strcmp(value, "out"), u"0");
    // The "out" code has to follow directly after its "inc" code for both "name" and "name!"; the
    // second byte of the pair is reached by adding 1.
    pCode->Add(pName->nCode + (strcmp(value, "out") == 0 ? 1 : 0));
}

// The operand of an item: a word, a flag name or a number from -99 to 99.
static void CompileOperand(GUIDANCECODE* pCode, int c, const char* elem)
{
    // Words are tried before numbers, and each is accepted only for filters where it has a
    // meaning: "inc" cannot describe the arriving road itself, nor "out" the leaving one.
    if (int nFlag = FlagFromName(elem)) {
        TABLE_CHECK(c == GR::properties, u"c==filtertype::properties");
        pCode->Add(nFlag);
    } else if (!strcmp(elem, "*")) {
        pCode->Add(GR::op_any);
    } else if (!strcmp(elem, "inc")) {
        TABLE_CHECK(c == GR::out_fow || c == GR::out_frc || c == GR::any_other_fow ||
                        c == GR::any_other_frc || c == GR::inner_frc,
                    u"c==filtertype::out_fow || c==filtertype::out_frc || "
                    u"c==filtertype::any_other_fow || c==filtertype::any_other_frc || "
                    u"c==filtertype::inner_frc");
        pCode->Add(GR::op_inc);
    } else if (!strcmp(elem, "out")) {
        TABLE_CHECK(c == GR::in_fow || c == GR::in_frc || c == GR::any_other_fow ||
                        c == GR::any_other_frc || c == GR::inner_frc,
                    u"c==filtertype::in_fow || c==filtertype::in_frc || "
                    u"c==filtertype::any_other_fow || c==filtertype::any_other_frc || "
                    u"c==filtertype::inner_frc");
        pCode->Add(GR::op_out);
    } else if (!strcmp(elem, "start") || !strcmp(elem, "uturn")) {
        TABLE_CHECK(c == GR::in_frc, u"c==filtertype::in_frc");
        pCode->Add(elem[0] == 's' ? GR::op_start : GR::op_uturn);
    } else if (!strcmp(elem, "goal")) {
        TABLE_CHECK(c == GR::out_frc, u"c==filtertype::out_frc");
        pCode->Add(GR::op_goal);
    } else if (!strcmp(elem, "via")) {
        TABLE_CHECK(c == GR::out_frc || c == GR::in_frc,
                    u"c==filtertype::out_frc || c==filtertype::in_frc");
        pCode->Add(GR::op_via);
    } else {
        int v = PlainInt(elem);
        TABLE_CHECK(v > -100 && v < 100, u"v>-100 && v<100");
        char test[16];
        snprintf(test, sizeof(test), "%d", v);
        // Printing the number back and comparing refuses spellings that strtol would let through:
        // "+5" and "05" print as "5", "4x" prints as "4", and a misspelt word prints as "0".
        TABLE_CHECK(!strcmp(test, elem), u"!strcmp(test, elem)");
        // Its byte would be read as the code of the same byte.
        TABLE_CHECK(!IsCodeByte(v), u"!IsCodeByte(v)");
        pCode->Add(v);
    }
}

// One item: [conditions] ! comparison operand.
static void CompileItem(GUIDANCECODE* pCode, int c, char* szItem, const ITINERCONFIG* pConfig)
{
    // Conditions are written after the operand in the text but stored before it, because
    // EvaluateItem must know whether they hold before it compares. "<4[side=left;usable]" becomes
    // cond_side, 0, cond_usable, less, 4. The brackets are overwritten with zeros, so the text
    // must be writable and cannot be compiled twice.
    if (char* pBracket = strchr(szItem, '[')) {
        *pBracket = 0;
        char* szConditions = pBracket + 1;
        if (char* pClose = strchr(szConditions, ']'))
            *pClose = 0;
        std::unique_ptr<FIELDLIST> conditions(SplitFields(szConditions, ';'));
        for (int i = 0; i < conditions->nCount; i++)
            CompileCondition(pCode, c, (*conditions)[i], pConfig);
    }
    const char* p = szItem;
    if (*p == '!') {
        pCode->Add(GR::negation);
        p++;
    }
    static const struct {
        const char* sz;
        int nCode;
    } aComparisons[] = {
        {"<=", GR::less_equal}, {">=", GR::greater_equal}, {"<", GR::less}, {">", GR::greater}};
    for (const auto& cmp : aComparisons) {
        size_t n = strlen(cmp.sz);
        if (strncmp(p, cmp.sz, n) == 0) {
            pCode->Add(cmp.nCode);
            p += n;
            break;
        }
    }
    CompileOperand(pCode, c, p);
}

// Layout of a filter: its type, an optional all or chk prefix, then the items. An empty cell or
// "*" adds no bytes at all, so it restricts nothing and costs nothing in the search.
void GUIDANCERULE::CompileFilter(GUIDANCECODE* pCode, int c, char* szText,
                                 const ITINERCONFIG* pConfig)
{
    if (!szText[0] || !strcmp(szText, "*"))
        return;
    pCode->Add(c);
    bool bAll = strncmp(szText, "all", 3) == 0;
    if (bAll || strncmp(szText, "chk", 3) == 0) {
        TABLE_CHECK(IsMultipleValueFilter(c), u"IsMultipleValueFilter(c)");
        pCode->Add(bAll ? prefix_all : prefix_chk);
        szText += 3;
    }
    std::unique_ptr<FIELDLIST> items(SplitFields(szText, ','));
    // A single item is stored without list marks, and EvaluateElement tells the two forms apart by
    // the first byte. "1,2" becomes list_begin, 1, 2, list_end.
    bool bList = items->nCount > 1;
    if (bList)
        pCode->Add(list_begin);
    for (int i = 0; i < items->nCount; i++)
        CompileItem(pCode, c, (*items)[i], pConfig);
    if (bList)
        pCode->Add(list_end);
}

// ---- Reading the table -------------------------------------------------------------------

static int RuleSpecFromSuffix(const char* szSuffix)
{
    // The position gives the value, "r]" being 1 and "s]" 5, so new suffixes belong at the end.
    // The closing bracket is part of the compared text because the caller cuts only at the opening
    // one.
    static const char* const aSuffixes[] = {"r]", "re]", "u]", "p]", "s]"};
    for (int i = 0; i < 5; i++) {
        if (strcmp(szSuffix, aSuffixes[i]) == 0)
            return i + 1;
    }
    TABLE_CHECK(0, u"\"invalid rule_spec\"");
    return 0;
}

static bool IsNoFilter(const char* sz)
{
    return !sz[0] || !strcmp(sz, "*");
}

void ITINERCONFIG::LoadGuidance(char* pText, int nLength)
{
    TextLexer lexer(pText, nLength);
    while (FIELDLIST* pLine = lexer.NextLine()) {
        // Each line's field list belongs to this loop and is freed before the next line is read;
        // what a rule keeps has to be copied.
        std::unique_ptr<FIELDLIST> fields(pLine);
        ReadGuidanceLine(fields.get(), lexer.nLines);
    }
}

void ITINERCONFIG::ReadGuidanceLine(FIELDLIST* fields, int nLineNumber)
{
    TABLE_CHECK(fields->nCount >= 11, u"fields->nCount>=11");
    char* szName = (*fields)[0];
    // Skips the first line, lines without a name and those starting with a semicolon. They add no
    // rule, so a rule's index in lGuidanceRules differs from its line in the text, which
    // rule->line keeps.
    if (nLineNumber == 1 || szName[0] == 0 || szName[0] == ';')
        return;
    std::unique_ptr<GUIDANCERULE> rule(new GUIDANCERULE);
    if (char* pBracket = strchr(szName, '[')) {
        *pBracket = 0;
        rule->rule_spec = RuleSpecFromSuffix(pBracket + 1);
    }
    rule->name = StrDup(szName);
    rule->line = nLineNumber;
    rule->id = FindCommandIndex(rule->name);
    // A name without a known command gets its own index in the table as id;
    // lGuidanceRules[rule->id] is then the rule itself once it is added below.
    if (rule->id < 0)
        rule->id = lGuidanceRules.nCount;
    GUIDANCECODE code;
    // The filter codes double as column numbers less one, so reordering them would assign the
    // table's columns to other filters.
    for (int c = GR::in_frc; c <= GR::properties; c++)
        GUIDANCERULE::CompileFilter(&code, c, (*fields)[c + 1], this);
    if (!IsNoFilter((*fields)[9])) {
        code.Add(GR::angle);
        int angle_id = GetAngleId((*fields)[9]);
        // Larger indexes share their byte with the codes an operand may be.
        TABLE_CHECK(angle_id < GR::op_start, u"angle_id<156");
        code.Add(angle_id);
    }
    const char* s = (*fields)[10];
    if (!IsNoFilter(s)) {
        code.Add(GR::name_change);
        // Only the first letter counts, in either case: T stands for a changed road, M for a side
        // road being the arriving one, F for no change. ItemMatches lets T accept the M situation
        // as well.
        int nUpper = toupper(uint8_t(s[0]));
        if (nUpper == 'T')
            code.Add(1);
        else if (nUpper == 'M')
            code.Add(3);
        else {
            TABLE_CHECK(nUpper == 'F', u"toupper(s[0])=='F'");
            code.Add(0);
        }
    }
    const char* szIcon = (*fields)[11];
    if (!szIcon[0]) {
        rule->icon = -1;
    } else if (!strcmp(szIcon, "*")) {
        // "*" takes the icon of the earlier rule with the same id. A rule whose id is its own
        // coming index has no earlier one to take it from.
        TABLE_CHECK(rule->id != lGuidanceRules.nCount, u"rule->id!=lGuidanceRules.nCount");
        rule->icon = lGuidanceRules[rule->id]->icon;
    } else {
        rule->icon = AtoiChecked(szIcon, "icon_id");
    }
    rule->nCodeLength = code.nLength;
    // A line made of wildcards compiles to no bytes; the extra byte keeps the request above zero.
    rule->code = static_cast<uint8_t*>(ZQMalloc(size_t(code.nLength) + 1));
    ZQASSERT(rule->code);
    memcpy(rule->code, code.tmp_code, size_t(code.nLength));
    GUIDANCERULE* pRule = rule.release();
    lGuidanceRules.Add(pRule);
    // Lines that share an id must share the icon too. For a rule that is its own id the comparison
    // is with itself and holds.
    TABLE_CHECK(pRule->icon == lGuidanceRules[pRule->id]->icon,
                u"rule->icon == lGuidanceRules[rule->id]->icon");
}

// ---- Evaluation ----------------------------------------------------------------------------

namespace
{

// One line's code under evaluation for one query.
struct EVALUATION {
    const ITINERCONFIG* pConfig;
    const GUIDANCERULE* rule;
    int nIndex; // the line's index in the table
    const GUIDANCEQUERY* q;

    // Each read of the code goes through here, so code that ends in the middle of a filter stops
    // with a fatal error instead of reading past the block.
    int Byte(int c) const
    {
        if (c >= rule->nCodeLength)
            Error("invalid filter");
        return rule->code[c];
    }
    [[noreturn]] void Error(const char* szWhat) const
    {
        char16_t aText[200];
        ZQSNPrintfW(aText, sizeof(aText) / sizeof(aText[0]), u"guidance error in line %d: %S",
                    nIndex, szWhat);
        ZQFatalEnd(aText);
    }
};

// What the items of a filter gave for one element.
struct ELEMENTRESULT {
    // Set once a non-negated item was seen, whether it matched or not. Without one, an element
    // passes as long as no negated item matches.
    bool bHasPlain = false;
    bool bPlainMatched = false;
    bool bNegatedMatched = false;
};

} // namespace

// Filters on a single value count as one element, so the loop in EvaluateFilter treats them and
// the list filters alike.
static int ElementCount(int filter, const GUIDANCEQUERY& q)
{
    switch (filter) {
    case GR::any_other_frc:
    case GR::any_other_fow:
        return q.lSideRoads.nCount;
    case GR::inner_frc:
        return q.lInnerRoads.nCount;
    case GR::properties:
        return q.lFlags.nCount;
    }
    return 1;
}

static int ElementValue(int filter, const GUIDANCEQUERY& q, int n)
{
    switch (filter) {
    case GR::in_frc:
        return q.in_frc;
    case GR::in_fow:
        return q.in_fow;
    case GR::out_frc:
        return q.out_frc;
    case GR::out_fow:
        return q.out_fow;
    case GR::any_other_frc:
        return q.lSideRoads.pItems[n].frc;
    case GR::any_other_fow:
        return q.lSideRoads.pItems[n].fow;
    case GR::inner_frc:
        return q.lInnerRoads.pItems[n].frc;
    case GR::properties:
        return q.lFlags.pItems[n];
    }
    // Only name_change gets here; ItemMatches handles the angle filter before it asks for a value.
    return q.nNameChange;
}

static bool ConditionHolds(const EVALUATION& e, int nCondition, int nParameter, int filter, int n)
{
    const GUIDANCEQUERY& q = *e.q;
    // For inner_frc the element number counts inner roads, so n must not be used on the side roads
    // below.
    if (filter == GR::inner_frc && (nCondition == GR::cond_fow || nCondition == GR::cond_fow_not)) {
        if (n >= q.lInnerRoads.nCount)
            return false;
        int fow = q.lInnerRoads.pItems[n].fow;
        return (fow == int8_t(nParameter)) == (nCondition == GR::cond_fow);
    }
    if (n >= q.lSideRoads.nCount)
        return false;
    const SIDEROAD& road = q.lSideRoads.pItems[n];
    switch (nCondition) {
    case GR::cond_angle:
        // The parameter stays an unsigned byte here, as angle indexes go up to 255, while the
        // form-of-way conditions cast theirs to a signed one.
        return e.pConfig->ClassifyAngle(road.rel_angle, road.abs_angle, nParameter) == nParameter;
    case GR::cond_side:
        return road.side == nParameter;
    case GR::cond_sbifurcation:
        return road.flags & SIDEROAD_SBIFURCATION;
    case GR::cond_bifurcation:
        return road.flags & SIDEROAD_BIFURCATION;
    case GR::cond_ebifurcation:
        return road.flags & SIDEROAD_EBIFURCATION;
    case GR::cond_priority:
        return road.flags & SIDEROAD_PRIORITY;
    case GR::cond_unusable:
        return road.flags & SIDEROAD_UNUSABLE;
    case GR::cond_usable:
        return !(road.flags & SIDEROAD_UNUSABLE);
    case GR::cond_permitted:
        return !(road.flags & SIDEROAD_RESTRICTED);
    case GR::cond_restricted:
        return road.flags & SIDEROAD_RESTRICTED;
    case GR::cond_fow:
        return road.fow == int8_t(nParameter);
    case GR::cond_fow_not:
        return road.fow != int8_t(nParameter);
    case GR::cond_name_inc:
        return road.flags & SIDEROAD_SAME_AS_INCOMING;
    case GR::cond_name_out:
        return road.flags & SIDEROAD_SAME_AS_OUTGOING;
    case GR::cond_name_not_inc:
        return !(road.flags & SIDEROAD_SAME_AS_INCOMING);
    case GR::cond_name_not_out:
        return !(road.flags & SIDEROAD_SAME_AS_OUTGOING);
    case GR::cond_cont:
        return e.pConfig->IsContinuation(q, n);
    }
    return !e.pConfig->IsContinuation(q, n); // cond_not_cont
}

// The operand "inc" or "out": the arriving or the leaving road's value, as a signed byte.
static int RoadOperand(const EVALUATION& e, int filter, int op)
{
    const GUIDANCEQUERY& q = *e.q;
    if (op == GR::op_inc) {
        if (filter == GR::out_frc || filter == GR::any_other_frc || filter == GR::inner_frc)
            return int8_t(q.in_frc);
        if (filter == GR::out_fow || filter == GR::any_other_fow)
            return int8_t(q.in_fow);
        e.Error("inc used in invalid filter");
    }
    if (filter == GR::in_frc || filter == GR::any_other_frc || filter == GR::inner_frc)
        return int8_t(q.out_frc);
    if (filter == GR::in_fow || filter == GR::any_other_fow)
        return int8_t(q.out_fow);
    e.Error("out used in invalid filter");
}

static bool ItemMatches(const EVALUATION& e, int filter, int n, int nComparison, int op)
{
    if (op == GR::op_any)
        return true;
    if (op == GR::op_never)
        return false;
    int value, operand;
    // The operand is not cast to a signed byte here: indexes up to 155 are allowed, and 130 would
    // turn into -126.
    if (filter == GR::angle) {
        value = e.pConfig->ClassifyAngle(e.q->rel_angle, e.q->abs_angle, op);
        operand = op;
    } else {
        value = ElementValue(filter, *e.q, n);
        operand = op == GR::op_inc || op == GR::op_out ? RoadOperand(e, filter, op) : int8_t(op);
    }
    // The ordered comparisons demand a value of at least 0, so that the negative markers for
    // start, goal, U-turn and via do not pass as very important roads. At the start "<4" fails
    // although -100 is below 4, while "!<4" lets it through.
    switch (nComparison) {
    case GR::less:
        return value >= 0 && value < operand;
    case GR::greater:
        return value >= 0 && value > operand;
    case GR::less_equal:
        return value >= 0 && value <= operand;
    case GR::greater_equal:
        return value >= 0 && value >= operand;
    }
    if (filter == GR::name_change)
        return operand == value || (operand == 1 && value == 3);
    return value == operand;
}

// One item from code[c]; returns the position after it.
static int EvaluateItem(const EVALUATION& e, int c, int filter, int n, bool bElement,
                        ELEMENTRESULT* pResult)
{
    bool bConditionsHold = bElement;
    // The conditions are read to the end even after one has failed, since the position behind them
    // is needed. A new condition with a parameter must be added to the test inside, or its
    // parameter would be taken for the next code.
    for (int b = e.Byte(c); b >= GR::cond_angle && b <= GR::cond_not_cont; b = e.Byte(c)) {
        c++;
        int nParameter = 0;
        if (b == GR::cond_angle || b == GR::cond_side || b == GR::cond_fow || b == GR::cond_fow_not)
            nParameter = e.Byte(c++);
        if (bConditionsHold && !ConditionHolds(e, b, nParameter, filter, n))
            bConditionsHold = false;
    }
    bool bNegated = e.Byte(c) == GR::negation;
    if (bNegated)
        c++;
    int nComparison = e.Byte(c);
    if (nComparison >= GR::less && nComparison <= GR::greater_equal)
        c++;
    else
        nComparison = 0;
    int op = e.Byte(c++);
    // When a condition fails or there is no element, op_never replaces the operand, so not even
    // "*" matches. For a negated item that means no objection: "!<4[side=left]" does not reject a
    // class 2 road on the right.
    bool bMatched = ItemMatches(e, filter, n, nComparison, bConditionsHold ? op : GR::op_never);
    if (bNegated) {
        pResult->bNegatedMatched |= bMatched;
    } else {
        pResult->bHasPlain = true;
        pResult->bPlainMatched |= bMatched;
    }
    return c;
}

// The items of one filter for element n, from code[c] after the prefix.
static int EvaluateElement(const EVALUATION& e, int c, int filter, int n, bool bElement,
                           ELEMENTRESULT* pResult)
{
    bool list_mode = e.Byte(c) == GR::list_begin;
    if (list_mode)
        c++;
    do {
        TABLE_CHECK(list_mode || e.Byte(c) != GUIDANCERULE::listop::list_end,
                    u"list_mode || rule->code[c]!=GUIDANCERULE::listop::list_end");
        // All items are evaluated even when the result is already settled, because the position
        // after the last one is where the next filter starts.
        c = EvaluateItem(e, c, filter, n, bElement, pResult);
    } while (list_mode && e.Byte(c) != GR::list_end);
    return list_mode ? c + 1 : c;
}

// One filter from code[c] (its type); returns the position after it.
static int EvaluateFilter(const EVALUATION& e, int c, bool* pPasses)
{
    int filter = e.Byte(c++);
    if (filter > GR::name_change)
        e.Error("invalid filter");
    int nPrefix = e.Byte(c);
    if (nPrefix == GR::prefix_all || nPrefix == GR::prefix_chk) {
        TABLE_CHECK(GUIDANCERULE::IsMultipleValueFilter(filter),
                    u"GUIDANCERULE::IsMultipleValueFilter(filter)");
        c++;
    } else {
        nPrefix = 0;
    }
    int nElements = ElementCount(filter, *e.q);
    bool bCarried = false, bLastPasses = false;
    int nEnd = c;
    // An empty list still gets one pass with bElement false, which finds the end of the filter and
    // gives it a result. With no flags set, "priority" fails and "!priority" passes; "all" with a
    // plain item fails there as well.
    for (int n = 0; n < (nElements > 0 ? nElements : 1); n++) {
        ELEMENTRESULT r;
        // With chk, a plain match carries over to the following elements until a negated item
        // matches. For "chk>4,!2", side roads of class 6 and 3 pass, and so do 2 and 6, but 6 and
        // 2 do not: the last element decides, so the order of the roads matters.
        if (nPrefix == GR::prefix_chk)
            r.bPlainMatched = bCarried;
        nEnd = EvaluateElement(e, c, filter, n, n < nElements, &r);
        bool bPasses = !r.bNegatedMatched && (!r.bHasPlain || r.bPlainMatched);
        if (nPrefix == GR::prefix_chk) {
            bCarried = !r.bNegatedMatched && r.bPlainMatched;
            bLastPasses = bPasses;
        } else if (nPrefix == GR::prefix_all && !bPasses) {
            *pPasses = false;
            return nEnd;
        } else if (nPrefix == 0 && bPasses) {
            *pPasses = true;
            return nEnd;
        }
    }
    *pPasses = nPrefix == GR::prefix_all || (nPrefix == GR::prefix_chk && bLastPasses);
    return nEnd;
}

// All filters of a line must pass. A line without code passes for every query, so no line behind
// it is ever reached by the search.
static bool RulePasses(const EVALUATION& e)
{
    for (int c = 0; c < e.rule->nCodeLength;) {
        bool bPasses = false;
        c = EvaluateFilter(e, c, &bPasses);
        if (!bPasses)
            return false;
    }
    return true;
}

// True for an empty list too. The two crossing marks are the only flags that do not keep a query
// from the shortcuts.
static bool FlagsAreCrossingMarksOnly(const GUIDANCEQUERY& q)
{
    for (int i = 0; i < q.lFlags.nCount; i++) {
        int f = q.lFlags.pItems[i];
        if (f != GUIDANCE_FLAG_LAST_LEFT_CROSS && f != GUIDANCE_FLAG_LAST_RIGHT_CROSS)
            return false;
    }
    return true;
}

// An id of 0 switches the shortcut off and leaves the query to the table. The turn angle, the name
// change and the inner roads are not looked at, so table lines that depend on them are not
// consulted for a junction that fits.
bool ITINERCONFIG::MotorwayShortcutFits(const GUIDANCEQUERY& q, bool bCrossingMarksOnly) const
{
    if (!opt_highway_id || q.in_fow != GUIDANCE_FOW_MOTORWAY || q.in_frc != 0 ||
        q.out_fow != GUIDANCE_FOW_MOTORWAY || q.out_frc != 0 || !bCrossingMarksOnly)
        return false;
    for (int i = 0; i < q.lSideRoads.nCount; i++) {
        const SIDEROAD& road = q.lSideRoads.pItems[i];
        if (road.fow == GUIDANCE_FOW_MOTORWAY || road.flags)
            return false;
    }
    return true;
}

// Takes a straight run between roads of equal form and class where the side roads are all of class
// 8 or above, carry no flags and lie outside the straight range. Both limits of that range count
// as straight, for the route as well as for the side roads.
bool ITINERCONFIG::StraightShortcutFits(const GUIDANCEQUERY& q, bool bCrossingMarksOnly) const
{
    if (!opt_straight_id || (q.in_fow != 2 && q.in_fow != 3) || q.in_fow != q.out_fow ||
        q.in_frc < 0 || q.in_frc > 7 || q.in_frc != q.out_frc || !bCrossingMarksOnly)
        return false;
    const ANGLERULE* pStraight = lAngleRules[nStraightAngleId];
    if (q.rel_angle < pStraight->from || q.rel_angle > pStraight->to)
        return false;
    for (int i = 0; i < q.lSideRoads.nCount; i++) {
        const SIDEROAD& road = q.lSideRoads.pItems[i];
        if (road.frc < 8 || road.flags ||
            (road.rel_angle >= pStraight->from && road.rel_angle <= pStraight->to))
            return false;
    }
    return true;
}

int ITINERCONFIG::FindGuidanceRule(const GUIDANCEQUERY& query, int* pLine) const
{
    bool bMarksOnly = FlagsAreCrossingMarksOnly(query);
    if (MotorwayShortcutFits(query, bMarksOnly)) {
        *pLine = -nOptHighwayLine;
        return opt_highway_id;
    }
    if (StraightShortcutFits(query, bMarksOnly)) {
        *pLine = -nOptStraightLine;
        return opt_straight_id;
    }
    for (int i = 0; i < lGuidanceRules.nCount; i++) {
        EVALUATION e = {this, lGuidanceRules.pItems[i], i, &query};
        if (RulePasses(e)) {
            *pLine = i;
            return e.rule->id;
        }
    }
    return -1;
}

// Tells whether side road n looks like the natural way ahead although the route leaves it; n must
// be a valid index. A road turned more than 40 degrees to either side never does. Otherwise the
// first of three grounds that applies is enough: it carries on the arriving road while the route
// changes roads, all the others are ahead too at a plural junction, or its class stands out.
int ITINERCONFIG::IsContinuation(const GUIDANCEQUERY& q, int n) const
{
    const SIDEROAD& road = q.lSideRoads[n];
    if (road.rel_angle < -40 || road.rel_angle > 40)
        return 0;
    if (q.nNameChange == 1 && (road.flags & SIDEROAD_SAME_AS_INCOMING))
        return 1;
    if (q.lFlags.Find(GUIDANCE_FLAG_PLURAL) >= 0) {
        bool bOthersAhead = true;
        for (int i = 0; i < q.lSideRoads.nCount; i++) {
            int a = q.lSideRoads.pItems[i].rel_angle;
            // The limit for the other roads is 45 degrees, wider than the 40 for the road itself.
            // With no other side road the test holds.
            if (i != n && (a < -45 || a > 45))
                bOthersAhead = false;
        }
        if (bOthersAhead)
            return 1;
    }
    // A larger number is a less important road, so c is the weaker of the arriving and the side
    // road. The leaving road and all other side roads must be weaker still: arriving 2, side road
    // 3 and leaving 5 give c = 3 and pass, until another side road of class 3 or lower joins.
    int c = q.in_frc > road.frc ? q.in_frc : road.frc;
    if (q.out_frc <= c)
        return 0;
    for (int i = 0; i < q.lSideRoads.nCount; i++) {
        if (i != n && q.lSideRoads.pItems[i].frc <= c)
            return 0;
    }
    return 1;
}

// Clearing the ids first turns both shortcuts off, so the two searches below really read the
// table. Each uses one sample without side roads or flags: motorway to motorway, and class 4 with
// form 3, which then answers for classes 0 to 7 and forms 2 and 3. A table that treats those roads
// differently would not show it where the shortcut fits.
void ITINERCONFIG::ComputeShortcuts()
{
    opt_highway_id = nOptHighwayLine = opt_straight_id = nOptStraightLine = 0;
    GUIDANCEQUERY q;
    q.in_frc = 0;
    q.in_fow = GUIDANCE_FOW_MOTORWAY;
    q.out_frc = 0;
    q.out_fow = GUIDANCE_FOW_MOTORWAY;
    int nHighwayLine = 0, nStraightLine = 0;
    int nHighway = FindGuidanceRule(q, &nHighwayLine);
    q.in_frc = q.out_frc = 4;
    q.in_fow = q.out_fow = 3;
    int nStraight = FindGuidanceRule(q, &nStraightLine);
    opt_highway_id = nHighway;
    nOptHighwayLine = nHighwayLine;
    opt_straight_id = nStraight;
    nOptStraightLine = nStraightLine;
    TABLE_CHECK(opt_straight_id == opt_highway_id, u"opt_straight_id == opt_highway_id");
}
