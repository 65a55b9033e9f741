/*
 * Paints coloured stripes over the cells of a sprite table and turns pen drags into script calls.
 * DrawCellExtra drives the drawing: it asks GetStripeSprite for the item's picture, and on a miss
 * MakeStripes paints one from the attached colour model. Table and model point at each other;
 * SetColorModel, ForgetColorModel and the model's destructor keep both ends in step, so either may
 * be destroyed first. Pictures stay cached until ClearItems, and the model does not tell the table
 * when its stripes change. The pen handlers share the drag positions, from which OnPenUp tells a
 * click from a drag.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorspritetablecolor.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/sprites/zqspritestock.h"
#include "lumora/modules/zqui/zquivar.h"

#include <algorithm>
#include <cstdlib>

static const CommandTableEntry aColorTableMembers[] = {
    {"ONMOUSEMOVE", ZQUI_ONMOUSEMOVE},
    {"ONENDDRAG", ZQUI_ONENDDRAG},
    {"STRIPE_ORIENTATION", ZQUI_STRIPE_ORIENTATION},
    {"STRIPE_SIZE", ZQUI_STRIPE_SIZE},
    {"STRIPE_OFFSETX", ZQUI_STRIPE_OFFSETX},
    {"STRIPE_OFFSETY", ZQUI_STRIPE_OFFSETY},
    {"STRIPE_ALPHA", ZQUI_STRIPE_ALPHA},
    {nullptr, -1},
};

// MakeStripes keeps stripe indices in the same 16-bit pixels while it works, so there this value
// also marks a pixel that no stripe covers.
static const ZQPIXEL KEY_COLOR = 0xF81F; // transparent
static const int CLICK_DISTANCE = 20;    // a release this near the press is a click

// Tests for the prefix without regard to ASCII case, so "Vertical" and "verticals" both pass. A
// null pointer reads as an empty string, and a text shorter than the word fails at its terminating
// 0, before anything beyond it is read.
static bool BeginsWithVertical(const char* sz)
{
    static const char szWord[] = "VERTICAL";
    for (int i = 0; szWord[i]; i++) {
        char c = sz ? sz[i] : 0;
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
        if (c != szWord[i])
            return false;
    }
    return true;
}

ZQPIXEL ZQUIStripeColor(int nColorIndex)
{
    static const ZQPIXEL aColors[3] = {0xF800, 0x07E0, 0x001F};
    // A C++ remainder keeps the sign of the index, so 3 is added before the second one: -1 gives
    // -1, then 2, which is blue; 4 gives 1, then 4, then 1, which is green.
    return aColors[((nColorIndex % 3) + 3) % 3];
}

// ---- The colour model -------------------------------------------------------------------------

ZQUICOLORMODEL::ZQUICOLORMODEL(int nEntries)
    : lEntries(size_t(std::max(nEntries, 0))), pColorTable(nullptr)
{
}

ZQUICOLORMODEL::~ZQUICOLORMODEL()
{
    // Going while a table shows it: the table must not keep a pointer to it.
    if (pColorTable)
        pColorTable->ForgetColorModel(this);
}

void ZQUICOLORMODEL::SetTotal(int nEntry, int nValue)
{
    if (nEntry >= 0 && nEntry < int(lEntries.size()))
        lEntries[size_t(nEntry)].nTotal = nValue;
}

int ZQUICOLORMODEL::GetTotal(int nEntry)
{
    return nEntry >= 0 && nEntry < int(lEntries.size()) ? lEntries[size_t(nEntry)].nTotal : 0;
}

void ZQUICOLORMODEL::AddStripe(int nEntry, COLORSTRIPE* pStripe)
{
    // Ownership is taken before the entry is checked, so a stripe meant for an entry outside the
    // model is deleted on return.
    std::unique_ptr<COLORSTRIPE> p(pStripe);
    if (p && nEntry >= 0 && nEntry < int(lEntries.size()))
        lEntries[size_t(nEntry)].lStripes.push_back(std::move(p));
}

void ZQUICOLORMODEL::ClearStripes(int nEntry)
{
    if (nEntry >= 0 && nEntry < int(lEntries.size()))
        lEntries[size_t(nEntry)].lStripes.clear();
}

int ZQUICOLORMODEL::GetStripeCount(int nEntry)
{
    return nEntry >= 0 && nEntry < int(lEntries.size())
               ? int(lEntries[size_t(nEntry)].lStripes.size())
               : 0;
}

COLORSTRIPE* ZQUICOLORMODEL::GetStripe(int nEntry, int k)
{
    // GetStripeCount is 0 for an entry outside the model, so this one test covers both indices.
    // The stripe remains the model's: the pointer holds until ClearStripes or the end of the
    // model, and adding more stripes does not move it.
    if (k < 0 || k >= GetStripeCount(nEntry))
        return nullptr;
    return lEntries[size_t(nEntry)].lStripes[size_t(k)].get();
}

// ---- The table --------------------------------------------------------------------------------

ZQUI_VECTOR_SPRITETABLE_COLOR::ZQUI_VECTOR_SPRITETABLE_COLOR(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_SPRITETABLE(pLayerIn), bHorizontal(1), nStripeSize(0), nStripeOffsetX(0),
      nStripeOffsetY(0), nStripeAlpha(16), nDragStartX(0), nDragStartY(0), nDragX(0), nDragY(0),
      bDragging(0), pOnMouseMove(nullptr), pOnEndDrag(nullptr), pColorModel(nullptr)
{
}

ZQUI_VECTOR_SPRITETABLE_COLOR::~ZQUI_VECTOR_SPRITETABLE_COLOR()
{
    // The pictures leave the layer before they are deleted. Letting go of the model comes last and
    // destroys it if it is owned.
    RemoveItemsFromLayer();
    DeleteStripeSprites();
    SetColorModel(nullptr);
}

void ZQUI_VECTOR_SPRITETABLE_COLOR::SetColorModel(ZQUICOLORMODEL* pNew)
{
    if (pColorModel) {
        ZQUICOLORMODEL* pOld = pColorModel;
        // Attaching the model that is already attached just passes through null and back; it is
        // not destroyed.
        pColorModel = nullptr;
        if (pOld != pNew) {
            // Cleared before the delete, because the model's destructor would otherwise call
            // ForgetColorModel on this table in the middle of the exchange.
            pOld->pColorTable = nullptr;
            if (pOld->bOwnedByWidget)
                delete pOld;
        }
    }
    if (pNew) {
        // A model serves one table at a time: another table that shows it gives it up first, and
        // does so without destroying it, even when it is owned.
        if (pNew->pColorTable && pNew->pColorTable != this)
            pNew->pColorTable->ForgetColorModel(pNew);
        pColorModel = pNew;
        pNew->pColorTable = this;
    }
    ContentChanged();
}

void ZQUI_VECTOR_SPRITETABLE_COLOR::ForgetColorModel(ZQUICOLORMODEL* p)
{
    // Nothing is deleted here, since the call can come from the model's own destructor. The
    // comparison keeps a different model, attached in the meantime, in place.
    if (pColorModel == p) {
        pColorModel = nullptr;
        ContentChanged();
    }
    if (p->pColorTable == this)
        p->pColorTable = nullptr;
}

void ZQUI_VECTOR_SPRITETABLE_COLOR::DeleteStripeSprites()
{
    for (STRIPESPRITE& r : lStripeSprites)
        DeleteLayerSprite(r.pSprite);
    lStripeSprites.clear();
}

void ZQUI_VECTOR_SPRITETABLE_COLOR::ClearItems()
{
    RemoveItemsFromLayer();
    DeleteStripeSprites();
    ZQUI_VECTOR_SPRITETABLE::ClearItems();
}

ZQSPRITE* ZQUI_VECTOR_SPRITETABLE_COLOR::GetStripeSprite(int nItem, int nWidth, int nHeight)
{
    // The item number alone is the key: a later call with another width or height still gets the
    // first picture until the cache is emptied.
    for (const STRIPESPRITE& r : lStripeSprites) {
        if (r.nItem == nItem)
            return r.pSprite;
    }
    STRIPESPRITE r{nItem, pColorModel ? MakeStripes(pColorModel, nItem, nWidth, nHeight) : nullptr};
    // A null is cached too, so an item whose picture could not be made is not tried again at every
    // draw.
    lStripeSprites.push_back(r);
    return r.pSprite;
}

void ZQUI_VECTOR_SPRITETABLE_COLOR::DrawCellExtra(const SPRITETABLE_CELL* pCell, int x, int y)
{
    ZQSPRITE* p = GetStripeSprite(pCell->nItem, nCellW, nCellH);
    if (!p)
        return;
    p->SetZoom(DWORD(nZoom));
    if (nRotate)
        p->SetRotate(nRotate);
    p->Show(1);
    AddItemSprite(p, x, y, Z + 10);
}

namespace
{
struct SPAN {
    int nStart, nLength;
};
} // namespace

// Works in stripe indices and turns them into colours only at the end, because a seam depends on
// which stripe the neighbour belongs to and two stripes may share a colour. The result is null for
// an empty size or when the sprite cannot be created; otherwise the caller owns it.
ZQSPRITE* ZQUI_VECTOR_SPRITETABLE_COLOR::MakeStripes(ZQUICOLORMODEL* pModel, int nItem, int w,
                                                     int h)
{
    if (w <= 0 || h <= 0)
        return nullptr;
    ZQSPRITE* pSprite = new ZQSPRITE;
    if (!pSprite->Create(w, h)) {
        delete pSprite;
        return nullptr;
    }
    ZQPIXEL* pPixels = pSprite->pBase->pBmp->pData;
    const int nCount = pModel->GetStripeCount(nItem);
    const int nTotal = pModel->GetTotal(nItem);
    // L is the cell's extent along the range and H the extent across it, so the arithmetic that
    // follows serves both orientations.
    const int L = bHorizontal ? w : h;
    const int H = bHorizontal ? h : w;
    if (nStripeSize == 0)
        nStripeSize = H;
    // The band is centred, then shifted by the offset, and both limits are exclusive in the test
    // below. With H 20, size 8 and offset 0, b0 is 6 and b1 is 14, so rows 7 to 13 are painted.
    const int b0 = (H - nStripeSize) / 2 + (bHorizontal ? nStripeOffsetY : nStripeOffsetX);
    const int b1 = b0 + nStripeSize;
    // The stripes in pixels, read once. A range of no length holds no stripe.
    std::vector<SPAN> aSpans;
    std::vector<int> aColors;
    // A total of 0 or less gives no spans, which avoids a division by zero and leaves the picture
    // wholly transparent. The products are formed in 64 bits so that large ranges do not overflow.
    // With L 100 and total 50, a start of 10 and a length of 5 become 20 and 10.
    for (int k = 0; k < nCount && nTotal > 0; k++) {
        const COLORSTRIPE* s = pModel->GetStripe(nItem, k);
        aSpans.push_back(
            {int(int64_t(s->nStart) * L / nTotal), int(int64_t(s->nLength) * L / nTotal)});
        aColors.push_back(s->nColorIndex);
    }
    const int n = int(aSpans.size());
    std::vector<int> aCovering;
    // Passes 1 and 2: each pixel becomes the index of the stripe that shows there, 0 on the
    // edges of horizontal stripes, or the key where none does.
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const int nAlong = bHorizontal ? x : y;
            const int nAcross = bHorizontal ? y : x;
            aCovering.clear();
            if (b0 < nAcross && nAcross < b1) {
                for (int k = 0; k < n; k++) {
                    const SPAN& s = aSpans[size_t(k)];
                    const int nEnd = s.nStart + s.nLength;
                    if (s.nStart <= nAlong && (bHorizontal ? nAlong < nEnd : nAlong <= nEnd))
                        aCovering.push_back(k);
                }
            }
            ZQPIXEL& v = pPixels[y * w + x];
            if (aCovering.empty()) {
                v = KEY_COLOR;
                continue;
            }
            const int m = int(aCovering.size());
            // A cell thinner than the number of stripes still splits into bands of one pixel.
            const int nSpan = std::max((bHorizontal ? h : w) / m, 1);
            // Overlapping stripes share the cell in equal bands, in model order, measured from the
            // cell's edge and not from b0. With h 20 and three stripes nSpan is 6: row 7 shows the
            // second, and row 19 would give 3, which the minimum brings back to 2, the last.
            const int nShown = aCovering[size_t(std::min(nAcross / nSpan, m - 1))];
            if (!bHorizontal) {
                v = ZQPIXEL(nShown);
                continue;
            }
            for (int k = 0; k < n; k++) {
                const SPAN& s = aSpans[size_t(k)];
                if (x == s.nStart || x == s.nStart + s.nLength || y == b0 || y == b1) {
                    v = 0;
                    break;
                }
                if (s.nStart <= x && x < s.nStart + s.nLength) {
                    v = ZQPIXEL(nShown);
                    break;
                }
            }
        }
    }
    // Pass 3: colours, with a transparent seam wherever the next pixel or the one below
    // belongs to another stripe. Neighbours are read before they change; a missing one
    // reads as the same value.
    std::vector<ZQPIXEL> aIndex(pPixels, pPixels + size_t(w) * size_t(h));
    const int nPixels = w * h;
    for (int i = 0; i < nPixels; i++) {
        const ZQPIXEL v = aIndex[size_t(i)];
        if (v == KEY_COLOR)
            continue;
        const bool bNextDiffers = i >= 2 && i + 1 < nPixels && aIndex[size_t(i + 1)] != v;
        const bool bBelowDiffers = i + w < nPixels && aIndex[size_t(i + w)] != v;
        if (bNextDiffers || bBelowDiffers || v >= n)
            pPixels[i] = KEY_COLOR;
        else
            pPixels[i] = ZQUIStripeColor(aColors[v]);
    }
    // TRANS_COLOR goes with the key pixels, ALPHA_LAYER with the alpha set next.
    pSprite->AddFlags(ALPHA_LAYER | TRANS_COLOR);
    pSprite->SetAlpha(BYTE(nStripeAlpha));
    return pSprite;
}

// ---- Pen --------------------------------------------------------------------------------------

int ZQUI_VECTOR_SPRITETABLE_COLOR::OnPenDown(int x, int y)
{
    bDragging = 1;
    // The last position starts out at the press, so a release without any move in between measures
    // 0 and counts as a click.
    nDragStartX = nDragX = x;
    nDragStartY = nDragY = y;
    return 1;
}

int ZQUI_VECTOR_SPRITETABLE_COLOR::OnPenDrag(int x, int y)
{
    if (bDragging) {
        // Stored before the script runs, so GetDragDX and GetDragDY already include this move.
        nDragX = x;
        nDragY = y;
        RunScript(pOnMouseMove);
    }
    return 0;
}

int ZQUI_VECTOR_SPRITETABLE_COLOR::OnPenLeave(int, int)
{
    // Later moves are ignored until the next press, but the drag positions are kept.
    bDragging = 0;
    StateChanged();
    return 1;
}

// Both axes must stay within the limit. A last move 20 right and 20 up of the press is still a
// click and goes on to the base table; 21 right alone runs ONENDDRAG.
int ZQUI_VECTOR_SPRITETABLE_COLOR::OnPenUp(int x, int y)
{
    bDragging = 0;
    // Only the last drag position counts, not the release point.
    if (std::abs(GetDragDX()) <= CLICK_DISTANCE && std::abs(GetDragDY()) <= CLICK_DISTANCE)
        return ZQUI_VECTOR_SPRITETABLE::OnPenUp(x, y);
    RunScript(pOnEndDrag);
    return 0;
}

// ---- Members ----------------------------------------------------------------------------------

int ZQUI_VECTOR_SPRITETABLE_COLOR::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aColorTableMembers, szName);
    // Names that are not in this table's own list fall through to the base, as their ids do in
    // Invoke.
    return nId != -1 ? nId : ZQUI_VECTOR_SPRITETABLE::FindMember(szName);
}

// clang-format off
int ZQUI_VECTOR_SPRITETABLE_COLOR::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_ONMOUSEMOVE:
        return AttachScript(pOnMouseMove, args[0], "ONMOUSEMOVE");
    case ZQUI_ONENDDRAG:
        return AttachScript(pOnEndDrag, args[0], "ONENDDRAG");
    case ZQUI_STRIPE_ORIENTATION:
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isString());
        // Any text that does not begin with the word, an empty one included, selects horizontal
        // stripes.
        bHorizontal = !BeginsWithVertical(args[0]->szValue);
        return ZQUI_OK;
    case ZQUI_STRIPE_SIZE:
    case ZQUI_STRIPE_OFFSETX:
    case ZQUI_STRIPE_OFFSETY:
    case ZQUI_STRIPE_ALPHA: {
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isInteger());
        // These values are only stored. MakeStripes reads them, so pictures already in the cache
        // keep their old look.
        const int n = args[0]->nValue;
        switch (nId) {
        case ZQUI_STRIPE_SIZE: nStripeSize = n; break;
        case ZQUI_STRIPE_OFFSETX: nStripeOffsetX = n; break;
        case ZQUI_STRIPE_OFFSETY: nStripeOffsetY = n; break;
        default: nStripeAlpha = n; break;
        }
        return ZQUI_OK;
    }
    default:
        return ZQUI_VECTOR_SPRITETABLE::Invoke(pCaller, nId, args);
    }
}
// clang-format on
