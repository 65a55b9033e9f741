/*
 * Tests the file system that looks for a name in a list of backends: plain files in the program
 * folder first, then data.zip, then archives added later. The program folder and theFileSystem are
 * shared by the whole process, so the tests set the folder before they build a file system and
 * reset both afterwards. FILESYSTEST checks search order, streams and writes over real files.
 * Further tests cover mounting, damaged members, the log of used files, the two binary readers on
 * top of a stream, and the start and stop functions.
 */
#include "lumora/base/filesys/zqfilesys.h"

#include "lumora/base/filesys/zqfilesys_engine.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/filesys/zqstorefs.h"
#include "lumora/base/filesys/zqzipfs.h"
#include "tests/tools/zipwriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
// A program folder with plain files, "data.zip" and "extra.zip", and theFileSystem over
// them with extra.zip appended after data.zip.
class FILESYSTEST : public testing::Test
{
protected:
    // The folder and data.zip have to be in place before ZQFILESYS is created, since its
    // constructor mounts them. It makes backends 0 (plain files) and 1 (data.zip), so the added
    // archive becomes 2.
    void SetUp() override
    {
        sFolder = MakeTestFolder("filesys");
        ZQSetProgramFolder(sFolder.c_str());
        std::filesystem::create_directories(sFolder + "/Config");
        WriteTestFile(sFolder + "/plain.txt", "plain only");
        WriteTestFile(sFolder + "/both.txt", "from the plain file");
        WriteTestFile(sFolder + "/empty.txt", "");
        WriteTestFile(sFolder + "/Config/Pocket_PC.ini", "[DEFAULT]");
        ZIPWRITER data;
        data.Add("both.txt", "from data.zip");
        data.Add("data.txt", "data only");
        // Stored again in extra.zip with other case, to show that the two spellings are one name
        // and that the earlier archive wins.
        data.Add("DataAndExtra.txt", "from data.zip");
        data.Add("empty.txt", "in data.zip");
        data.Add("zero.bin", "");
        data.Add("ui/Main.ui", ZipTestBytes(30000, 1));
        data.Add("second.bin", ZipTestBytes(30000, 2));
        // An unsupported method makes this copy unreadable. extra.zip holds a good copy under the
        // same name, so a search that goes on after the failure can deliver it.
        data.Add("broken.txt", "xx").nMethodField = 12;
        // Declares 2147483632 bytes for a member of one byte. The number is still positive as a
        // 32-bit int, so a check for negative sizes alone would let it through.
        data.Add("huge.bin", "x", false).nUncompressedField = 0x7FFFFFF0;
        WriteTestFile(sFolder + "/data.zip", data.Build());
        ZIPWRITER extra;
        extra.Add("dataandextra.txt", "from extra.zip");
        extra.Add("broken.txt", "repaired");
        extra.Add("extra.txt", "extra only");
        WriteTestFile(sFolder + "/extra.zip", extra.Build());
        theFileSystem = new ZQFILESYS();
        pExtra = new ZQZIPFS();
        ASSERT_EQ(pExtra->OpenArchiveA("extra.zip"), ZQFS_OK);
        // From here on the list owns the backend, and the fixture's pointer only borrows it.
        theFileSystem->lBackends.Add(pExtra);
    }
    void TearDown() override
    {
        // Also destroys the backends in the list, pExtra among them. A test that wants to delete
        // one itself has to take it out of the list first.
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
    }
    // Reads a whole file; "<n>" for a result n other than 0.
    static std::string Read(const char16_t* pName)
    {
        // The size starts at -1, so a successful read of an empty member has to set it to 0. On
        // success the caller owns the buffer and frees it with delete[].
        BYTE* pData = nullptr;
        int nSize = -1;
        int nResult = theFileSystem->ReadFile(pName, &pData, &nSize);
        if (nResult != ZQFS_OK)
            return "<" + std::to_string(nResult) + ">";
        // Two zero bytes follow the data and are not counted in nSize. One ends a char string, and
        // both together end a char16_t string, so text files can be used in place.
        EXPECT_EQ(pData[nSize], 0);
        EXPECT_EQ(pData[nSize + 1], 0);
        std::string s(reinterpret_cast<char*>(pData), size_t(nSize));
        delete[] pData;
        return s;
    }

