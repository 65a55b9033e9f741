#include "lumora/base/filesys/zqpath.h"

#include "tests/tools/zipwriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace
{
// Points the program folder at a fresh folder for one test and back afterwards.
struct PROGRAMFOLDER {
    std::string sFolder;
    explicit PROGRAMFOLDER(const char* szName) : sFolder(MakeTestFolder(szName))
    {
        ZQSetProgramFolder(sFolder.c_str());
    }
    ~PROGRAMFOLDER() { ZQSetProgramFolder(""); }
};
} // namespace

TEST(ZQPATH, MapsEngineNamesIntoTheProgramFolder)
{
    PROGRAMFOLDER folder("paths");
    const std::string& s = folder.sFolder;
    std::filesystem::create_directories(s + "/Config/Deep");
    ASSERT_TRUE(WriteTestFile(s + "/Config/Pocket_PC.ini", "x"));
    ASSERT_TRUE(WriteTestFile(s + "/Config/Deep/File.TXT", "x"));
    ASSERT_TRUE(WriteTestFile(s + "/same.txt", "lower"));
    ASSERT_TRUE(WriteTestFile(s + "/SAME.txt", "upper"));
    ASSERT_TRUE(WriteTestFile(s + "/Same.TXT", "mixed"));
    struct CASE {
        const char16_t* pName;
        std::string sExpected;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {u"config\\pocket_pc.ini", s + "/Config/Pocket_PC.ini", "backslashes, other case"},
        {u"CONFIG/DEEP/file.txt", s + "/Config/Deep/File.TXT", "case matched folder by folder"},
        {u"\\memlog.txt", s + "/memlog.txt", "root-relative name"},
        {u"c:\\blitters.dat", s + "/blitters.dat", "drive name"},
        {u"C:blitters.dat", s + "/blitters.dat", "drive without a separator"},
        {u"\\config\\new.ini", s + "/Config/new.ini", "new file in an existing folder"},
        {u"missing\\Sub\\x.txt", s + "/missing/Sub/x.txt", "missing folder kept as written"},
        {u"same.txt", s + "/same.txt", "exact name first"},
        {u"sAmE.txt", s + "/SAME.txt", "else the first match in byte order"},
        {u"/etc/hostname", "/etc/hostname", "a host path stays as it is"},
        {u"config//deep\\/file.txt", s + "/Config/Deep/File.TXT", "a run of separators is one"},
        {u"Config//Pocket_PC.ini", s + "/Config/Pocket_PC.ini", "doubled, exact case"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ZQHostPath(c.pName), c.sExpected);
    }
    EXPECT_EQ(ZQHostPathA("CONFIG\\POCKET_PC.INI"), s + "/Config/Pocket_PC.ini");
    EXPECT_EQ(ZQHostPathA("\xE9t\xE9.txt"), s + "/\xC3\xA9t\xC3\xA9.txt")
        << "8-bit names become UTF-8";
    FILE* pFile = ZQFileOpenA("config/DEEP/file.txt", "rb");
    ASSERT_NE(pFile, nullptr);
    fclose(pFile);
}

// A folder's times set to one fixed moment of the past, as if nothing had changed in it since.
static void SetFolderTimeBack(const std::string& sFolder)
{
    struct timespec at[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, sFolder.c_str(), at, 0), 0);
}

// A folder is listed once for the names asked in another letter case while it stays as it
// was; a name added or removed afterwards is answered as the folder now is, even when the
// folder's time is set back to what it was.
TEST(ZQPATH, CaseMatchesFollowTheFolderAsItChanges)
{
    PROGRAMFOLDER folder("listing");
    const std::string& s = folder.sFolder;
    std::filesystem::create_directories(s + "/Audio");
    ASSERT_TRUE(WriteTestFile(s + "/Audio/Old.ogg", "x"));
    // An old folder: its listing is kept.
    auto SetBack = [&] { SetFolderTimeBack(s + "/Audio"); };
    SetBack();
    EXPECT_EQ(ZQHostPathA("audio/OLD.ogg"), s + "/Audio/Old.ogg");
    EXPECT_EQ(ZQHostPathA("audio/old.wav"), s + "/Audio/old.wav");
    ASSERT_TRUE(WriteTestFile(s + "/Audio/New.OGG", "x"));
    EXPECT_EQ(ZQHostPathA("audio/new.ogg"), s + "/Audio/New.OGG");
    SetBack();
    EXPECT_EQ(ZQHostPathA("audio/NEW.ogg"), s + "/Audio/New.OGG");
    // The folder's change time moves on by more than the clock's step.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::filesystem::remove(s + "/Audio/Old.ogg");
    SetBack(); // the same time as when the listing was kept
    EXPECT_EQ(ZQHostPathA("audio/OLD.ogg"), s + "/Audio/OLD.ogg");
    ASSERT_TRUE(WriteTestFile(s + "/Audio/OLD.OGG.tmp", "x"));
    std::filesystem::rename(s + "/Audio/OLD.OGG.tmp", s + "/Audio/oLD.ogg");
    EXPECT_EQ(ZQHostPathA("audio/OLD.ogg"), s + "/Audio/oLD.ogg");
}

