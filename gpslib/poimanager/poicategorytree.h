#pragma once
// The POI categories, groups and brands of a set of maps. A map numbers its POIs by category,
// by group inside the category and by brand inside the group, so each of them is one range of
// POI numbers per map; the tree joins those ranges over the maps: one node per category, one
// per group, one entry per brand name. POIs without a brand, and brands whose name the map
// lacks, gather under the brand "Other"; a group whose only brand would be "Other" keeps no
// brands. Built in one call by POIMANAGER, owned and deleted by its caller; main thread only.
#include "lumora/base/libc/listof.h"

class GEODB;
struct POIBRANDSET;
class POIBRANDTABLE;
class POIFILTER;
class POIRESULTSET;
class POISTRUCTURE;

#define POIBRAND_OTHER u"Other"

// POI numbers [nFirst, nFirst + nCount) of the map at position nFile of the file list.
struct POITREERANGE {
    int nFile;
    int32_t nFirst, nCount;
};

class POIBRAND
{
public:
    explicit POIBRAND(const char16_t* pName); // a copy; never null nor empty
    ~POIBRAND();
    POIBRAND(const POIBRAND&) = delete;
    POIBRAND& operator=(const POIBRAND&) = delete;

    char16_t* pName;
    valuelistof<POITREERANGE> lRanges;
};

class POIGROUPNODE
{
public:
    POIGROUPNODE(int nGroupId, int nCategoryId) : nGroup(nGroupId), nCategory(nCategoryId) {}
    // One map's group record (first POI, count, brand ranges) with the map's brand names of
    // the group (none when the map has none).
    void AddFile(int32_t nFirst, int32_t nCount, const valuelistof<POITREERANGE>& lBrandRanges,
                 const POIBRANDSET* pNames, int nFile);
    void Finish();
    POIBRAND* FindBrand(const char16_t* pName) const;

    int nGroup;
    int nCategory;
    listof<POIBRAND> lBrands;
    valuelistof<POITREERANGE> lRanges;
};

class POICATEGORYNODE
{
public:
    explicit POICATEGORYNODE(int nCategoryId) : nCategory(nCategoryId) {}
    POIGROUPNODE* FindGroup(int nGroupId) const;

    int nCategory;
    valuelistof<POITREERANGE> lRanges;
    listof<POIGROUPNODE> lGroups;
};

class POICATEGORYTREE
{
public:
    explicit POICATEGORYTREE(GEODB* pDB = nullptr);
    POICATEGORYTREE(const POICATEGORYTREE&) = delete;
    POICATEGORYTREE& operator=(const POICATEGORYTREE&) = delete;

    // Adds one map's POI structure with its brand table (none when the map has none).
    void AddFile(const POISTRUCTURE* pStructure, const POIBRANDTABLE* pBrands, int nFile);
    void Finish();
    // A new result set whose query manager searches the ranges that the filter's category,
    // group and brand select; without a query manager when they select nothing.
    POIRESULTSET* Query(const POIFILTER& filter) const;
    // The brands of a group (still the tree's), or none.
    listof<POIBRAND>* FindBrands(int nCategoryId, int nGroupId) const;
    POICATEGORYNODE* FindCategory(int nCategoryId) const;

    listof<POICATEGORYNODE> lNodes;

private:
    GEODB* pDB;
};
