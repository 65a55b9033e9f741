#pragma once
// Writes the traffic location section of a road map: the TMC header (location tables with
// their delta-coded codes, the descriptor block lengths) and the descriptor blocks, whose
// paths are resolved against the areas the road writer laid out. A path step is written the
// way the reader follows it: no bits at a two-way junction after the first step, so a path
// the reader would not follow is refused. Never linked into the program.
#include "gpslib/geodb/tmcdesc.h"
#include "tools/mapwriter/roadwriter.h"

#include <vector>

// A location table: codes ascending, a code may repeat.
struct TMCTABLEPLAN {
    BYTE nCountry = 0; // 4 bits
    BYTE nTable = 0;   // 6 bits
    DWORD nExtra = 0;
    std::vector<WORD> aCodes;
};

// A path: its start junction, (area << 16) | index in that area's junction list, and the
// segments it runs along, (area << 16) | index in the segment list of the area holding it.
// bAsTold writes a broken path as given: a start that names no junction is stored as is, a
// segment its junction does not have as the number one past the junction's last connection,
// and two-way junctions read nothing whichever segment was asked for.
struct TMCPATHPLAN {
    DWORD nStart = 0;
    std::vector<DWORD> aSegments;
    bool bAsTold = false;
};

struct TMCPATHSETPLAN {
    bool bPresent = false; // an absent part is one 0 bit; a present one may have no paths
    std::vector<TMCPATHPLAN> aPaths;
};

struct TMCLOCPLAN {
    WORD nFirstNeighbour = TMC_NO_NEIGHBOUR; // codes of the same table
    WORD nSecondNeighbour = TMC_NO_NEIGHBOUR;
    bool bExists = true; // stored only when there is no neighbour
    TMCPATHSETPLAN aPathSets[TMC_PATH_PARTS];
    std::vector<DWORD> aValues; // the raw part; empty = absent
};

struct TMCPLAN {
    std::vector<TMCTABLEPLAN> aTables;
    std::vector<TMCLOCPLAN> aLocations; // by global number; the rest have no data
    int nShortBlock = -1; // a broken variant: this block's stored length is half its bytes
};

// Where the section went, and what the reader must find in each block.
struct TMCLAYOUT {
    DWORD nSection = 0;                             // the length word of the header
    std::vector<DWORD> aBlockStart;                 // block count + 1 offsets
    std::vector<std::vector<DWORD>> aBlockElements; // each block's values, in order
};

// The section at nAt of the map: the header's length, the header, the blocks. Throws
// std::runtime_error for codes out of order, a neighbour equal to its location, or a path
// the reader could not follow.
MAPBYTES WriteTmcSection(const TMCPLAN& tmc, const std::vector<AREAPLAN>& aAreas,
                         const std::vector<AREALAYOUT>& aLayouts, DWORD nAt,
                         TMCLAYOUT* pLayout = nullptr);
