// The model file reader and the texture reader, on files our own writer lays out.
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/modules/zq3d/model/3d/zq3dmesh.h"
#include "tools/g3dmwriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace toolg3dm;

namespace
{

// Parses once, during construction. An accepted file leaves the mesh in pMesh, which frees it with
// the object; the refused files below leave pMesh null and szError set.
struct PARSED {
    explicit PARSED(const BYTES& a) : pMesh(G3DParseModel(a.data(), int(a.size()), &szError)) {}
    const char* szError = nullptr; // before the mesh: the parse writes it
    std::unique_ptr<ZQ3DMESH> pMesh;
};

// The texture positions are fixed, u 1, 2, 3 and v 4, 5, 6, so a test that reads corner 2 expects
// u 3 and v 6.
FILETRIANGLE Tri(int nFlags, uint16_t a, uint16_t b, uint16_t c)
{
    return FILETRIANGLE{nFlags, {a, b, c}, {1, 2, 3}, {4, 5, 6}};
}

// The four corners share one vertex, so a corner's vertex number tells which quad a face came
// from. Corner 3 carries u 40 and v 80.
FILEQUAD Quad(uint16_t a)
{
    return FILEQUAD{0, {a, a, a, a}, {10, 20, 30, 40}, {50, 60, 70, 80}};
}

} // namespace

TEST(G3DMLOADER, VerticesBoundsAndRadius)
{
    G3DMFILE f;
    // Positions are stored at ten times their 16.16 value: 655360 / 10 = 65536, which is 1.0, and
    // 1310720 / 10 = 131072, which is 2.0.
    f.Head().Coor({{0, 0, 0}, {655360, 1310720, 0}});
    PARSED p(f.a);
    ASSERT_TRUE(p.pMesh) << p.szError;
    ASSERT_EQ(p.pMesh->nVertexNum, 2);
    EXPECT_EQ(p.pMesh->aVertices[1].x, 65536);
    EXPECT_EQ(p.pMesh->aVertices[1].y, 131072);
    EXPECT_EQ(p.pMesh->vMin.x, 0);
    EXPECT_EQ(p.pMesh->vMax.y, 131072);
    EXPECT_EQ(p.pMesh->vMax.z, 0);
    EXPECT_EQ(p.pMesh->nRadius, 286); // half the root of 256² + 512²
    EXPECT_EQ(p.pMesh->pDefaultTextName, nullptr);

    // Division by ten rounds toward zero; no "HEAD" is needed.
    G3DMFILE g;
    // -19 / 10 gives -1 and -5 / 10 gives 0. Rounding down instead would give -2 and -1, so these
    // values tell the two apart.
    g.Coor({{-19, 19, -5}});
    PARSED q(g.a);
    ASSERT_TRUE(q.pMesh) << q.szError;
    EXPECT_EQ(q.pMesh->aVertices[0].x, -1);
    EXPECT_EQ(q.pMesh->aVertices[0].y, 1);
    EXPECT_EQ(q.pMesh->aVertices[0].z, 0);
}

TEST(G3DMLOADER, TriangleRecordsReadTheirLength)
{
    // Flags 0: 11 bytes, no texture positions; flags 3: 27 bytes with them. A record that
    // read the wrong length would leave the cursor off the file's end and be refused.
    for (int nFlags : {0, 1, 2, 3}) {
        SCOPED_TRACE(nFlags);
        G3DMFILE f;
        f.Coor({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}})
            .Triangles({Tri(nFlags, 0, 1, 2), Tri(nFlags, 2, 1, 0)});
        // Taking off 4 bytes of magic, a 16-byte vertex chunk head, three vertices of 12 bytes and
        // a 12-byte triangle chunk head leaves the two records.
        size_t nRecord = (f.a.size() - 4 - 16 - 36 - 12) / 2;
        // Bit 0 adds 4 bytes and bit 1 adds 12 bytes of texture positions to the base of 11, so
        // flags 3 give 11 + 4 + 12 = 27.
        EXPECT_EQ(nRecord, size_t(nFlags == 0 ? 11 : nFlags == 1 ? 15 : nFlags == 2 ? 23 : 27));
        PARSED p(f.a);
        ASSERT_TRUE(p.pMesh) << p.szError;
        ASSERT_EQ(p.pMesh->nFaceNum, 2);
        // The second face is checked because it starts where the first record's length says. Its
        // vertices run 2, 1, 0, so it can't be mistaken for the first.
        const ZQ3DFACE& face = p.pMesh->aFaces[1];
        // The corner count sits in the low byte and the flags above it: flags 3 give 0x303.
        EXPECT_EQ(face.nHeader, (nFlags << 8) | 3);
        EXPECT_EQ(face.Corners[0].nVertex, 2);
        EXPECT_EQ(face.Corners[2].nVertex, 0);
        // Flags 1 lengthen the record but bring no positions, so u and v stay zero there just as
        // for flags 0.
        EXPECT_EQ(face.Corners[2].u, (nFlags & 2) ? 3 : 0);
        EXPECT_EQ(face.Corners[2].v, (nFlags & 2) ? 6 : 0);
        EXPECT_EQ(face.nTextureSlot, -1);
    }
}

