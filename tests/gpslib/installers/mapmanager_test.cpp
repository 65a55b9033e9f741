// The installed-map manager over map and set files written by the map writer into program
// folders of its own: what the scan lists and rejects, the names and folders of its records,
// the desktop link's queries, deleting a map, the marks, and the map under a position over
// maps opened by the map database (the fixture maps and the demo map).
#include <gtest/gtest.h>

#include "gpslib/installers/mapmanager.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqfilesys_engine.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"
#include "tools/mapwriter/roadmap.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Builds map and set files in memory, puts them below a temporary program folder, lets a
// MAPMANAGER scan them and compares its records with the offsets, versions and ids that went in.
// MAPMANAGERTEST owns the folder and one manager; since ScanMaps appends to its list, table tests
// take a new manager or call Rescan. MAPMANAGERDB adds the map list service, language and state
// that have to stand before a GEODB opens the listed maps. Folder, partner and service are
// process-wide, so the teardowns reset them.
std::string Narrow(const char16_t* p)
{
    std::string s;
    // A character outside ASCII becomes '?', so it cannot pass for the plain letter a test
    // expects.
    for (; *p; p++)
        s += *p < 0x80 ? char(*p) : '?';
    return s;
}

// Widens byte by byte, which is right for ASCII text only. It serves for the temporary paths that
// go into the registry.
std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// What the plan does not set here keeps its defaults, so these maps differ in version and id only.
// The 127-member test counts on maps with different ids having the same length.
MAPBYTES Map(DWORD nVersion, DWORD nMapId)
{
    MAPPLAN plan;
    plan.nVersion = nVersion;
    plan.nMapId = nMapId;
    return WriteMap(plan);
}

// Works on its own copy, so the caller's map stays whole and can still be used for other cases.
MAPBYTES Cut(MAPBYTES bytes, size_t n)
{
    bytes.resize(n);
    return bytes;
}

// A set header with the given offset words (a 0 word after them when there is room), the
// members placed at their offsets, and the file as long as nSize (at least as the members).
MAPBYTES RawSet(const std::vector<DWORD>& aOffsets,
                const std::vector<std::pair<DWORD, MAPBYTES>>& aPlaced, size_t nSize)
{
    // Zero bytes fill the header, so the word after the last offset reads as 0 and ends the list.
    // An offset without a placed member does not lengthen the file: RawSet({100000}, {}, 0) is a
    // bare header whose offset points far past its end.
    MAPBYTES bytes(std::max<size_t>(nSize, MAPSET_HEADER_BYTES), 0);
    PutWord(bytes, 0, MAPSET_MAGIC);
    // Word 0 is the magic, so offset i sits at byte 4 + 4 * i: the first at 4, the second at 8,
    // the 127th at 508, which is the last word of the 512-byte header.
    for (size_t i = 0; i < aOffsets.size(); i++)
        PutWord(bytes, DWORD(4 + 4 * i), aOffsets[i]);
    for (const auto& placed : aPlaced) {
        // The file has to grow before the copy, or std::copy would write past the end of the
        // vector.
        if (bytes.size() < placed.first + placed.second.size())
            bytes.resize(placed.first + placed.second.size());
        std::copy(placed.second.begin(), placed.second.end(), bytes.begin() + placed.first);
    }
    return bytes;
}

// What a test expects of one record. nEnd is exclusive: it is the offset of the next member, or
// the file size for the last one.
struct LISTED {
    int32_t nOffset, nEnd;
    DWORD nVersion, nMapId;
    int nLevel;
    bool operator==(const LISTED& o) const
    {
        return nOffset == o.nOffset && nEnd == o.nEnd && nVersion == o.nVersion &&
               nMapId == o.nMapId && nLevel == o.nLevel;
    }
};
// GoogleTest finds this by argument-dependent lookup and prints failed comparisons with it. The id
// is in hex, and std::dec switches back so that the level stays decimal.
void PrintTo(const LISTED& l, std::ostream* os)
{
    *os << "{" << l.nOffset << ", " << l.nEnd << ", v" << l.nVersion << ", id " << std::hex
        << l.nMapId << std::dec << ", level " << l.nLevel << "}";
}

// The desktop partner of the tests: connected or not, and which map id it holds.
class FAKEPARTNER : public MAPPARTNER
{
public:
    int IsConnected() override { return bConnected; }
    int32_t QueryMapSize(DWORD nMapId) override
    {
        // Noting each question lets a test check how often the manager asks, and that it does not
        // ask at all while the partner is disconnected.
        aAsked.push_back(nMapId);
        // The size stands for "held" and 0 for "not held"; the tests do not depend on the exact
        // number.
        return nMapId == nHeldId ? 123456 : 0;
    }
    int bConnected = 1;
    // No map in these tests has id 0, so with this value the partner lacks every one of them.
    DWORD nHeldId = 0;
    std::vector<DWORD> aAsked;
};

class COUNTINGCALLBACK : public MAPCHANGECALLBACK
{
public:
    void Notify() override { nCalls++; }
    int nCalls = 0;
};

