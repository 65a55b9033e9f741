#pragma once
// Meshes, their files and the model table. A mesh (ZQ3DMESH) holds the vertices, normals and
// faces of one model, read from a "G3DM" model file (G3DLoadModel) or built triangle by
// triangle in memory. The model table (RES_Models) pairs one mesh with its textures and is
// shared by reference count between model instances; meshes and textures loaded from files
// are shared by file name through two stocks, theMeshStock and theTextureStock.
//
// Main thread only; nothing is locked. Model and texture files are part of the installation:
// a file that is missing or not in its format ends the program with a report. Broken
// invariants of the table (initialising it twice, shutting it down while in use) are fatal too.
#include "lumora/base/tools/zqbase.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/base/tools/zqstock.h"
#include "lumora/modules/zq3d/model/3d/zq3draster.h"

#include <cstdint>
#include <vector>

struct ZQFILESTREAM;

enum { ZQ3D_FACE_CORNERS = 5 };

// One face: word 0 holds the corner count (bits 0-7: 3 or 4 from files, 3 for built
// triangles) and the file's flag byte (bits 8-15); per corner the texture position u and v
// in 1/256 of the texture (256 = one full repeat) and the vertex index; the RGB565 colour of
// flat drawing; the texture slot, -1 from files.
struct ZQ3DFACE {
    struct CORNER {
        int32_t u, v, nVertex;
    };
    int32_t nHeader;
    CORNER Corners[ZQ3D_FACE_CORNERS];
    WORD wColor;
    int16_t nTextureSlot;

    int CornerCount() const { return nHeader & 0xFF; }
};

enum { ZQ3D_MESH_NAME = 64 };

class ZQ3DMESH
{
public:
    ZQ3DMESH();
    ~ZQ3DMESH();
    ZQ3DMESH(const ZQ3DMESH&) = delete;
    ZQ3DMESH& operator=(const ZQ3DMESH&) = delete;

    // Room for n built triangles: 3n vertices, n normals, n faces, bounds reset. False when
    // n is outside 1..ZQ3D_MAX_TRIANGLES or the memory cannot be had.
    bool Reserve(int n);
    // Appends a flat triangle (16.16 corners) and widens the bounds; more triangles than the
    // mesh was made for is fatal ("nTriangleNum < nFaceNum").
    void AddTriangle(const FXVEC& a, const FXVEC& b, const FXVEC& c, WORD wColor);
    // A private copy: no name, the default texture name duplicated, the arrays copied,
    // nTriangleNum 0. Null when the memory cannot be had.
    ZQ3DMESH* Clone() const;
    void ResetBounds();
    void Widen(const FXVEC& v);

    char szName[ZQ3D_MESH_NAME]; // "models/..." of a file's mesh, empty for a built one
    char* pDefaultTextName;      // the file's texture name, or null; owned
    int32_t nVertexNum, nNormalNum, nFaceNum;
    int32_t nTriangleNum; // built triangles so far
    std::vector<FXVEC> aVertices;
    std::vector<FXVEC> aNormals;
    std::vector<ZQ3DFACE> aFaces;
    int32_t nRadius; // the file's bounding radius (see G3DLoadModel)
    FXVEC vMin, vMax;
};

// The unit normal (16.16) of the face spanned by e1 and e2 (e1 x e2 normalised), worked out
// in floating point so that no face is too large for it; zero for a degenerate face.
FXVEC ZQ3DUnitNormal(const FXVEC& e1, const FXVEC& e2);

// Triangles of one built mesh at most.
enum { ZQ3D_MAX_TRIANGLES = 65536 };

// ---- Model files ----

// Reads a "G3DM" file. The mesh, or null with *pszError saying what is wrong: a missing
// magic, a version other than 7, a second texture name, a chunk that runs past the end of
// the file, bytes left after the last chunk that are no chunk, a face whose vertex index is
// not below the vertex count. The data stays the caller's.
ZQ3DMESH* G3DParseModel(const BYTE* pData, int nLength, const char** pszError);
// Takes the data (delete[]) and answers the mesh; a file in no valid form is fatal.
ZQ3DMESH* G3DLoadModel(BYTE* pData, int nLength);
// Reads the whole open stream and hands it to G3DLoadModel.
ZQ3DMESH* G3DLoadModelFromStream(ZQFILESTREAM* pStream);

// ---- Textures ----

