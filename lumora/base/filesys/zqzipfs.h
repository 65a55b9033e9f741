#pragma once
// Backend of the members of one zip archive: names ignore letter case and "\" and "/" are
// the same. The archive stays open until Unmount (or the destructor). An archive has one
// member open at a time: opening another file of the same archive ends the stream that was
// open, whose later reads deliver 0 bytes. Used in theFileSystem's list or alone (open,
// ReadFile, Unmount). Main thread only.
#include "lumora/base/filesys/zqfilesys.h"

#include <string>

struct ZIPFILE;

class ZQZIPFS : public ZQBASEFS
{
public:
    ZQZIPFS() = default;
    ~ZQZIPFS() override;

    // Stores the name and opens the archive: ZQFS_OK, or ZQFS_FAILED when it cannot be opened
    // (the backend then finds nothing).
    int OpenArchive(const char16_t* pName);
    int OpenArchiveA(const char* szName); // 8-bit name
    int Reopen();
    bool HasArchive() const { return pArchive != nullptr; }
    // True when the last open failed on a file that is there: a damaged or unreadable
    // archive, not a missing one.
    bool IsUnreadable() const { return bUnreadable; }

    // ZQBASEFS overrides
    int Mount(int nIndex) override; // opens the stored name again
    int ReadFile(const char16_t* pName, BYTE** ppData, int* pSize) override;
    int WriteFile(const char16_t* pName, const void* pData, int nSize) override; // writes nothing
    int Unmount() override;
    int Open(const char16_t* pName, ZQFILESTREAM** ppStream) override;
    int Read(ZQFILESTREAM* pStream, void* pData, unsigned nCount) override;
    int Close(ZQFILESTREAM* pStream) override;

private:
    int Locate(const char16_t* pName);
    void EndMember();

    ZIPFILE* pArchive = nullptr;          // null before opening and after a failed open
    std::u16string sArchiveName;          // as given to OpenArchive, for re-opening
    ZQFILESTREAM* pMemberOwner = nullptr; // the stream that reads the open member, if any
    bool bUnreadable = false;             // the last open failed on an existing file
};

// The program's data archive: "data_local.zip" when mounted with index 1, else "data.zip".
class ZQDATAZIPFS : public ZQZIPFS
{
public:
    // ZQBASEFS overrides
    int Mount(int nIndex) override;
};
