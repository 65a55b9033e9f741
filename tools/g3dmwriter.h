#pragma once
// Writers of the 3D models' files: "G3DM" model files chunk by chunk, and 8-bit palette BMP
// textures. Shared by the tests, the fuzz seeds and the build's model generator; never part
// of the program. Everything is little-endian bytes in a vector.
#include <cstdint>
#include <string>
#include <vector>

namespace toolg3dm
{

typedef std::vector<uint8_t> BYTES;

inline void Put8(BYTES& a, uint32_t n)
{
    a.push_back(uint8_t(n));
}
inline void Put16(BYTES& a, uint32_t n)
{
    Put8(a, n);
    Put8(a, n >> 8);
}
inline void Put32(BYTES& a, uint32_t n)
{
    Put16(a, n & 0xFFFF);
    Put16(a, n >> 16);
}
inline void PutTag(BYTES& a, const char* szTag)
{
    a.insert(a.end(), szTag, szTag + 4);
}

// A vertex as the file stores it: ten times its 16.16 value.
struct FILEVERTEX {
    int32_t x, y, z;
};

struct FILETRIANGLE {
    int nFlags; // bit 0: the long block; bit 1: texture coordinates follow
    uint16_t aIndex[3];
    uint16_t aU[3], aV[3]; // 1/256 of the texture, when bit 1 is set
};

struct FILEQUAD {
    int nFlags;
    uint16_t aIndex[4];
    uint16_t aU[4], aV[4];
};

// One model file built chunk by chunk; the size words hold the bytes after them.
class G3DMFILE
{
public:
    G3DMFILE() { PutTag(a, "G3DM"); }

    G3DMFILE& Head(int nVersion = 7)
    {
        PutTag(a, "HEAD");
        Put32(a, 4);
        Put32(a, uint32_t(nVersion));
        return *this;
    }
    G3DMFILE& Coor(const std::vector<FILEVERTEX>& aVertices)
    {
        PutTag(a, "COOR");
        Put32(a, uint32_t(8 + 12 * aVertices.size()));
        Put32(a, uint32_t(aVertices.size()));
        Put32(a, 0);
        for (const FILEVERTEX& v : aVertices) {
            Put32(a, uint32_t(v.x));
            Put32(a, uint32_t(v.y));
            Put32(a, uint32_t(v.z));
        }
        return *this;
    }
    G3DMFILE& Norm(const std::vector<FILEVERTEX>& aNormals)
    {
        PutTag(a, "NORM");
        Put32(a, uint32_t(4 + 12 * aNormals.size()));
        Put32(a, uint32_t(aNormals.size()));
        for (const FILEVERTEX& v : aNormals) {
            Put32(a, uint32_t(v.x));
            Put32(a, uint32_t(v.y));
            Put32(a, uint32_t(v.z));
        }
        return *this;
    }
    G3DMFILE& Triangles(const std::vector<FILETRIANGLE>& aFaces)
    {
        PutTag(a, "G3PF");
        size_t nSize0 = a.size();
        Put32(a, 0);
        Put32(a, uint32_t(aFaces.size()));
        for (const FILETRIANGLE& f : aFaces) {
            Put8(a, uint32_t(f.nFlags));
            Put16(a, 0);
            for (uint16_t n : f.aIndex)
                Put16(a, n);
            for (int i = 0; i < ((f.nFlags & 1) ? 6 : 2); i++)
                Put8(a, 0);
            if (f.nFlags & 2) {
                for (int k = 0; k < 3; k++) {
                    Put16(a, f.aU[k]);
                    Put16(a, f.aV[k]);
                }
            }
        }
        SetSize(nSize0);
        return *this;
    }
    G3DMFILE& Quads(const std::vector<FILEQUAD>& aFaces)
    {
        PutTag(a, "G4PF");
        Put32(a, uint32_t(4 + 29 * aFaces.size()));
        Put32(a, uint32_t(aFaces.size()));
        for (const FILEQUAD& f : aFaces) {
            Put8(a, uint32_t(f.nFlags));
            Put16(a, 0);
            for (uint16_t n : f.aIndex)
                Put16(a, n);
            Put16(a, 0);
            for (int k = 0; k < 4; k++) {
                Put16(a, f.aU[k]);
                Put16(a, f.aV[k]);
            }
        }
        return *this;
    }
    // Texture names of 20 bytes each, padded with blanks.
    G3DMFILE& TextureNames(const std::vector<std::string>& aNames)
    {
        PutTag(a, "TMAP");
        Put32(a, uint32_t(4 + 24 * aNames.size()));
        Put32(a, uint32_t(aNames.size()));
        for (const std::string& s : aNames) {
            Put32(a, 0);
            for (size_t i = 0; i < 20; i++)
                Put8(a, i < s.size() ? uint8_t(s[i]) : uint8_t(' '));
        }
        return *this;
    }
    G3DMFILE& Raw(const BYTES& aBytes)
    {
        a.insert(a.end(), aBytes.begin(), aBytes.end());
        return *this;
    }

