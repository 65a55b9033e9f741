// The screen's script-steering members: jumps, starts, conditional starts and stops.
// Argument checks are assertions whose texts are the conditions as written here.
#include "lumora/modules/zqui/zquiscreen.h"

#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"

// The ids listed here are the same ones that Invoke routes to InvokeScriptMember. A name added
// only here would fall through Invoke's default to the state members.
static const CommandTableEntry aScreenMembers[] = {
    {"GOTO", ZQUI_GOTO},
    {"RUN", ZQUI_RUN},
    {"RUNVAR", ZQUI_RUNVAR},
    {"TERM", ZQUI_TERM},
    {"TERMIF", ZQUI_TERMIF},
    {"RUNIF", ZQUI_RUNIF},
    {"RUNIFNOT", ZQUI_RUNIFNOT},
    {"ELSE_RUN", ZQUI_ELSE_RUN},
    {"ELSE_RUNIF", ZQUI_ELSE_RUNIF},
    {"ELSE_RUNIFNOT", ZQUI_ELSE_RUNIFNOT},
    {nullptr, -1},
};

extern const CommandTableEntry aScreenStateMembers[]; // zquiscreen_statecommands.cpp

int ZQUISCREEN::FindMember(const char* szName)
{
    // The state table is asked first, so a name present in both tables resolves to the state
    // member. The base class is asked last, once both give -1.
    int nId = FindMemberInTable(aScreenStateMembers, szName);
    if (nId == -1)
        nId = FindMemberInTable(aScreenMembers, szName);
    return nId != -1 ? nId : ZQUIOBJECT::FindMember(szName);
}

int ZQUISCREEN::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    // sc stays null when the caller is not a script. RUN, RUNVAR and TERM work without it, while
    // GOTO, TERMIF and the conditional starts act on the calling script and assert it.
    ZQUISCRIPT* sc = (pCaller && pCaller->UIObjectType == UI_OBJECT_SCRIPT)
                         ? static_cast<ZQUISCRIPT*>(pCaller)
                         : nullptr;
    switch (nId) {
    case ZQUI_GOTO:
    case ZQUI_RUN:
    case ZQUI_RUNVAR:
    case ZQUI_TERM:
    case ZQUI_TERMIF:
    case ZQUI_RUNIF:
    case ZQUI_RUNIFNOT:
    case ZQUI_ELSE_RUN:
    case ZQUI_ELSE_RUNIF:
    case ZQUI_ELSE_RUNIFNOT:
        return InvokeScriptMember(sc, nId, args);
    default:
        return InvokeStateMember(pCaller, nId, args);
    }
}

// Stops every running script of that name (any case); they leave the list at the next tick.
void ZQUISCREEN::StopRunning(const char* szName)
{
    // The walk does not end at the first match, because a script started again can have more than
    // one entry in the list.
    for (int i = 0; i < lRunning.GetCount(); i++) {
        if (ZQStrICmpA(lRunning[i]->UIObjectName, szName) == 0)
            lRunning[i]->Stop();
    }
}

// clang-format off
void ZQUISCREEN::JoinedName(ZQUIARGS& args, char* szName, size_t nSize)
{
    // For example "sPage" and the number 3 give "sPage3", and "sPage" and the text "Up" give
    // "sPageUp".
    ZQASSERT(args.GetCount()==2);
    ZQASSERT(args[0]->isString());
    ZQASSERT(args[1]->isString() || args[1]->isInteger());
    if (args[1]->isInteger())
        ZQSNPrintfA(szName, nSize, "%s%d", args[0]->szValue, args[1]->nValue);
    else
        ZQSNPrintfA(szName, nSize, "%s%s", args[0]->szValue, args[1]->szValue);
}

