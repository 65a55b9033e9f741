#pragma once
// Red-black trees: ordered sets of caller-owned records, ordered by a comparison function
// that gets one user value with every call. Two forms with the same behaviour: Rb* takes
// its nodes from the engine heap, RbPool* from the block pool (for trees that make and
// drop nodes at a high rate); never mix the forms on one tree. A tree belongs to one
// thread. Failures answer null; nothing stops the program. Records are never copied,
// read or freed by the tree.
#include <cstdint>

struct RBTREE;
struct RBLIST;

// Negative when pA orders before pB, 0 when equal, positive after.
typedef int (*RBCOMPARE)(const void* pA, const void* pB, const void* pUser);
// Called with the record, the visit kind (RBVISIT_*), the depth (0 at the root) and the
// argument given to the walk.
typedef void (*RBACTION)(const void* pRecord, int nVisit, int nDepth, void* pArg);

enum RBLOOKUP {
    RBLOOKUP_EQUAL = 0,   // the stored record equal to the probe
    RBLOOKUP_ATLEAST = 1, // smallest record not less than the probe
    RBLOOKUP_ATMOST = 2,  // largest record not greater than the probe
    RBLOOKUP_BELOW = 3,   // largest record strictly less than the probe
    RBLOOKUP_ABOVE = 4,   // smallest record strictly greater than the probe
    RBLOOKUP_NEXT = 5,    // record after the stored one equal to the probe
    RBLOOKUP_PREV = 6,    // record before the stored one equal to the probe
    RBLOOKUP_FIRST = 7,   // smallest record; the probe is ignored
    RBLOOKUP_LAST = 8,    // largest record; the probe is ignored
};

enum RBVISIT {
    RBVISIT_BEFORE = 0,  // before the node's left subtree
    RBVISIT_BETWEEN = 1, // between its left and right subtrees
    RBVISIT_AFTER = 2,   // after its right subtree
    RBVISIT_LEAF = 3,    // a node without children, visited once
};

// One node; the block pool's blocks are sized to hold it.
struct RBNODE {
    RBNODE* pLeft;   // records ordering before this one, or the empty-node marker
    RBNODE* pRight;  // records ordering after
    RBNODE* pParent; // the marker at the root
    int32_t nColour; // 1 red, 0 black
    void* pRecord;   // the caller's record
};

RBTREE* RbInit(RBCOMPARE pfnCompare, const void* pUser);
void RbDestroy(RBTREE* pTree);
// Find or insert: the stored record equal to pRecord, else pRecord after inserting it.
void* RbSearch(void* pRecord, RBTREE* pTree);
void* RbFind(const void* pRecord, RBTREE* pTree);
// Removes the record equal to pRecord; answers the stored record that was removed.
void* RbDelete(const void* pRecord, RBTREE* pTree);
void* RbLookup(int nMode, const void* pRecord, RBTREE* pTree);
void RbWalk(RBTREE* pTree, RBACTION pfnAction, void* pArg);
// The tree must not change while a list cursor is open.
RBLIST* RbOpenList(RBTREE* pTree);
void* RbReadList(RBLIST* pList);
void RbCloseList(RBLIST* pList);

RBTREE* RbPoolInit(RBCOMPARE pfnCompare, const void* pUser);
void RbPoolDestroy(RBTREE* pTree);
void* RbPoolSearch(void* pRecord, RBTREE* pTree);
void* RbPoolFind(const void* pRecord, RBTREE* pTree);
void* RbPoolDelete(const void* pRecord, RBTREE* pTree);
void* RbPoolLookup(int nMode, const void* pRecord, RBTREE* pTree);
void RbPoolWalk(RBTREE* pTree, RBACTION pfnAction, void* pArg);
RBLIST* RbPoolOpenList(RBTREE* pTree);
void* RbPoolReadList(RBLIST* pList);
void RbPoolCloseList(RBLIST* pList);
