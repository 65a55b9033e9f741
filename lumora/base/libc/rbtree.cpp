/*
 * Keeps caller records sorted in a binary tree and uses node colours and rotations to hold its
 * height logarithmic in the record count. Searching, inserting, deleting and inexact lookups share
 * one descent from the root, which reports both a match and the place where a missing record would
 * hang. Insertion and deletion first change the links as in a plain search tree, then a fix-up
 * repairs the colours upward. The public calls at the end pick the form, and that choice must stay
 * the same from a tree's creation to its destruction, because it decides which marker ends a
 * branch and which allocator gets the nodes back.
 */
#include "lumora/base/libc/rbtree.h"

#include "lumora/platform/zqmemory.h"

// Red-black tree after Cormen, Leiserson, Rivest and Stein, "Introduction to Algorithms",
// chapter 13, with one shared empty-node marker per form in place of null children.
// Unlike the textbook deletion, the fix-up carries the parent of x alongside x, so the
// shared marker is never written and trees on different threads never meet in it.

struct RBTREE {
    // Nothing re-sorts nodes later, so the answer for two stored records must not change while
    // both are in the tree. Changing a key field in place can make a record unreachable.
    RBCOMPARE pfnCompare;
    const void* pUser; // handed to every comparison
    RBNODE* pRoot;     // the marker when empty
};

struct RBLIST {
    RBNODE* pRoot; // the root at opening
    RBNODE* pNext; // the next node to hand out; the marker when the walk is over
};

