// The file objects of file transfers: blocks and chunks both ways, the chunk order, and names
// that would leave the program folder.
#include "gpslib/installers/installerfile.h"
#include "lumora/base/filesys/zqpath.h"
#include "tests/tools/programfolder.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Drives file_basictype over real files in a program folder that SetUp prepares for each test.
// Begin has to succeed before GetChunk or PutChunk is used. Write puts known bytes on disk,
// ChunksOf records how a reader cuts them up, and one test feeds a reader's chunks into a writer
// while watching the target's size. sRoot is the program folder and sDir the folder above it, so a
// test can place files just outside and see that they stay untouched.
class INSTALLERFILE : public ::testing::Test
{
protected:
    void SetUp() override { sRoot = ZQMakeProgramFolder("installerfile", &sDir); }
    void TearDown() override { ZQSetProgramFolder(""); }
    void Write(const std::string& sName, size_t nBytes)
    {
        std::ofstream out(sRoot + "/" + sName, std::ios::binary);
        // The bytes repeat after 256, and a chunk of 32720 bytes is no multiple of that, so chunks
        // written in the wrong place would not compare equal to the source.
        for (size_t i = 0; i < nBytes; i++)
            out.put(char(i * 13 + 1));
    }
    std::string sDir, sRoot;
};

struct CHUNK {
    uint32_t nFlags;
    uint32_t nSize;
    bool operator==(const CHUNK& o) const { return nFlags == o.nFlags && nSize == o.nSize; }
};

// Returns an empty list both when Begin fails and when the first GetChunk gives 0, so the empty
// file and the missing file look the same here.
std::vector<CHUNK> ChunksOf(const char16_t* pName)
{
    file_basictype file(pName, file_basictype::MODE_READ);
    std::vector<CHUNK> aChunks;
    if (!file.Begin())
        return aChunks;
    std::vector<uint8_t> aBuff(FILE_CHUNK_LIMIT);
    uint32_t nFlags, nSize;
    while (file.GetChunk(&nFlags, aBuff.data(), &nSize))
        aChunks.push_back({nFlags, nSize});
    file.End();
    return aChunks;
}

const uint32_t B = F_BLOCK_BEGIN, D = F_BLOCK_DATA, E = F_BLOCK_END, L = F_FILE_END;

} // namespace

TEST_F(INSTALLERFILE, FilesAreCutIntoBlocksOfFourChunks)
{
    // A full chunk has 32720 bytes and four of them make a block of 130880. So 200000 bytes are
    // one full block, then 32720 + 32720 + 3680, and the last chunk carries both the block end and
    // the file end.
    struct {
        size_t nBytes;
        std::vector<CHUNK> aChunks;
    } aCases[] = {
        {0, {}},
        {1, {{B | D | E | L, 1}}},
        {130880, {{B | D, 32720}, {D, 32720}, {D, 32720}, {D | E | L, 32720}}},
        {130881, {{B | D, 32720}, {D, 32720}, {D, 32720}, {D | E, 32720}, {B | D | E | L, 1}}},
        {200000,
         {{B | D, 32720},
          {D, 32720},
          {D, 32720},
          {D | E, 32720},
          {B | D, 32720},
          {D, 32720},
          {D | E | L, 3680}}},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.nBytes);
        Write("f.bin", c.nBytes);
        EXPECT_EQ(ChunksOf(u"f.bin"), c.aChunks);
    }
    EXPECT_TRUE(ChunksOf(u"missing.bin").empty());
}

TEST_F(INSTALLERFILE, ABlockReachesTheDiskOnlyWithItsLastChunkAndWholeFilesComeBack)
{
    Write("sub_source.bin", 200000);
    mkdir((sRoot + "/maps").c_str(), 0755);
    file_basictype source(u"sub_source.bin", file_basictype::MODE_READ);
    file_basictype target(u"maps\\copy.bin", file_basictype::MODE_WRITE);
    ASSERT_TRUE(source.Begin());
    ASSERT_TRUE(target.Begin());
    // Begin alone already creates the target: ZQFileSize would give -1 for a missing file.
    EXPECT_EQ(ZQFileSize(sRoot + "/maps/copy.bin"), 0);
    std::vector<uint8_t> aBuff(FILE_CHUNK_LIMIT);
    uint32_t nFlags, nSize;
    std::vector<long> aSizes;
    while (source.GetChunk(&nFlags, aBuff.data(), &nSize)) {
        EXPECT_EQ(target.PutChunk(nFlags, aBuff.data(), nSize), 1);
        aSizes.push_back(ZQFileSize(sRoot + "/maps/copy.bin"));
    }
    // One size per chunk: the fourth and the seventh carry F_BLOCK_END, and the size grows only
    // there, first by 130880 and then by the remaining 69120.
    EXPECT_EQ(aSizes, (std::vector<long>{0, 0, 0, 130880, 130880, 130880, 200000}));
    EXPECT_EQ(ZQReadFileText(sRoot + "/maps/copy.bin"), ZQReadFileText(sRoot + "/sub_source.bin"));
}