class MAPMANAGERTEST : public ::testing::Test
{
protected:
    void SetUp() override { NewProgramFolder(); }
    void TearDown() override
    {
        // The partners are local variables of the test bodies and are gone by now, so the global
        // pointer must not keep one.
        SetMapPartner(nullptr);
        ZQOSSetProgramPath(nullptr);
        ZQSetProgramFolder("");
    }
    // A fresh program folder with an empty "maps" folder and a registry of its own.
    void NewProgramFolder()
    {
        // A test may call this several times. The process-wide paths then move to the new folder,
        // while the fixture's manager keeps the records it has.
        sDir = ZQMakeTempDir("mapmanager");
        ZQSetProgramFolder(sDir.c_str());
        // The registry file registry.ini lies beside this path, so a MapDir value set in one
        // folder does not reach the next test.
        ZQOSSetProgramPath((sDir + "/zerv").c_str());
        fs::create_directories(sDir + "/maps");
    }
    // Writes a file below the program folder, making its folders.
    std::string Put(const std::string& sName, const MAPBYTES& bytes)
    {
        std::string sPath = sDir + "/" + sName;
        // Makes the card folders too, such as SDCARD/Zerv/maps. A backslash is an ordinary
        // character in a Linux file name and makes no folder here.
        fs::create_directories(fs::path(sPath).parent_path());
        if (bytes.empty()) // the writer hands fwrite no buffer for no bytes
            fclose(fopen(sPath.c_str(), "wb"));
        else
            EXPECT_TRUE(WriteBytesToFile(sPath, bytes)) << sPath;
        return sPath;
    }
    // Keeps the order of the list, so comparing the result also checks the order in which the scan
    // found the files.
    std::vector<std::string> Names()
    {
        std::vector<std::string> a;
        for (int i = 0; i < manager.GetMapList()->GetCount(); i++)
            a.push_back(Narrow(manager.GetMapList()->Get(i)->GetFileName()));
        return a;
    }
    std::vector<LISTED> Listed()
    {
        std::vector<LISTED> a;
        for (int i = 0; i < manager.GetMapList()->GetCount(); i++) {
            const MAPRECORD& r = *manager.GetMapList()->Get(i);
            a.push_back({r.nOffset, r.nEnd, r.nVersion, r.nMapId, r.nLevel});
        }
        return a;
    }
    // Also checks the kind of each entry, so a test that calls this fails if a file was rejected
    // for another reason.
    std::vector<std::string> Rejected()
    {
        std::vector<std::string> a;
        for (int i = 0; i < manager.GetRejected().GetCount(); i++) {
            EXPECT_EQ(manager.GetRejected()[i]->nKind, REJECTEDMAP_UNSUPPORTED_VERSION);
            a.push_back(Narrow(manager.GetRejected()[i]->szFileName));
        }
        return a;
    }
    // Empties the list first because ScanMaps adds to what is there: two scans of four files would
    // leave eight records. The list of rejected files is not emptied by this.
    void Rescan()
    {
        manager.ClearMapList();
        EXPECT_EQ(manager.ScanMaps(), 1);
    }

    std::string sDir;
    MAPMANAGER manager;
};

// ---- What the scan lists ---------------------------------------------------------------------

struct SCANCASE {
    // Shown by SCOPED_TRACE, so a failure inside the loop names its case.
    const char* szWhy;
    MAPBYTES bytes;
    std::vector<LISTED> aListed;
    // Counts rejected files, not members: a set with two unsupported members still adds one.
    int nRejected;
    bool bUnreadable = false; // the file holds no map to read: named for the user
};

TEST_F(MAPMANAGERTEST, ScanListsEveryReadableMemberAndRejectsUnsupportedVersions)
{
    // The ids are steps of 0x400, the lowest bit above the 10 that an id query ignores, so the
    // three count as different maps.
    const DWORD ID = 0x00000400, ID2 = 0x00000800, ID3 = 0x00000C00;
    MAPBYTES whole = Map(100, ID);
    const int32_t nWhole = int32_t(whole.size());
    std::vector<DWORD> a3;
    // WriteMapSet hands back the offsets it chose. Each member must end where the next begins, and
    // the last one at the size of the set.
    MAPBYTES three = WriteMapSet({Map(100, ID), Map(120, ID2), Map(299, ID3)}, &a3);
    const int32_t o1 = int32_t(a3[0]), o2 = int32_t(a3[1]), o3 = int32_t(a3[2]);
    const int32_t nThree = int32_t(three.size());
    std::vector<DWORD> aShort;
    // The second member is cut to 300 bytes and nothing follows it. Its header is still whole, so
    // it must be listed with the file size as its end.
    MAPBYTES shortLast = WriteMapSet({Map(100, ID), Cut(Map(100, ID2), 300)}, &aShort);
    const int32_t nShortSet = int32_t(shortLast.size()), nSecond = int32_t(aShort[1]);
    std::vector<DWORD> aBad;
    // Versions 95 and 300 lie just outside the accepted range, on both sides of a good member that
    // must still be found between them.
    MAPBYTES twoBad = WriteMapSet({Map(95, ID), Map(100, ID2), Map(300, ID3)}, &aBad);
    // The cases sit on both sides of each limit: versions 96 to 299 are accepted, 95 and 300 are
    // not, and the level goes from 3 to 2 between the ids 0xC7FFFFFF and 0xC8000000.
    SCANCASE aCases[] = {
        {"a whole plain map", whole, {{0, nWhole, 100, ID, 3}}, 0},
        {"a plain map shorter than 512 bytes with its header whole",
         Cut(whole, 300),
         {{0, 300, 100, ID, 3}},
         0},
        {"a file too short for the id word", Cut(whole, MAPH_MAP_ID + 3), {}, 0, true},
        {"an empty file", MAPBYTES(), {}, 0, true},
        {"a set whose only member lies past the end", RawSet({100000}, {}, 0), {}, 0, true},
        {"a set of three: consecutive members, the last ending at the file size",
         three,
         {{o1, o2, 100, ID, 3}, {o2, o3, 120, ID2, 3}, {o3, nThree, 299, ID3, 3}},
         0},
        {"a short last member that ends exactly at the end of the file",
         shortLast,
         {{512, nSecond, 100, ID, 3}, {nSecond, nShortSet, 100, ID2, 3}},
         0},
        {"version 95", Map(95, ID), {}, 1},
        {"version 96", Map(96, ID), {{0, int32_t(Map(96, ID).size()), 96, ID, 3}}, 0},
        {"version 299", Map(299, ID), {{0, int32_t(Map(299, ID).size()), 299, ID, 3}}, 0},
        {"version 300", Map(300, ID), {}, 1},
        {"id 0xC7FFFFFF is level 3",
         Map(100, 0xC7FFFFFF),
         {{0, int32_t(Map(100, 0xC7FFFFFF).size()), 100, 0xC7FFFFFF, 3}},
         0},
        {"id 0xC8000000 is level 2",
         Map(100, 0xC8000000),
         {{0, int32_t(Map(100, 0xC8000000).size()), 100, 0xC8000000, 2}},
         0},
        {"two unsupported members of three: one rejected entry, the good member listed",
         twoBad,
         {{int32_t(aBad[1]), int32_t(aBad[2]), 100, ID2, 3}},
         1},
    };
    for (const SCANCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        NewProgramFolder();
        // A manager of its own for each case, so no records or rejected files carry over from the
        // one before.
        MAPMANAGER fresh;
        Put("maps/case.tzq", c.bytes);
        // The scan reports success even when no map was found, so the cases have to be told apart
        // by the lists.
        EXPECT_EQ(fresh.ScanMaps(), 1);
        std::vector<LISTED> a;
        for (int i = 0; i < fresh.GetMapList()->GetCount(); i++) {
            const MAPRECORD& r = *fresh.GetMapList()->Get(i);
            a.push_back({r.nOffset, r.nEnd, r.nVersion, r.nMapId, r.nLevel});
            // The record's name has the folder part and a backslash, although the file is
            // maps/case.tzq on disk. The lists of rejected and unreadable files hold the bare file
            // name.
            EXPECT_EQ(Narrow(r.GetFileName()), "maps\\case.tzq");
            EXPECT_EQ(r.nSize, 0);
            EXPECT_EQ(r.nFlags, 0u);
            EXPECT_EQ(r.nColour, 0u);
        }
        EXPECT_EQ(a, c.aListed);
        EXPECT_EQ(fresh.GetRejectedCount(), c.nRejected);
        ASSERT_EQ(fresh.GetRejected().GetCount(), c.nRejected);
        if (c.nRejected) {
            EXPECT_EQ(Narrow(fresh.GetRejected()[0]->szFileName), "case.tzq");
        }
        char16_t aNames[64];
        EXPECT_EQ(fresh.ListUnreadable(aNames, 64), c.bUnreadable ? 1 : 0);
        EXPECT_EQ(Narrow(aNames), c.bUnreadable ? "case.tzq" : "");
    }
}

