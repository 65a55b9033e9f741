/*
 * Resolves two member names to ids and keeps what they bring; all other names and ids go to the
 * widget base. The overrides for pen, focus, resources, layout and drawing are empty or answer 0,
 * so neither stored value is used here.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorkeytable2.h"

#include "lumora/modules/zqui/vector_objects/zquivectorkeytable.h"
#include "lumora/modules/zqui/zquivar.h"

// Only these two: every other name is the widget base's, the panel kinds included.
static const CommandTableEntry aKeyTable2Members[] = {
    {"ONDONE", ZQUI_ONDONE},
    {"PANEL", ZQUI_PANEL},
    {nullptr, -1},
};

ZQUI_VECTOR_KEYTABLE2::ZQUI_VECTOR_KEYTABLE2(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_COMMON(pLayerIn), nSelectedPanel(0), pOnDone(nullptr)
{
    for (int& n : aPadding)
        n = 0;
}

int ZQUI_VECTOR_KEYTABLE2::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aKeyTable2Members, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_COMMON::FindMember(szName);
}

int ZQUI_VECTOR_KEYTABLE2::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_ONDONE:
        return AttachScript(pOnDone, args[0], "ONDONE");
    case ZQUI_PANEL:
        ZQASSERT(args[0]->isString());
        // "panel3" gives 3 and is stored as index 2. A text that is no panel name gives 0: the
        // earlier choice stays, no change is reported, and the answer is still ZQUI_OK.
        if (int n = ZQUIPanelNumber(args[0]->szValue)) {
            nSelectedPanel = n - 1;
            ContentChanged();
        }
        return ZQUI_OK;
    default:
        return ZQUI_VECTOR_COMMON::Invoke(pCaller, nId, args);
    }
}

int ZQUI_VECTOR_KEYTABLE2::OnPenDown(int, int)
{
    return 0;
}

int ZQUI_VECTOR_KEYTABLE2::AcceptsFocus()
{
    return 0;
}

const char* ZQUI_VECTOR_KEYTABLE2::GetTypeName()
{
    return "KEYTABLE2";
}

void ZQUI_VECTOR_KEYTABLE2::FreeResources() {}
void ZQUI_VECTOR_KEYTABLE2::LoadResources() {}
void ZQUI_VECTOR_KEYTABLE2::Layout() {}
void ZQUI_VECTOR_KEYTABLE2::Render() {}
