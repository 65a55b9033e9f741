/*
 * Gives UI objects their shared base behaviour: counted lifetime, names, member lookup and the
 * fallback for members a class does not handle. An unhandled event passes from Invoke through
 * ZQUICallback to the owner's Invoke, and so on until a class takes it, a screen accepts it or the
 * owners run out. As each Invoke returns, the target's layer is marked dirty. The second half
 * turns status codes into text for the error box and widens narrow text for the box and the
 * debugger.
 */
#include "lumora/modules/zqui/zquiobject.h"

#include "lumora/modules/zqui/zquilayer.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <cstring>

ZQUIARGS theEmptyArgs(0);

static const UINT ZQUI_MB_ICONINFORMATION = 0x40;

int FindMemberInTable(const CommandTableEntry* pTable, const char* szName)
{
    if (!szName)
        return -1;
    // The first characters are compared by their remainders modulo 32 before the full
    // compare: letters of either case agree there, so nothing equal is ever skipped.
    signed char cFirst = static_cast<signed char>(szName[0]);
    for (const CommandTableEntry* p = pTable; p->szName; p++) {
        // 'g' (103) and 'G' (71) both leave 7. Other characters can share a remainder too, so the
        // full compare still decides.
        if (static_cast<signed char>(p->szName[0]) % 32 != cFirst % 32)
            continue;
        if (ZQStrICmpA(p->szName, szName) == 0)
            return p->nId;
    }
    return -1;
}

ZQUIOBJECT::ZQUIOBJECT(int nType) : RefCnt(1), UIObjectType(nType), owner(nullptr)
{
    UIObjectName[0] = 0;
}

ZQUIOBJECT::~ZQUIOBJECT()
{
    // After a fatal end, the shut-down releases objects that the interrupted work still held:
    // that is no second fault.
    if (ZQFatalEndBegun())
        return;
    // clang-format off
    ZQASSERT(RefCnt==1);
    // clang-format on
}

void ZQUIOBJECT::Release()
{
    if (--RefCnt > 0)
        return;
    // The destructor asserts a count of 1, so the 0 reached here is put back before the delete.
    RefCnt = 1;
    delete this;
}

void ZQUIOBJECT::SetName(const char* szName)
{
    size_t n = szName ? strlen(szName) : 0;
    if (n > ZQUI_NAME_SIZE - 1)
        n = ZQUI_NAME_SIZE - 1;
    // A null szName leaves n at 0, which keeps the null pointer away from memcpy.
    if (n)
        memcpy(UIObjectName, szName, n);
    UIObjectName[n] = 0;
}

int ZQUIOBJECT::FindMember(const char*)
{
    return -1;
}

int ZQUIOBJECT::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS&)
{
    if (nId < ZQUI_FIRST_EVENT_ID)
        return ZQUI_ERR_UNKNOWN_COMMAND;
    // Events and callbacks nobody handled end at the screen, which accepts them.
    if (UIObjectType == UI_OBJECT_SCREEN)
        return ZQUI_OK;
    // The caller stays the same all the way up, but the arguments do not travel: the owner gets
    // theEmptyArgs. An object without an owner ends the climb with ZQUI_OK.
    return ZQUICallback(pCaller, owner, nId);
}

void ZQUIOBJECT::OnVarChanged(ZQUIVAR*, int) {}

int ZQUIOBJECT::Tick()
{
    return 0;
}

int ZQUICallback(ZQUIOBJECT* pCaller, ZQUIOBJECT* pTarget, int nId)
{
    if (!pTarget)
        return ZQUI_OK;
    int nResult = pTarget->Invoke(pCaller, nId, theEmptyArgs);
    // Runs whatever status Invoke gave, and reads pTarget again, so the target must outlive its
    // own Invoke.
    ZQUIMarkTargetLayerDirty(pTarget);
    return nResult;
}

ZQUIOBJECT* ZQUITargetLayer(ZQUIOBJECT* pTarget)
{
    if (!pTarget)
        return nullptr;
    if (pTarget->UIObjectType == UI_OBJECT_LAYER)
        return pTarget;
    if (pTarget->owner && pTarget->owner->UIObjectType == UI_OBJECT_LAYER)
        return pTarget->owner;
    return nullptr;
}

void ZQUIMarkTargetLayerDirty(ZQUIOBJECT* pTarget)
{
    // Objects of the layer kind that are no UI layer (test probes) have no mark.
    if (ZQUILAYER* pLayer = dynamic_cast<ZQUILAYER*>(ZQUITargetLayer(pTarget)))
        pLayer->MarkDirty();
}

struct STATUSTEXT {
    const char* szName;
    const char16_t* pBoxText; // %s: the offending name; %u: the code
};

