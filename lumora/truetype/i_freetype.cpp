#include "lumora/truetype/i_freetype.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/truetype/zqttfstock.h"

#include <cstdio>

FT_Library theFTLibrary = nullptr;
ZQTTFSTOCK* theTTFStock = nullptr;
static void (*pfnDoneHook)() = nullptr;

void ZQTTFSetDoneHook(void (*pfnHook)())
{
    pfnDoneHook = pfnHook;
}

void ZQTTFInit()
{
    // A library that cannot start leaves the handle null; every face then fails to open.
    if (FT_Init_FreeType(&theFTLibrary) != 0)
        theFTLibrary = nullptr;
    theTTFStock = new ZQTTFSTOCK;
    ZQASSERT(theTTFStock);
    theTTFStock->SetFileSystem(theFileSystem);
}

void ZQTTFDone()
{
    if (pfnDoneHook)
        pfnDoneHook();
    if (theTTFStock) {
        theTTFStock->Purge();
        delete theTTFStock; // deletes the fonts still held
        theTTFStock = nullptr;
    }
    if (theFTLibrary)
        FT_Done_FreeType(theFTLibrary);
    theFTLibrary = nullptr;
}

ZQTTFFONT* ZQTTFSTOCK::LoadFont(ZQFILESTREAM* pStream, int)
{
    size_t nSize = size_t(pStream->nSize - pStream->nPosition);
    // A face larger than one engine block cannot be held; refuse it before asking for
    // memory, so no "Memory full!" box is raised for a file.
    if (pStream->nSize < pStream->nPosition || nSize > TTF_MAX_FILE_BYTES)
        return nullptr;
    // A plain file is read as the face needs it: the font takes the stream's open file.
    if (pStream->pFile && pStream->nPosition == 0) {
        FILE* pFile = pStream->pFile;
        pStream->pFile = nullptr;
        ZQTTFFONT* pFont = new ZQTTFFONT;
        if (!pFont) {
            fclose(pFile);
            return nullptr;
        }
        if (!pFont->LoadFromFile(pFile, nSize)) {
            delete pFont; // closes the file
            return nullptr;
        }
        return pFont;
    }
    BYTE* pBuffer = static_cast<BYTE*>(ZQMalloc(nSize + 1));
    if (!pBuffer)
        return nullptr;
    if (pFileSys->Read(pStream, pBuffer, unsigned(nSize)) != int(nSize)) {
        ZQFree(pBuffer);
        return nullptr;
    }
    ZQTTFFONT* pFont = new ZQTTFFONT;
    if (!pFont) {
        ZQFree(pBuffer);
        return nullptr;
    }
    if (!pFont->LoadFromMemory(pBuffer, nSize)) {
        delete pFont; // frees the buffer
        return nullptr;
    }
    return pFont;
}

ZQTTFFONT* ZQLoadSystemFont(const char* szName)
{
    // The fonts folder lies in the program folder, which stands for the system folder
    // ("" here, so the path is root-relative). Font names come from data: they must stay
    // inside the fonts folder.
    char16_t aPath[300];
    ZQSNPrintfW(aPath, 300, u"%s\\fonts\\%S.ttf", u"", szName);
    if (!ZQIsConfinedNameA(szName) || !theTTFStock)
        ZQFatalFileError(aPath);
    ZQTTFFONT* pFont = theTTFStock->GetFont(aPath, 0, true);
    ZQASSERT(pFont);
    return pFont;
}