    BYTES a;

private:
    void SetSize(size_t nAt)
    {
        uint32_t n = uint32_t(a.size() - nAt - 4);
        for (int i = 0; i < 4; i++)
            a[nAt + size_t(i)] = uint8_t(n >> (8 * i));
    }
};

struct PALETTECOLOR {
    uint8_t r, g, b;
};

// An 8-bit palette BMP: indices row after row as stored (bottom row first), 256 colours.
inline BYTES TextureBmp(int nWidth, int nHeight, const std::vector<PALETTECOLOR>& aPalette,
                        const std::vector<uint8_t>& aIndices)
{
    BYTES a;
    uint32_t nPixels = uint32_t(nWidth) * uint32_t(nHeight);
    a.push_back('B');
    a.push_back('M');
    Put32(a, 1078 + nPixels);
    Put32(a, 0);
    Put32(a, 1078);
    Put32(a, 40);
    Put32(a, uint32_t(nWidth));
    Put32(a, uint32_t(nHeight));
    Put16(a, 1);
    Put16(a, 8);
    Put32(a, 0);
    Put32(a, nPixels);
    Put32(a, 2835);
    Put32(a, 2835);
    Put32(a, 256);
    Put32(a, 0);
    for (size_t i = 0; i < 256; i++) {
        PALETTECOLOR c = i < aPalette.size() ? aPalette[i] : PALETTECOLOR{0, 0, 0};
        Put8(a, c.b);
        Put8(a, c.g);
        Put8(a, c.r);
        Put8(a, 0);
    }
    for (uint32_t i = 0; i < nPixels; i++)
        Put8(a, i < aIndices.size() ? aIndices[i] : 0);
    return a;
}

// A landmark: a box of nWidth x nDepth x nHeight model units (16.16 values, stored at ten
// times), standing on z = 0 with its base centred on the origin, its four walls textured
// with one full repeat each and a flat roof; faces wind so that their fronts face outwards.
inline G3DMFILE TowerModel(int32_t nWidth, int32_t nDepth, int32_t nHeight, const char* szTexture)
{
    int32_t x = nWidth / 2 * 10, y = nDepth / 2 * 10, z = nHeight * 10;
    std::vector<FILEVERTEX> v = {{-x, -y, 0}, {x, -y, 0}, {x, y, 0}, {-x, y, 0},
                                 {-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}};
    const uint16_t U0 = 0, U1 = 255;
    auto Wall = [&](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        return FILEQUAD{2, {a, b, c, d}, {U0, U1, U1, U0}, {U1, U1, U0, U0}};
    };
    std::vector<FILEQUAD> q = {Wall(0, 1, 5, 4), Wall(1, 2, 6, 5), Wall(2, 3, 7, 6),
                               Wall(3, 0, 4, 7),
                               FILEQUAD{2, {4, 5, 6, 7}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    G3DMFILE file;
    file.Head().Coor(v).Quads(q).TextureNames({szTexture});
    return file;
}

} // namespace toolg3dm