// Indexed by status code, so the order must follow the ZQUI_* status enum: entry 9 is
// ZQUI_ERR_DUPLICATE_NAME. A new code needs its entry at the same position.
static const STATUSTEXT aStatusTexts[] = {
    {"OK", u"ZQUIERROR: Code=%u"},
    {"Unknown attribute", u"ZQUIERROR: Unknown attribute\n Name=[%s]"},
    {"Unknown command", u"ZQUIERROR: Unknown command\n Name=[%s]"},
    {"Unknown object", u"ZQUIERROR: Unknown object identifier\n Identifier=[%s]"},
    {"Unknown layer", u"ZQUIERROR: Unknown layer referenced\n Identifier=[%s]"},
    {"Unknown layer type", u"ZQUIERROR: Unknown layer type\n Typename=[%s]"},
    {"Unknown object type", u"ZQUIERROR: Code=%u"},
    {"Attribute value type error", u"ZQUIERROR: Code=%u"},
    {"Parse error", u"ZQUIERROR: Code=%u"},
    {"Duplicate object id",
     u"ZQUIERROR: Same identifier is used for different objects\n Identifier=[%s]"},
    {"UNDEFINED_ERROR", u"ZQUIERROR: Code=%u"},
    {"Unknown script local variable referenced",
     u"ZQUIERROR: Unknown script local variable referenced [$%s]"},
};
static const int nStatusTexts = int(sizeof(aStatusTexts) / sizeof(aStatusTexts[0]));

static const STATUSTEXT& StatusText(int nCode)
{
    // A code outside the table, such as -1 or 12, borrows the UNDEFINED_ERROR entry; the box text
    // still prints the number that was passed in.
    if (nCode < 0 || nCode >= nStatusTexts)
        return aStatusTexts[ZQUI_ERR_UNDEFINED];
    return aStatusTexts[nCode];
}

const char* ZQUIStatusName(int nCode)
{
    return StatusText(nCode).szName;
}

void ZQUIErrorText(const ZQUIErrorInfo* pInfo, char16_t* pBuffer, size_t nBufferSize)
{
    const char16_t* pFormat = StatusText(pInfo->nCode).pBoxText;
    const char16_t* pName = pInfo->pText ? pInfo->pText : u"";
    int nLength;
    // The argument's type has to match the conversion in the format, hence two calls: a number for
    // %u, a string for %s.
    if (ZQStrStrW(pFormat, u"%u"))
        nLength = ZQSNPrintfW(pBuffer, nBufferSize, pFormat, unsigned(pInfo->nCode));
    else
        nLength = ZQSNPrintfW(pBuffer, nBufferSize, pFormat, pName);
    // Stops when the first part failed or left no room; otherwise the remaining size computed
    // below could wrap around.
    if (!pInfo->pScript || nLength < 0 || size_t(nLength) >= nBufferSize)
        return;
    // A negative tick is shown as 0.
    int nTick = pInfo->pScript->nCurrentTick < 0 ? 0 : pInfo->pScript->nCurrentTick;
    ZQSNPrintfW(pBuffer + nLength, nBufferSize - size_t(nLength), u"\nScript [%S] at tick %d",
                pInfo->pScript->UIObjectName, nTick);
}

void ZQUIError(ZQUIErrorInfo* pInfo)
{
    char16_t aText[1024];
    ZQUIErrorText(pInfo, aText, sizeof(aText) / sizeof(aText[0]));
    // Cleared only after the text is built, because ZQUIErrorText reads the script's name and
    // tick.
    pInfo->pScript = nullptr;
    ZQOSMessageBox(ZQUIMainWindow(), aText, u"ZQUI error.", ZQMB_OK | ZQUI_MB_ICONINFORMATION);
}

void ZQUIErrorA(int nCode, const char* szName, ZQUISCRIPT* pScript)
{
    char16_t aName[256];
    size_t i = 0;
    // Going through unsigned char keeps bytes above 127 positive: 0xE9 becomes 0x00E9, not 0xFFE9.
    // A null name gives an empty string.
    for (; szName && szName[i] && i < sizeof(aName) / sizeof(aName[0]) - 1; i++)
        aName[i] = char16_t(static_cast<unsigned char>(szName[i]));
    aName[i] = 0;
    ZQUIErrorInfo info = {nCode, aName, pScript};
    ZQUIError(&info);
}

void ZQUITraceText(const char* szText)
{
    char16_t aText[512];
    size_t i = 0;
    // Copies at most 511 characters and drops the rest; szText must not be null, unlike the name
    // in ZQUIErrorA.
    for (; szText[i] && i < sizeof(aText) / sizeof(aText[0]) - 1; i++)
        aText[i] = char16_t(static_cast<unsigned char>(szText[i]));
    aText[i] = 0;
    ZQOSDebugOutput(aText);
}