    std::string sFolder;
    ZQZIPFS* pExtra = nullptr; // owned by theFileSystem
};
} // namespace

// The table also fixes what happens after a failure: an empty plain file or an unreadable member
// does not end the search. huge.bin gives 1 in the end, although data.zip by itself answers
// ZQFS_UNREADABLE.
TEST_F(FILESYSTEST, BackendsAreAskedInOrder)
{
    struct CASE {
        const char16_t* pName;
        const char* szExpected;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {u"plain.txt", "plain only", "plain file"},
        {u"both.txt", "from the plain file", "a plain file overrides data.zip"},
        {u"data.txt", "data only", "data.zip"},
        {u"DATA.TXT", "data only", "archives ignore case"},
        {u"dataandextra.txt", "from data.zip", "data.zip overrides later archives"},
        {u"extra.txt", "extra only", "an appended archive"},
        {u"empty.txt", "in data.zip", "an empty plain file is passed over"},
        {u"zero.bin", "", "an empty member has size 0"},
        {u"broken.txt", "repaired", "an unreadable member is looked for further on"},
        {u"huge.bin", "<1>", "a member larger than any block is not read"},
        {u"config\\pocket_pc.ini", "[DEFAULT]", "plain names map case and separators"},
        {u"config//pocket_pc.ini", "[DEFAULT]", "a run of separators is one in plain files"},
        {u"Config\\/pocket_pc.ini", "[DEFAULT]", "mixed separators too"},
        {u"missing.txt", "<1>", "no backend has it"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(Read(c.pName), c.szExpected);
    }
    BYTE* pData = nullptr;
    int nSize = 0;
    for (const char* szName : {"UI\\main.ui", "ui//main.ui", "ui\\\\/main.ui"}) {
        SCOPED_TRACE(szName);
        ASSERT_EQ(theFileSystem->ReadFileA(szName, &pData, &nSize), ZQFS_OK);
        EXPECT_EQ(std::vector<uint8_t>(pData, pData + nSize), ZipTestBytes(30000, 1));
        delete[] pData;
    }
}

TEST_F(FILESYSTEST, BackendAnswersTellWhyAFileWasNotDelivered)
{
    BYTE* pData = nullptr;
    int nSize = 0;
    // Index 1 is data.zip, and index 0, used further down, is the plain folder. Asking a backend
    // directly shows its own answer, which the search over all of them hides.
    ZQBASEFS* pData0 = theFileSystem->lBackends[1];
    EXPECT_EQ(pData0->ReadFile(u"nothing", &pData, &nSize), ZQFS_NOT_HERE);
    EXPECT_EQ(pData0->ReadFile(u"broken.txt", &pData, &nSize), ZQFS_UNREADABLE);
    EXPECT_EQ(pData0->ReadFile(u"huge.bin", &pData, &nSize), ZQFS_UNREADABLE);
    // The plain backend gives one answer for an empty file, a missing one and a folder, while an
    // archive tells "not here" from "unreadable".
    EXPECT_EQ(theFileSystem->lBackends[0]->ReadFile(u"empty.txt", &pData, &nSize), ZQFS_FAILED);
    EXPECT_EQ(theFileSystem->lBackends[0]->ReadFile(u"nothing", &pData, &nSize), ZQFS_FAILED);
    EXPECT_EQ(theFileSystem->lBackends[0]->ReadFile(u"Config", &pData, &nSize), ZQFS_FAILED)
        << "a folder is no file";
    ZQFILESTREAM* pStream = nullptr;
    // Opening a stream on a missing member answers ZQFS_FAILED, unlike the whole-file read above,
    // which answers ZQFS_NOT_HERE.
    EXPECT_EQ(pData0->Open(u"nothing", &pStream), ZQFS_FAILED);
    EXPECT_EQ(pData0->Open(u"broken.txt", &pStream), ZQFS_UNREADABLE);
    EXPECT_EQ(pStream, nullptr);
}

TEST_F(FILESYSTEST, PlainFileAboveTheLimitIsRefusedWithoutReadingIt)
{
    // Enlarges the file to one byte over the limit without writing content. The cast comes before
    // the addition so that the sum is made in 64 bits.
    std::filesystem::resize_file(sFolder + "/empty.txt", uint64_t(ZQFS_MAX_WHOLE_FILE) + 1);
    BYTE* pData = nullptr;
    int nSize = 0;
    EXPECT_EQ(theFileSystem->lBackends[0]->ReadFile(u"empty.txt", &pData, &nSize), ZQFS_FAILED);
    EXPECT_EQ(Read(u"empty.txt"), "in data.zip");
}

TEST_F(FILESYSTEST, StreamsReadFromTheFirstBackendThatHasTheFile)
{
    ZQFILESTREAM* pStream = theFileSystem->Open(u"Both.TXT");
    ASSERT_NE(pStream, nullptr);
    EXPECT_EQ(pStream->nBackend, 0);
    // The stream keeps the name as the caller wrote it, not the spelling on disk.
    EXPECT_EQ(std::u16string(pStream->aName), u"Both.TXT");
    char aBuffer[64];
    EXPECT_EQ(theFileSystem->Read(pStream, aBuffer, sizeof(aBuffer)), 19);
    EXPECT_EQ(std::string(aBuffer, 19), "from the plain file");
    EXPECT_EQ(theFileSystem->Read(pStream, aBuffer, sizeof(aBuffer)), 0) << "past the end";
    EXPECT_EQ(pStream->nPosition, pStream->nSize);
    EXPECT_EQ(theFileSystem->Close(pStream), ZQFS_OK);

    pStream = theFileSystem->Open(u"extra.txt");
    ASSERT_NE(pStream, nullptr);
    EXPECT_EQ(pStream->nBackend, 2);
    EXPECT_EQ(pStream->nSize, 10);
    EXPECT_EQ(theFileSystem->Read(pStream, aBuffer, 6), 6);
    // Sixty bytes are asked for but only 4 of the 10 are left, so the read returns 4.
    EXPECT_EQ(theFileSystem->Read(pStream, aBuffer + 6, 60), 4);
    EXPECT_EQ(std::string(aBuffer, 10), "extra only");
    theFileSystem->Close(pStream);
    EXPECT_EQ(theFileSystem->Open(u"missing.txt"), nullptr);
}

// An archive can have just one member open at a time. Any later open or whole-file read from the
// same archive ends an earlier stream, which then reads 0 bytes and never data of the other
// member.
TEST_F(FILESYSTEST, ALaterOpenOfTheSameArchiveEndsTheEarlierStream)
{
    char aBuffer[100];
    ZQFILESTREAM* pA = theFileSystem->Open(u"ui/main.ui");
    ASSERT_NE(pA, nullptr);
    EXPECT_EQ(theFileSystem->Read(pA, aBuffer, 10), 10);
    EXPECT_EQ(Read(u"data.txt"), "data only") << "whole read of another member succeeds";
    EXPECT_EQ(theFileSystem->Read(pA, aBuffer, 10), 0);

    ZQFILESTREAM* pB = theFileSystem->Open(u"second.bin");
    ASSERT_NE(pB, nullptr);
    ZQFILESTREAM* pC = theFileSystem->Open(u"ui/main.ui");
    ASSERT_NE(pC, nullptr);
    EXPECT_EQ(theFileSystem->Read(pB, aBuffer, 10), 0) << "never the other member's bytes";
    EXPECT_EQ(theFileSystem->Read(pC, aBuffer, 10), 10);
    std::vector<uint8_t> aMain = ZipTestBytes(30000, 1);
    EXPECT_EQ(std::vector<uint8_t>(aBuffer, aBuffer + 10),
              std::vector<uint8_t>(aMain.begin(), aMain.begin() + 10));
    // pB lost its member when pC was opened. Closing it must therefore leave the archive's open
    // member alone, or the next read from pC would return nothing.
    theFileSystem->Close(pB); // does not end C's member
    EXPECT_EQ(theFileSystem->Read(pC, aBuffer, 10), 10);
    theFileSystem->Close(pC);
    theFileSystem->Close(pA);
}

// The last argument of WriteFile is the index of the backend. Valid ones are 0 to 2 here, so 3
// fails.
TEST_F(FILESYSTEST, WritesGoToTheNamedBackend)
{
    // The folder on disk is called "Config", so writing maps case and separators to existing
    // folders just as reading does.
    EXPECT_EQ(theFileSystem->WriteFile(u"config\\new.ini", "abc", 3, 0), ZQFS_OK);
    EXPECT_EQ(ReadTestFile(sFolder + "/Config/new.ini"), std::vector<uint8_t>({'a', 'b', 'c'}));
    EXPECT_EQ(theFileSystem->WriteFile(u"both.txt", "new", 3, 0), ZQFS_OK);
    EXPECT_EQ(Read(u"both.txt"), "new");
    EXPECT_EQ(theFileSystem->WriteFile(u"x.txt", "abc", 3, 3), ZQFS_FAILED) << "no such backend";
    EXPECT_EQ(theFileSystem->WriteFile(u"x.txt", "abc", -1, 0), ZQFS_FAILED) << "negative size";
    // Missing folders are not created; the write fails instead.
    EXPECT_EQ(theFileSystem->WriteFile(u"no\\folder\\x.txt", "abc", 3, 0), ZQFS_FAILED);
    EXPECT_EQ(theFileSystem->WriteFile(u"x.txt", "abc", 3, 1), ZQFS_OK) << "archives ignore writes";
    EXPECT_FALSE(std::filesystem::exists(sFolder + "/x.txt"));
}

TEST_F(FILESYSTEST, RemovedArchiveIsNoLongerAsked)
{
    // Once removed, the backend no longer belongs to the list, so the test unmounts and deletes
    // it. Deleting it while still listed would free it a second time in TearDown.
    ASSERT_EQ(theFileSystem->lBackends.RemoveItem(pExtra), 1);
    pExtra->Unmount();
    delete pExtra;
    EXPECT_EQ(Read(u"extra.txt"), "<1>");
    EXPECT_EQ(Read(u"data.txt"), "data only");
}

TEST(ZQFILESYS, WithoutDataArchiveServesPlainFiles)
{
    std::string sFolder = MakeTestFolder("nodata");
    ZQSetProgramFolder(sFolder.c_str());
    WriteTestFile(sFolder + "/sys.txt", "[interface]");
    ZQFILESYS fileSystem;
    // The archive backend is in the list even when there is no data.zip. It finds nothing, but
    // later backends keep the same index in both situations.
    EXPECT_EQ(fileSystem.lBackends.GetCount(), 2);
    BYTE* pData = nullptr;
    int nSize = 0;
    ASSERT_EQ(fileSystem.ReadFile(u"SYS.TXT", &pData, &nSize), ZQFS_OK);
    delete[] pData;
    EXPECT_EQ(fileSystem.ReadFile(u"data.txt", &pData, &nSize), ZQFS_NOT_HERE);
    EXPECT_EQ(fileSystem.Open(u"data.txt"), nullptr);
    ZQSetProgramFolder("");
}

// A data archive that is there but does not open must be reported, not silently dropped;
// a missing one is normal.
TEST(ZQFILESYS, DataArchiveThatDoesNotOpenIsReported)
{
    struct CASE {
        const char* szWhy;
        std::vector<uint8_t> aArchive; // empty: no file
        bool bReported;
    };
    ZIPWRITER good;
    good.Add("a.txt", "a");
    const CASE aCases[] = {
        {"no archive", {}, false},
        {"a sound archive", good.Build(), false},
        {"not an archive", {'n', 'o', 't', ' ', 'z', 'i', 'p'}, true},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        std::string sFolder = MakeTestFolder("mountfail");
        ZQSetProgramFolder(sFolder.c_str());
        // An empty vector stands for "no file", so nothing is written and the missing archive can
        // be told from a damaged one.
        if (!c.aArchive.empty())
            WriteTestFile(sFolder + "/data.zip", c.aArchive);
        ZQFILESYS fileSystem;
        EXPECT_EQ(fileSystem.GetMountFailure() != nullptr, c.bReported);
        ZQSetProgramFolder("");
    }
}

TEST(ZQDATAZIPFS, IndexOneOpensTheLocalDataArchive)
{
    std::string sFolder = MakeTestFolder("datazip");
    ZQSetProgramFolder(sFolder.c_str());
    ZIPWRITER data, local;
    data.Add("which.txt", "data");
    local.Add("which.txt", "local");
    WriteTestFile(sFolder + "/data.zip", data.Build());
    WriteTestFile(sFolder + "/data_local.zip", local.Build());
    struct CASE {
        int nIndex;
        const char* szExpected;
    };
    // Only index 1 selects data_local.zip; index 2 shows that other numbers fall back to data.zip.
    for (const CASE& c : {CASE{0, "data"}, CASE{1, "local"}, CASE{2, "data"}}) {
        SCOPED_TRACE(c.nIndex);
        ZQDATAZIPFS backend;
        ASSERT_EQ(backend.Mount(c.nIndex), ZQFS_OK);
        BYTE* pData = nullptr;
        int nSize = 0;
        ASSERT_EQ(backend.ReadFile(u"which.txt", &pData, &nSize), ZQFS_OK);
        // Builds the string without a length and so relies on the zero that ReadFile puts after
        // the data.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(pData)), c.szExpected);
        delete[] pData;
        EXPECT_EQ(backend.Unmount(), ZQFS_OK);
        EXPECT_FALSE(backend.HasArchive());
    }
    ZQZIPFS missing;
    EXPECT_EQ(missing.OpenArchiveA("none.zip"), ZQFS_FAILED);
    BYTE* pData = nullptr;
    int nSize = 0;
    // A backend whose archive did not open stays usable: it answers as if the file were not there,
    // so a search can pass over it.
    EXPECT_EQ(missing.ReadFile(u"which.txt", &pData, &nSize), ZQFS_NOT_HERE);
    ZQFILESTREAM* pStream = nullptr;
    EXPECT_EQ(missing.Open(u"which.txt", &pStream), ZQFS_FAILED);
    ZQZIPFS reopened;
    ASSERT_EQ(reopened.OpenArchiveA("data.zip"), ZQFS_OK);
    // Both calls are made while the archive is already open and have to succeed in that state.
    EXPECT_EQ(reopened.Reopen(), ZQFS_OK);
    EXPECT_EQ(reopened.Mount(0), ZQFS_OK);
    // Destroyed without Unmount: the archive is closed all the same (no leak).
    ZQSetProgramFolder("");
}

// A stored member whose data ends before its declared size: the whole-file read does not
// hand out a buffer with a hole (answer 3, so the search goes on), and a stream delivers
// what there is and then ends instead of waiting for more.
TEST(ZQZIPFS, StoredMemberShorterThanDeclaredIsUnreadable)
{
    std::string sFolder = MakeTestFolder("shortmember");
    ZQSetProgramFolder(sFolder.c_str());
    ZIPWRITER writer;
    ZIPWRITERMEMBER& m = writer.Add("short.bin", ZipTestBytes(10000, 3), false);
    m.nCompressedField = 6000;
    m.nUncompressedField = 10000;
    writer.Add("next.txt", "next");
    WriteTestFile(sFolder + "/short.zip", writer.Build());
    ZQZIPFS backend;
    ASSERT_EQ(backend.OpenArchiveA("short.zip"), ZQFS_OK);
    BYTE* pData = nullptr;
    int nSize = -1;
    EXPECT_EQ(backend.ReadFile(u"short.bin", &pData, &nSize), ZQFS_UNREADABLE);
    // A failed read leaves the caller's pointer null, so there is nothing to free.
    EXPECT_EQ(pData, nullptr);
    ZQFILESTREAM* pStream = nullptr;
    ASSERT_EQ(backend.Open(u"short.bin", &pStream), ZQFS_OK);
    std::vector<BYTE> aBuffer(4096);
    int nTotal = 0;
    // Reads of 4096 bytes should give 4096, then 1904, then 0. The limit of ten calls keeps the
    // test from hanging if the stream never ended.
    for (int nCalls = 0; nCalls < 10; ++nCalls) {
        int n = backend.Read(pStream, aBuffer.data(), unsigned(aBuffer.size()));
        if (n <= 0)
            break;
        nTotal += n;
    }
    EXPECT_EQ(nTotal, 6000);
    backend.Close(pStream);
    ASSERT_EQ(backend.ReadFile(u"next.txt", &pData, &nSize), ZQFS_OK) << "the archive still serves";
    EXPECT_EQ(nSize, 4);
    delete[] pData;
    ZQSetProgramFolder("");
}

TEST(ZQLOGFILEUSE, KeepsEachNameOnceWithSlashes)
{
    std::string sFolder = MakeTestFolder("filesused");
    ZQSetProgramFolder(sFolder.c_str());
    // The file starts with two names, the last without a line end. New names must not be glued to
    // that line, so a line end has to be added first.
    WriteTestFile(sFolder + "/filesused.txt", "earlier/file.txt\nlast-line-without-end");
    ZQLogFileUse(u"CONFIG\\POCKET_PC.INI");
    ZQLogFileUse(u"config/pocket_pc.ini");
    // This name is already in the file from before, in other case and with a slash. Old entries
    // therefore have to be read back and compared without regard to case or separator.
    ZQLogFileUse(u"Earlier\\File.txt");
    std::vector<uint8_t> a = ReadTestFile(sFolder + "/filesused.txt");
    EXPECT_EQ(std::string(a.begin(), a.end()),
              "earlier/file.txt\nlast-line-without-end\nCONFIG/POCKET_PC.INI\n");
    ZQSetProgramFolder("");
}

// A stream over a plain file of 64 bytes 0, 1, 2, ...
class READERTEST : public testing::Test
{
protected:
    void SetUp() override
    {
        sFolder = MakeTestFolder("readers");
        ZQSetProgramFolder(sFolder.c_str());
        // Each byte equals its own offset, so a value read tells where it came from: a
        // little-endian DWORD at offset 4 is 0x07060504.
        std::vector<uint8_t> a(64);
        for (int i = 0; i < 64; ++i)
            a[size_t(i)] = uint8_t(i);
        WriteTestFile(sFolder + "/bytes.bin", a);
        theFileSystem = new ZQFILESYS();
        pStream = theFileSystem->Open(u"bytes.bin");
        ASSERT_NE(pStream, nullptr);
    }
    void TearDown() override
    {
        // The stream has to be closed while the file system that opened it still exists.
        theFileSystem->Close(pStream);
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
    }
    std::string sFolder;
    ZQFILESTREAM* pStream = nullptr;
};

TEST_F(READERTEST, FileReaderLoadsTheNextBlockWhenOneIsUsedUp)
{
    ZQFILEREADER reader(pStream, 16);
    // Each DWORD lies four bytes further on, which raises each of its four bytes by 4 and so adds
    // 0x04040404.
    for (DWORD i = 0; i < 4; ++i)
        EXPECT_EQ(reader.ReadDword(), 0x03020100u + i * 0x04040404u);
    // The block is used up but not yet replaced; the next block is loaded by the read that needs
    // it.
    EXPECT_EQ(reader.nPosition, 16);
    EXPECT_EQ(reader.ReadDword(), 0x13121110u) << "first four bytes of the next block";
    EXPECT_EQ(reader.ReadWord(), 0x1514u);
    EXPECT_EQ(reader.ReadByte(), 0x16u);
}

TEST_F(READERTEST, FileReaderReadsZeroPastTheEnd)
{
    // The first block takes 48 of the 64 bytes, so the second is only partly filled, with bytes 48
    // to 63.
    ZQFILEREADER reader(pStream, 48);
    for (int i = 0; i < 12; ++i)
        reader.ReadDword();
    EXPECT_EQ(reader.ReadDword(), 0x33323130u);
    for (int i = 0; i < 3; ++i)
        reader.ReadDword();
    // Position 16 of the second block lies behind the data. Bytes left over from the first block
    // would give 0x13121110 here, so the unfilled part has to read as zero.
    EXPECT_EQ(reader.ReadDword(), 0u) << "the stream has ended";
}

TEST_F(READERTEST, FileReaderValueAcrossABlockIsABug)
{
    // After a DWORD one byte of the five is left, and a WORD needs two: 4 + 2 > 5. This reader
    // never joins a value from two blocks, so the block size has to suit the record layout.
    ZQFILEREADER reader(pStream, 5);
    reader.ReadDword();
    EXPECT_DEATH(reader.ReadWord(), "nPosition \\+ nBytes <= nBlockSize");
}

// Unlike ZQFILEREADER, this reader may be asked for values that do not fit into what is left of
// its buffer. It keeps the unread bytes and joins them with the next ones.
TEST_F(READERTEST, StreamReaderKeepsTheUnreadRest)
{
    ZQSTREAMREADER reader(pStream, 10);
    EXPECT_EQ(reader.ReadByte(), 0);
    EXPECT_EQ(reader.ReadDword(), 0x04030201u);
    EXPECT_EQ(reader.ReadDword(), 0x08070605u) << "straddles the block end";
    // Bytes 9 and 10: the first is the last of the initial ten, the second follows after them.
    EXPECT_EQ(reader.ReadWord(), 0x0A09u);
    std::vector<BYTE> a(37);
    // Covers bytes 11 to 47, far more than the buffer of 10 holds, and leaves the reader at offset
    // 48 for the final check.
    reader.ReadBytes(a.data(), 37);
    for (int i = 0; i < 37; ++i)
        EXPECT_EQ(a[size_t(i)], 11 + i) << "in order across several refills";
    EXPECT_EQ(reader.ReadDword(), 0x33323130u);
}

// sys.txt exists in both places with different content, so its text shows which backend answered.
// only.txt exists just in the archive and shows that the search goes on to it.
TEST(ZQFILESYSENGINE, StartMountsPlainFilesThenTheDataArchive)
{
    std::string sFolder = MakeTestFolder("engine");
    ZQSetProgramFolder(sFolder.c_str());
    WriteTestFile(sFolder + "/sys.txt", "plain");
    ZIPWRITER data;
    data.Add("sys.txt", "archive");
    data.Add("only.txt", "archive only");
    WriteTestFile(sFolder + "/data.zip", data.Build());
    ASSERT_EQ(ZQFileSysStart(), 1);
    ASSERT_NE(theFileSystem, nullptr);
    EXPECT_EQ(theFileSystem->lBackends.GetCount(), 2);
    BYTE* pData = nullptr;
    int nSize = 0;
    ASSERT_EQ(theFileSystem->ReadFileA("sys.txt", &pData, &nSize), ZQFS_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(pData), "plain");
    delete[] pData;
    ASSERT_EQ(theFileSystem->ReadFileA("ONLY.TXT", &pData, &nSize), ZQFS_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(pData), "archive only");
    delete[] pData;
    // Called without a stop in between. One ZQFileSysStop afterwards is enough to leave
    // theFileSystem null.
    ASSERT_EQ(ZQFileSysStart(), 1) << "a restart replaces the file system";
    ZQFileSysStop();
    EXPECT_EQ(theFileSystem, nullptr);
    ZQSetProgramFolder("");
}
