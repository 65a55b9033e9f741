/*
 * Holds one script value as a kind tag over a union and tells registered listeners when a setter
 * changes it. Text and object setters secure the new payload first, then call Clear to drop the
 * old one, store the new kind and payload, and end in Notify. Payloads are freed or released in
 * Clear, which the destructor also runs. Scripts come in by name: FindMember turns the name into
 * an id and Invoke acts on that id.
 */
#include "lumora/modules/zqui/zquivar.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

static const CommandTableEntry aVarMembers[] = {
    {"CLEAR", ZQUI_CLEAR},
    {"SET", ZQUI_SET},
    {nullptr, -1},
};

ZQUIVAR::ZQUIVAR()
    : ZQUIOBJECT(UI_OBJECT_VAR), bOwnsPayload(1), lListeners(0), nKind(ZQUIVAR_NONE),
      pValue(nullptr)
{
}

ZQUIVAR* ZQUIVAR::CopyConstruct(const ZQUIVAR* pOther)
{
    ZQUIVAR* pVar = new ZQUIVAR;
    ZQASSERT(pVar);
    pVar->Assign(pOther);
    return pVar;
}

ZQUIVAR::~ZQUIVAR()
{
    Clear();
}

int ZQUIVAR::GetInteger() const
{
    ZQASSERT(isInteger());
    return nValue;
}

// An empty narrow or wide text; a text payload that was never given counts as empty.
static int IsEmptyText(const ZQUIVAR* p)
{
    if (p->nKind == ZQUIVAR_STRING)
        return !p->szValue || !p->szValue[0];
    if (p->nKind == ZQUIVAR_WSTRING)
        return !p->wValue || !p->wValue[0];
    return 0;
}

int ZQUIVAR::Equals(const ZQUIVAR* pOther) const
{
    // Tested before the kinds, so a narrow "" equals a wide text with a null pointer. A value of
    // kind NONE is not an empty text: against "" it falls through to the kind test and gives 0.
    if (IsEmptyText(this) && IsEmptyText(pOther))
        return 1;
    if (nKind != pOther->nKind)
        return 0;
    switch (nKind) {
    case ZQUIVAR_NONE:
        return 1;
    case ZQUIVAR_INTEGER:
        return nValue == pOther->nValue;
    case ZQUIVAR_STRING:
        // Two null texts have already matched above, so a null on one side here means the other
        // has characters.
        return szValue && pOther->szValue && strcmp(szValue, pOther->szValue) == 0;
    default:
        return 0; // wide texts, reals, objects, names and argument references never match
    }
}

void ZQUIVAR::Clear()
{
    // The ownership flag covers texts only; an object's reference is released whatever the flag
    // says.
    if (bOwnsPayload && (nKind == ZQUIVAR_STRING || nKind == ZQUIVAR_OBJECTNAME))
        ZQFree(szValue);
    else if (bOwnsPayload && nKind == ZQUIVAR_WSTRING)
        ZQFree(wValue);
    else if (nKind == ZQUIVAR_OBJECT && oValue)
        oValue->Release();
    pValue = nullptr;
    nKind = ZQUIVAR_NONE;
    // Back to owning, because the setters store fresh copies that the next Clear has to free.
    bOwnsPayload = 1;
}

void ZQUIVAR::ClearMember()
{
    Clear();
}

void ZQUIVAR::SetInteger(int n)
{
    Clear();
    nKind = ZQUIVAR_INTEGER;
    nValue = n;
    Notify();
}

void ZQUIVAR::SetString(const char* szText)
{
    char* szCopy = StrDup(szText); // before the clear: szText may be this value's own text
    Clear();
    nKind = ZQUIVAR_STRING;
    szValue = szCopy;
    Notify();
}

void ZQUIVAR::SetWString(const char16_t* pText)
{
    char16_t* pCopy = WStrDup(pText);
    Clear();
    nKind = ZQUIVAR_WSTRING;
    wValue = pCopy;
    Notify();
}

void ZQUIVAR::SetReal(int32_t nFixed)
{
    Clear();
    nKind = ZQUIVAR_REAL;
    fValue = nFixed;
    Notify();
}

void ZQUIVAR::SetObject(ZQUIOBJECT* pObject)
{
    if (pObject)
        pObject->AddRef(); // before the clear: the old value may hold the last reference
    Clear();
    // A null object leaves the kind at NONE, as Clear set it.
    if (pObject) {
        nKind = ZQUIVAR_OBJECT;
        oValue = pObject;
    }
    Notify();
}

void ZQUIVAR::StoreCopyOf(const ZQUIVAR* pOther)
{
    // Everything is read from pOther before Clear, since pOther may be this very value: assigning
    // an integer 5 to itself would otherwise read back 0.
    int nNewKind = pOther->nKind;
    void* pNew = pOther->pValue;
    int nNew = pOther->nValue;
    if (nNewKind == ZQUIVAR_STRING || nNewKind == ZQUIVAR_OBJECTNAME)
        pNew = StrDup(pOther->szValue);
    else if (nNewKind == ZQUIVAR_WSTRING)
        pNew = WStrDup(pOther->wValue);
    else if (nNewKind == ZQUIVAR_OBJECT && pOther->oValue)
        pOther->oValue->AddRef();
    Clear();
    nKind = nNewKind;
    // Reals travel through nValue too, as fValue shares its storage: 1.5 is 98304 in 16.16 and
    // arrives unchanged.
    if (nNewKind == ZQUIVAR_INTEGER || nNewKind == ZQUIVAR_REAL || nNewKind == ZQUIVAR_ARGUMENT)
        nValue = nNew;
    else
        pValue = pNew;
}

void ZQUIVAR::Assign(const ZQUIVAR* pOther)
{
    StoreCopyOf(pOther);
    Notify();
}

void ZQUIVAR::SetArgument(int n)
{
    Clear();
    nKind = ZQUIVAR_ARGUMENT;
    nValue = n;
    Notify();
}

void ZQUIVAR::SetObjectName(const char* szName)
{
    SetString(szName);
    // Both kinds keep an owned narrow text in szValue, so changing the tag is enough.
    nKind = ZQUIVAR_OBJECTNAME;
}

int ZQUIVAR::AssignInteger(int n)
{
    SetInteger(n);
    return n;
}

const char16_t* ZQUIVAR::AssignWString(const char16_t* pText)
{
    SetWString(pText);
    // The caller's own pointer, not the copy kept here.
    return pText;
}

void ZQUIVAR::AddListener(ZQUIOBJECT* pListener)
{
    lListeners.Add(pListener);
}

void ZQUIVAR::RemoveListener(ZQUIOBJECT* pListener)
{
    lListeners.RemoveItem(pListener);
}

void ZQUIVAR::Notify()
{
    // The count is read again on each pass, so the bound follows a list that a listener alters.
    for (int i = 0; i < lListeners.GetCount(); i++)
        lListeners[i]->OnVarChanged(this, 0);
}

int ZQUIVAR::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aVarMembers, szName);
    return nId != -1 ? nId : ZQUIOBJECT::FindMember(szName);
}

int ZQUIVAR::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_SET:
        // SET takes over the argument's kind with its value, so a variable can change from integer
        // to text.
        Assign(args[0]);
        return ZQUI_OK;
    case ZQUI_CLEAR:
        ClearMember();
        return ZQUI_OK;
    default:
        return ZQUIOBJECT::Invoke(pCaller, nId, args);
    }
}
