// The zip reader: an archive file opened, its directory walked, every member read whole.
#include "lumora/base/filesys/zipreader.h"
#include "tests/fuzz/fuzzhost.h"

#include <vector>

// Stores the input under one fixed name, overwritten on each run, then opens it as an archive and
// steps through its members. Return codes only steer the walk; the bytes read are not checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    FuzzPutFile("in.zip", pData, nSize);
    std::string sPath = FuzzFolder() + "in.zip";
    std::u16string sWide(sPath.begin(), sPath.end());
    ZIPFILE* pZip = ZipOpen(sWide.c_str());
    if (!pZip)
        return 0;
    char aComment[64];
    ZipGetGlobalComment(pZip, aComment, sizeof(aComment));
    std::vector<uint8_t> aBuffer(4096);
    int nMembers = 0;
    for (int n = ZipGoToFirstFile(pZip); n == ZIP_OK && nMembers < 64; n = ZipGoToNextFile(pZip)) {
        nMembers++;
        ZIPFILEINFO info;
        char aName[ZIP_NAME_BUFFER];
        // A member that fails here is skipped, not fatal: continue still runs the loop's step to
        // the next one.
        if (ZipGetCurrentFileInfo(pZip, &info, aName, sizeof(aName), nullptr, 0, nullptr, 0) !=
            ZIP_OK)
            continue;
        if (ZipOpenCurrentFile(pZip) != ZIP_OK)
            continue;
        ZipGetLocalExtraField(pZip, aBuffer.data(), uint32_t(aBuffer.size()));
        // Caps one member at 256 reads of 4096 bytes, 1 MiB, so a hugely expanding entry cannot
        // stall the run.
        for (int nRead = 0; nRead < 256; nRead++) {
            if (ZipReadCurrentFile(pZip, aBuffer.data(), uint32_t(aBuffer.size())) <= 0)
                break;
        }
        ZipCloseCurrentFile(pZip);
    }
    ZipLocateFile(pZip, "sys.txt");
    char aFound[ZIP_NAME_BUFFER];
    ZipFindInFolder(pZip, "", 0, aFound, sizeof(aFound));
    ZipClose(pZip);
    return 0;
}