// The files that hold no map are named in the order of the scan, the last scan's only; a file
// the user may not read counts (where the user is not one who reads every file).
TEST_F(MAPMANAGERTEST, TheLastScanNamesTheFilesThatHoldNoMap)
{
    Put("maps/a_empty.tzq", MAPBYTES());
    Put("maps/b_good.tzq", Map(100, 0x400));
    Put("maps/c_cut.tzq", Cut(Map(100, 0x800), 20));
    Put("maps/d_locked.tzq", Map(100, 0xC00));
    fs::permissions(sDir + "/maps/d_locked.tzq", fs::perms::none);
    // Root can read the file in spite of its permissions. The test asks the system instead of
    // assuming, and expects one name fewer in that case.
    const bool bLockedReadable = access((sDir + "/maps/d_locked.tzq").c_str(), R_OK) == 0;
    Rescan();
    char16_t aNames[200];
    EXPECT_EQ(manager.ListUnreadable(aNames, 200), bLockedReadable ? 2 : 3);
    EXPECT_EQ(Narrow(aNames),
              bLockedReadable ? "a_empty.tzq, c_cut.tzq" : "a_empty.tzq, c_cut.tzq, d_locked.tzq");
    // Room for seven characters and the terminator, so the list is cut after "a_empty" and still
    // ends properly.
    char16_t aCut[8];
    manager.ListUnreadable(aCut, 8);
    EXPECT_EQ(Narrow(aCut), "a_empty");
    // With its permissions back the file is an ordinary map again, so the last scan lists it
    // beside b_good.tzq and the count is 2.
    fs::permissions(sDir + "/maps/d_locked.tzq", fs::perms::owner_all);
    fs::remove(sDir + "/maps/a_empty.tzq");
    fs::remove(sDir + "/maps/c_cut.tzq");
    Rescan();
    EXPECT_EQ(manager.ListUnreadable(aNames, 200), 0);
    EXPECT_EQ(Narrow(aNames), "");
    EXPECT_EQ(manager.GetMapList()->GetCount(), 2);
}

// Offsets come from the file: a member before the end of the set header, out of order or at
// or beyond the end of the file is not a map; the members around it still are.
TEST_F(MAPMANAGERTEST, SetOffsetsThatCannotNameAMemberAreSkipped)
{
    MAPBYTES m = Map(100, 0x400);
    // Two copies of the map are placed at 512 and 512 + nLen in each case, so the file is always
    // 512 + 2 * nLen bytes long and only the offset words differ.
    const DWORD nLen = DWORD(m.size());
    struct OFFSETCASE {
        const char* szWhy;
        std::vector<DWORD> aOffsets;
        std::vector<std::pair<int32_t, int32_t>> aRanges;
    } aCases[] = {
        {"below the set header", {100, 512}, {{512, int32_t(512 + 2 * nLen)}}},
        {"equal to the one before", {512, 512}, {{512, int32_t(512 + 2 * nLen)}}},
        {"below the one before",
         {512 + nLen, 512},
         {{int32_t(512 + nLen), int32_t(512 + 2 * nLen)}}},
        {"past the end of the file", {512, 100000}, {{512, int32_t(512 + 2 * nLen)}}},
        {"at the end of the file", {512, 512 + 2 * nLen}, {{512, int32_t(512 + 2 * nLen)}}},
    };
    for (const OFFSETCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        NewProgramFolder();
        MAPMANAGER fresh;
        // When the only usable offset is 512, its range runs to the end of the file, over the
        // second copy as well. In the third case 512 + nLen comes first and is kept, and the lower
        // offset after it is dropped.
        Put("maps/set.tzq", RawSet(c.aOffsets, {{512, m}, {512 + nLen, m}}, 0));
        fresh.ScanMaps();
        std::vector<std::pair<int32_t, int32_t>> a;
        for (int i = 0; i < fresh.GetMapList()->GetCount(); i++)
            a.push_back({fresh.GetMapList()->Get(i)->nOffset, fresh.GetMapList()->Get(i)->nEnd});
        EXPECT_EQ(a, c.aRanges);
    }
}

