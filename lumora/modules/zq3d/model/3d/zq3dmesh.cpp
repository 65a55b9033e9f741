/*
 * Turns model and texture bytes into meshes and RGB565 textures, and keeps a table of counted
 * entries that pair the two. RESModelsLoad asks the stocks for its objects; their LoadObject reads
 * a stream into a block, parses it and frees the block. The parsers leave their input to the
 * caller, while the loading wrappers around them take it over. The table, the stocks and
 * theFileSystem are shared globals. Entries must all be released before RESModelsDone, which
 * insists on empty slots.
 */
#include "lumora/modules/zq3d/model/3d/zq3dmesh.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/modules/zq3d/model/3d/zq3dmath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// These three are null until their init functions run, and the shutdown functions set them back to
// null, so that a later use can build them anew.
ZQ3DMESHSTOCK* theMeshStock = nullptr;
ZQ3DTEXTURESTOCK* theTextureStock = nullptr;
std::vector<ZQ3DMODELENTRY*>* RES_Models = nullptr;

// 30000 * 65536 is 1966080000, which still fits in 32 bits. Widen replaces both starting bounds
// with the first vertex as long as its coordinates lie between -30000 and 30000 units.
static const int32_t BOUND_START = 30000 * 65536; // an empty mesh's minimum; the maximum is -

// The copy comes from new[], so its owner frees it with delete[]. Null stays null, which keeps "no
// name" apart from an empty name.
static char* DupText(const char* s)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s);
    char* p = new char[n + 1];
    memcpy(p, s, n + 1);
    return p;
}

// The scale of the edges cancels out in the division by the length. For e1 = (65536, 0, 0) and e2
// = (0, 65536, 0), z and l are both 2^32 and the result is (0, 0, 65536). Swapping the edges turns
// the normal round.
FXVEC ZQ3DUnitNormal(const FXVEC& e1, const FXVEC& e2)
{
    double x = double(e1.y) * e2.z - double(e1.z) * e2.y;
    double y = double(e1.z) * e2.x - double(e1.x) * e2.z;
    double z = double(e1.x) * e2.y - double(e1.y) * e2.x;
    double l = std::sqrt(x * x + y * y + z * z);
    // The negated test catches a NaN length as well as zero, before the divisions.
    if (!(l > 0))
        return FXVEC(0, 0, 0);
    return FXVEC(int32_t(x / l * 65536.0), int32_t(y / l * 65536.0), int32_t(z / l * 65536.0));
}

// ---- ZQ3DMESH ----

ZQ3DMESH::ZQ3DMESH()
    : pDefaultTextName(nullptr), nVertexNum(0), nNormalNum(0), nFaceNum(0), nTriangleNum(0),
      nRadius(0)
{
    szName[0] = 0;
    ResetBounds();
}

ZQ3DMESH::~ZQ3DMESH()
{
    delete[] pDefaultTextName;
}

void ZQ3DMESH::ResetBounds()
{
    vMin = FXVEC(BOUND_START, BOUND_START, BOUND_START);
    vMax = FXVEC(-BOUND_START, -BOUND_START, -BOUND_START);
}

void ZQ3DMESH::Widen(const FXVEC& v)
{
    vMin = FXVEC(std::min(vMin.x, v.x), std::min(vMin.y, v.y), std::min(vMin.z, v.z));
    vMax = FXVEC(std::max(vMax.x, v.x), std::max(vMax.y, v.y), std::max(vMax.z, v.z));
}

