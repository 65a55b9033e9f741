#pragma once
// POICSV: the POI type table, read from "config/poi_types.csv" through theFileSystem. It
// names the POI groups and subgroups that map POIs carry and gives each subgroup its icon.
// One map-independent cached object (OBJID_POICSV), built on first use by theGeoDB's loader.
// The file is 8-bit text, one row a line, without a header line:
//   "group name",number,"subgroup name",icon,group,subgroup,number
// A missing file gives an empty table, and a line longer than 511 characters or with an
// unclosed quote is skipped; both with a warning. A line that does not start with a quote is a
// broken installation: fatal ("*pRow == '\"'"). Main thread only.
#include "gpslib/geodb/geodbobj.h"
#include "lumora/base/libc/listof.h"

const char* const POICSV_FILE = "config/poi_types.csv";
const int POICSV_LINE_CHARS = 511;

struct POICSVREC {
    char* szGroupName = nullptr;    // dictionary key; owned (StrDup)
    int nNumber = 0;                // kept, not used
    char* szSubgroupName = nullptr; // dictionary key; owned (StrDup)
    int nIcon = 0;                  // phase of the POI icon sprite
    int nGroup = 0;                 // nGroupId of the map POIs of this row
    int nSubgroup = 0;
    int nNumber2 = 0; // kept, not used
    ~POICSVREC();
};

class POICSV : public GEODBOBJ
{
public:
    // Reads POICSV_FILE into lRecs; 0 when it could not be read (the table stays empty;
    // without a file system at all, silently).
    int Load();
    // Appends the rows of a file's text.
    void Parse(const char* szText);
    // The first row of the group and subgroup, or null.
    const POICSVREC* Find(int nGroup, int nSubgroup) const;

    listof<POICSVREC> lRecs;

private:
    void ParseRow(const char* pRow);
};