// A set header whose 127 words are all offsets has no end word: it holds 127 members.
TEST_F(MAPMANAGERTEST, ASetHeaderWithoutItsZeroWordHolds127Members)
{
    MAPBYTES m = Map(100, 0x400);
    // Taken from one map and used as the step for all members, so the members lie back to back.
    const DWORD nLen = DWORD(m.size());
    std::vector<DWORD> aOffsets;
    std::vector<std::pair<DWORD, MAPBYTES>> aPlaced;
    for (DWORD i = 0; i < DWORD(MAPSET_MAX_MEMBERS); i++) {
        // Ids run from 0x400 to 127 * 0x400, so the last record's id shows that the list ended at
        // the right member.
        MAPBYTES member = Map(100, 0x400 * (i + 1));
        aOffsets.push_back(512 + i * nLen);
        aPlaced.push_back({512 + i * nLen, member});
    }
    // One more member follows the last: its offset would be the 128th word, past the header.
    aPlaced.push_back({512 + 127 * nLen, m});
    MAPBYTES bytes = RawSet(aOffsets, aPlaced, 0);
    // Makes sure the last header word really is an offset; a 0 there would end the list in the
    // usual way and test nothing new.
    ASSERT_NE(GetWord(bytes, 508), 0u);
    Put("maps/big.tzq", bytes);
    manager.ScanMaps();
    ASSERT_EQ(manager.GetMapList()->GetCount(), 127);
    const MAPRECORD& last = *manager.GetMapList()->Get(126);
    EXPECT_EQ(last.nMapId, 127u * 0x400);
    // The scan knows no offset after the 127th, so that member reaches to the end of the file and
    // takes in the extra map, which gets no record.
    EXPECT_EQ(last.nEnd, int32_t(bytes.size()));
}

TEST_F(MAPMANAGERTEST, AFolderNamedLikeAMapAndOtherNamesAreNotScanned)
{
    // The name alone would match, so the scan has to look at whether the entry is a folder.
    fs::create_directories(sDir + "/maps/folder.tzq");
    Put("maps/notes.tzq.txt", Map(100, 0x400));
    Put("maps/tzq", Map(100, 0x400));
    Put("maps/UPPER.TZQ", Map(100, 0x800));
    Put("maps/mixed.TzQ", Map(100, 0xC00));
    manager.ScanMaps();
    // Capital U sorts before small m, so the order follows the character codes, while the ending
    // is matched without regard to case.
    EXPECT_EQ(Names(), (std::vector<std::string>{"maps\\UPPER.TZQ", "maps\\mixed.TzQ"}));
}

// A record's name must name its file: names the list cannot hold whole, or that the record
// name's backslashes would turn into folders, are left out.
TEST_F(MAPMANAGERTEST, NamesTheRecordCannotHoldAreLeftOut)
{
    // 251 letters and ".tzq" make 255 characters, the usual limit for a Linux file name. With
    // "maps\" in front the record would need 260; the 200-letter name needs 209 and fits.
    Put("maps/" + std::string(251, 'n') + ".tzq", Map(100, 0x400));
    Put("maps/" + std::string(200, 'k') + ".tzq", Map(100, 0x800));
    // On disk this is a single file whose name contains backslashes. As a record name it would
    // read maps\a\..\b.tzq and mean another file.
    Put("maps/a\\..\\b.tzq", Map(100, 0xC00));
    manager.ScanMaps();
    EXPECT_EQ(Names(), (std::vector<std::string>{"maps\\" + std::string(200, 'k') + ".tzq"}));
}

// The fixtures `zq_maptool fixtures` writes: its set file gives one record per member at the
// offsets its header names, and only the maps of unsupported versions are rejected (the others
// are for the map database to judge when it opens them).
TEST_F(MAPMANAGERTEST, TheMapToolsFixturesScanAsTheirHeadersSay)
{
    std::vector<MAPFIXTURE> aFixtures = BuildMapFixtures();
    // Points into aFixtures, which must therefore stay unchanged until the last use below.
    const MAPFIXTURE* pSet = nullptr;
    for (const MAPFIXTURE& f : aFixtures) {
        Put("maps/" + f.sName, f.bytes);
        if (f.sName == "set.tzq")
            pSet = &f;
    }
    ASSERT_TRUE(pSet);
    manager.ScanMaps();
    std::vector<LISTED> aSet;
    for (int i = 0; i < manager.GetMapList()->GetCount(); i++) {
        const MAPRECORD& r = *manager.GetMapList()->Get(i);
        if (Narrow(r.GetFileName()) == "maps\\set.tzq")
            aSet.push_back({r.nOffset, r.nEnd, r.nVersion, r.nMapId, r.nLevel});
    }
    // Byte 8 holds the second offset word, after the magic and the first offset. It is both the
    // end of the first member and the start of the second.
    const int32_t nSecond = int32_t(GetWord(pSet->bytes, 8));
    EXPECT_EQ(aSet,
              (std::vector<LISTED>{{512, nSecond, 100, 0x00800400, 3},
                                   {nSecond, int32_t(pSet->bytes.size()), 101, 0x00C00400, 3}}));
    EXPECT_EQ(Rejected(),
              (std::vector<std::string>{"bad_version_high.tzq", "bad_version_low.tzq"}));
    EXPECT_EQ(manager.GetRejectedCount(), 2);
    // The count is the last scan's; the list keeps what every scan rejected.
    Rescan();
    EXPECT_EQ(manager.GetRejectedCount(), 2);
    EXPECT_EQ(manager.GetRejected().GetCount(), 4);
}

// ---- Folders and names -----------------------------------------------------------------------

TEST_F(MAPMANAGERTEST, MapsFolderFirstThenTheCardEachInNameOrder)
{
    Put("maps/b.tzq", Map(100, 0x400));
    Put("maps/a.tzq", Map(100, 0x800));
    // A star in front of "maps" marks records from the card, so files of the same name in both
    // places keep different record names.
    Put("SDCARD/Zerv/maps/c.tzq", Map(100, 0xC00));
    Put("SDCARD/Zerv/maps/B.tzq", Map(100, 0x1000));
    manager.ScanMaps();
    EXPECT_EQ(Names(), (std::vector<std::string>{"maps\\a.tzq", "maps\\b.tzq", "*maps\\B.tzq",
                                                 "*maps\\c.tzq"}));
    // A new scan appends; the application empties the list first.
    manager.ScanMaps();
    EXPECT_EQ(manager.GetMapList()->GetCount(), 8);
    Rescan();
    EXPECT_EQ(manager.GetMapList()->GetCount(), 4);
}