// The picture brightness and contrast the texture loader applies live beside the bitmap
// stock (thePictureBrightness, thePictureContrast; 128 neutral).

// Reads an 8-bit palette BMP into a new texture; null when the file is not in that layout
// (magic "BM", 40-byte header, 8 bits, no compression, pixels at byte 1078, width and height
// powers of two from 2 to 65536, every pixel present). The data stays the caller's.
ZQ3DTEXTURE* G3DParseTexture(const BYTE* pData, int nLength);
// The same taking the data (delete[]).
ZQ3DTEXTURE* G3DLoadTexture(BYTE* pData, int nLength);
ZQ3DTEXTURE* G3DLoadTextureFromStream(ZQFILESTREAM* pStream);
// Converts the file again into the texture's texels (its width exponent is kept); false,
// texels unchanged, when the file is not in the layout or has another size. Takes the data.
bool G3DReloadTexture(BYTE* pData, int nLength, ZQ3DTEXTURE* pTexture);
// The RGB565 value of a palette colour under the current brightness and contrast.
ZQPIXEL G3DPaletteColor(int r, int g, int b);
// log2 of a power of two from 2 to 65536, else -1.
int G3DLog2(int32_t n);

// ---- The stocks ----

class ZQ3DMESHSTOCK : public ZQSTOCK<ZQ3DMESH>
{
protected:
    ZQ3DMESH* LoadObject(ZQFILESTREAM* pStream, DWORD nFlags) override;
    ZQ3DMESH* CloneObject(ZQ3DMESH* pMesh) override;
};

class ZQ3DTEXTURESTOCK : public ZQSTOCK<ZQ3DTEXTURE>
{
public:
    // Drops the entries nobody references, then reads every named texture again into its
    // object; the number of entries. A file that no longer reads keeps its old texels.
    int ReloadAll();
    void DropUnused() { Sweep(); }

protected:
    ZQ3DTEXTURE* LoadObject(ZQFILESTREAM* pStream, DWORD nFlags) override;
    ZQ3DTEXTURE* CloneObject(ZQ3DTEXTURE* pTexture) override;
};

extern ZQ3DMESHSTOCK* theMeshStock;       // made by the table's initialisation
extern ZQ3DTEXTURESTOCK* theTextureStock; // made by ZQ3DTextureStockInit
void ZQ3DTextureStockInit();
void ZQ3DTextureStockDone();

// ---- The model table ----

enum { RES_MODELS_FIRST = 48, RES_MODELS_GROWTH = 16, ZQ3D_ENTRY_TEXTURES = 3 };

enum { ZQ3D_KIND_DEFAULT = 0, ZQ3D_KIND_NAMED = 1, ZQ3D_KIND_PRIVATE = 2 };

struct ZQ3DMODELENTRY {
    ZQ3DMESH* pMesh;                            // through theMeshStock
    ZQ3DTEXTURE* pTexture[ZQ3D_ENTRY_TEXTURES]; // through theTextureStock; [0] is drawn
    char* pTextureName;                         // as loaded (null: the default); owned
    int32_t nKind;                              // ZQ3D_KIND_..., or the texture-set mask
    int32_t nRefCnt;
};

// The slots (null when empty); the count of slots. Empty before the initialisation.
extern std::vector<ZQ3DMODELENTRY*>* RES_Models;

// Creates the table (fatal when it exists) with 48 empty slots and theMeshStock. Loading and
// creating an entry make the table themselves when there is none yet.
void RESModelsInit();
// Every slot must be empty (fatal otherwise); deletes theMeshStock and the table.
void RESModelsDone();
// Whether no slot holds an entry (also without a table).
bool RESModelsEmpty();
// The entry of (model, texture), found or loaded, with one more reference; *pFound tells
// whether it was found. Texture null: the model file's own texture. A mask other than 0
// names three textures "<texture><mask>.bmp", "<texture><mask >> 1>.bmp" and so on.
int RESModelsLoad(const char* szModel, const char* szTexture, int nMask, int* pFound);
// A new entry with an empty mesh for n triangles; its index or -1.
int RESModelsCreateEmpty(int n);
void RESModelsRelease(int nIndex);
void RESModelsReleaseAll();
// The entry gets a mesh of its own (a copy); other entries keep theirs.
void RESModelsMakePrivate(int nIndex);
// The entry at an index, or null for an empty slot or an index outside the table.
ZQ3DMODELENTRY* RESModelsEntry(int nIndex);
int RESModelsSlotCount();
