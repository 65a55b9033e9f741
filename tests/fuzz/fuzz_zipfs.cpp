// The zip backend of the file system: an archive mounted as the data archive, members read
// whole and as streams, as the loaders ask for them.
#include "lumora/base/filesys/zqzipfs.h"
#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    FuzzPutFile("data.zip", pData, nSize);
    ZQDATAZIPFS fs;
    fs.Mount(0);
    for (const char16_t* pName : {u"sys.txt", u"a.txt", u"pics/a.bmp", u"i18n\\dictionary.lang"}) {
        BYTE* pFile = nullptr;
        int nFileSize = 0;
        if (fs.ReadFile(pName, &pFile, &nFileSize) == ZQFS_OK)
            delete[] pFile;
        ZQFILESTREAM* pStream = nullptr;
        if (fs.Open(pName, &pStream) == ZQFS_OK) {
            BYTE aBuffer[1000];
            for (int i = 0; i < 64 && fs.Read(pStream, aBuffer, sizeof(aBuffer)) > 0; i++) {
            }
            fs.Close(pStream);
        }
    }
    fs.Unmount();
    return 0;
}
