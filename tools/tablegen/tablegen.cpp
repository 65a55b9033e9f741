// zq_tablegen FOLDER NAME...: writes "config/NAME.dat" beside "config/NAME.csv" in the
// program folder FOLDER for each name, with the program's own refresh (the scrambled form,
// written only when it differs), so that a fresh program folder holds both forms of its
// tables. A table that cannot be read ends the tool with status 1.
#include "gpslib/gpslibutils/scrambledtable.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: zq_tablegen PROGRAM_FOLDER NAME...\n");
        return 2;
    }
    // A tool: its memory is the C library's, not the engine's.
    ZQUseSystemHeap();
    ZQSetProgramFolder(argv[1]);
    theFileSystem = new ZQFILESYS();
    int nResult = 0;
    for (int i = 2; i < argc; i++) {
        std::string sCsv = std::string("config/") + argv[i] + ".csv";
        std::string sDat = std::string("config/") + argv[i] + ".dat";
        if (ConvertCsvToDat(sCsv.c_str(), sDat.c_str()) != 0) {
            fprintf(stderr, "zq_tablegen: cannot read %s in %s\n", sCsv.c_str(), argv[1]);
            nResult = 1;
        }
    }
    delete theFileSystem;
    theFileSystem = nullptr;
    return nResult;
}