TEST_F(MAPMANAGERTEST, TheCardFoldersAreTriedInTheirOrder)
{
    // Taken together the cases give the order SDCARD, SDCARD/Zerv, SDCARD/pemomap, SDCARD/addons.
    // The scan stops at the first one that has maps, so exactly one record is expected even with
    // three folders filled.
    struct CARDCASE {
        std::vector<std::string> aFolders; // each gets a maps folder with one map
        const char* szListedFrom;
    } aCases[] = {
        {{"SDCARD/addons", "SDCARD/pemomap"}, "SDCARD/pemomap"},
        {{"SDCARD/addons", "SDCARD/pemomap", "SDCARD/Zerv"}, "SDCARD/Zerv"},
        {{"SDCARD/addons", "SDCARD/Zerv", "SDCARD"}, "SDCARD"},
        {{"SDCARD/addons"}, "SDCARD/addons"},
        {{"SDCARD/other"}, nullptr},
    };
    for (const CARDCASE& c : aCases) {
        SCOPED_TRACE(c.aFolders.back());
        NewProgramFolder();
        for (const std::string& sFolder : c.aFolders) {
            // Each map is named after its folder, so the record's name tells where it came from.
            // For "SDCARD" rfind finds no slash and returns npos; adding 1 wraps to 0 and the
            // whole string is taken.
            std::string sName = sFolder.substr(sFolder.rfind('/') + 1) + ".tzq";
            Put(sFolder + "/maps/" + sName, Map(100, 0x400));
        }
        MAPMANAGER fresh;
        fresh.ScanMaps();
        if (!c.szListedFrom) {
            EXPECT_EQ(fresh.GetMapList()->GetCount(), 0);
            continue;
        }
        std::string sFrom = c.szListedFrom;
        ASSERT_EQ(fresh.GetMapList()->GetCount(), 1);
        EXPECT_EQ(Narrow(fresh.GetMapList()->Get(0)->GetFileName()),
                  "*maps\\" + sFrom.substr(sFrom.rfind('/') + 1) + ".tzq");
    }
}

TEST_F(MAPMANAGERTEST, MapDirMovesTheFirstPass)
{
    Put("maps/here.tzq", Map(100, 0x400));
    Put("elsewhere/there.tzq", Map(100, 0x800));
    // MapDir replaces the maps folder, so here.tzq is not listed, yet the records found there
    // still begin with "maps\".
    ASSERT_EQ(ZQRegSetString(u"MapDir", Wide(sDir + "/elsewhere").c_str()), 1);
    manager.ScanMaps();
    EXPECT_EQ(Names(), (std::vector<std::string>{"maps\\there.tzq"}));
}

// ---- The desktop link's queries --------------------------------------------------------------

TEST_F(MAPMANAGERTEST, QueriesByIdMatchTheTop22Bits)
{
    // The stored id is 0x12345418. Asking for 0x123457FF or 0x12345400 leaves 0x12345400 once the
    // low 10 bits are dropped, so both find it and get the full stored id back.
    Put("maps/a.tzq", Map(100, 0x12345400 | 0x18));
    Put("maps/b.tzq", Map(100, 0x12345800));
    manager.ScanMaps();
    EXPECT_EQ(manager.FindMapId(0x12345400 | 0x3FF), 0x12345418u) << "the low 10 bits differ";
    EXPECT_EQ(manager.FindMapId(0x12345400), 0x12345418u);
    EXPECT_EQ(manager.FindMapId(0x12345C00), 0u);
    EXPECT_EQ(manager.GetMapSize(0x12345418), 0) << "the scan leaves every size at 0";
    EXPECT_EQ(manager.GetTotalSize(), 0);
    // The sizes are set by hand because the scan does not fill them in; 1000 + 24 gives the total
    // of 1024 checked below.
    manager.GetMapList()->Get(0)->nSize = 1000;
    manager.GetMapList()->Get(1)->nSize = 24;
    EXPECT_EQ(manager.GetMapSize(0x123457FF), 1000);
    EXPECT_EQ(manager.GetMapSize(0x12345800), 24);
    EXPECT_EQ(manager.GetMapSize(0x77777777), 0);
    EXPECT_EQ(manager.GetTotalSize(), 1024);
}

TEST_F(MAPMANAGERTEST, FreeSpaceIsThatOfTheProgramFolder)
{
    uint64_t nFree = manager.GetFreeSpace();
    EXPECT_GT(nFree, 0u);
    // Other programs use the same disk between the two readings, so they may differ by up to 256
    // MiB.
    EXPECT_NEAR(double(nFree), double(fs::space(sDir).available), 256.0 * 1024 * 1024);
}

TEST_F(MAPMANAGERTEST, FindRecordComparesWholeNames)
{
    Put("maps/a.tzq", Map(100, 0x400));
    Put("SDCARD/maps/a.tzq", Map(100, 0x800));
    manager.ScanMaps();
    valuelistof<MAPRECORD>* pList = manager.GetMapList();
    // The whole name counts, including the star, the case of the letters and the last character.
    // The star alone separates the two records here.
    EXPECT_EQ(MAPMANAGER::FindRecord(pList, u"maps\\a.tzq"), pList->Get(0));
    EXPECT_EQ(MAPMANAGER::FindRecord(pList, u"*maps\\a.tzq"), pList->Get(1));
    EXPECT_EQ(MAPMANAGER::FindRecord(pList, u"maps\\A.tzq"), nullptr);
    EXPECT_EQ(MAPMANAGER::FindRecord(pList, u"maps\\a.tz"), nullptr);
    // The death test runs the call in a child process, so the failed assertion does not end this
    // one. The second argument must appear in what the child prints.
    EXPECT_DEATH(MAPMANAGER::FindRecord(nullptr, u"maps\\a.tzq"), "pList");
    EXPECT_DEATH(MAPMANAGER::FindRecord(pList, nullptr), "ZQD_file");
}