// The switch finishes the plain commands; the five conditional starts leave it through default and
// share the code below. Each path that returns gives ZQUI_OK, so a condition that fails is no
// error.
int ZQUISCREEN::InvokeScriptMember(ZQUISCRIPT* sc, int command, ZQUIARGS& args)
{
    switch (command) {
    case ZQUI_GOTO:
        ZQASSERT(sc);
        ZQASSERT(args[0]->isInteger());
        sc->SetGotoTick(args[0]->nValue);
        return ZQUI_OK;
    case ZQUI_RUN: {
        // An empty argument means there is nothing to run, and must be let through before the
        // object assertion below.
        if (args[0]->isEmpty())
            return ZQUI_OK;
        ZQASSERT(args[0]->isObject());
        ZQASSERT(args[0]->oValue->UIObjectType==UI_OBJECT_SCRIPT);
        ZQUISCRIPT* sc2 = static_cast<ZQUISCRIPT*>(args[0]->oValue);
        ZQASSERT(sc2);
        sc2->Run(&args, 1);
        return ZQUI_OK;
    }
    case ZQUI_RUNVAR: {
        char szName[256];
        JoinedName(args, szName, sizeof(szName));
        // A joined name that no script bears is passed over silently, unlike RUN, which asserts
        // its argument.
        if (ZQUISCRIPT* sc2 = FindScript(szName))
            sc2->Run(nullptr, 0);
        return ZQUI_OK;
    }
    case ZQUI_TERM:
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isObject());
        ZQASSERT(args[0]->oValue->UIObjectType==UI_OBJECT_SCRIPT);
        StopRunning(args[0]->oValue->UIObjectName);
        return ZQUI_OK;
    case ZQUI_TERMIF:
        ZQASSERT(sc);
        ZQASSERT(args.GetCount()==3 || args.GetCount()==2);
        // With equal values, two arguments end the calling script itself; a third names the script
        // to stop instead.
        if (!args[0]->Equals(args[1]))
            return ZQUI_OK;
        if (args.GetCount() == 2) {
            sc->Stop();
            return ZQUI_OK;
        }
        ZQASSERT(args[2]->isObject());
        ZQASSERT(args[2]->oValue->UIObjectType==UI_OBJECT_SCRIPT);
        StopRunning(args[2]->oValue->UIObjectName);
        return ZQUI_OK;
    default:
        break;
    }

    // The conditional starts. A chain RUNIF, ELSE_RUNIF..., ELSE_RUN runs at most one
    // script; the script executor shows each command the outcome of the one before it
    // as a negative flag.
    ZQASSERT(sc);
    // ELSE_RUN carries just the script; the others carry two values to compare and then the
    // script.
    ZQASSERT(command != ZQUI_ELSE_RUN || args.GetCount()==1);
    ZQASSERT(command == ZQUI_ELSE_RUN || args.GetCount()==3);
    ZQUISCRIPT* ss = sc;
    const int bElse = command == ZQUI_ELSE_RUN || command == ZQUI_ELSE_RUNIF ||
                      command == ZQUI_ELSE_RUNIFNOT;
    if (bElse) {
        ZQASSERT(ss->nLastIfSuccess < 0);
        // -1 says an earlier branch has run. ELSE_RUNIF and ELSE_RUNIFNOT store 1 again so that
        // the rest of the chain is skipped too, and ELSE_RUN stores 0 to close it. After a RUNIF
        // that held, the stored values go 1, 1, 0.
        if (ss->nLastIfSuccess == -1) {
            ss->nLastIfSuccess = command == ZQUI_ELSE_RUN ? 0 : 1;
            return ZQUI_OK;
        }
    }
    // ELSE_RUN has no values to compare, so its condition is fixed and args[1] is not touched.
    int bCondition = command == ZQUI_ELSE_RUN ? 1 : args[0]->Equals(args[1]);
    if (command == ZQUI_RUNIFNOT || command == ZQUI_ELSE_RUNIFNOT)
        bCondition = !bCondition;
    if (!bCondition) {
        // 2 records that no branch has run yet: the next ELSE command sees -2, passes the test for
        // -1 and judges its own condition.
        ss->nLastIfSuccess = command == ZQUI_ELSE_RUN ? 0 : 2;
        return ZQUI_OK;
    }
    ss->nLastIfSuccess = 1;
    ZQUISCRIPT* sc2;
    if (command == ZQUI_ELSE_RUN) {
        ZQASSERT(args[0]->isObject());
        ZQASSERT(args[0]->oValue->UIObjectType==UI_OBJECT_SCRIPT);
        sc2 = static_cast<ZQUISCRIPT*>(args[0]->oValue);
        ZQASSERT(sc2);
        sc2->Run(&args, 1);
        ss->nLastIfSuccess = 0; // ELSE_RUN ends the chain
    } else {
        ZQASSERT(args[2]->isObject());
        ZQASSERT(args[2]->oValue->UIObjectType==UI_OBJECT_SCRIPT);
        sc2 = static_cast<ZQUISCRIPT*>(args[2]->oValue);
        ZQASSERT(sc2);
        // The number is the position just past the script argument: 3 here, where the script is
        // args[2], and 1 for RUN and ELSE_RUN, where it is args[0].
        sc2->Run(&args, 3);
    }
    return ZQUI_OK;
}
// clang-format on
