// The voice decision: which entry of a manoeuvre's command is due as the vehicle approaches,
// and the samples it expands to.
#include "gpslib/algorithm/itinerconfig.h"
#include "gpslib/algorithm/tablecheck.h"
#include "gpslib/globals/appglobals.h"

#include <algorithm>
#include <climits>
#include <cstring>

// Metres in the voice units of the loaded tables, truncated; saturates rather than wraps.
static int32_t ToVoiceUnits(int64_t nMetres, int nUnitType)
{
    // Multiplying before dividing in 64 bits keeps the fraction until the final truncation: 100
    // metres become 109 with VOICE_UNITS_MLY and 328 with VOICE_UNITS_MLF.
    if (nUnitType == VOICE_UNITS_MLY)
        nMetres = nMetres * 10936 / 10000;
    else if (nUnitType == VOICE_UNITS_MLF)
        nMetres = nMetres * 10000 / 3048;
    return int32_t(std::min<int64_t>(nMetres, INT32_MAX));
}

// Walks the entries of one command in table order, starting after the last one dealt with, and
// picks at most one per call. It appends that entry's samples to lOut and returns its index, or
// returns -1 when nothing is due. The state carries progress between calls, so the same object
// must be passed for the whole approach.
int ITINERCONFIG::ProcessVocalState(valuelistof<const char*>& lOut, VOCALSTATE* pState,
                                    NEXTMANEUVERPROVIDER* pNext)
{
    // Numbers above 9 are dropped: an exit becomes 0, which the flags below read as no exit, and a
    // crossing becomes -1, not counted.
    if (pState->nExitNum > 9)
        pState->nExitNum = 0;
    if (pState->nCrossingNum > 9 || pState->nCrossingNum == 0)
        pState->nCrossingNum = -1;
    bool bRestarted = false;
    // A last entry of -2 asks for a fresh start. The progress flags are cleared, while bRestarted
    // lasts for this call only.
    if (pState->nLastEntry == -2) {
        pState->nLastEntry = -1;
        pState->bNearDone = pState->bMoreDone = pState->bPrimed = 0;
        bRestarted = true;
    }
    if (pState->nRule < 0 || pState->nRule >= lGuidanceRules.nCount)
        return -1;
    // The rule leads to its entries in two steps: its id finds the first command rule with that
    // guidance_id, whose target is then matched against each entry's rule.
    int guidance_id = lGuidanceRules[pState->nRule]->id;
    int nCommand = 0;
    while (nCommand < lCommandRules.nCount && lCommandRules[nCommand]->guidance_id != guidance_id)
        nCommand++;
    if (nCommand == lCommandRules.nCount)
        return -1;
    pState->nCommandRule = nCommand;
    int nTarget = lCommandRules[nCommand]->target;

    int nChosen = -1;
    int nNear = -1, nNearEffDist = 0, nNearSpoken = 0;
    for (int i = std::max(pState->nLastEntry + 1, 0); i < lCommandRuleEntries.nCount; i++) {
        const COMMANDRULEENTRY* e = lCommandRuleEntries[i];
        if (e->rule != nTarget)
            continue;
        if (((e->flags & COMMANDRULEENTRY::flag_exit) && pState->nExitNum == 0) ||
            ((e->flags & COMMANDRULEENTRY::flag_not_exit) && pState->nExitNum != 0))
            continue;
        // The metres driven in the entry's seconds of early warning.
        int64_t u = int64_t(std::min(std::max(pState->nSpeed, 0), 200)) * e->sooner * 10 / 36;
        // Speed is clamped to 0..200 before the lead is taken off the distance. At 90 with sooner
        // 10 the lead is 250 metres, so 600 metres count as 350, or 382 in VOICE_UNITS_MLY. Inside
        // the lead the result stays at 0.
        pState->nEffDist = ToVoiceUnits(std::max<int64_t>(pState->nDistance - u, 0), nUnitType);
        // A minsilence of -1 waives the wait; otherwise the silence must be strictly longer, so 5
        // needs nSilence above 5000.
        bool bSilent = e->minsilence == -1 || int64_t(e->minsilence) * 1000 < pState->nSilence;
        pState->nDistToResolve = -1;

        // A local copy, because the lead differs from entry to entry: a crossing nearer than this
        // entry's lead is uncounted here but may still count for the next one.
        int X = pState->nCrossingNum;
        if (X > 0 && pState->nCrossingDist < u)
            X = -1;
        bool bCrossing = true;
        switch (e->crossing_type) {
        case COMMANDRULEENTRY::crossing_less:
            bCrossing = X != -1 && X < e->crossing_num;
            break;
        case COMMANDRULEENTRY::crossing_equal:
            bCrossing = X != -1 && X == e->crossing_num;
            break;
        case COMMANDRULEENTRY::crossing_more:
            bCrossing = X != -1 && X > e->crossing_num;
            break;
        case COMMANDRULEENTRY::crossing_counted:
            bCrossing = X != -1;
            break;
        case COMMANDRULEENTRY::crossing_not_counted:
            bCrossing = X == -1;
            break;
        }
        if (!bCrossing)
            continue;
        // Has to come before the variable tests, as variable_num indexes nVariables there and
        // again when a var_set entry is chosen.
        TABLE_CHECK(e->variable_type == COMMANDRULEENTRY::eVariableType::var_none ||
                        (e->variable_num >= 0 && e->variable_num < VOCALSTATE::nVariableCount),
                    u"pCommandRuleEntry->variable_type == "
                    u"COMMANDRULEENTRY::eVariableType::var_none || "
                    u"(pCommandRuleEntry->variable_num >=0 && "
                    u"pCommandRuleEntry->variable_num <VOCALSTATE::nVariableCount)");
        if ((e->variable_type == COMMANDRULEENTRY::var_if &&
             !pState->nVariables[e->variable_num]) ||
            (e->variable_type == COMMANDRULEENTRY::var_if_not &&
             pState->nVariables[e->variable_num]))
            continue;

        bool bWithin = pState->nEffDist < e->distance;
        // In a chained command only flag_then entries qualify, and the first one in range wins
        // whatever the silence. An entry with then_id -1 fits any request.
        if (pState->bThenMode) {
            if ((e->flags & COMMANDRULEENTRY::flag_then) && bWithin &&
                (e->then_id == -1 || e->then_id == pState->nThenId)) {
                pState->nDistToResolve = pState->nEffDist;
                nChosen = i;
                break;
            }
            continue;
        }
        if (e->flags & COMMANDRULEENTRY::flag_then)
            continue;
        // The first distance said for a manoeuvre is the real one; later ones the entry's own.
        int nSpoken = bRestarted || !pState->bPrimed ? pState->nEffDist : e->distance;
        // A flag_more entry speaks while the manoeuvre is still farther than its distance, once
        // until a restart. If it is also flag_near it uses up the near announcement that needs no
        // silence.
        if (e->flags & COMMANDRULEENTRY::flag_more) {
            if (pState->nEffDist > e->distance && bSilent && !pState->bMoreDone) {
                pState->bMoreDone = 1;
                if (e->flags & COMMANDRULEENTRY::flag_near)
                    pState->bNearDone = 1;
                pState->nDistToResolve = pState->nEffDist;
                nChosen = i;
                break;
            }
        } else if (e->flags & COMMANDRULEENTRY::flag_equal) {
            // These entries announce their exact distance, so they need an earlier call that found
            // nothing due. If a first call comes at 300 for an entry of 500, the entry is passed
            // over for good by moving nLastEntry, as saying 500 would be untrue.
            if (bWithin) {
                if (!bRestarted && bSilent && pState->bPrimed) {
                    pState->nDistToResolve = e->distance;
                    nChosen = i;
                    break;
                }
                pState->nLastEntry = i;
            }
        } else if (e->flags & COMMANDRULEENTRY::flag_near) {
            if (bWithin) {
                // The first near announcement may break the silence rule; later ones may not and
                // are skipped for good. A candidate is only remembered, so the scan goes on: a
                // later near entry replaces it, and an entry that ends the loop overrides it.
                if (pState->bNearDone && !bSilent) {
                    pState->nLastEntry = i;
                } else {
                    nNear = i;
                    nNearEffDist = pState->nEffDist;
                    nNearSpoken = nSpoken;
                }
            }
        } else if (bWithin && bSilent) {
            pState->nDistToResolve = nSpoken;
            nChosen = i;
            break;
        }
    }
    // The scan may have overwritten both distances while looking at later entries, so those saved
    // with the near entry are put back before expansion.
    if (nChosen < 0 && nNear >= 0) {
        nChosen = nNear;
        pState->nEffDist = nNearEffDist;
        pState->nDistToResolve = nNearSpoken;
        pState->bNearDone = 1;
    }
    if (nChosen < 0) {
        // Finding nothing due proves the approach was watched from farther out, which lets later
        // calls use flag_equal entries and speak the table's distances.
        pState->bPrimed = 1;
        return -1;
    }
    const COMMANDRULEENTRY* e = lCommandRuleEntries[nChosen];
    if (e->variable_type == COMMANDRULEENTRY::var_set) {
        pState->nVariables[e->variable_num] = 1;
        DebugPrint(u"guidance set %d\n", int(e->variable_num));
    }
    // Must be set before the expansion, which finds the entry through nLastEntry; it also keeps
    // the next call from choosing this entry again.
    pState->nLastEntry = nChosen;
    ExpandCommand(lOut, pState, pNext);
    return nChosen;
}