// The name comes from the desktop peer: only a listed record's own file goes, from the folder
// the record stands for.
TEST_F(MAPMANAGERTEST, DeleteMapRemovesOnlyTheListedRecordsOwnFile)
{
    std::string sMapDir = sDir + "/mapdir";
    std::string sInMapDir = Put("mapdir/a.tzq", Map(100, 0x400));
    // The same file name exists in MapDir and on the card, so a deletion that ignored the star
    // would take the wrong one.
    std::string sMapDirTwin = Put("mapdir/c.tzq", Map(100, 0x800));
    std::string sOnCard = Put("SDCARD/Zerv/maps/c.tzq", Map(100, 0xC00));
    std::string sBystander = Put("mapdir/keep.txt", MAPBYTES(10, 1));
    std::string sRegistry = sDir + "/registry.ini";
    ASSERT_EQ(ZQRegSetString(u"MapDir", Wide(sMapDir).c_str()), 1);
    manager.ScanMaps();
    ASSERT_EQ(Names(), (std::vector<std::string>{"maps\\a.tzq", "maps\\c.tzq", "*maps\\c.tzq"}));

    struct DELETECASE {
        const char16_t* pName;
        const char* szWhy;
    } aRefused[] = {
        {u"maps\\keep.txt", "a file the list does not hold"},
        {u"maps\\..\\registry.ini", "a name that leaves the folder"},
        {u"\\c.tzq", "what stripping five characters of a card record used to leave"},
        {u"map", "a name shorter than the folder part"},
        {u"", "an empty name"},
        {nullptr, "no name"},
    };
    for (const DELETECASE& c : aRefused) {
        SCOPED_TRACE(c.szWhy);
        // DeleteMap returns 0 for refusals and for successful deletions alike, so what is left on
        // disk is the real check.
        EXPECT_EQ(manager.DeleteMap(c.pName), 0);
        for (const std::string& s : {sInMapDir, sMapDirTwin, sOnCard, sBystander, sRegistry})
            EXPECT_TRUE(fs::exists(s)) << s;
    }
    EXPECT_EQ(manager.DeleteMap(u"*maps\\c.tzq"), 0);
    EXPECT_FALSE(fs::exists(sOnCard));
    EXPECT_TRUE(fs::exists(sMapDirTwin)) << "the card record's name is not a name in MapDir";
    EXPECT_EQ(manager.DeleteMap(u"maps\\a.tzq"), 0);
    EXPECT_FALSE(fs::exists(sInMapDir));
    EXPECT_EQ(Names().size(), 3u) << "the records stay until the next scan";
    // The record is still listed, so the name passes the lookup and the missing file is met only
    // when deleting.
    EXPECT_EQ(manager.DeleteMap(u"maps\\a.tzq"), 0) << "a file already gone";
}

// MapDir is where DeleteMap looks for the file of a "maps\" record. When it is not set, the file
// stays and the call still returns 0.
TEST_F(MAPMANAGERTEST, WithoutMapDirAMapsFolderRecordIsNotDeleted)
{
    std::string sPath = Put("maps/a.tzq", Map(100, 0x400));
    manager.ScanMaps();
    EXPECT_EQ(manager.DeleteMap(u"maps\\a.tzq"), 0);
    EXPECT_TRUE(fs::exists(sPath));
}

// ---- Marks -----------------------------------------------------------------------------------

TEST_F(MAPMANAGERTEST, ToggleMarksByWhatThePartnerHolds)
{
    Put("maps/held.tzq", Map(100, 0x400));
    Put("maps/lacking.tzq", Map(100, 0x800));
    manager.ScanMaps();
    FAKEPARTNER partner;
    partner.nHeldId = 0x400;
    SetMapPartner(&partner);
    // The rows build on each other, since each toggle starts from the flags the one before left.
    // For a held map the first toggle sets 0x001 and 0x002 and the second takes away only 0x002;
    // for a lacking map 0x004 goes on and off.
    struct TOGGLECASE {
        const char16_t* pName;
        DWORD nFlags, nColour;
        const char* szWhy;
    } aCases[] = {
        {u"maps\\held.tzq", 0x003, 0x0000FF, "a held map marked"},
        {u"maps\\held.tzq", 0x001, 0x00FF00, "a held map unmarked"},
        {u"maps\\lacking.tzq", 0x004, 0x00FFFF, "a lacking map marked"},
        {u"maps\\lacking.tzq", 0x000, 0x006400, "a lacking map unmarked"},
    };
    for (const TOGGLECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(manager.ToggleMap(c.pName), c.nFlags);
        const MAPRECORD* pRec = MAPMANAGER::FindRecord(manager.GetMapList(), c.pName);
        EXPECT_EQ(pRec->nFlags, c.nFlags);
        EXPECT_EQ(pRec->nColour, c.nColour);
    }
    // The manager asks once for each toggle, also when a mark is taken away, because the answer
    // decides which mark is meant.
    EXPECT_EQ(partner.aAsked, (std::vector<DWORD>{0x400, 0x400, 0x800, 0x800}));
    EXPECT_EQ(manager.ToggleMap(u""), 0u);
    EXPECT_EQ(manager.ToggleMap(nullptr), 0u);
    // An empty or null name is quietly answered with 0, but a name that is not in the list fails
    // an assertion.
    EXPECT_DEATH(manager.ToggleMap(u"maps\\unknown.tzq"), "rec");
}

TEST_F(MAPMANAGERTEST, TheMarkFollowsThePartnerWhenItGetsOrLosesTheMap)
{
    Put("maps/a.tzq", Map(100, 0x400));
    manager.ScanMaps();
    FAKEPARTNER partner;
    SetMapPartner(&partner);
    EXPECT_EQ(manager.ToggleMap(u"maps\\a.tzq"), 0x004u) << "lacking: the second mark";
    partner.nHeldId = 0x400;
    // The 0x004 set while the map was lacking stays, and 0x001 and 0x002 join it: 0x004 + 0x003 =
    // 0x007. ResetMarks then removes 0x004 and leaves 0x003.
    EXPECT_EQ(manager.ToggleMap(u"maps\\a.tzq"), 0x007u) << "held now: the first mark too";
    manager.ResetMarks();
    EXPECT_EQ(manager.GetMapList()->Get(0)->nFlags, 0x003u);
}

TEST_F(MAPMANAGERTEST, ResetMarksClearsTheSecondMarkAndItsCompanionBit)
{
    Put("maps/a.tzq", Map(100, 0x400));
    manager.ScanMaps();
    MAPRECORD* pRec = manager.GetMapList()->Get(0);
    pRec->nFlags = 0xFFFFFFFF;
    manager.ResetMarks();
    // Only 0x004 and 0x400 are cleared: 0xFFFFFFFF without 0x404 is 0xFFFFFBFB.
    EXPECT_EQ(pRec->nFlags, 0xFFFFFBFBu);
    pRec->nFlags = 0x404;
    manager.ScanMaps(); // a scan clears the marks of the records it keeps too
    // The scan appended a second record for the same file, so index 0 is still the old record
    // whose flags were set by hand.
    EXPECT_EQ(manager.GetMapList()->Get(0)->nFlags, 0u);
}

