#pragma once
// The language configuration: which language pack the interface uses.
// FIXME: the least form: only the current language key, settable; the packs come later.
// theLanguageCfg is made by the application start (or a tool) and lives until its exit.
// Main thread only.
class LANGUAGECFG
{
public:
    LANGUAGECFG();
    ~LANGUAGECFG();
    LANGUAGECFG(const LANGUAGECFG&) = delete;
    LANGUAGECFG& operator=(const LANGUAGECFG&) = delete;

    // The current key ("" when none was chosen).
    const char* GetLanguageKey() const;
    // Replaces the current key by a copy (not stored).
    void SetLanguageKey(const char* szKey);

private:
    char* szLanguageKey; // owned (ZQMalloc)
};

extern LANGUAGECFG* theLanguageCfg;
// The interface language key, "" while there is no language configuration.
const char* GetUILanguageKey();
