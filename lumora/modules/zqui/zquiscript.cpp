// A script's life: Run binds the arguments, resolves the names once, joins the screen's
// running list and runs tick 0; every clock period then runs Tick, which executes the
// commands of the tick, polls the subprocesses and sweeps the ended ones; a GOTO moves the
// cursor (Goto); Stop ends it at the next period; ClearCommands breaks its references.
//
//   idle --Run--> running --last command, no subprocess left--> finished (idle again)
//                 running --Stop--> stopped (leaves the running list at the next tick)
#include "lumora/modules/zqui/zquiscript.h"

#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/zqmemory.h"

#include <cstdint>

// ---- Commands ------------------------------------------------------------------------------

ZQUISCRIPTCMD::ZQUISCRIPTCMD(DWORD nWhen, const char* szTargetName, const char* szMemberName)
    : when(nWhen), szTarget(StrDup(szTargetName)), pTarget(nullptr), bTargetResolved(0),
      bMemberResolved(0), szMember(StrDup(szMemberName)), nMember(-1), lArgs(0), bHasRefs(0)
{
}

ZQUISCRIPTCMD::~ZQUISCRIPTCMD()
{
    ZQFree(szTarget);
    ZQFree(szMember);
    for (int i = 0; i < lArgs.GetCount(); i++)
        lArgs[i]->Release();
}

void ZQUISCRIPTCMD::AddArg(ZQUIVAR* pValue)
{
    lArgs.Add(pValue);
}

// ---- Script --------------------------------------------------------------------------------

ZQUISCRIPT::ZQUISCRIPT(ZQUISCREEN* pScreenIn)
    : ZQUIOBJECT(UI_OBJECT_SCRIPT), pScreen(pScreenIn), bResolved(0), nGotoTick(-1), bTerminated(0),
      nCurrentTick(-1), nCursor(0), nLastIfSuccess(0), lLocalVars(0), bRunning(0),
      bRestartPending(0), nTickDepth(0)
{
}

ZQUISCRIPT::~ZQUISCRIPT()
{
    for (int i = 0; i < lLocalVars.GetCount(); i++) {
        pScreen->RemoveVar(lLocalVars[i]);
        lLocalVars[i]->Release();
    }
    Sweep(); // an ended entry sits in both lists: drop it from the polled one first
}

void ZQUISCRIPT::AddCommand(ZQUISCRIPTCMD* pCommand)
{
    lCommands.Add(pCommand);
}

void ZQUISCRIPT::ClearCommands()
{
    lCommands.Clear();
}

int ZQUISCRIPT::HasEnded() const
{
    return bTerminated || (nCursor >= lCommands.GetCount() && lRunningSub.GetCount() == 0);
}

// $1, $2 ... are variables of the screen named after this script and the argument's place;
// later starts give them new values, so an argument a start does not pass keeps the last.
void ZQUISCRIPT::BindArguments(ZQUIARGS* pArgs, int nFirst)
{
    for (int i = nFirst; i < pArgs->GetCount(); i++) {
        char szName[ZQUI_NAME_SIZE];
        ZQSNPrintfA(szName, sizeof(szName), "%llx_%d",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)), i - nFirst);
        if (ZQUIVAR* pVar = pScreen->FindVar(szName)) {
            pVar->Assign((*pArgs)[i]);
            continue;
        }
        ZQUIVAR* pVar = ZQUIVAR::CopyConstruct((*pArgs)[i]);
        pVar->SetName(szName);
        lLocalVars.Add(pVar);
        pScreen->RegisterVar(pVar);
    }
}

int ZQUISCRIPT::Run(ZQUIARGS* pArgs, int nFirst)
{
    if (pArgs)
        BindArguments(pArgs, nFirst);
    AddRef(); // a command of tick 0 may drop every other reference
    ZQUITrace("Run script: [%s]\n", UIObjectName);
    if (nTickDepth > 0) {
        // Restarted from its own tick: running tick 0 here would run the command that asked
        // for it again, without end. The tick in progress finishes that command and moves
        // the cursor back; the running list keeps its entry.
        bRestartPending = 1;
        Release();
        return ZQUI_OK;
    }
    bTerminated = 0;
    nCursor = 0;
    nCurrentTick = -1;
    if (!bResolved)
        Resolve();
    // A script that is still running restarts in place: one entry, one tick per period.
    if (!bRunning)
        pScreen->AddRunningScript(this);
    if (Tick())
        pScreen->RemoveRunningScript(this);
    Release();
    return ZQUI_OK;
}