bool ZQ3DMESH::Reserve(int n)
{
    if (n < 1 || n > ZQ3D_MAX_TRIANGLES)
        return false;
    try {
        aVertices.assign(size_t(n) * 3, FXVEC(0, 0, 0));
        aNormals.assign(size_t(n), FXVEC(0, 0, 0));
        aFaces.assign(size_t(n), ZQ3DFACE{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The counts are set only once all three arrays exist. Faces not yet filled by AddTriangle
    // have a header of 0, so their CornerCount is 0.
    nVertexNum = 3 * n;
    nNormalNum = n;
    nFaceNum = n;
    nTriangleNum = 0;
    ResetBounds();
    return true;
}

void ZQ3DMESH::AddTriangle(const FXVEC& a, const FXVEC& b, const FXVEC& c, WORD wColor)
{
    // Beyond the reserved faces the writes below would leave the arrays, so this check has to come
    // first.
    ZQASSERT(nTriangleNum < nFaceNum);
    int t = nTriangleNum;
    const FXVEC* apCorner[3] = {&a, &b, &c};
    for (int k = 0; k < 3; k++) {
        // Triangle t has vertices 3t to 3t + 2 to itself: the second one, t = 1, fills 3, 4 and 5.
        aVertices[size_t(3 * t + k)] = *apCorner[k];
        Widen(*apCorner[k]);
    }
    FXVEC e1, e2;
    ZQVecSub(e1, b, a);
    ZQVecSub(e2, c, a);
    aNormals[size_t(t)] = ZQ3DUnitNormal(e1, e2);
    ZQ3DFACE& f = aFaces[size_t(t)];
    f = ZQ3DFACE{};
    // Three corners and a flag byte of zero.
    f.nHeader = 3;
    for (int k = 0; k < 3; k++)
        f.Corners[k].nVertex = 3 * t + k;
    f.wColor = wColor;
    f.nTextureSlot = -1;
    nTriangleNum = t + 1;
}

// The copy's empty name also keeps RESModelsLoad from finding it, since the search there compares
// szName with a "models/" path.
ZQ3DMESH* ZQ3DMESH::Clone() const
{
    ZQ3DMESH* p = new (std::nothrow) ZQ3DMESH;
    if (!p)
        return nullptr;
    try {
        p->aVertices = aVertices;
        p->aNormals = aNormals;
        p->aFaces = aFaces;
        p->pDefaultTextName = DupText(pDefaultTextName);
    } catch (const std::bad_alloc&) {
        // The destructor frees whatever was copied so far; pDefaultTextName is still null if its
        // own copy failed.
        delete p;
        return nullptr;
    }
    p->nVertexNum = nVertexNum;
    p->nNormalNum = nNormalNum;
    p->nFaceNum = nFaceNum;
    p->nRadius = nRadius;
    p->vMin = vMin;
    p->vMax = vMax;
    return p;
}

// ---- The model file ----

namespace
{

// Reads the file front to back; every read first checks that the bytes are there.
struct G3DREADER {
    const BYTE* p;
    int64_t nLength;
    int64_t nAt;

    // n is often a 32-bit count times a record size, so it is taken in 64 bits, where it cannot
    // wrap. The readers below do no checking themselves; callers ask Has first.
    bool Has(int64_t n) const { return n >= 0 && nAt + n <= nLength; }
    uint32_t U8() { return p[nAt++]; }
    uint32_t U16()
    {
        uint32_t n = uint32_t(p[nAt]) | uint32_t(p[nAt + 1]) << 8;
        nAt += 2;
        return n;
    }
    uint32_t U32()
    {
        // The low half is read in a statement of its own because the operands of | have no fixed
        // order of evaluation, and each U16 moves nAt.
        uint32_t n = U16();
        return n | U16() << 16;
    }
    int32_t S32() { return int32_t(U32()); }
};

int64_t ISqrt64(int64_t v)
{
    if (v <= 0)
        return 0;
    // The floating-point root can be off by a little for large values, so the loops move it to the
    // exact floor. The sums passed in stay below 3 * 2^48, so the squares here do not overflow.
    int64_t r = int64_t(std::sqrt(double(v)));
    while (r * r > v)
        r--;
    while ((r + 1) * (r + 1) <= v)
        r++;
    return r;
}

} // namespace

// Walks the file tag by tag and fills one mesh as the chunks turn up. Each failure goes through
// Fail, which sets the message and deletes the half-built mesh. The messages are string literals,
// so they outlive both the mesh and the data.
ZQ3DMESH* G3DParseModel(const BYTE* pData, int nLength, const char** pszError)
{
    const char* szDummy = nullptr;
    // Without a pszError the messages go to a local pointer, so the code below can assign without
    // testing.
    const char*& szError = pszError ? *pszError : szDummy;
    szError = nullptr;
    if (!pData || nLength < 4 || memcmp(pData, "G3DM", 4) != 0) {
        szError = "The file does not begin with G3DM.";
        return nullptr;
    }
    ZQ3DMESH* pMesh = new ZQ3DMESH;
    G3DREADER r{pData, nLength, 4};
    auto Fail = [&](const char* szWhy) {
        szError = szWhy;
        delete pMesh;
        return nullptr;
    };
    const char* szPast = "A chunk runs past the end of the file.";
    // Each step forward is covered by a Has check, so nAt can reach nLength but not pass it. One
    // to three bytes left over fail as a cut-off tag.
    while (r.nAt != r.nLength) {
        if (!r.Has(4))
            return Fail("The file ends inside a chunk's tag.");
        char aTag[4];
        memcpy(aTag, r.p + r.nAt, 4);
        r.nAt += 4;
        auto Is = [&](const char* szTag) { return memcmp(aTag, szTag, 4) == 0; };
        if (Is("HEAD")) {
            if (!r.Has(8))
                return Fail(szPast);
            // Each chunk handled here opens with a word that is read past and not used; in the
            // chunks with a count, that count sets how far the reader goes.
            r.U32();
            if (r.U32() != 7)
                return Fail("The format version is not 7.");
        } else if (Is("COOR")) {
            if (!r.Has(12))
                return Fail(szPast);
            r.U32();
            uint32_t n = r.U32();
            // Read to keep the position right; the value is replaced below by a radius worked out
            // from the bounds.
            pMesh->nRadius = r.S32();
            if (!r.Has(int64_t(n) * 12))
                return Fail(szPast);
            pMesh->aVertices.resize(n);
            pMesh->nVertexNum = int32_t(n);
            pMesh->ResetBounds();
            for (FXVEC& v : pMesh->aVertices) {
                // File coordinates are ten times the mesh's: 655360 becomes 65536, which is 1.0.
                // The division truncates toward zero, so -15 becomes -1.
                v.x = r.S32() / 10;
                v.y = r.S32() / 10;
                v.z = r.S32() / 10;
                pMesh->Widen(v);
            }
            // Half the diagonal of the bounding box, in 1/256 units. The shift by 8 keeps the
            // squares small. A box of 3 by 4 by 0 units gives 768, 1024 and 0, a root of 1280 and
            // a radius of 640, which is 2.5 units.
            int64_t dx = (int64_t(pMesh->vMax.x) - pMesh->vMin.x) >> 8;
            int64_t dy = (int64_t(pMesh->vMax.y) - pMesh->vMin.y) >> 8;
            int64_t dz = (int64_t(pMesh->vMax.z) - pMesh->vMin.z) >> 8;
            pMesh->nRadius = int32_t(ISqrt64(dx * dx + dy * dy + dz * dz) / 2);
        } else if (Is("NORM")) {
            if (!r.Has(8))
                return Fail(szPast);
            r.U32();
            uint32_t n = r.U32();
            if (!r.Has(int64_t(n) * 12))
                return Fail(szPast);
            pMesh->aNormals.resize(n);
            pMesh->nNormalNum = int32_t(n);
            for (FXVEC& v : pMesh->aNormals) {
                // Normals are taken as they stand, without the division by ten that the
                // coordinates get.
                v.x = r.S32();
                v.y = r.S32();
                v.z = r.S32();
            }
        } else if (Is("G3PF") || Is("G4PF")) {
            bool bQuads = Is("G4PF");
            if (!r.Has(8))
                return Fail(szPast);
            r.U32();
            uint32_t n = r.U32();
            // The shortest record is 11 bytes: a count the rest of the file cannot hold is
            // refused before anything is allocated for it.
            if (!r.Has(int64_t(n) * (bQuads ? 29 : 11)))
                return Fail(szPast);
            // A G3PF chunk starts the face list afresh while G4PF appends to it, so a file that
            // has both keeps its quads only if the triangles come first.
            if (!bQuads)
                pMesh->aFaces.clear();
            size_t nFirst = pMesh->aFaces.size();
            pMesh->aFaces.resize(nFirst + n);
            int nCorners = bQuads ? 4 : 3;
            for (uint32_t i = 0; i < n; i++) {
                ZQ3DFACE& f = pMesh->aFaces[nFirst + i];
                f = ZQ3DFACE{};
                f.nTextureSlot = -1;
                // The fixed part is a flag byte, two skipped bytes and two bytes per corner: 9 for
                // a triangle, 11 for a quad. The rest depends on the flags, hence the second check
                // further down.
                if (!r.Has(1 + 2 + 2 * nCorners))
                    return Fail(szPast);
                uint32_t nFlags = r.U8();
                // A triangle with flag byte 3 gets the header 0x303; CornerCount reads the low
                // byte back as 3.
                f.nHeader = int32_t(nFlags << 8) | nCorners;
                r.nAt += 2;
                for (int k = 0; k < nCorners; k++)
                    f.Corners[k].nVertex = int32_t(r.U16());
                // For triangles, bit 0 of the flags lengthens the skipped part and bit 1 announces
                // texture positions; quads ignore both bits. A triangle with flags 0 takes 9 + 2 =
                // 11 bytes, with flags 3 it takes 9 + 6 + 12 = 27, and a quad takes 11 + 2 + 16 =
                // 29.
                int nSkip = bQuads ? 2 : ((nFlags & 1) ? 6 : 2);
                bool bUV = bQuads || (nFlags & 2);
                if (!r.Has(nSkip + (bUV ? 4 * nCorners : 0)))
                    return Fail(szPast);
                r.nAt += nSkip;
                for (int k = 0; bUV && k < nCorners; k++) {
                    f.Corners[k].u = int32_t(r.U16());
                    f.Corners[k].v = int32_t(r.U16());
                }
            }
            // Taken from the array and not from n, so that appended quads are counted together
            // with the faces already there.
            pMesh->nFaceNum = int32_t(pMesh->aFaces.size());
        } else if (Is("TMAP")) {
            if (!r.Has(8))
                return Fail(szPast);
            r.U32();
            uint32_t n = r.U32();
            if (!r.Has(int64_t(n) * 24))
                return Fail(szPast);
            for (uint32_t i = 0; i < n; i++) {
                // The mesh has room for one name, so a second one, in this chunk or a later one,
                // is refused and not leaked over the first.
                if (pMesh->pDefaultTextName)
                    return Fail("mdl->pDefaultTextName == NULL");
                r.U32();
                char aName[21];
                memcpy(aName, r.p + r.nAt, 20);
                // A name may fill all 20 bytes without a terminator, so one is added.
                aName[20] = 0;
                r.nAt += 20;
                size_t nLen = strlen(aName);
                // Names are padded with spaces at the end, which would spoil the file path built
                // from them. At least one character is kept.
                while (nLen > 1 && aName[nLen - 1] == ' ')
                    nLen--;
                aName[nLen] = 0;
                pMesh->pDefaultTextName = DupText(aName);
            }
        }
        // Any other tag is no chunk: the search goes on four bytes further.
    }
    // Done after the last chunk because faces may come before the vertices in the file. The
    // indices were read as unsigned 16-bit values, so they need no test against zero.
    for (const ZQ3DFACE& f : pMesh->aFaces) {
        for (int k = 0; k < f.CornerCount(); k++) {
            if (f.Corners[k].nVertex >= pMesh->nVertexNum)
                return Fail("A face names a vertex beyond the vertex count.");
        }
    }
    return pMesh;
}

ZQ3DMESH* G3DLoadModel(BYTE* pData, int nLength)
{
    const char* szError = nullptr;
    ZQ3DMESH* pMesh = G3DParseModel(pData, nLength, &szError);
    // The data is released before the result is looked at, so it is freed on success and on
    // failure alike.
    delete[] pData;
    if (!pMesh)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"false", szError, nullptr);
    return pMesh;
}

// The whole stream in a block of its own; null when it cannot be read whole.
static BYTE* ReadStream(ZQFILESTREAM* pStream, int* pLength)
{
    if (!pStream || pStream->nSize < 0 || pStream->nSize > ZQFS_MAX_WHOLE_FILE)
        return nullptr;
    int n = pStream->nSize;
    BYTE* p = new (std::nothrow) BYTE[size_t(n) + 1];
    if (!p)
        return nullptr;
    // A short read counts as a failure. *pLength is written only on success, and the block then
    // belongs to the caller, who frees it with delete[].
    if (theFileSystem->Read(pStream, p, unsigned(n)) != n) {
        delete[] p;
        return nullptr;
    }
    *pLength = n;
    return p;
}

ZQ3DMESH* G3DLoadModelFromStream(ZQFILESTREAM* pStream)
{
    int n = 0;
    BYTE* p = ReadStream(pStream, &n);
    return p ? G3DLoadModel(p, n) : nullptr;
}

// ---- Textures ----

int G3DLog2(int32_t n)
{
    // A power of two shares no bit with the number below it: 256 & 255 is 0 and the answer is 8,
    // while 96 & 95 is 64 and the answer is -1.
    if (n < 2 || n > 65536 || (n & (n - 1)))
        return -1;
    return ZQFloorLog2(uint32_t(n));
}

static int AdjustChannel(int c)
{
    // Contrast stretches the distance from the middle value 128, then brightness shifts it. With
    // contrast 64 and brightness 128, a channel of 200 becomes 72 * 64 / 128 + 128 = 164. Results
    // outside 0..255 are clamped, as the packing into RGB565 relies on that range.
    int v = (c - 128) * thePictureContrast / 128 + thePictureBrightness;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

ZQPIXEL G3DPaletteColor(int r, int g, int b)
{
    // Colours close to full magenta skip the adjustment, so (255, 0, 255) packs to 0xF81F under
    // any brightness and contrast.
    bool bKey = r >= 248 && g <= 8 && b >= 248;
    if ((thePictureContrast != 128 || thePictureBrightness != 128) && !bKey) {
        r = AdjustChannel(r);
        g = AdjustChannel(g);
        b = AdjustChannel(b);
    }
    return ZQPIXEL(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

static uint32_t Le32(const BYTE* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The 14-byte file header, the 40-byte info header and 256 palette entries of 4 bytes: 14 + 40 +
// 1024 = 1078.
enum { BMP_PIXELS_AT = 1078 };

// Width and height of a file in the layout, or false.
static bool TextureLayout(const BYTE* p, int nLength, int* pWidth, int* pHeight)
{
    // The length is tested before the fixed offsets below are read. The outputs are written only
    // when the whole layout fits.
    if (!p || nLength < BMP_PIXELS_AT || p[0] != 'B' || p[1] != 'M')
        return false;
    int32_t w = int32_t(Le32(p + 18)), h = int32_t(Le32(p + 22));
    uint32_t nBits = uint32_t(p[28]) | uint32_t(p[29]) << 8;
    uint32_t nColors = Le32(p + 46);
    // A colour count of 0 means the full 256 in this format. G3DLog2 turns away zero and negative
    // sizes too, so a top-down bitmap, which has a negative height, is refused.
    if (Le32(p + 10) != BMP_PIXELS_AT || Le32(p + 14) != 40 || nBits != 8 || Le32(p + 30) != 0 ||
        (nColors != 0 && nColors != 256) || G3DLog2(w) < 0 || G3DLog2(h) < 0)
        return false;
    // Computed in 64 bits, as 65536 * 65536 would not fit in 32.
    if (int64_t(w) * h > int64_t(nLength) - BMP_PIXELS_AT)
        return false;
    *pWidth = w;
    *pHeight = h;
    return true;
}

static void ConvertTexels(const BYTE* p, int w, int h, ZQPIXEL* pTexels)
{
    ZQPIXEL aPalette[256];
    for (int i = 0; i < 256; i++) {
        // Palette entries follow the 54 bytes of headers and are stored blue, green, red and a
        // spare byte, hence the reversed indices. Converting the 256 colours once leaves a plain
        // lookup for each texel.
        const BYTE* c = p + 54 + 4 * i;
        aPalette[i] = G3DPaletteColor(c[2], c[1], c[0]);
    }
    // Rows are copied in file order, and a BMP of positive height stores its bottom row first, so
    // texel row 0 is the bottom of the picture.
    const BYTE* pIndex = p + BMP_PIXELS_AT;
    size_t n = size_t(w) * size_t(h);
    for (size_t i = 0; i < n; i++)
        pTexels[i] = aPalette[pIndex[i]];
}

ZQ3DTEXTURE* G3DParseTexture(const BYTE* pData, int nLength)
{
    int w = 0, h = 0;
    if (!TextureLayout(pData, nLength, &w, &h))
        return nullptr;
    ZQ3DTEXTURE* pTexture = ZQ3DTEXTURE::Create(w, h);
    if (pTexture)
        ConvertTexels(pData, w, h, pTexture->pTexels);
    return pTexture;
}

ZQ3DTEXTURE* G3DLoadTexture(BYTE* pData, int nLength)
{
    ZQ3DTEXTURE* pTexture = G3DParseTexture(pData, nLength);
    delete[] pData;
    return pTexture;
}

ZQ3DTEXTURE* G3DLoadTextureFromStream(ZQFILESTREAM* pStream)
{
    int n = 0;
    BYTE* p = ReadStream(pStream, &n);
    return p ? G3DLoadTexture(p, n) : nullptr;
}

// Overwrites the texels in place, so pointers to the texture stay valid and its users see the new
// picture. Both sizes must match, as the texel block is not allocated again. The data is freed
// whatever the outcome.
bool G3DReloadTexture(BYTE* pData, int nLength, ZQ3DTEXTURE* pTexture)
{
    int w = 0, h = 0;
    bool bOk = pTexture && TextureLayout(pData, nLength, &w, &h) && w == pTexture->nWidth &&
               h == pTexture->nHeight;
    if (bOk)
        ConvertTexels(pData, w, h, pTexture->pTexels);
    delete[] pData;
    return bOk;
}

// ---- The stocks ----

ZQ3DMESH* ZQ3DMESHSTOCK::LoadObject(ZQFILESTREAM* pStream, DWORD)
{
    return G3DLoadModelFromStream(pStream);
}

ZQ3DMESH* ZQ3DMESHSTOCK::CloneObject(ZQ3DMESH* pMesh)
{
    return pMesh->Clone();
}

ZQ3DTEXTURE* ZQ3DTEXTURESTOCK::LoadObject(ZQFILESTREAM* pStream, DWORD)
{
    return G3DLoadTextureFromStream(pStream);
}

ZQ3DTEXTURE* ZQ3DTEXTURESTOCK::CloneObject(ZQ3DTEXTURE* pTexture)
{
    // The new texture has the same width and height, so the block copied below fits it exactly.
    ZQ3DTEXTURE* p = ZQ3DTEXTURE::Create(pTexture->nWidth, pTexture->nHeight);
    if (p)
        memcpy(p->pTexels, pTexture->pTexels,
               size_t(pTexture->nWidth) * size_t(pTexture->nHeight) * sizeof(ZQPIXEL));
    return p;
}

int ZQ3DTEXTURESTOCK::ReloadAll()
{
    // Unused entries go first, so that no file is read for them and the indices used in the loop
    // are settled.
    Sweep();
    for (int i = 0; i < GetCount(); i++) {
        const ZQSTOCKITEM* pItem = GetEntry(i);
        // An entry without a name has no file to read again.
        if (!pItem->pName)
            continue;
        ZQFILESTREAM* pStream = ZQStockOpen(pFileSys, pItem->pName);
        if (!pStream)
            continue;
        int n = 0;
        BYTE* p = ReadStream(pStream, &n);
        // The bytes are in a block of their own by now, so the stream is closed whether or not the
        // read succeeded.
        ZQStockClose(pFileSys, pStream);
        if (p)
            G3DReloadTexture(p, n, GetObject(i));
    }
    return GetCount();
}

void ZQ3DTextureStockInit()
{
    // Calling this again is harmless: an existing stock is kept as it is, file system included.
    if (!theTextureStock) {
        theTextureStock = new ZQ3DTEXTURESTOCK;
        theTextureStock->SetFileSystem(theFileSystem);
    }
}

void ZQ3DTextureStockDone()
{
    delete theTextureStock;
    theTextureStock = nullptr;
}

// ---- The model table ----

static std::u16string Widen(const std::string& s)
{
    // Each byte becomes one UTF-16 unit without any decoding, so the names must be plain ASCII.
    return std::u16string(s.begin(), s.end());
}

void RESModelsInit()
{
    ZQASSERT(!RES_Models);
    RES_Models = new std::vector<ZQ3DMODELENTRY*>(RES_MODELS_FIRST, nullptr);
    theMeshStock = new ZQ3DMESHSTOCK;
    theMeshStock->SetFileSystem(theFileSystem);
}

void RESModelsDone()
{
    ZQASSERT(RES_Models);
    // An entry still in use would be left pointing at a deleted stock's meshes, so the slots are
    // checked before anything is deleted.
    for (size_t i = 0; i < RES_Models->size(); i++)
        ZQASSERT(!(*RES_Models)[i]);
    delete theMeshStock;
    theMeshStock = nullptr;
    delete RES_Models;
    RES_Models = nullptr;
}

int RESModelsSlotCount()
{
    return RES_Models ? int(RES_Models->size()) : 0;
}

ZQ3DMODELENTRY* RESModelsEntry(int nIndex)
{
    // A missing table, a bad index and an empty slot all answer null, so callers need a single
    // test.
    if (!RES_Models || nIndex < 0 || nIndex >= int(RES_Models->size()))
        return nullptr;
    return (*RES_Models)[size_t(nIndex)];
}

// The lowest empty slot, or the first of 16 new ones: with 48 slots taken the table grows to 64
// and the answer is 48. The slot is not marked as taken, so the caller must store its entry before
// asking again. Growing moves only the pointers; entries and their indices stay as they are.
static int FreeSlot()
{
    for (size_t i = 0; i < RES_Models->size(); i++) {
        if (!(*RES_Models)[i])
            return int(i);
    }
    int n = int(RES_Models->size());
    RES_Models->resize(RES_Models->size() + RES_MODELS_GROWTH, nullptr);
    return n;
}

// A texture the model needs: missing or not in the layout ends the program.
static ZQ3DTEXTURE* GetTexture(const std::string& sPath)
{
    std::u16string sName = Widen(sPath);
    ZQ3DTEXTURE* p = theTextureStock->Get(sName.c_str(), 0, 1);
    if (!p)
        ZQFatalFileProblem(sName.c_str(), u"The file is not an 8-bit BMP of powers of two.");
    return p;
}

// The table comes with its first use: the KML import builds models before the map view
// exists, and the map view's models join the same table later.
static void UseTable()
{
    if (!RES_Models)
        RESModelsInit();
}

bool RESModelsEmpty()
{
    // No table counts as empty, because the loop condition fails at once.
    for (size_t i = 0; RES_Models && i < RES_Models->size(); i++) {
        if ((*RES_Models)[i])
            return false;
    }
    return true;
}

// Looks through the table for an entry that fits and, failing that, gets the mesh and textures
// from the stocks and fills a free slot. The index returned stands for one reference, which the
// caller gives back with RESModelsRelease.
int RESModelsLoad(const char* szModel, const char* szTexture, int nMask, int* pFound)
{
    ZQASSERT(szModel);
    UseTable();
    // The stocks read through the engine's current file system.
    theMeshStock->SetFileSystem(theFileSystem);
    ZQ3DTextureStockInit();
    theTextureStock->SetFileSystem(theFileSystem);
    char szPath[ZQ3D_MESH_NAME];
    snprintf(szPath, sizeof szPath, "models/%s", szModel);
    std::string sFull = std::string("models/") + szModel;
    if (pFound)
        *pFound = 1;
    for (size_t i = 0; i < RES_Models->size(); i++) {
        ZQ3DMODELENTRY* e = (*RES_Models)[i];
        if (!e || e->nKind == ZQ3D_KIND_PRIVATE || strcmp(e->pMesh->szName, szPath) != 0)
            continue;
        if (szTexture && (!e->pTextureName || strcmp(e->pTextureName, szTexture) != 0))
            continue;
        // A hit costs one more reference on the entry; the stocks are not asked again.
        e->nRefCnt++;
        return int(i);
    }
    if (pFound)
        *pFound = 0;
    int nSlot = FreeSlot();
    std::u16string sMeshName = Widen(sFull);
    ZQ3DMESH* pMesh = theMeshStock->Get(sMeshName.c_str(), 0, 1);
    if (!pMesh)
        ZQFatalFileProblem(sMeshName.c_str(), u"The file is not a model file.");
    memcpy(pMesh->szName, szPath, sizeof szPath);
    // The entry begins with the caller's reference, so one release empties the slot again.
    ZQ3DMODELENTRY* e = new ZQ3DMODELENTRY{pMesh, {nullptr, nullptr, nullptr}, nullptr, 0, 1};
    if (szTexture && nMask == 0) {
        e->pTexture[0] = GetTexture(std::string("materials/") + szTexture);
        e->nKind = ZQ3D_KIND_NAMED;
    } else if (szTexture) {
        // A mask of 64 with the texture name "wall" asks for materials/wall64.bmp,
        // materials/wall32.bmp and materials/wall16.bmp.
        int aNumbers[3] = {nMask, nMask >> 1, nMask >> 2};
        for (int k = 0; k < 3; k++)
            e->pTexture[k] = GetTexture(std::string("materials/") + szTexture +
                                        std::to_string(aNumbers[k]) + ".bmp");
        e->nKind = nMask;
    } else if (pMesh->pDefaultTextName) {
        // A model file without a texture name gets no texture: its faces are not drawn by
        // the textured modes.
        e->pTexture[0] = GetTexture(std::string("materials/") + pMesh->pDefaultTextName);
        e->nKind = ZQ3D_KIND_DEFAULT;
    }
    // The name is copied as the caller gave it, null included, because later searches compare
    // against it.
    e->pTextureName = DupText(szTexture);
    (*RES_Models)[size_t(nSlot)] = e;
    return nSlot;
}

int RESModelsCreateEmpty(int n)
{
    UseTable();
    ZQ3DMESH* pMesh = new (std::nothrow) ZQ3DMESH;
    // Nothing has been put into the table yet, so a failure only has to delete the mesh; deleting
    // null does nothing.
    if (!pMesh || !pMesh->Reserve(n)) {
        delete pMesh;
        return -1;
    }
    int nSlot = FreeSlot();
    (*RES_Models)[size_t(nSlot)] =
        new ZQ3DMODELENTRY{pMesh, {nullptr, nullptr, nullptr}, nullptr, ZQ3D_KIND_DEFAULT, 1};
    return nSlot;
}

void RESModelsRelease(int nIndex)
{
    ZQASSERT(RES_Models);
    ZQ3DMODELENTRY* e = RESModelsEntry(nIndex);
    // An empty slot or a bad index is ignored, and while other references remain only the count
    // changes.
    if (!e || --e->nRefCnt > 0)
        return;
    theMeshStock->Release(e->pMesh);
    for (ZQ3DTEXTURE* pTexture : e->pTexture) {
        if (pTexture && theTextureStock)
            theTextureStock->Release(pTexture);
        else
            delete pTexture;
    }
    // Emptying the slot after the deletion makes the index free for FreeSlot to hand out again, so
    // a caller must not use it after its last release.
    delete[] e->pTextureName;
    delete e;
    (*RES_Models)[size_t(nIndex)] = nullptr;
}

void RESModelsReleaseAll()
{
    ZQASSERT(RES_Models);
    // Takes one reference from each occupied slot: an entry with a count of 2 stays in the table
    // with 1.
    for (size_t i = 0; i < RES_Models->size(); i++)
        RESModelsRelease(int(i));
}

void RESModelsMakePrivate(int nIndex)
{
    ZQASSERT(RES_Models);
    ZQ3DMODELENTRY* e = RESModelsEntry(nIndex);
    if (!e)
        return;
    // The copy is made before the old mesh is released, as that release may give up the last
    // reference to the source. The textures and the entry's index stay the same.
    ZQ3DMESH* pCopy = e->pMesh->Clone();
    if (!pCopy)
        return; // the entry keeps the shared mesh
    theMeshStock->Add(pCopy);
    theMeshStock->Release(e->pMesh);
    e->pMesh = pCopy;
}
