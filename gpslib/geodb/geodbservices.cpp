#include "gpslib/geodb/geodbservices.h"

#include "gpslib/geodb/areadesc.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/historyitem.h"

static ALGORITHM* (*pfnTheAlgorithmMaker)() = nullptr;
static OVERLAYITEMCACHE* (*pfnTheOverlayCacheMaker)() = nullptr;

DWORD ALGORITHM::FindPathBetween(int, DWORD, DWORD, DWORD, int)
{
    return 0;
}

void GeoDBSetAlgorithmMaker(ALGORITHM* (*pfnMake)())
{
    pfnTheAlgorithmMaker = pfnMake;
}

void GeoDBSetOverlayCacheMaker(OVERLAYITEMCACHE* (*pfnMake)())
{
    pfnTheOverlayCacheMaker = pfnMake;
}

ALGORITHM* GeoDBMakeAlgorithm()
{
    return pfnTheAlgorithmMaker ? pfnTheAlgorithmMaker() : new ALGORITHM;
}

OVERLAYITEMCACHE* GeoDBMakeOverlayCache()
{
    return pfnTheOverlayCacheMaker ? pfnTheOverlayCacheMaker() : new OVERLAYITEMCACHE;
}

void PathNode::Init(GEODB* pDB, int nFileNumber, DWORD nElement)
{
    nElementId = nElement;
    pGeoDB = pDB;
    nFile = nFileNumber;
    pArea = nullptr;
    bHeld = 0;
}

GEODBOBJ* PathNode::GetArea()
{
    if (!bHeld) {
        pArea = pGeoDB->GetArea(nFile, nElementId >> 16);
        bHeld = pArea != nullptr;
    }
    return pArea;
}

void PathNode::Release()
{
    if (bHeld)
        pGeoDB->ReleaseObject(pArea);
    pArea = nullptr;
    bHeld = 0;
}

static HISTORYITEM* apOwnSlots[2] = {nullptr, nullptr};
static HISTORYITEM** apTheSlots = apOwnSlots;

HISTORYITEM** GeoDBStoredSlots()
{
    return apTheSlots;
}

void GeoDBSetStoredSlots(HISTORYITEM** apSlots)
{
    apTheSlots = apSlots ? apSlots : apOwnSlots;
}

void GeoDBFreeStoredSlots()
{
    for (HISTORYITEM*& pSlot : apOwnSlots) {
        delete pSlot;
        pSlot = nullptr;
    }
}

static TRAFFICLOOKUP theNoTraffic;
static TRAFFICLOOKUP* pTheTraffic = &theNoTraffic;

void GeoDBSetTrafficLookup(TRAFFICLOOKUP* pLookup)
{
    pTheTraffic = pLookup ? pLookup : &theNoTraffic;
}

TRAFFICLOOKUP* GeoDBTrafficLookup()
{
    return pTheTraffic;
}
