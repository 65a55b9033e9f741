#pragma once
// The reader's walk over a written map, shared by zq_maptool check and the converters: the
// map (a plain or set file) is opened with the program's own reader, and every page, the
// style, every road area, area tree, level tree, background descriptor, graphics and
// extension record, POI join, directory record, traffic location block, search index and
// data table is read as the program reads it. Never linked into the program.
#include <string>

// The least engine the walk needs: engine memory, the file system rooted at the program
// folder, an application state and a language configuration. One at a time.
class MAPCHECKENGINE
{
public:
    explicit MAPCHECKENGINE(const std::string& sProgramFolder);
    ~MAPCHECKENGINE();
    MAPCHECKENGINE(const MAPCHECKENGINE&) = delete;
    MAPCHECKENGINE& operator=(const MAPCHECKENGINE&) = delete;
};

// 0 when every record reads right (a summary line on standard output); 1 with the reason on
// standard error. A record the reader finds corrupt ends the process through the engine's
// fatal end, as it ends the program: run it in a process of its own where that matters.
int CheckMapFile(const char* szPath);