TEST_F(MAPMANAGERTEST, WithoutAPartnerNothingIsConnectedAndNoMapIsHeld)
{
    // GetMapPartner gives a usable object even when none was set, so callers need no null check.
    // Setting nullptr brings that default back.
    EXPECT_EQ(GetMapPartner()->IsConnected(), 0);
    EXPECT_EQ(GetMapPartner()->QueryMapSize(0x400), 0);
    FAKEPARTNER partner;
    SetMapPartner(&partner);
    EXPECT_EQ(GetMapPartner(), &partner);
    SetMapPartner(nullptr);
    EXPECT_EQ(GetMapPartner()->IsConnected(), 0);
}

TEST(MAPLISTSERVICE, TheLeastFormsFindNoMap)
{
    DEFAULTMAPLIST list;
    MAPLISTSERVICE& service = list;
    EXPECT_EQ(service.FindMapAt(0, 0, nullptr), -1);
    // Filled beforehand, so the empty name below must have been written by the call.
    char16_t aName[8] = u"junk";
    service.GetMapNameAt(aName, 8, 0, 0);
    EXPECT_EQ(aName[0], 0);
    EXPECT_DEATH(service.GetMapNameAt(nullptr, 8, 0, 0), "ZQD_file");
}

// ---- The map under a position ----------------------------------------------------------------

// A road map whose box is (64000, 0) - (256000, 64000) and whose coverage polygon spans
// [nWest, nEast] x [-6400, 48000].
MAPBYTES CoverageMap(DWORD nMapId, int32_t nWest, int32_t nEast)
{
    MAPPLAN map;
    map.nMapId = nMapId;
    // The order is west, north, east, south. The box therefore reaches further north than the
    // coverage polygon (64000 against 48000) and less far south (0 against -6400), which lets a
    // test tell the two apart.
    map.aBox[0] = map.aRect[0] = 64000, map.aBox[1] = map.aRect[1] = 64000;
    map.aBox[2] = map.aRect[2] = 256000, map.aBox[3] = map.aRect[3] = 0;
    map.sStyleText = SampleStyleText();
    ROADMAPPLAN roads = FixtureRoadNetwork(false);
    // A reference into roads, so what is set through it below is part of the network that
    // WriteRoadMap gets.
    TREEDIRPLAN& dir = roads.treeDirectory;
    SAREADESCPLAN desc;
    desc.x0 = 0, desc.y0 = 128000, desc.nFirstBits = 13;
    SAREAITEMPLAN line; // a line of a damaged coverage level covers nothing
    line.bPoly = false;
    line.aRings = {{{64000, 0}, {256000, 64000}}};
    SAREAITEMPLAN outline;
    outline.aRings = {{{nWest, -6400}, {nEast, -6400}, {nEast, 48000}, {nWest, 48000}}};
    desc.aItems = {line, outline};
    // Has to be done before the level trees are written, because the second tree takes the length
    // of this data.
    dir.descriptorData = WriteSAreaDesc(desc, 1);
    int nBits = BitWidth(dir.nTotal);
    dir.aLevels = {{0, 0, 0}, {0, 0, 1}};
    dir.aLevelTrees = {
        WriteLevelTree(TREENODEPLAN(), 0, nBits, {0}),
        WriteLevelTree(TREENODEPLAN(), 1, nBits, {0, DWORD(dir.descriptorData.size())})};
    return WriteRoadMap(map, roads);
}

class MAPMANAGERDB : public MAPMANAGERTEST
{
protected:
    void SetUp() override
    {
        // The base class goes first, so the program folder is in place before the language, the
        // state and the service are set up.
        MAPMANAGERTEST::SetUp();
        SetMapListService(&manager);
        DBFileSetRetryPause(0);
        theLanguageCfg = new LANGUAGECFG;
        theLanguageCfg->SetLanguageKey("english US");
        theState = new APPSTATE;
    }
    void TearDown() override
    {
        // The database goes first, while the service, state and language it was opened with still
        // exist. The rest follows, and the program folder is reset last.
        pDB.reset();
        SetMapListService(nullptr);
        delete theState;
        theState = nullptr;
        delete theLanguageCfg;
        theLanguageCfg = nullptr;
        MAPMANAGERTEST::TearDown();
    }
    // Scans, then opens what the list holds as the application does.
    void Open()
    {
        // The scan must come before InitDBFiles, which opens the maps that the manager's list
        // holds at that moment.
        Rescan();
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
    }
    // Gives the names in the order of the open files. FindMapAt answers with an index into this
    // order.
    std::vector<std::string> OpenNames()
    {
        std::vector<std::string> a;
        for (int i = 0; i < pDB->lDBFiles.GetCount(); i++)
            a.push_back(Narrow(pDB->lDBFiles.Get(i)->pPathGiven));
        return a;
    }
    std::string NameAt(int32_t x, int32_t y)
    {
        char16_t aName[MAPRECORD_NAME_LENGTH];
        manager.GetMapNameAt(aName, MAPRECORD_NAME_LENGTH, x, y);
        return Narrow(aName);
    }
    std::unique_ptr<GEODB> pDB;
};