TEST(G3DMLOADER, QuadChunksAppendTriangleChunksReplace)
{
    G3DMFILE f;
    // Two quad chunks give 1 + 2 faces in file order: face 0 is on vertex 0, face 2 on vertex 1.
    f.Coor({{0, 0, 0}, {10, 0, 0}}).Quads({Quad(0)}).Quads({Quad(1), Quad(1)});
    PARSED p(f.a);
    ASSERT_TRUE(p.pMesh) << p.szError;
    ASSERT_EQ(p.pMesh->nFaceNum, 3);
    EXPECT_EQ(p.pMesh->aFaces[0].Corners[3].nVertex, 0);
    EXPECT_EQ(p.pMesh->aFaces[2].Corners[3].nVertex, 1);
    EXPECT_EQ(p.pMesh->aFaces[2].CornerCount(), 4);
    EXPECT_EQ(p.pMesh->aFaces[2].Corners[3].u, 40);
    EXPECT_EQ(p.pMesh->aFaces[2].Corners[3].v, 80);

    // The triangle chunk is added to the same bytes, so the second parse reads the three quads
    // first and must then drop them for the single triangle.
    f.Triangles({Tri(0, 1, 0, 1)});
    PARSED q(f.a);
    ASSERT_TRUE(q.pMesh) << q.szError;
    ASSERT_EQ(q.pMesh->nFaceNum, 1);
    EXPECT_EQ(q.pMesh->aFaces[0].CornerCount(), 3);
}

TEST(G3DMLOADER, TextureNamesNormalsAndUnknownTags)
{
    struct CASE {
        std::string sName;
        const char* szExpected;
    } aCases[] = {
        {"wall.bmp", "wall.bmp"},
        {"", " "},                                        // blanks to the end: the first one stays
        {" ", " "},                                       // never the first character
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"}, // twenty characters, no zero
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.sName);
        G3DMFILE f;
        // The unknown tag comes first, so the name and the normal are found only if the reader
        // gets past it. The normal comes back as given, without the division by ten that positions
        // get.
        f.Raw({'X', 'Y', 'Z', 'W'}).TextureNames({c.sName}).Norm({{0, 65536, 0}});
        PARSED p(f.a);
        ASSERT_TRUE(p.pMesh) << p.szError;
        ASSERT_NE(p.pMesh->pDefaultTextName, nullptr);
        EXPECT_STREQ(p.pMesh->pDefaultTextName, c.szExpected);
        ASSERT_EQ(p.pMesh->nNormalNum, 1);
        EXPECT_EQ(p.pMesh->aNormals[0].y, 65536);
    }
    // Zeros end a name as well.
    G3DMFILE z;
    BYTES aZero = {'T', 'M', 'A', 'P', 28, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', ' ', 0};
    // Sixteen more zeros fill the name field to twenty bytes. Both the zeros and the blank before
    // them must go to leave "ab".
    aZero.resize(aZero.size() + 16, 0);
    z.Raw(aZero);
    PARSED p(z.a);
    ASSERT_TRUE(p.pMesh) << p.szError;
    EXPECT_STREQ(p.pMesh->pDefaultTextName, "ab");
}