TEST_F(INSTALLERFILE, ChunksOutOfOrderOrTooManyFailTheBlock)
{
    std::vector<uint8_t> aBuff(FILE_CHUNK_LIMIT, 7);
    {
        file_basictype file(u"a.bin", file_basictype::MODE_WRITE);
        ASSERT_TRUE(file.Begin());
        EXPECT_EQ(file.PutChunk(D, aBuff.data(), 10), 0) << "no block was opened";
        EXPECT_EQ(file.PutChunk(B | D, aBuff.data(), 0), 0) << "an empty chunk";
        // This succeeds because the two refused calls above opened no block.
        EXPECT_EQ(file.PutChunk(B | D, aBuff.data(), 10), 1);
        EXPECT_EQ(file.PutChunk(B | D, aBuff.data(), 10), 0) << "a block is open already";
    }
    file_basictype file(u"b.bin", file_basictype::MODE_WRITE);
    ASSERT_TRUE(file.Begin());
    EXPECT_EQ(file.PutChunk(B | D, aBuff.data(), FILE_CHUNK_LIMIT), 1);
    // With the chunk before the loop these make four full chunks, which fill the block, so a
    // single byte more is refused below.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(file.PutChunk(D, aBuff.data(), FILE_CHUNK_LIMIT), 1);
    EXPECT_EQ(file.PutChunk(D, aBuff.data(), 1), 0) << "no block outgrows 130,880 bytes";
    // No chunk carried F_BLOCK_END, so nothing of the block was written.
    EXPECT_EQ(ZQFileSize(sRoot + "/b.bin"), 0);
}

TEST_F(INSTALLERFILE, NamesThatLeaveTheProgramFolderAreNeverOpened)
{
    mkdir((sDir + "/outside").c_str(), 0755);
    {
        std::ofstream out(sDir + "/outside/secret.txt");
        out << "secret";
    }
    ASSERT_EQ(symlink((sDir + "/outside").c_str(), (sRoot + "/link").c_str()), 0);
    // One link stands for a folder and one for a file, so the names below leave the program folder
    // both through a path part and through the last name.
    ASSERT_EQ(symlink((sDir + "/outside/secret.txt").c_str(), (sRoot + "/alias.txt").c_str()), 0);
    const char16_t* aNames[] = {u"../x",  u"/etc/passwd",  u"C:\\x",           u"a/../../b",
                                u"..\\x", u"link/new.txt", u"link/secret.txt", u"alias.txt",
                                u"",      u"\\abs.txt"};
    for (const char16_t* pName : aNames) {
        SCOPED_TRACE(std::string(pName, pName + std::char_traits<char16_t>::length(pName)));
        // Writing is tried first: if it got through, it would change secret.txt or create new.txt,
        // which the checks after the loop would show.
        file_basictype writer(pName, file_basictype::MODE_WRITE);
        EXPECT_EQ(writer.Begin(), 0);
        file_basictype reader(pName, file_basictype::MODE_READ);
        EXPECT_EQ(reader.Begin(), 0);
        // The comparison is by content. For alias.txt the link itself is removed and 1 returned;
        // link/secret.txt passes through a linked folder and is refused.
        EXPECT_EQ(file_basictype::DeleteConfined(pName), pName == std::u16string(u"alias.txt"))
            << "only a link inside the folder may go, never what it points to";
    }
    std::u16string sLong(300, u'a');
    file_basictype tooLong(sLong.c_str(), file_basictype::MODE_WRITE);
    EXPECT_EQ(tooLong.Begin(), 0) << "a name is cut at 255 characters: the cut one is refused";
    EXPECT_EQ(ZQReadFileText(sDir + "/outside/secret.txt"), "secret");
    EXPECT_EQ(ZQFileSize(sDir + "/outside/new.txt"), -1);
    EXPECT_EQ(ZQFileSize(sDir + "/x"), -1);
}