TEST_F(MAPMANAGERDB, FindMapAtAnswersTheLastMapWhoseCoverageHoldsThePoint)
{
    // Both orders are run, so the answer for the shared strip, x from 128000 to 160000, can be
    // seen to depend on the file order and not on which map lies east.
    struct ORDERCASE {
        const char* szWest; // the map covering the west part; the other covers the east
        const char* szEast;
    } aOrders[] = {{"a.tzq", "b.tzq"}, {"b.tzq", "a.tzq"}};
    for (const ORDERCASE& order : aOrders) {
        SCOPED_TRACE(order.szWest);
        NewProgramFolder();
        Put(std::string("maps/") + order.szWest, CoverageMap(0x400, 0, 160000));
        Put(std::string("maps/") + order.szEast, CoverageMap(0x800, 128000, 320000));
        Open();
        ASSERT_EQ(OpenNames(), (std::vector<std::string>{"maps\\a.tzq", "maps\\b.tzq"}));
        // The scan sorts by name, so a.tzq is always file 0. When the west map is b.tzq, nWest is
        // 1 and nEast 0.
        int nWest = order.szWest[0] == 'a' ? 0 : 1, nEast = 1 - nWest;
        // A point counts only when it is inside the box and inside the polygon, and the box
        // includes its edges. So x = 64000 is found and 63999 is not, though the west polygon
        // starts at 0, and x = 300000 fails although the east polygon reaches 320000.
        struct POINTCASE {
            int32_t x, y;
            int nFile;
            const char* szWhy;
        } aPoints[] = {
            {80000, 24000, nWest, "only the west map covers it"},
            {200000, 24000, nEast, "only the east map covers it"},
            {150000, 24000, 1, "both: the later file"},
            {200000, 56000, -1, "inside both boxes, outside both polygons"},
            {300000, 24000, -1, "outside both boxes, inside the east polygon"},
            {63999, 24000, -1, "just west of the boxes, inside the west polygon"},
            {64000, 24000, nWest, "on the boxes' west edge"},
            {256000, 24000, nEast, "on the boxes' east edge"},
            {80000, 0, nWest, "on the boxes' south edge"},
            {80000, 64000, -1, "on the boxes' north edge, outside the polygons"},
        };
        for (const POINTCASE& p : aPoints) {
            SCOPED_TRACE(p.szWhy);
            EXPECT_EQ(manager.FindMapAt(p.x, p.y, pDB.get()), p.nFile);
            // The name lookup is given no database, yet it must agree with the index found above;
            // no map gives an empty name.
            EXPECT_EQ(NameAt(p.x, p.y), p.nFile < 0 ? "" : OpenNames()[size_t(p.nFile)]);
        }
        // Closes this order's files before the next folder is made. Otherwise the reset in Open
        // would build the new GEODB while the old one still exists.
        pDB.reset();
    }
}

TEST_F(MAPMANAGERDB, NoOpenMapCoversNothing)
{
    // InitDBFiles is not called on it, so it has no open files to search.
    std::unique_ptr<GEODB> pEmpty(new GEODB);
    EXPECT_EQ(manager.FindMapAt(80000, 24000, pEmpty.get()), -1);
    EXPECT_EQ(manager.FindMapAt(80000, 24000, nullptr), -1);
    EXPECT_EQ(NameAt(80000, 24000), "");
}

TEST_F(MAPMANAGERDB, ToggleMapAtMarksTheMapUnderThePositionWhenConnected)
{
    Put("maps/a.tzq", CoverageMap(0x400, 0, 160000));
    Open();
    COUNTINGCALLBACK callback;
    manager.SetChangeCallback(&callback);
    // The position is covered, so the 0 comes from the missing partner and not from the search for
    // a map.
    EXPECT_EQ(manager.ToggleMapAt(80000, 24000), 0u) << "no partner is connected";
    FAKEPARTNER partner;
    partner.bConnected = 0;
    SetMapPartner(&partner);
    EXPECT_EQ(manager.ToggleMapAt(80000, 24000), 0u);
    // The connection is checked before the partner is asked about any map.
    EXPECT_TRUE(partner.aAsked.empty());
    partner.bConnected = 1;
    // The coverage ends at x = 160000. A toggle that finds no map marks nothing and does not call
    // the callback.
    EXPECT_EQ(manager.ToggleMapAt(200000, 24000), 0u) << "no map there";
    EXPECT_EQ(callback.nCalls, 0);
    EXPECT_EQ(manager.ToggleMapAt(80000, 24000), 0x004u);
    EXPECT_EQ(callback.nCalls, 1);
    EXPECT_EQ(manager.GetMapList()->Get(0)->nColour, 0x00FFFFu);
    // The toggle also works without a callback. The count stays at 1 although the mark changes
    // back from 0x004 to 0.
    manager.SetChangeCallback(nullptr);
    EXPECT_EQ(manager.ToggleMapAt(80000, 24000), 0x000u);
    EXPECT_EQ(callback.nCalls, 1);
}

// ---- The demo map ----------------------------------------------------------------------------

int32_t Degrees(double f)
{
    // One degree is 2^23 = 8388608 units, so 9.5 degrees give 79691776. Even 180 degrees,
    // 1509949440 units, fit into 32 bits, and llround takes the nearest unit instead of cutting
    // off.
    return int32_t(std::llround(f * 8388608.0));
}

TEST_F(MAPMANAGERDB, TheDemoMapIsListedAndOpenedAndCoversVaduz)
{
    ASSERT_TRUE(fs::exists(ZQ_DEMO_MAP)) << ZQ_DEMO_MAP;
    // The copy has its own name, and the record must show that name, since it comes from the file
    // in the folder.
    fs::copy_file(ZQ_DEMO_MAP, sDir + "/maps/liechtenstein.tzq");
    // The map draws with the program's styles and POI types, read through the file system.
    fs::copy(ZQ_SOURCE_DIR "/data/config", sDir + "/config", fs::copy_options::recursive);
    // Must run before Open, because opening the map reads the copied config files through it.
    ASSERT_EQ(ZQFileSysStart(), 1);
    Open();
    ASSERT_EQ(Names(), (std::vector<std::string>{"maps\\liechtenstein.tzq"}));
    const MAPRECORD& rec = *manager.GetMapList()->Get(0);
    DBFile* pFile = pDB->lDBFiles.Get(0);
    EXPECT_EQ(rec.nMapId, 0x0A4C0400u);
    // The scan and the map database read the header separately, so id and version must agree
    // between them.
    EXPECT_EQ(rec.nMapId, pFile->GetMapId());
    EXPECT_EQ(rec.nVersion, pFile->GetFormatVersion());
    EXPECT_EQ(rec.nLevel, 3);
    EXPECT_EQ(rec.nOffset, 0);
    // A plain map is a single member that starts at 0 and fills the file.
    EXPECT_EQ(rec.nEnd, int32_t(fs::file_size(ZQ_DEMO_MAP)));
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"maps\\liechtenstein.tzq"}))
        << "the map database opens exactly the listed maps";
    EXPECT_EQ(manager.FindMapAt(Degrees(9.5227962), Degrees(47.1392862), pDB.get()), 0) << "Vaduz";
    EXPECT_EQ(manager.FindMapAt(Degrees(8.5417), Degrees(47.3769), pDB.get()), -1) << "Zurich";
    EXPECT_EQ(NameAt(Degrees(9.5227962), Degrees(47.1392862)), "maps\\liechtenstein.tzq");
    // The database has to close its files before the file system stops; waiting for TearDown would
    // be too late.
    pDB.reset();
    ZQFileSysStop();
}

} // namespace
