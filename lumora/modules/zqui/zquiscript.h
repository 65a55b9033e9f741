#pragma once
// Scripts: named lists of timed commands. A command names a target object, a member and
// argument values; at its tick the script calls the target's Invoke with itself as caller.
// Run executes tick 0 at once; the screen's clock chain A then advances every running
// script one tick per period. Names are resolved once, at the first start; afterwards a
// command is an integer dispatch. A script belongs to its screen's script pool (or, inline,
// to the value that holds it); main thread only. Every error of a running script ends the
// program, some after the UI error box.
#include "lumora/modules/zqui/zquiobject.h"

class ZQUISCREEN;

// One command of a script. Owns its names until they are resolved, and holds one reference
// to each argument value.
class ZQUISCRIPTCMD
{
public:
    // szTarget null: the command is addressed to the script's screen.
    ZQUISCRIPTCMD(DWORD nWhen, const char* szTarget, const char* szMember);
    ~ZQUISCRIPTCMD();
    ZQUISCRIPTCMD(const ZQUISCRIPTCMD&) = delete;
    ZQUISCRIPTCMD& operator=(const ZQUISCRIPTCMD&) = delete;

    // Appends a value whose reference the command takes over.
    void AddArg(ZQUIVAR* pValue);

    DWORD when;          // the tick at which it runs
    char* szTarget;      // the target's name until resolved (engine memory), or null
    ZQUIOBJECT* pTarget; // the target once resolved; not held
    int bTargetResolved;
    int bMemberResolved;
    char* szMember; // the member's name until resolved (engine memory)
    int nMember;    // the member id once resolved
    ZQUIARGS lArgs; // one reference each
    int bHasRefs;   // an argument is a variable or a "$n": expanded at every run
};

// One polled {target, callback id}: what a blend or an animation asks its script to invoke
// every tick until it ends. The target is not held.
struct ZQUISUBPROCESS {
    ZQUIOBJECT* pTarget;
    int nMember;
};

class ZQUISCRIPT : public ZQUIOBJECT
{
public:
    explicit ZQUISCRIPT(ZQUISCREEN* pScreen);

    // Starts the script, or restarts it in place when it is still running: arguments from
    // index nFirst of pArgs become $1, $2, ...; tick 0 runs now. A script restarted from
    // inside its own tick (its command RUNs it) finishes that command, and tick 0 runs at the
    // next clock period, as after a GOTO. Returns ZQUI_OK.
    int Run(ZQUIARGS* pArgs, int nFirst);
    // One tick; 1 when the script has finished or was stopped.
    int Tick() override;
    void SetGotoTick(int nTick) { nGotoTick = nTick; }
    // Ends the script at the next clock tick; its subprocesses are no longer polled.
    void Stop();
    // Drops every command with its argument values.
    void ClearCommands();
    // Appends a command (the script owns it). Commands must come in order of their ticks.
    void AddCommand(ZQUISCRIPTCMD* pCommand);
    // Index of the pair in lList, or -1.
    static int FindSubprocess(listof<ZQUISUBPROCESS>& lList, ZQUIOBJECT* pTarget, int nMember);
    // 1 when every command has run and no subprocess is left, or the script was stopped.
    int HasEnded() const;

    // ZQUIOBJECT overrides
    ~ZQUISCRIPT() override;

    ZQUISCREEN* pScreen;                   // owner of the script; not held
    int bResolved;                         // names resolved by the first start
    int nGotoTick;                         // tick a GOTO asked for; -1 none
    int bTerminated;                       // stopped
    listof<ZQUISUBPROCESS> lRunningSub;    // polled every tick; owns entries not yet ended
    listof<ZQUISUBPROCESS> lTerminatedSub; // ended this tick; owns them until the sweep
    listof<ZQUISCRIPTCMD> lCommands;       // owned; in file order
    int nCurrentTick;                      // -1 before the first tick of a start
    int nCursor;                           // next command
    int nLastIfSuccess;                    // 0 no condition pending, 1 held, 2 failed
    listof<ZQUIVAR> lLocalVars;            // $1, $2, ...; held, registered with the screen
    int bRunning;                          // an entry of the screen's running list is ours
    int bRestartPending;                   // restarted during its own tick: from tick 0 next

private:
    void Resolve();
    int ResolveName(ZQUIVAR* pValue);
    int Execute(ZQUISCRIPTCMD* pCommand);
    int CallTarget(ZQUISCRIPTCMD* pCommand, ZQUIOBJECT* pTarget, int nMember);
    void Goto();
    void BindArguments(ZQUIARGS* pArgs, int nFirst);
    void Sweep();
    int RanThisPeriod(int nTick) const;
    void Restart();

    int nTickDepth;                // Tick calls in progress (a jump runs a tick inside one)
    valuelistof<int> lPeriodTicks; // ticks already run in the current clock period
};

// The script that calls a member which must be polled (blends, animations): a member called
// from outside a script would never be stepped, so a caller that is no script is fatal ("sc").
ZQUISCRIPT* ZQUICallingScript(ZQUIOBJECT* pCaller);

// A target asks the calling script to invoke (target, member) every tick. 0 or more: the
// index of a new entry; 1: an ended entry was taken back; -1: already polled.
int Registersubprocess(ZQUISCRIPT* pScript, ZQUIOBJECT* pTarget, int nMember);
// The target has ended: -1 when the pair is not polled; else its index among the ended
// entries. It is no longer polled after the current tick.
int Unregistersubprocess(ZQUISCRIPT* pScript, ZQUIOBJECT* pTarget, int nMember);