// A read of a name that the kept listing of its folder does not hold is answered by the
// listing; a file written there afterwards is read, even with the folder's time set back.
TEST(ZQPATH, ReadsOfMissingNamesFollowTheFolderAsItChanges)
{
    PROGRAMFOLDER folder("missingreads");
    const std::string& s = folder.sFolder;
    std::filesystem::create_directories(s + "/Audio");
    ASSERT_TRUE(WriteTestFile(s + "/Audio/Old.ogg", "x"));
    auto SetBack = [&] { SetFolderTimeBack(s + "/Audio"); };
    SetBack();
    EXPECT_EQ(ZQFileOpenA("audio/old.wav", "rb"), nullptr) << "lists the folder";
    EXPECT_EQ(ZQFileOpenA("Audio/New.ogg", "rb"), nullptr) << "answered by the listing";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(WriteTestFile(s + "/Audio/New.ogg", "x"));
    SetBack(); // only the change time tells the listing is old
    for (const char* szName : {"Audio/New.ogg", "audio/NEW.OGG", "Audio/old.ogg"}) {
        SCOPED_TRACE(szName);
        FILE* pFile = ZQFileOpenA(szName, "rb");
        ASSERT_NE(pFile, nullptr);
        fclose(pFile);
    }
    EXPECT_EQ(ZQFileOpenA("Audio/New.wav", "rb"), nullptr);
}

// Names that are not there as written: each part is taken as written where it exists (a
// link that leads nowhere too), else its match in another case, and the rest is kept as
// written once a part has none. A folder is never opened as a file.
TEST(ZQPATH, MissingNamesResolvePartByPart)
{
    PROGRAMFOLDER folder("missing");
    const std::string& s = folder.sFolder;
    std::filesystem::create_directories(s + "/Audio/Deep");
    ASSERT_TRUE(WriteTestFile(s + "/Audio/New.OGG", "x"));
    ASSERT_TRUE(WriteTestFile(s + "/File.txt", "x"));
    std::filesystem::create_symlink(s + "/nowhere", s + "/dangling");
    std::filesystem::create_symlink(s + "/Audio", s + "/linked");
    struct CASE {
        const char* szName;
        std::string sExpected;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {"Audio/none.wav", s + "/Audio/none.wav", "missing file, folder as written"},
        {"audio/none.wav", s + "/Audio/none.wav", "missing file, folder in another case"},
        {"Audio/new.ogg", s + "/Audio/New.OGG", "file in another case, folder as written"},
        {"AUDIO/deep/NEW.ogg", s + "/Audio/Deep/NEW.ogg", "deeper folder matched, file missing"},
        {"Audio/Deep/none/x.wav", s + "/Audio/Deep/none/x.wav", "missing folder kept as written"},
        {"Audio/NONE/new.ogg", s + "/Audio/NONE/new.ogg", "nothing matched below a missing part"},
        {"dangling", s + "/dangling", "a link that leads nowhere is there"},
        {"DANGLING", s + "/dangling", "and is matched in another case"},
        {"dangling/x", s + "/dangling/x", "nothing lies below it"},
        {"LINKED/new.ogg", s + "/linked/New.OGG", "a linked folder is looked into"},
        {"file.txt/x", s + "/File.txt/x", "a file is no folder"},
        {"File.txt/x", s + "/File.txt/x", "a file as written is no folder either"},
        {"audio/../file.TXT", s + "/Audio/../File.txt", "parent parts are taken as written"},
        {"Audio/", s + "/Audio/", "a trailing separator"},
        {"audio/", s + "/Audio", "a trailing separator, another case"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ZQHostPathA(c.szName), c.sExpected);
    }
    EXPECT_EQ(ZQFileOpenA("audio", "rb"), nullptr) << "a folder is not a file";
    EXPECT_EQ(ZQFileOpenA("AUDIO/DEEP", "rt"), nullptr);
    EXPECT_EQ(ZQFileOpenA("audio/none.wav", "rb"), nullptr);
    EXPECT_EQ(ZQFileOpenA("audio", "wb"), nullptr) << "nor is it written as one";
    EXPECT_TRUE(std::filesystem::is_directory(s + "/Audio"));
    FILE* pFile = ZQFileOpenA("audio/deep/made.txt", "wb");
    ASSERT_NE(pFile, nullptr) << "a new file goes into the matched folder";
    fclose(pFile);
    EXPECT_TRUE(std::filesystem::exists(s + "/Audio/Deep/made.txt"));
    pFile = ZQFileOpenA("AUDIO/NEW.OGG", "rb");
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(fgetc(pFile), 'x');
    fclose(pFile);
}