TEST(G3DMLOADER, FilesInNoValidFormAreRefused)
{
    // Works on a copy, so good.a stays whole for the next case. n must not exceed the size, or the
    // unsigned subtraction wraps.
    auto Cut = [](BYTES a, size_t n) {
        a.resize(a.size() - n);
        return a;
    };
    G3DMFILE good;
    // The flags 3 triangle comes last, so the final 27 bytes are its record. Cutting 8 more leaves
    // just the chunk's tag, and another 2 leave half a tag.
    good.Head().Coor({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}).Triangles({Tri(3, 0, 1, 2)});
    G3DMFILE bad;
    bad.Coor({{0, 0, 0}}).Triangles({Tri(0, 0, 1, 0)});
    G3DMFILE badQuad;
    badQuad.Quads({Quad(1)}).Coor({{0, 0, 0}}); // checked once every chunk is read
    G3DMFILE twoNames;
    twoNames.TextureNames({"a", "b"});
    G3DMFILE version;
    version.Head(6);
    G3DMFILE hugeCount;
    // The count reads as 0x7FFFFFFF. At 12 bytes a vertex the product doesn't fit 32 bits, so a
    // length check done in int could wrap and let it through.
    hugeCount.Raw({'C', 'O', 'O', 'R', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0});
    BYTES aTail = good.a;
    aTail.push_back('H');
    struct CASE {
        const char* szWhat;
        BYTES a;
    } aCases[] = {
        {"no magic", {'G', '3', 'D', 'X'}},
        {"too short for the magic", {'G', '3'}},
        {"version 6", version.a},
        {"a second texture name", twoNames.a},
        {"the last record cut short", Cut(good.a, 1)},
        {"a chunk's count cut short", Cut(good.a, 27 + 8)},
        {"a count beyond the file", hugeCount.a},
        {"a tag cut short", Cut(good.a, 27 + 8 + 2)},
        {"a byte after the last chunk", aTail},
        {"a triangle's vertex beyond the count", bad.a},
        {"a quad's vertex beyond the count", badQuad.a},
    };
    // The uncut file must parse, otherwise the cut cases would prove nothing.
    PARSED ok(good.a);
    EXPECT_TRUE(ok.pMesh) << ok.szError;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        PARSED p(c.a);
        EXPECT_FALSE(p.pMesh);
        EXPECT_NE(p.szError, nullptr);
    }
    // The error is the text of the failed condition, compared character by character, so rewording
    // that condition in the reader breaks this check.
    PARSED twice(twoNames.a);
    EXPECT_STREQ(twice.szError, "mdl->pDefaultTextName == NULL");
}

TEST(G3DMLOADER, ARefusedFileIsFatal)
{
    // G3DParseModel reports a refusal by null, while G3DLoadModel ends the process. EXPECT_EXIT
    // runs the lambda in a child process, so the test program itself goes on.
    auto LoadBad = [] {
        BYTE* p = new BYTE[4];
        memcpy(p, "G3DX", 4);
        G3DLoadModel(p, 4);
    };
    EXPECT_EXIT(LoadBad(), testing::ExitedWithCode(1), "");
}

// ---- Textures ----

namespace
{

// Sets two global values for one scope. The destructor also runs when an ASSERT leaves the block
// early, and it sets the neutral 128 rather than the previous values, so nesting two of these
// would lose the outer one.
struct PICTURESETTINGS {
    PICTURESETTINGS(int nBrightness, int nContrast)
    {
        thePictureBrightness = nBrightness;
        thePictureContrast = nContrast;
    }
    ~PICTURESETTINGS()
    {
        thePictureBrightness = 128;
        thePictureContrast = 128;
    }
};

std::unique_ptr<ZQ3DTEXTURE> Parse(const BYTES& a)
{
    return std::unique_ptr<ZQ3DTEXTURE>(G3DParseTexture(a.data(), int(a.size())));
}

} // namespace