namespace
{

enum { BLACK = 0, RED = 1 };

// What differs between the two forms: where nodes come from and which marker they use.
struct RBFORM {
    // Ends every branch of a tree of this form. The code compares addresses with it, so a tree
    // handled with the other form's marker would be walked past its ends.
    RBNODE* pNil;
    void* (*pfnAllocNode)(size_t nSize);
    void (*pfnFreeNode)(void* pNode);
};

// The marker is black and links to itself, so the fix-ups can read the colour of an absent child
// or uncle without a test first.
RBNODE theHeapNil = {&theHeapNil, &theHeapNil, &theHeapNil, BLACK, nullptr};
RBNODE thePoolNil = {&thePoolNil, &thePoolNil, &thePoolNil, BLACK, nullptr};
const RBFORM theHeapForm = {&theHeapNil, ZQMalloc, ZQFree};
const RBFORM thePoolForm = {&thePoolNil, BlockPoolAlloc, BlockPoolFree};

// Where a descent ended: the node found (or the marker), the last node visited and the
// last comparison result.
struct RBDESCENT {
    RBNODE* pFound;
    RBNODE* pLast;
    int nLastCompare;
};

// On a match pFound and pLast are the same node. On a miss pLast has a free place on the side
// given by the sign of nLastCompare, which is where Search hangs a new node. An empty tree gives
// the marker twice and 0.
RBDESCENT Descend(const RBFORM& form, const void* pRecord, const RBTREE* pTree)
{
    RBDESCENT d = {form.pNil, form.pNil, 0};
    RBNODE* p = pTree->pRoot;
    while (p != form.pNil) {
        d.pLast = p;
        d.nLastCompare = pTree->pfnCompare(pRecord, p->pRecord, pTree->pUser);
        if (d.nLastCompare == 0) {
            d.pFound = p;
            break;
        }
        p = d.nLastCompare < 0 ? p->pLeft : p->pRight;
    }
    return d;
}

RBNODE* Leftmost(const RBFORM& form, RBNODE* p)
{
    if (p == form.pNil)
        return p;
    while (p->pLeft != form.pNil)
        p = p->pLeft;
    return p;
}

RBNODE* Rightmost(const RBFORM& form, RBNODE* p)
{
    if (p == form.pNil)
        return p;
    while (p->pRight != form.pNil)
        p = p->pRight;
    return p;
}

// The next node in order is the leftmost of the right subtree or, without one, the first ancestor
// reached from its left side. With 20 above 10 and 30, the successor of 10 is 20; from 30 the
// climb passes 20 and ends at the marker, meaning there is none.
RBNODE* Successor(const RBFORM& form, RBNODE* p)
{
    if (p == form.pNil)
        return p;
    if (p->pRight != form.pNil)
        return Leftmost(form, p->pRight);
    RBNODE* pUp = p->pParent;
    while (pUp != form.pNil && p == pUp->pRight) {
        p = pUp;
        pUp = pUp->pParent;
    }
    return pUp;
}

RBNODE* Predecessor(const RBFORM& form, RBNODE* p)
{
    if (p == form.pNil)
        return p;
    if (p->pLeft != form.pNil)
        return Rightmost(form, p->pLeft);
    RBNODE* pUp = p->pParent;
    while (pUp != form.pNil && p == pUp->pLeft) {
        p = pUp;
        pUp = pUp->pParent;
    }
    return pUp;
}

// Puts pNew where pOld hangs from its parent (or at the root).
void ReplaceChild(const RBFORM& form, RBTREE* pTree, RBNODE* pOld, RBNODE* pNew)
{
    RBNODE* pParent = pOld->pParent;
    if (pParent == form.pNil)
        pTree->pRoot = pNew;
    else if (pOld == pParent->pLeft)
        pParent->pLeft = pNew;
    else
        pParent->pRight = pNew;
}

// Lifts the right child r above n while keeping the order: r's left subtree lies between the two
// and moves under n. The right child must be a real node.
void RotateLeft(const RBFORM& form, RBTREE* pTree, RBNODE* n)
{
    RBNODE* r = n->pRight;
    n->pRight = r->pLeft;
    // An absent subtree is the shared marker, whose parent link must stay untouched.
    if (r->pLeft != form.pNil)
        r->pLeft->pParent = n;
    r->pParent = n->pParent;
    // Must come before n gets its new parent, since ReplaceChild finds the place to relink through
    // n's old one.
    ReplaceChild(form, pTree, n, r);
    r->pLeft = n;
    n->pParent = r;
}

void RotateRight(const RBFORM& form, RBTREE* pTree, RBNODE* n)
{
    RBNODE* l = n->pLeft;
    n->pLeft = l->pRight;
    if (l->pRight != form.pNil)
        l->pRight->pParent = n;
    l->pParent = n->pParent;
    ReplaceChild(form, pTree, n, l);
    l->pRight = n;
    n->pParent = l;
}

// Repairs the one rule a new red node can break, that a red node has no red parent. A red parent
// is never the root, which is black between calls, so the grandparent is a real node. The second
// branch mirrors the first.
void InsertFixup(const RBFORM& form, RBTREE* pTree, RBNODE* x)
{
    while (x != pTree->pRoot && x->pParent->nColour == RED) {
        RBNODE* pParent = x->pParent;
        RBNODE* pGrand = pParent->pParent;
        if (pParent == pGrand->pLeft) {
            RBNODE* u = pGrand->pRight;
            // With a red uncle recolouring is enough: the grandparent hands its black down to both
            // children, which keeps the black count of every path, and the check goes on from the
            // grandparent, now red.
            if (u->nColour == RED) {
                pParent->nColour = u->nColour = BLACK;
                pGrand->nColour = RED;
                x = pGrand;
                continue;
            }
            // An inner grandchild is first turned into an outer one. Inserting 30, 10, 20 puts 20
            // to the right of 10; the left rotation lifts 20 above 10, and the right rotation at
            // 30 then leaves 20 on top with 10 and 30 below.
            if (x == pParent->pRight) {
                x = pParent;
                RotateLeft(form, pTree, x);
            }
            x->pParent->nColour = BLACK;
            x->pParent->pParent->nColour = RED;
            RotateRight(form, pTree, x->pParent->pParent);
        } else {
            RBNODE* u = pGrand->pLeft;
            if (u->nColour == RED) {
                pParent->nColour = u->nColour = BLACK;
                pGrand->nColour = RED;
                x = pGrand;
                continue;
            }
            if (x == pParent->pLeft) {
                x = pParent;
                RotateRight(form, pTree, x);
            }
            x->pParent->nColour = BLACK;
            x->pParent->pParent->nColour = RED;
            RotateLeft(form, pTree, x->pParent->pParent);
        }
    }
    // The root may be red after the first insertion or after recolouring reached it. Blackening it
    // adds one to every path alike, so the balance holds.
    pTree->pRoot->nColour = BLACK;
}

// x may be the marker; its parent travels in pParent.
void DeleteFixup(const RBFORM& form, RBTREE* pTree, RBNODE* x, RBNODE* pParent)
{
    while (x != pTree->pRoot && x->nColour == BLACK) {
        if (x == pParent->pLeft) {
            RBNODE* w = pParent->pRight;
            // A red sibling is rotated above the parent, which gives x a black sibling and leaves
            // the cases below to deal with.
            if (w->nColour == RED) {
                w->nColour = BLACK;
                pParent->nColour = RED;
                RotateLeft(form, pTree, pParent);
                w = pParent->pRight;
            }
            // Painting w red makes its side equally short, so the shortage moves to the parent. If
            // the parent is red the loop stops and the last lines blacken it, which makes up for
            // the missing node.
            if (w->pLeft->nColour == BLACK && w->pRight->nColour == BLACK) {
                w->nColour = RED;
                x = pParent;
                pParent = x->pParent;
                continue;
            }
            // Only the inner child of w is red here. The rotation moves the red to the outer side,
            // where the final rotation needs it.
            if (w->pRight->nColour == BLACK) {
                w->pLeft->nColour = BLACK;
                w->nColour = RED;
                RotateRight(form, pTree, w);
                w = pParent->pRight;
            }
            w->nColour = pParent->nColour;
            pParent->nColour = BLACK;
            w->pRight->nColour = BLACK;
            RotateLeft(form, pTree, pParent);
            // The shortage is cured, and setting x to the root ends the loop.
            x = pTree->pRoot;
        } else {
            RBNODE* w = pParent->pLeft;
            if (w->nColour == RED) {
                w->nColour = BLACK;
                pParent->nColour = RED;
                RotateRight(form, pTree, pParent);
                w = pParent->pLeft;
            }
            if (w->pRight->nColour == BLACK && w->pLeft->nColour == BLACK) {
                w->nColour = RED;
                x = pParent;
                pParent = x->pParent;
                continue;
            }
            if (w->pLeft->nColour == BLACK) {
                w->pRight->nColour = BLACK;
                w->nColour = RED;
                RotateLeft(form, pTree, w);
                w = pParent->pLeft;
            }
            w->nColour = pParent->nColour;
            pParent->nColour = BLACK;
            w->pLeft->nColour = BLACK;
            RotateRight(form, pTree, pParent);
            x = pTree->pRoot;
        }
    }
    if (x != form.pNil)
        x->nColour = BLACK;
}

// The tree's own block comes from the engine heap in both forms; only the nodes differ. Null when
// memory runs out.
RBTREE* Init(const RBFORM& form, RBCOMPARE pfnCompare, const void* pUser)
{
    RBTREE* pTree = static_cast<RBTREE*>(ZQMalloc(sizeof(RBTREE)));
    if (!pTree)
        return nullptr;
    pTree->pfnCompare = pfnCompare;
    pTree->pUser = pUser;
    pTree->pRoot = form.pNil;
    return pTree;
}

// Children before their parent; iterative, so a deep tree cannot exhaust the stack.
void Destroy(const RBFORM& form, RBTREE* pTree)
{
    if (!pTree)
        return;
    RBNODE* p = pTree->pRoot;
    while (p != form.pNil) {
        if (p->pLeft != form.pNil) {
            p = p->pLeft;
        } else if (p->pRight != form.pNil) {
            p = p->pRight;
        } else {
            RBNODE* pParent = p->pParent;
            // Unhooking the freed child keeps the next look at the parent from going down to it
            // again; once both sides are gone the parent is itself a leaf and is freed.
            if (pParent != form.pNil) {
                if (pParent->pLeft == p)
                    pParent->pLeft = form.pNil;
                else
                    pParent->pRight = form.pNil;
            }
            form.pfnFreeNode(p);
            p = pParent;
        }
    }
    ZQFree(pTree);
}

// An answer other than pRecord means an equal record was already stored and the caller's one was
// not taken in. Null means no tree or no memory for a node, and the tree is then unchanged.
void* Search(const RBFORM& form, void* pRecord, RBTREE* pTree)
{
    if (!pTree)
        return nullptr;
    RBDESCENT d = Descend(form, pRecord, pTree);
    if (d.pFound != form.pNil)
        return d.pFound->pRecord;
    RBNODE* pNode = static_cast<RBNODE*>(form.pfnAllocNode(sizeof(RBNODE)));
    if (!pNode)
        return nullptr;
    pNode->pLeft = pNode->pRight = form.pNil;
    pNode->pParent = d.pLast;
    // A red node adds no black to its path, so only the colour rule towards its parent can need
    // repair.
    pNode->nColour = RED;
    pNode->pRecord = pRecord;
    if (d.pLast == form.pNil)
        pTree->pRoot = pNode;
    else if (pTree->pfnCompare(pRecord, d.pLast->pRecord, pTree->pUser) < 0)
        d.pLast->pLeft = pNode;
    else
        d.pLast->pRight = pNode;
    InsertFixup(form, pTree, pNode);
    return pRecord;
}

void* Find(const RBFORM& form, const void* pRecord, RBTREE* pTree)
{
    if (!pTree)
        return nullptr;
    RBDESCENT d = Descend(form, pRecord, pTree);
    return d.pFound != form.pNil ? d.pFound->pRecord : nullptr;
}

// Takes out a node with at most one child. When z has two, its successor y gives its record to z
// and y's node goes instead: removing 20 from above 10 and 30 puts 30 in the top node and frees
// the node that held 30. A record can therefore change nodes, and a node pointer kept across a
// deletion may dangle.
void* Delete(const RBFORM& form, const void* pRecord, RBTREE* pTree)
{
    if (!pTree)
        return nullptr;
    RBNODE* z = Descend(form, pRecord, pTree).pFound;
    if (z == form.pNil)
        return nullptr;
    void* pRemoved = z->pRecord;
    RBNODE* y = (z->pLeft == form.pNil || z->pRight == form.pNil) ? z : Successor(form, z);
    // At most one child of y is real; x is the marker when there is none.
    RBNODE* x = y->pLeft != form.pNil ? y->pLeft : y->pRight;
    RBNODE* pParent = y->pParent;
    if (x != form.pNil)
        x->pParent = pParent;
    ReplaceChild(form, pTree, y, x);
    if (y != z)
        z->pRecord = y->pRecord;
    // Losing a red node shortens no path's black count, so only a black one needs the fix-up.
    if (y->nColour == BLACK)
        DeleteFixup(form, pTree, x, pParent);
    form.pfnFreeNode(y);
    return pRemoved;
}

// Null stands for no such record, an empty or missing tree and an unknown mode. With 10, 20 and 30
// stored and 20 on top, probe 25 ends at 30 with a negative comparison: at-least and above answer
// 30, at-most and below step back to 20, and equal, next and previous answer null.
void* Lookup(const RBFORM& form, int nMode, const void* pRecord, RBTREE* pTree)
{
    if (!pTree)
        return nullptr;
    RBNODE* pResult = form.pNil;
    if (nMode == RBLOOKUP_FIRST) {
        pResult = Leftmost(form, pTree->pRoot);
    } else if (nMode == RBLOOKUP_LAST) {
        pResult = Rightmost(form, pTree->pRoot);
    } else if (nMode >= RBLOOKUP_EQUAL && nMode <= RBLOOKUP_PREV) {
        RBDESCENT d = Descend(form, pRecord, pTree);
        bool bFound = d.pFound != form.pNil;
        RBNODE* y = d.pLast;
        // Relies on the numeric order of the modes: the first three, equal, at-least and at-most,
        // accept an exact match.
        if (bFound && nMode <= RBLOOKUP_ATMOST)
            pResult = d.pFound;
        else if (!bFound &&
                 (nMode == RBLOOKUP_EQUAL || nMode == RBLOOKUP_NEXT || nMode == RBLOOKUP_PREV))
            pResult = form.pNil;
        else if (nMode == RBLOOKUP_ATLEAST || (!bFound && nMode == RBLOOKUP_ABOVE))
            pResult = d.nLastCompare > 0 ? Successor(form, y) : y;
        else if (nMode == RBLOOKUP_ATMOST || (!bFound && nMode == RBLOOKUP_BELOW))
            pResult = d.nLastCompare < 0 ? Predecessor(form, y) : y;
        else if (nMode == RBLOOKUP_NEXT || nMode == RBLOOKUP_ABOVE)
            pResult = Successor(form, d.pFound);
        else
            pResult = Predecessor(form, d.pFound);
    }
    return pResult != form.pNil ? pResult->pRecord : nullptr;
}

// A node with even one child gets three calls, a leaf one. The node is read again after the action
// returns, so the action must not insert or delete. The recursion goes as deep as the tree, which
// balancing keeps shallow.
void WalkNode(const RBFORM& form, RBNODE* p, RBACTION pfnAction, void* pArg, int nDepth)
{
    if (p == form.pNil)
        return;
    if (p->pLeft == form.pNil && p->pRight == form.pNil) {
        pfnAction(p->pRecord, RBVISIT_LEAF, nDepth, pArg);
        return;
    }
    pfnAction(p->pRecord, RBVISIT_BEFORE, nDepth, pArg);
    WalkNode(form, p->pLeft, pfnAction, pArg, nDepth + 1);
    pfnAction(p->pRecord, RBVISIT_BETWEEN, nDepth, pArg);
    WalkNode(form, p->pRight, pfnAction, pArg, nDepth + 1);
    pfnAction(p->pRecord, RBVISIT_AFTER, nDepth, pArg);
}

void Walk(const RBFORM& form, RBTREE* pTree, RBACTION pfnAction, void* pArg)
{
    if (pTree)
        WalkNode(form, pTree->pRoot, pfnAction, pArg, 0);
}

RBLIST* OpenList(const RBFORM& form, RBTREE* pTree)
{
    if (!pTree)
        return nullptr;
    RBLIST* pList = static_cast<RBLIST*>(ZQMalloc(sizeof(RBLIST)));
    if (!pList)
        return nullptr;
    pList->pRoot = pTree->pRoot;
    pList->pNext = Leftmost(form, pTree->pRoot);
    return pList;
}

void* ReadList(const RBFORM& form, RBLIST* pList)
{
    if (!pList || pList->pNext == form.pNil)
        return nullptr;
    RBNODE* p = pList->pNext;
    // The cursor already stands on the following node when a record is handed out. Deleting the
    // record just read could free that very node, as Delete may release the successor's node.
    pList->pNext = Successor(form, p);
    return p->pRecord;
}

} // namespace