void ZQUISCRIPT::Resolve()
{
    for (int i = 0; i < lCommands.GetCount(); i++) {
        ZQUISCRIPTCMD* cmd = lCommands[i];
        if (cmd->szTarget) {
            ZQUIOBJECT* pObject = pScreen->FindObject(cmd->szTarget);
            if (!pObject)
                ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"FALSE",
                               "Object in script can't be resolved", cmd->szTarget);
            ZQFree(cmd->szTarget);
            cmd->szTarget = nullptr;
            cmd->pTarget = pObject;
        } else {
            cmd->pTarget = pScreen;
        }
        cmd->bTargetResolved = 1;
        int nId = cmd->pTarget->FindMember(cmd->szMember);
        if (nId != -1) {
            ZQFree(cmd->szMember);
            cmd->szMember = nullptr;
            cmd->nMember = nId;
            cmd->bMemberResolved = 1;
        }
        for (int j = 0; j < cmd->lArgs.GetCount(); j++) {
            ZQUIVAR* pArg = cmd->lArgs[j];
            if (pArg->isObjectName() && ResolveName(pArg) != ZQUI_OK)
                ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"FALSE", nullptr, nullptr);
            if ((pArg->isObject() && pArg->oValue->UIObjectType == UI_OBJECT_VAR) ||
                pArg->isArgument())
                cmd->bHasRefs = 1;
        }
    }
    bResolved = 1;
}

int ZQUISCRIPT::ResolveName(ZQUIVAR* pValue)
{
    ZQUIOBJECT* pObject = pScreen->FindObject(pValue->szValue);
    if (!pObject) {
        ZQUIErrorA(ZQUI_ERR_UNKNOWN_OBJECT, pValue->szValue, this);
        return ZQUI_ERR_UNKNOWN_OBJECT;
    }
    pValue->SetObject(pObject);
    return ZQUI_OK;
}

int ZQUISCRIPT::RanThisPeriod(int nTick) const
{
    return lPeriodTicks.Find(nTick) >= 0;
}

// One tick: the commands whose time has come, then the subprocesses. A tick run by a jump
// belongs to the same clock period as the tick that jumped.
int ZQUISCRIPT::Tick()
{
    if (bTerminated)
        return 1;
    if (nTickDepth == 0) {
        while (lPeriodTicks.GetCount() > 0)
            lPeriodTicks.Pop();
    }
    nTickDepth++;
    nCurrentTick++;
    lPeriodTicks.Add(nCurrentTick);
    const DWORD Tick = DWORD(nCurrentTick); // commands compare their ticks unsigned
    while (nCursor < lCommands.GetCount()) {
        ZQUISCRIPTCMD* cmd = lCommands[nCursor];
        // clang-format off
        ZQASSERT(cmd->when>=Tick);
        // clang-format on
        if (cmd->when != Tick)
            break;
        int err = Execute(cmd);
        // clang-format off
        ZQASSERT(err==ZQUI_OK);
        // clang-format on
        if (bRestartPending)
            break;
        if (nGotoTick >= 0) {
            Goto();
            break;
        }
        if (bTerminated)
            break;
        nCursor++;
    }
    for (int i = 0; i < lRunningSub.GetCount(); i++) {
        // The entry may be swept inside the call (the target stops this script).
        ZQUIOBJECT* pTarget = lRunningSub[i]->pTarget;
        int nMember = lRunningSub[i]->nMember;
        pTarget->Invoke(this, nMember, theEmptyArgs);
        ZQUIMarkTargetLayerDirty(pTarget);
    }
    Sweep();
    nTickDepth--;
    if (bRestartPending && nTickDepth == 0)
        Restart();
    if (bTerminated)
        return 1;
    return HasEnded();
}

// A restart asked for during the script's own tick: the next clock period runs tick 0.
void ZQUISCRIPT::Restart()
{
    bRestartPending = 0;
    bTerminated = 0;
    nGotoTick = -1;
    nCursor = 0;
    nCurrentTick = -1;
}

// After a GOTO: the cursor moves to the target tick. Its commands run now, unless that tick
// already ran in this clock period (a jump back to it would loop without a period passing);
// then they run at the next period.
void ZQUISCRIPT::Goto()
{
    const int nTarget = nGotoTick;
    nGotoTick = -1;
    nCursor = 0;
    while (nCursor < lCommands.GetCount() && lCommands[nCursor]->when < DWORD(nTarget))
        nCursor++;
    if (nCursor >= lCommands.GetCount() || lCommands[nCursor]->when != DWORD(nTarget)) {
        nCurrentTick = nTarget;
        return;
    }
    nCurrentTick = nTarget - 1;
    if (!RanThisPeriod(nTarget))
        Tick();
}

int ZQUISCRIPT::CallTarget(ZQUISCRIPTCMD* cmd, ZQUIOBJECT* pTarget, int nMember)
{
    if (!cmd->bHasRefs)
        return pTarget->Invoke(this, nMember, cmd->lArgs);
    // Variables are passed themselves, so that the member reads their current value and
    // may write a result into them; "$n" becomes this script's n-th argument variable.
    ZQUIARGS lExpanded(0);
    for (int i = 0; i < cmd->lArgs.GetCount(); i++) {
        ZQUIVAR* pArg = cmd->lArgs[i];
        if (pArg->isObject() && pArg->oValue->UIObjectType == UI_OBJECT_VAR) {
            ZQUIVAR* pVar = static_cast<ZQUIVAR*>(pArg->oValue);
            if (pVar->isObjectName()) {
                int rv = ResolveName(pVar);
                // clang-format off
                ZQASSERT(rv==ZQUI_OK);
                // clang-format on
            }
            lExpanded.Add(pVar);
        } else if (pArg->isArgument()) {
            int n = pArg->nValue;
            if (n < 1 || n > lLocalVars.GetCount()) {
                char szNumber[16];
                ZQSNPrintfA(szNumber, sizeof(szNumber), "%d", n);
                ZQUIErrorA(ZQUI_ERR_UNKNOWN_LOCAL_VAR, szNumber, this);
                return ZQUI_ERR_UNKNOWN_LOCAL_VAR;
            }
            lExpanded.Add(lLocalVars[n - 1]);
        } else {
            lExpanded.Add(pArg);
        }
    }
    return pTarget->Invoke(this, nMember, lExpanded);
}

