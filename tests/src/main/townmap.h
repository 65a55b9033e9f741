#pragma once
// The writer-built town the golden tests draw over (a 3 x 3 street grid with background
// areas), and the file it is written to.
#include "tools/mapwriter/gridmap.h"

#include <string>

// nFlags is the map header's flag byte (bit 0: traffic on the left).
// sStyle: the map's own drawing styles; none: the program's. sRow0Name: another name of the
// northmost west-east street; none: "Row 0".
MAPBYTES BuildTown(BYTE nFlags = 0, int nPoisPerArea = 0, const std::string& sStyle = "",
                   const std::u16string& sRow0Name = u"");
// The middle of the town.
GEOCOORD TownMiddle();
// The town's surroundings on the coarser map levels: nMapLevel 1 an overview map (an id of
// the overview maps, drawn in their style) of 2 x 2 areas of tree level 4, nMapLevel 0 a base
// map of 2 x 2 far larger areas of tree level 7; each with a background of the country, a lake
// and a forest around the town.
MAPBYTES BuildTownRegion(int nMapLevel);
// Writes the town into a fresh temporary folder; its path, or "" when the write failed.
std::string WriteTownFile(const std::string& sName, BYTE nFlags = 0, int nPoisPerArea = 0,
                          const std::string& sStyle = "", const std::u16string& sRow0Name = u"");
// Writes the town's surroundings of nMapLevel beside the town file sTownFile; the path, or "".
std::string WriteTownRegionFile(const std::string& sTownFile, int nMapLevel);
