#include "gpslib/globals/languagecfg.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

LANGUAGECFG* theLanguageCfg = nullptr;

LANGUAGECFG::LANGUAGECFG() : szLanguageKey(nullptr) {}

LANGUAGECFG::~LANGUAGECFG()
{
    ZQFree(szLanguageKey);
}

const char* LANGUAGECFG::GetLanguageKey() const
{
    return szLanguageKey ? szLanguageKey : "";
}

void LANGUAGECFG::SetLanguageKey(const char* szKey)
{
    ZQASSERT(szKey);
    char* szCopy = StrDup(szKey);
    ZQFree(szLanguageKey);
    szLanguageKey = szCopy;
}

const char* GetUILanguageKey()
{
    return theLanguageCfg ? theLanguageCfg->GetLanguageKey() : "";
}