int ZQUISCRIPT::Execute(ZQUISCRIPTCMD* cmd)
{
    ZQUIOBJECT* pTarget = cmd->pTarget;
    int nMember = cmd->nMember;
    if (!cmd->bMemberResolved) {
        // A member the target lacks reaches the object that the target variable holds now.
        ZQUIVAR* pVar =
            pTarget->UIObjectType == UI_OBJECT_VAR ? static_cast<ZQUIVAR*>(pTarget) : nullptr;
        pTarget = (pVar && pVar->isObject()) ? pVar->oValue : nullptr;
        nMember = pTarget ? pTarget->FindMember(cmd->szMember) : -1;
        if (nMember == -1) {
            ZQUIErrorA(ZQUI_ERR_UNKNOWN_COMMAND, cmd->szMember, this);
            return ZQUI_ERR_UNKNOWN_COMMAND;
        }
    }
    // clang-format off
    ZQASSERT(nLastIfSuccess>=0);
    // clang-format on
    nLastIfSuccess = -nLastIfSuccess;
    int nResult = CallTarget(cmd, pTarget, nMember);
    if (nLastIfSuccess < 0)
        nLastIfSuccess = 0;
    ZQUIMarkTargetLayerDirty(pTarget);
    return nResult;
}

// ---- Subprocesses ----------------------------------------------------------------------------

int ZQUISCRIPT::FindSubprocess(listof<ZQUISUBPROCESS>& lList, ZQUIOBJECT* pTarget, int nMember)
{
    for (int i = 0; i < lList.GetCount(); i++) {
        if (lList[i]->pTarget == pTarget && lList[i]->nMember == nMember)
            return i;
    }
    return -1;
}

// Ended entries leave the polled list; the ended list owns them and frees them.
void ZQUISCRIPT::Sweep()
{
    if (lTerminatedSub.GetCount() == 0)
        return;
    for (int i = 0; i < lTerminatedSub.GetCount(); i++)
        lRunningSub.RemoveItem(lTerminatedSub[i]);
    lTerminatedSub.Clear();
}

void ZQUISCRIPT::Stop()
{
    Sweep();
    for (int i = 0; i < lRunningSub.GetCount(); i++)
        Unregistersubprocess(this, lRunningSub[i]->pTarget, lRunningSub[i]->nMember);
    Sweep();
    bTerminated = 1;
}

ZQUISCRIPT* ZQUICallingScript(ZQUIOBJECT* pCaller)
{
    ZQUISCRIPT* sc = pCaller && pCaller->UIObjectType == UI_OBJECT_SCRIPT
                         ? static_cast<ZQUISCRIPT*>(pCaller)
                         : nullptr;
    ZQASSERT(sc);
    return sc;
}

int Registersubprocess(ZQUISCRIPT* pScript, ZQUIOBJECT* pTarget, int nMember)
{
    ZQUITrace("Registersubprocess: Running: %u, Terminated: %u\n",
              unsigned(pScript->lRunningSub.GetCount()),
              unsigned(pScript->lTerminatedSub.GetCount()));
    if (ZQUISCRIPT::FindSubprocess(pScript->lRunningSub, pTarget, nMember) < 0) {
        ZQUISUBPROCESS* pEntry = new ZQUISUBPROCESS{pTarget, nMember};
        ZQASSERT(pEntry);
        return pScript->lRunningSub.Add(pEntry);
    }
    int j = ZQUISCRIPT::FindSubprocess(pScript->lTerminatedSub, pTarget, nMember);
    if (j < 0)
        return -1;
    pScript->lTerminatedSub.RemoveItem(pScript->lTerminatedSub[j]); // polled again, kept
    return 1;
}

int Unregistersubprocess(ZQUISCRIPT* pScript, ZQUIOBJECT* pTarget, int nMember)
{
    ZQUITrace("Unregistersubprocess: Running: %u, Terminated: %u\n",
              unsigned(pScript->lRunningSub.GetCount()),
              unsigned(pScript->lTerminatedSub.GetCount()));
    int i = ZQUISCRIPT::FindSubprocess(pScript->lRunningSub, pTarget, nMember);
    if (i < 0)
        return -1;
    int j = ZQUISCRIPT::FindSubprocess(pScript->lTerminatedSub, pTarget, nMember);
    if (j >= 0)
        return j;
    return pScript->lTerminatedSub.Add(pScript->lRunningSub[i]);
}