static_assert(sizeof(RBNODE) <= BLOCKPOOL_BLOCK_BYTES, "tree nodes come from the block pool");

// clang-format off
RBTREE* RbInit(RBCOMPARE pfnCompare, const void* pUser) { return Init(theHeapForm, pfnCompare, pUser); }
void RbDestroy(RBTREE* pTree) { Destroy(theHeapForm, pTree); }
void* RbSearch(void* pRecord, RBTREE* pTree) { return Search(theHeapForm, pRecord, pTree); }
void* RbFind(const void* pRecord, RBTREE* pTree) { return Find(theHeapForm, pRecord, pTree); }
void* RbDelete(const void* pRecord, RBTREE* pTree) { return Delete(theHeapForm, pRecord, pTree); }
void* RbLookup(int nMode, const void* pRecord, RBTREE* pTree) { return Lookup(theHeapForm, nMode, pRecord, pTree); }
void RbWalk(RBTREE* pTree, RBACTION pfnAction, void* pArg) { Walk(theHeapForm, pTree, pfnAction, pArg); }
RBLIST* RbOpenList(RBTREE* pTree) { return OpenList(theHeapForm, pTree); }
void* RbReadList(RBLIST* pList) { return ReadList(theHeapForm, pList); }
// The cursor block comes from the engine heap in both forms; the tree and its records are
// untouched.
void RbCloseList(RBLIST* pList) { ZQFree(pList); }

RBTREE* RbPoolInit(RBCOMPARE pfnCompare, const void* pUser) { return Init(thePoolForm, pfnCompare, pUser); }
void RbPoolDestroy(RBTREE* pTree) { Destroy(thePoolForm, pTree); }
void* RbPoolSearch(void* pRecord, RBTREE* pTree) { return Search(thePoolForm, pRecord, pTree); }
void* RbPoolFind(const void* pRecord, RBTREE* pTree) { return Find(thePoolForm, pRecord, pTree); }
void* RbPoolDelete(const void* pRecord, RBTREE* pTree) { return Delete(thePoolForm, pRecord, pTree); }
void* RbPoolLookup(int nMode, const void* pRecord, RBTREE* pTree) { return Lookup(thePoolForm, nMode, pRecord, pTree); }
void RbPoolWalk(RBTREE* pTree, RBACTION pfnAction, void* pArg) { Walk(thePoolForm, pTree, pfnAction, pArg); }
RBLIST* RbPoolOpenList(RBTREE* pTree) { return OpenList(thePoolForm, pTree); }
void* RbPoolReadList(RBLIST* pList) { return ReadList(thePoolForm, pList); }
void RbPoolCloseList(RBLIST* pList) { ZQFree(pList); }
// clang-format on