// Opening reads the file as written when it is there, and otherwise what the walk finds; a
// file written in another case replaces the one the walk finds instead of making a second.
TEST(ZQPATH, OpeningFollowsTheWalk)
{
    PROGRAMFOLDER folder("opening");
    const std::string& s = folder.sFolder;
    std::filesystem::create_directories(s + "/Links");
    ASSERT_TRUE(WriteTestFile(s + "/Links/GONE", "G"));
    ASSERT_TRUE(WriteTestFile(s + "/Links/same", "s"));
    ASSERT_TRUE(WriteTestFile(s + "/Links/SAME", "S"));
    std::filesystem::create_symlink(s + "/nowhere", s + "/Links/gone");
    struct CASE {
        const char* szName;
        int nFirst; // the first byte read, or EOF when nothing opens
        const char* szWhy;
    };
    const CASE aCases[] = {
        {"Links/same", 's', "as written"},
        {"Links/SAME", 'S', "as written, the other case"},
        {"links/Same", 'S', "else the first match in byte order"},
        {"Links/gone", EOF, "a link that leads nowhere is taken as written"},
        {"links/gone", EOF, "also below a folder matched in another case"},
        {"Links/Gone", 'G', "a name without entry of its own finds its match"},
        {"Links", EOF, "a folder"},
        {"Links/none", EOF, "nothing"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        FILE* pFile = ZQFileOpenA(c.szName, "rb");
        EXPECT_EQ(pFile ? fgetc(pFile) : EOF, c.nFirst);
        if (pFile)
            fclose(pFile);
    }
    FILE* pFile = ZQFileOpenA("links/Same", "wb");
    ASSERT_NE(pFile, nullptr);
    fputc('w', pFile);
    fclose(pFile);
    pFile = ZQFileOpenA("Links/SAME", "rt");
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(fgetc(pFile), 'w') << "written over the match";
    fclose(pFile);
    EXPECT_FALSE(std::filesystem::exists(s + "/links"));
    EXPECT_FALSE(std::filesystem::exists(s + "/Links/Same"));
}

TEST(ZQPATH, ConfinedNamesStayInTheirFolder)
{
    struct CASE {
        const char* szName;
        bool bConfined;
    };
    static const CASE aCases[] = {
        {"a.txt", true},
        {"fonts/a.fnt", true},
        {"ui\\main.ui", true},
        {"..", false},
        {"../x", false},
        {"a\\..\\..\\x", false},
        {"a/..", false},
        {"/etc/passwd", false},
        {"\\memlog.txt", false},
        {"c:\\x", false},
        {"", false},
        {"..a/b..", true},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(ZQIsConfinedNameA(c.szName), c.bConfined);
    }
    EXPECT_FALSE(ZQIsConfinedNameA(nullptr));
}

TEST(ZQPATH, AtomicFileReplacesWholeOrNotAtAll)
{
    PROGRAMFOLDER folder("atomic");
    ASSERT_TRUE(WriteTestFile(folder.sFolder + "/Settings.ini", "old"));
    {
        ZQATOMICFILE file;
        FILE* pOut = file.OpenA("settings.ini", "wb");
        ASSERT_NE(pOut, nullptr);
        fputs("half", pOut);
        // Destroyed without Commit: the old file stays.
    }
    std::vector<uint8_t> aOld = ReadTestFile(folder.sFolder + "/Settings.ini");
    EXPECT_EQ(std::string(aOld.begin(), aOld.end()), "old");
    EXPECT_TRUE(ZQWriteFileAtomic(u"SETTINGS.INI", "new", 3));
    std::vector<uint8_t> aNew = ReadTestFile(folder.sFolder + "/Settings.ini");
    EXPECT_EQ(std::string(aNew.begin(), aNew.end()), "new");
    EXPECT_FALSE(ZQWriteFileAtomic(u"no\\such\\folder\\x.ini", "x", 1));
    size_t nFiles = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder.sFolder)) {
        (void)entry;
        ++nFiles;
    }
    EXPECT_EQ(nFiles, 1u) << "no temporary file is left behind";
}
