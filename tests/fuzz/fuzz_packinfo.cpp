// The "info.ini" of a language or voice pack: any bytes, read as both kinds of pack. A pack
// taken as usable never names anything outside its folder and keeps its keys in their
// buffers.
#include "gpslib/globals/languagecfg.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstring>

namespace
{
bool IsSafeKey(const char* sz, bool bRequired)
{
    size_t n = strnlen(sz, LANGUAGECFG_KEY_CHARS);
    if (n >= LANGUAGECFG_KEY_CHARS)
        return false;
    if (n == 0)
        return !bRequired;
    return sz[0] != '.' && !strpbrk(sz, "/\\:") && !strstr(sz, "..");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    LANGUAGEPACK language(u"lang\\fuzz.zip");
    if (language.ParseDescription(pData, nSize, nullptr) &&
        (!language.bValid || !IsSafeKey(language.szLanguageKey, true) ||
         !IsSafeKey(language.szFlag, false)))
        __builtin_trap();
    VOICEPACK voice(u"voice\\fuzz.zip");
    if (voice.ParseDescription(pData, nSize, nullptr) &&
        (!voice.bValid || !IsSafeKey(voice.szVoiceKey, true) ||
         !IsSafeKey(voice.szTestSound, false) || !IsSafeKey(voice.szFlag, false) ||
         !IsSafeKey(voice.szLanguageKey, false) || voice.nUnitMask > 7))
        __builtin_trap();
    char aFull[2 * LANGUAGECFG_KEY_CHARS];
    voice.GetFullLanguageKey(aFull, int(sizeof aFull));
    return 0;
}