TEST(TEXTUREBMP, PaletteColoursThroughBrightnessAndContrast)
{
    // Entries 1 and 3 are the key colours, which contrast leaves alone; entries 0 and 2 are
    // ordinary ones.
    std::vector<PALETTECOLOR> aPalette = {
        {255, 255, 255}, {255, 0, 255}, {0, 64, 200}, {250, 8, 250}};
    std::vector<uint8_t> aIndices(64 * 32, 2);
    aIndices[0] = 0;
    aIndices[1] = 1;
    aIndices[2] = 3;
    BYTES a = TextureBmp(64, 32, aPalette, aIndices);
    {
        auto p = Parse(a);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->nSizeExp, 6);
        EXPECT_EQ(p->nWidth * p->nHeight, 2048);
        EXPECT_EQ(p->pTexels[0], 0xFFFF);
        EXPECT_EQ(p->pTexels[1], 0xF81F);
        // Red 0, green 64 >> 2 = 16 and blue 200 >> 3 = 25 pack to 16 * 32 + 25 = 537.
        EXPECT_EQ(p->pTexels[3], ZQPIXEL((64 >> 2) << 5 | (200 >> 3)));
    }
    {
        // Contrast 64 halves the distance from 128: 200 lies 72 above and ends 36 above, at 164.
        PICTURESETTINGS half(128, 64);
        auto p = Parse(a);
        ASSERT_TRUE(p);
        // 255 -> 191, 0 -> 64, 64 -> 96, 200 -> 164; the key colours stay.
        EXPECT_EQ(p->pTexels[0], ZQPIXEL((191 >> 3) << 11 | (191 >> 2) << 5 | (191 >> 3)));
        EXPECT_EQ(p->pTexels[1], 0xF81F);
        EXPECT_EQ(p->pTexels[2], ZQPIXEL((250 >> 3) << 11 | (8 >> 2) << 5 | (250 >> 3)));
        EXPECT_EQ(p->pTexels[3], ZQPIXEL((64 >> 3) << 11 | (96 >> 2) << 5 | (164 >> 3)));
    }
    {
        // Brightness 200 adds 72: 100 becomes 172, 0 becomes 72, and 255 would be 327 without the
        // clamp.
        PICTURESETTINGS bright(200, 128); // clamped at 255
        EXPECT_EQ(G3DPaletteColor(255, 100, 0), ZQPIXEL(31 << 11 | (172 >> 2) << 5 | (72 >> 3)));
    }
}

TEST(TEXTUREBMP, FilesNotInTheLayoutAreRefused)
{
    BYTES good = TextureBmp(32, 32, {}, {});
    // Copies the good file and overwrites bytes from nAt on. Numbers are little-endian, so a
    // single byte changes just the low part: 48 at offset 18 makes the width 48.
    auto With = [&](size_t nAt, std::initializer_list<uint8_t> aBytes) {
        BYTES a = good;
        size_t i = nAt;
        for (uint8_t b : aBytes)
            a[i++] = b;
        return a;
    };
    BYTES cut = good;
    cut.pop_back();
    struct CASE {
        const char* szWhat;
        BYTES a;
    } aCases[] = {
        {"not BM", With(0, {'X'})},
        {"24 bits", With(28, {24})},
        {"compressed", With(30, {1})},
        {"pixels elsewhere", With(10, {0x40, 0x04})},
        {"16 colours", With(46, {16})},
        {"width 48", With(18, {48})},
        {"width 1", With(18, {1})},
        {"height negative", With(22, {0xE0, 0xFF, 0xFF, 0xFF})},
        {"width 131072", With(18, {0, 0, 2, 0})},
        {"a pixel missing", cut},
        {"only the header", BYTES(good.begin(), good.begin() + 54)},
    };
    EXPECT_TRUE(Parse(good));
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        EXPECT_FALSE(Parse(c.a));
    }
}

TEST(TEXTUREBMP, ReloadKeepsTheObjectAndChecksTheSize)
{
    auto p = Parse(TextureBmp(32, 32, {{0, 0, 0}}, {}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pTexels[5], 0);
    BYTES white = TextureBmp(32, 32, {{255, 255, 255}}, {});
    // A length of zero is refused even though the buffer has the full size, and the texture object
    // stays usable for the reloads below.
    EXPECT_TRUE(G3DReloadTexture(new BYTE[white.size()](), 0, p.get()) == false);
    // Each reload gets a fresh heap copy, which the test neither reads nor deletes after the call.
    BYTE* pCopy = new BYTE[white.size()];
    memcpy(pCopy, white.data(), white.size());
    EXPECT_TRUE(G3DReloadTexture(pCopy, int(white.size()), p.get()));
    EXPECT_EQ(p->pTexels[5], 0xFFFF);
    BYTES other = TextureBmp(64, 32, {{0, 0, 0}}, {});
    pCopy = new BYTE[other.size()];
    memcpy(pCopy, other.data(), other.size());
    EXPECT_FALSE(G3DReloadTexture(pCopy, int(other.size()), p.get()));
    // Still white after the black 64 x 32 picture was refused, so the size is checked before
    // texels are overwritten.
    EXPECT_EQ(p->pTexels[5], 0xFFFF);
}
