#pragma once
// Backend of the plain files of the program folder (always backend 0). Names go through the
// one path mapping (zqpath.h). Any number of streams may be open at once; each holds its
// own open file until closed. Empty files are not delivered by ReadFile (the search goes on
// to the archives).
#include "lumora/base/filesys/zqfilesys.h"

class ZQSTOREFS : public ZQBASEFS
{
public:
    // ZQBASEFS overrides
    int ReadFile(const char16_t* pName, BYTE** ppData, int* pSize) override;
    // Writes a temporary file and renames it over the old one: ZQFS_OK only when every byte
    // was written and the file closed; a failure leaves the old file whole.
    int WriteFile(const char16_t* pName, const void* pData, int nSize) override;
    int Unmount() override;
    int Open(const char16_t* pName, ZQFILESTREAM** ppStream) override;
    int Read(ZQFILESTREAM* pStream, void* pData, unsigned nCount) override;
    int Close(ZQFILESTREAM* pStream) override;
};