// Appends the sample of an ordinal ("2nd", "2ndb"), registering it when new.
static void AppendOrdinal(ITINERCONFIG* pConfig, valuelistof<const char*>& lOut, int n,
                          const char* szSuffix)
{
    char aName[32];
    MakeOrdinal(aName, sizeof(aName), n, 1);
    // strncat's limit excludes the terminator it adds, hence the extra 1 taken off.
    strncat(aName, szSuffix, sizeof(aName) - strlen(aName) - 1);
    lOut.Add(pConfig->lSamples[pConfig->GetSampleCode(aName)]);
}

// Codes from 0 up index lSamples directly; negative ones are placeholders filled from the state,
// the rule's parameters or the following manoeuvre.
void ITINERCONFIG::AppendSample(valuelistof<const char*>& lOut, VOCALSTATE* pState,
                                NEXTMANEUVERPROVIDER* pNext, const COMMANDRULE* pRule, int nCode)
{
    if (nCode >= 0) {
        lOut.Add(lSamples[nCode]);
        return;
    }
    switch (nCode) {
    case SAMPLE_NOTHING:
        return;
    case SAMPLE_DIST:
    case SAMPLE_DIST2:
    case SAMPLE_DIST3: {
        // Relies on the three distance codes being consecutive and ascending, giving alternatives
        // 0, 1 and 2.
        int alts = nCode - SAMPLE_DIST;
        TABLE_CHECK(alts < nDistanceAlternatives, u"alts < nDistanceAlternatives");
        TABLE_CHECK(pState->nDistToResolve != -1, u"pState->nDistToResolve!=-1");
        TABLE_CHECK(pState->nDistToResolve >= 0, u"pState->nDistToResolve>=0");
        // Picks the last row not above the distance, so rows must be in ascending order: with rows
        // 100, 200 and 300, a distance of 250 uses 200. Anything below the second row falls to the
        // first.
        int nRow = 0;
        while (nRow + 1 < lDistanceList.nCount &&
               lDistanceList[nRow + 1]->distance <= pState->nDistToResolve)
            nRow++;
        for (const int32_t* p = lDistanceList[nRow]->alternatives[alts]; *p != SAMPLE_END; p++) {
            if (*p >= 0)
                lOut.Add(lSamples[*p]);
        }
        return;
    }
    case SAMPLE_EXIT:
    case SAMPLE_EXITB:
    case SAMPLE_EXITC:
        AppendOrdinal(this, lOut, pState->nExitNum,
                      nCode == SAMPLE_EXIT    ? ""
                      : nCode == SAMPLE_EXITB ? "b"
                                              : "c");
        return;
    case SAMPLE_X:
    case SAMPLE_XB:
    case SAMPLE_XC:
        AppendOrdinal(this, lOut, pState->nCrossingNum,
                      nCode == SAMPLE_X    ? ""
                      : nCode == SAMPLE_XB ? "b"
                                           : "c");
        return;
    case SAMPLE_PARAMS:
        // Parameters may be placeholders themselves, so each goes back through this method; a rule
        // without a list adds nothing.
        for (const int32_t* p = pRule->params; p && *p != PARAMS_END; p++)
            AppendSample(lOut, pState, pNext, pRule, *p);
        return;
    }
    if (nCode == SAMPLE_THEN ||
        (nCode >= SAMPLE_THEN_ID && nCode <= SAMPLE_THEN_ID + SAMPLE_THEN_ID_MAX)) {
        // The following manoeuvre's own "then" entry would chain to that same manoeuvre
        // again without end: a chain is one link long.
        if (pState->bThenMode || !pNext)
            return;
        VOCALSTATE next;
        // A speed of 0 gives no early-warning lead, so the next manoeuvre is judged by its full
        // distance unless the provider sets a speed.
        next.nSpeed = 0;
        next.nSilence = pState->nSilence;
        next.nExitNum = 0;
        next.bThenMode = 1;
        next.nThenId = nCode == SAMPLE_THEN ? -1 : nCode - SAMPLE_THEN_ID;
        if (!pNext->FillNextManeuver(&next))
            return;
        // Whatever the provider reset, the state stays a link of this chain.
        next.bThenMode = 1;
        next.nThenId = nCode == SAMPLE_THEN ? -1 : nCode - SAMPLE_THEN_ID;
        next.nCrossingDist = next.nDistance;
        // The samples land in the same list, right after those already added. The result is
        // ignored: if no entry fits, the sentence simply goes on without the chained part.
        ProcessVocalState(lOut, &next, pNext);
        return;
    }
    // Any code not handled above must be a numbered parameter, counted from 1: SAMPLE_PARAM + 2
    // takes params[1]. The list carries no length, so it is counted up to PARAMS_END to check the
    // index.
    int n = nCode - SAMPLE_PARAM;
    TABLE_CHECK(n >= 1 && n <= SAMPLE_PARAM_MAX, u"0");
    int cnt = 0;
    while (pRule->params && pRule->params[cnt] != PARAMS_END)
        cnt++;
    int p = n - 1;
    TABLE_CHECK(p < cnt, u"p<cnt");
    AppendSample(lOut, pState, pNext, pRule, pRule->params[p]);
}

// Needs nCommandRule and nLastEntry already set, and nDistToResolve too if the entry speaks a
// distance, as ProcessVocalState does before calling.
void ITINERCONFIG::ExpandCommand(valuelistof<const char*>& lOut, VOCALSTATE* pState,
                                 NEXTMANEUVERPROVIDER* pNext)
{
    TABLE_CHECK(pState->nExitNum >= -1, u"pState->nExitNum>=-1");
    if (pState->nExitNum > 9)
        pState->nExitNum = 0;
    TABLE_CHECK(pState->nCrossingNum >= -1, u"pState->nCrossingNum>=-1");
    if (pState->nCrossingNum > 9)
        pState->nCrossingNum = -1;
    TABLE_CHECK(pState->nCommandRule >= 0 && pState->nCommandRule < lCommandRules.nCount &&
                    pState->nLastEntry >= 0 && pState->nLastEntry < lCommandRuleEntries.nCount,
                u"state of a loaded command");
    const COMMANDRULE* pRule = lCommandRules[pState->nCommandRule];
    for (const int32_t* p = lCommandRuleEntries[pState->nLastEntry]->samples; *p != SAMPLE_END; p++)
        AppendSample(lOut, pState, pNext, pRule, *p);
}
