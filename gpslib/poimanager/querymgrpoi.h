#pragma once
// The stepped search of the map POIs nearest a centre. The POI indexes of the chosen maps are
// the leaves of each map's index set; the leaves that meet the square of the radius around the
// centre are sorted by their least distance from it, and each step reads one of them. The 300
// nearest hits are kept; once there are 300, the 300th distance becomes the radius, and a leaf
// that lies farther than it ends the search, since every later leaf is at least as far. Made
// complete by Query, stepped from the main thread's idle frames, deleted by its owner when the
// search is complete or abandoned.
#include "gpslib/poimanager/poirecordlistfactory.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/textlist.h"

class DBFile;

// A part of one map to search: POI numbers [nFirst, nEnd); with the range filter clear the
// numbers are not looked at.
struct POIQUERYRANGE {
    DBFile* pFile;
    int32_t nFirst, nEnd;
};

// One leaf of a map's index set to read.
struct POIWORKENTRY {
    int nFile;            // the map's position in the file list
    DBFile* pFile;        // the map itself
    int nBlock;           // the leaf's index number
    GEOCOORD nw, se;      // the leaf's box
    DWORD nLeast;         // metres from the centre to the box; 0 inside, 0xFFFFFFFF very far
    int32_t nFirst, nEnd; // the range of the part it was found for
};

class QUERYMGR_POI
{
public:
    // A search over the parts; the factory must filter by distance (its radius bounds the
    // leaves read). The words (none: every POI when bListAll is set) and parts are copied.
    static QUERYMGR_POI* Query(const textlistof<char16_t>* pWords,
                               const valuelistof<POIQUERYRANGE>& lRanges,
                               const POIRECORDLISTFACTORY& factory, int bListAll);
    virtual ~QUERYMGR_POI();
    QUERYMGR_POI(const QUERYMGR_POI&) = delete;
    QUERYMGR_POI& operator=(const QUERYMGR_POI&) = delete;

    // Reads the next leaf; false once the search is complete.
    virtual bool Step();
    // The nearest hits so far by distance, at most 300; none before the first leaf is read.
    virtual RECORDLIST* GetResult() const { return pResult; }

    int GetWorkCount() const { return lWork.GetCount(); }
    const POIWORKENTRY& GetWork(int n) const { return lWork[n]; }
    int GetNext() const { return nNext; }
    DWORD GetLimit() const { return nLimit; }

protected:
    QUERYMGR_POI() = default; // a search with nothing to read (tests derive scripted ones)

private:
    void BuildWorkList();

    RECORDLIST* pResult = nullptr;
    valuelistof<POIWORKENTRY> lWork;
    textlistof<char16_t> lWords;
    valuelistof<POIQUERYRANGE> lRanges;
    POIRECORDLISTFACTORY factory;
    DWORD nLimit = 0xFFFFFFFF;
    int nNext = 0;
    DWORD nRadius = 0;
    int bListAll = 0;
};
