#pragma once
// The TrueType font stock: each font file is read and opened once and shared by name and
// key (the key is not a face index: faces are always face 0). Engine singleton theTTFStock,
// made by ZQTTFInit and deleted by ZQTTFDone; main thread only. A missing file is fatal when
// the caller says it must exist, else null; a file FreeType cannot open, or one larger than
// the engine's largest block, gives null.
#include "lumora/base/tools/zqstock.h"
#include "lumora/truetype/zqttffont.h"

// No font file may be larger than one engine block.
const size_t TTF_MAX_FILE_BYTES = (4u << 20) - 1;

class ZQTTFSTOCK : public ZQSTOCK<ZQTTFFONT>
{
public:
    ZQTTFFONT* GetFont(const char16_t* pName, int nKey, bool bMustExist)
    {
        return Get(pName, DWORD(nKey), bMustExist);
    }
    ZQTTFFONT* LoadFont(ZQFILESTREAM* pStream, int nKey);
    // Deletes every font nobody uses.
    void Purge() { Sweep(); }

protected:
    // ZQSTOCK overrides
    ZQTTFFONT* LoadObject(ZQFILESTREAM* pStream, DWORD nFlags) override
    {
        return LoadFont(pStream, int(nFlags));
    }
    ZQTTFFONT* CloneObject(ZQTTFFONT*) override { return nullptr; } // fonts are never changed
};

extern ZQTTFSTOCK* theTTFStock;
