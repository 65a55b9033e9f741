#pragma once
// A voice pack's file reader in the form the sound system loads prompt samples through.
// Lives as long as the pack; main thread only.
#include "gpslib/globals/languagecfg.h"
#include "src/sound/soundsystem.h"

class VOICEPACKLOADER : public VOICELOADER
{
public:
    explicit VOICEPACKLOADER(VOICEPACKREADER* pReader) : pReader(pReader) {}
    int ReadFile(const char16_t* pName, BYTE** ppData, int* pSize) override
    {
        return pReader->ReadFile(pName, ppData, pSize);
    }

private:
    VOICEPACKREADER* pReader; // the pack's
};
