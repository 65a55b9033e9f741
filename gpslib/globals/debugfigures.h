#pragma once
// Figures that only the map view's debug overlay prints, each written by the part it
// describes: the route search's counters and its summary text, the map matcher's counters,
// the main screen's power checks and the main screen's last key. They live here, below both
// their writers and the map view. Main thread only.

// Counters of the last route search, zeroed by each search's set-up and written into the path
// log by its finishing step.
struct FINDPATHSTATISTICS {
    int anExpansions[2];
    int anFarClass23Dist[2]; // largest distance to the nearer end at a class 2-3 junction > 50 km
    int anFarClass23Step[2]; // the expansion count when it was seen
    int anFarClass3Dist[2];
    int anFarClass3Step[2];
    int anClassExpansions[2][8];
    int anFrcDist[2]; // -1 from set-up on
    int nTotalSteps;
    int nFirstMeetStep; // -1 until the first meeting
    int nAreaBlocks;    // node blocks made
    int nAreaBlockBytes;
    int nJNew; // junction-node arrays made
    int nJNewBytes;
    int nJAlloc; // label arrays made
    int nJAllocBytes;
    int nJLoad;           // label look-ups on taking a junction
    int nIrrelevant;      // labels skipped as not worth expanding
    int nCategoryLookups; // class-5 segments looked up for the category test
    int nCategoryRejected;
    int nRelaxedPasses; // passes with relaxed rules opened after a direction ran dry
};
inline FINDPATHSTATISTICS theFindPathStatistics;

// The route summary of the last finished search, which the path log and the itinerary log
// append.
enum { FINDPATH_STATISTICS_CHARS = 1024 };
inline char szFindPathStatistics[FINDPATH_STATISTICS_CHARS];

// The map matcher's counters: the fixes it processed, the candidate roads its last update
// kept, and the updates that ended without a matched road.
struct MAPMATCHERFIGURES {
    int nUpdates;
    int nCandidates;
    int nUnmatched;
};
inline MAPMATCHERFIGURES theMapMatcherFigures;

// The main screen's power rules at their last check: the checks in a row with nothing of
// interest, and whether the display is dimmed (or the window minimised).
struct POWERFIGURES {
    int nQuietChecks;
    int bDisplayDimmed;
};
inline POWERFIGURES thePowerFigures;

// The main screen's last key-down: the key code its key table gave and the raw key.
struct MAINKEYFIGURES {
    int nKey;
    int nRawKey;
};
inline MAINKEYFIGURES theMainKeyFigures;
