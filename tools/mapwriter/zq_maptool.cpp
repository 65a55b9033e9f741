// zq_maptool: the map writer's command.
//   zq_maptool fixtures DIR [--program-folder P]   writes the fixture maps into DIR
//   zq_maptool check MAP [--program-folder P]      opens MAP (plain or set file) with the
//       program's reader and walks every record kind it knows; a broken map ends the tool
//       with a non-zero status, like the program.
// The tool runs a minimal engine: engine memory and the file system rooted at the program
// folder (by default the tool's own folder).
#include "tools/mapwriter/mapwriter.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqfilesys_engine.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

static int Usage()
{
    fprintf(stderr, "usage: zq_maptool fixtures DIR | check MAP [--program-folder FOLDER]\n");
    return 2;
}

static std::string ProgramFolder(int argc, char** argv)
{
    for (int i = 3; i + 1 < argc; i++) {
        if (strcmp(argv[i], "--program-folder") == 0)
            return argv[i + 1];
    }
    char szPath[4096];
    if (!ZQOSGetProgramPath(szPath, sizeof(szPath)))
        return "";
    std::string s = szPath;
    size_t nSlash = s.rfind('/');
    return nSlash == std::string::npos ? "" : s.substr(0, nSlash);
}

static int WriteFixtures(const std::string& sDir)
{
    for (const MAPFIXTURE& f : BuildMapFixtures()) {
        if (!WriteBytesToFile(sDir + "/" + f.sName, f.bytes)) {
            fprintf(stderr, "cannot write %s/%s\n", sDir.c_str(), f.sName.c_str());
            return 1;
        }
    }
    return 0;
}

// Unpacks every page of the map's data tables; 0 when all of them unpack.
static int CheckDataTables(GEODB& db, int nFile)
{
    for (int t = 0; t < DATATABLE_COUNT; t++) {
        DATATABLEDIR* pDir = db.GetTableDirectory(nFile, t);
        DWORD nPages = pDir ? pDir->nPages : 0;
        if (pDir)
            db.ReleaseObject(pDir);
        for (DWORD p = 0; p < nPages; p++) {
            GEODBOBJ* pPage = db.GetObject(MakeTablePageId(nFile, t, p));
            bool bOk = pPage && static_cast<DATATABLEBLOCK*>(pPage)->bUnpacked;
            if (pPage)
                db.ReleaseObject(pPage);
            if (!bOk) {
                fprintf(stderr, "page %u of data table %d cannot be unpacked\n", p, t);
                return 1;
            }
        }
    }
    return 0;
}

// Reads every page of an open map, its style section and its data tables; 0 when everything read
// right.
static int WalkMap(GEODB& db, int nFile)
{
    DBFile* pFile = db.lDBFiles.Get(nFile);
    DWORD nPages = (pFile->nMemberLength + MAP_PAGE_BYTES - 1) / MAP_PAGE_BYTES;
    uint64_t nBytes = 0;
    for (DWORD p = 0; p < nPages; p++) {
        GEODBRAW* pPage = db.GetRawPage(nFile, p);
        if (!pPage)
            return 1;
        nBytes += pPage->nSize;
        db.ReleaseObject(pPage);
    }
    if (nBytes != pFile->nMemberLength) {
        fprintf(stderr, "pages hold %llu of %u bytes\n", (unsigned long long)nBytes,
                pFile->nMemberLength);
        return 1;
    }
    bool bHasStyle = pFile->GetHeaderWord(MAPH_STYLE) != pFile->GetHeaderWord(MAPH_DECODEHELPER);
    STYLEBLOCK* pStyle = db.GetStyleBlock(nFile);
    bool bStyleRead = pStyle && pStyle->pText;
    if (pStyle)
        db.ReleaseObject(pStyle);
    if (bHasStyle && !bStyleRead) {
        fprintf(stderr, "the style section cannot be unpacked\n");
        return 1;
    }
    if (CheckDataTables(db, nFile) != 0) {
        return 1;
    }
    printf("map %08X version %u data version %u: %u bytes, %u pages%s\n", pFile->GetMapId(),
           pFile->GetHeaderWord(MAPH_VERSION), pFile->GetVersion(), pFile->nMemberLength, nPages,
           bHasStyle ? ", style" : "");
    return 0;
}

static int CheckMap(const char* szPath)
{
    FILE* pFile = fopen(szPath, "rb");
    if (!pFile) {
        fprintf(stderr, "cannot open %s\n", szPath);
        return 1;
    }
    BYTE aHeader[MAPSET_HEADER_BYTES];
    size_t nRead = fread(aHeader, 1, sizeof(aHeader), pFile);
    fseeko(pFile, 0, SEEK_END);
    uint64_t nFileSize = uint64_t(ftello(pFile));
    fclose(pFile);
    DWORD aOffsets[MAPSET_MAX_MEMBERS];
    int nMembers = MapSetMemberOffsets(aHeader, nRead, aOffsets, MAPSET_MAX_MEMBERS);
    // Engine names resolve into the program folder; a host path must be absolute.
    std::error_code ec;
    std::string sAbsolute = std::filesystem::absolute(szPath, ec).string();
    char16_t aPath[1024];
    ZQOSUtf8ToWide(sAbsolute.c_str(), aPath, 1024);
    GEODB db;
    db.InitCache(8192 * 1024);
    for (int i = 0; i < nMembers; i++) {
        uint64_t nEnd = i + 1 < nMembers ? aOffsets[i + 1] : nFileSize;
        if (nEnd <= aOffsets[i]) {
            fprintf(stderr, "set member %d is out of order\n", i);
            return 1;
        }
        int nFileNumber = db.AddDBFile(aPath, aOffsets[i], DWORD(nEnd - aOffsets[i]), i);
        if (nFileNumber < 0) {
            fprintf(stderr, "cannot open %s\n", sAbsolute.c_str());
            return 1;
        }
        if (WalkMap(db, nFileNumber) != 0)
            return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    GmmInit();
    ZQSetProgramFolder(ProgramFolder(argc, argv).c_str());
    ZQFileSysStart();
    theState = new APPSTATE;
    theLanguageCfg = new LANGUAGECFG;
    int nResult;
    if (strcmp(argv[1], "fixtures") == 0)
        nResult = WriteFixtures(argv[2]);
    else if (strcmp(argv[1], "check") == 0)
        nResult = CheckMap(argv[2]);
    else
        nResult = Usage();
    delete theLanguageCfg;
    delete theState;
    ZQFileSysStop();
    return nResult;
}
