#pragma once
// A script value and named script variable. Every argument of a script command is a ZQUIVAR,
// and so is every variable a screen keeps in its pool. Text payloads are owned copies
// (engine memory); an object payload holds one counted reference. Every setter frees the
// old value, stores the new one and tells each listener through OnVarChanged, except Clear
// and the CLEAR member, which tell nobody. Main thread only; a listener that sets the same
// variable again recurses. Reading a payload of the wrong kind through GetInteger is fatal.
#include "lumora/modules/zqui/zquiobject.h"

#include <cstdint>

// Kinds of value.
enum {
    ZQUIVAR_NONE = 0,
    ZQUIVAR_INTEGER = 1,
    ZQUIVAR_STRING = 2,     // narrow text
    ZQUIVAR_WSTRING = 3,    // UTF-16 text
    ZQUIVAR_REAL = 4,       // 16.16 fixed point
    ZQUIVAR_OBJECT = 5,     // a counted reference
    ZQUIVAR_OBJECTNAME = 6, // a name still to be resolved (script arguments only)
    ZQUIVAR_ARGUMENT = 7,   // "$n" of the running script (script arguments only)
};

class ZQUIVAR : public ZQUIOBJECT
{
public:
    ZQUIVAR();
    // A new value holding a copy of pOther's value (not its name), unnamed, no listeners.
    static ZQUIVAR* CopyConstruct(const ZQUIVAR* pOther);

    int isEmpty() const { return nKind == ZQUIVAR_NONE; }
    int isInteger() const { return nKind == ZQUIVAR_INTEGER; }
    int isString() const { return nKind == ZQUIVAR_STRING; }
    int isWString() const { return nKind == ZQUIVAR_WSTRING; }
    int isReal() const { return nKind == ZQUIVAR_REAL; }
    int isObject() const { return nKind == ZQUIVAR_OBJECT; }
    int isObjectName() const { return nKind == ZQUIVAR_OBJECTNAME; }
    int isArgument() const { return nKind == ZQUIVAR_ARGUMENT; }
    int GetInteger() const; // fatal "isInteger()" for any other kind
    // 1 when equal for the screen's conditional commands: two empty texts (narrow or wide,
    // in any mix), two empties, equal integers, equal narrow texts (case counts); else 0.
    int Equals(const ZQUIVAR* pOther) const;

    void SetInteger(int n);
    void SetString(const char* szText);
    void SetWString(const char16_t* pText);
    void SetReal(int32_t nFixed);
    void SetObject(ZQUIOBJECT* pObject); // null gives kind 0 (and still notifies)
    void Assign(const ZQUIVAR* pOther);
    void SetArgument(int n);
    void SetObjectName(const char* szName); // notifies as a narrow text, then becomes kind 6
    int AssignInteger(int n);
    const char16_t* AssignWString(const char16_t* pText);
    void Clear();       // frees the payload; tells nobody
    void ClearMember(); // the CLEAR member: the same

    void AddListener(ZQUIOBJECT* pListener);    // no duplicate check, no reference
    void RemoveListener(ZQUIOBJECT* pListener); // its first occurrence
    void Notify();

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUIVAR() override;

    int bOwnsPayload;              // set: clearing frees a text payload
    listof<ZQUIOBJECT> lListeners; // not owned, not held
    int nKind;                     // ZQUIVAR_*
    union {
        int nValue;         // ZQUIVAR_INTEGER, the argument number of ZQUIVAR_ARGUMENT
        int32_t fValue;     // ZQUIVAR_REAL
        char* szValue;      // ZQUIVAR_STRING, ZQUIVAR_OBJECTNAME; engine memory
        char16_t* wValue;   // ZQUIVAR_WSTRING; engine memory
        ZQUIOBJECT* oValue; // ZQUIVAR_OBJECT; held
        void* pValue;
    };

private:
    void StoreCopyOf(const ZQUIVAR* pOther);
};
