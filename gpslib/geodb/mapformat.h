#pragma once
// The layout of the map files, shared by the map database's readers and the map writer tool:
// magic and accepted versions, the words of the fixed header, the object kinds of the object
// cache and how an object id is formed, the set-file header, and the transforms of stored
// check and header words. Format constants, not secrets. All numbers are little-endian.
#include "lumora/base/tools/zqbase.h"

// ---- The map header ------------------------------------------------------------------------

const DWORD MAP_MAGIC = 0x30087719;
const DWORD MAP_VERSION_MIN = 96;
const DWORD MAP_VERSION_MAX = 299;
const DWORD MAP_VERSION_TMC = 101; // from this version the header block holds the TMC word

const DWORD MAP_HEADER_BYTES = 144;       // the fixed header words
const DWORD MAP_HEADER_BLOCK_BYTES = 272; // header, language name and TMC word
const DWORD MAP_LANGUAGE_NAME_AT = 144;   // zero-terminated 8-bit text; "" = none
const DWORD MAP_MEMBER_HEADER_BYTES = 512; // what the map list reads of each map
const DWORD MAP_PAGE_BYTES = 8192;        // unit of every file read
const DWORD MAP_WHOLE_FILE = 0xFFFFFFFF;  // member length: up to the end of the file

// Byte offsets of the header words.
enum : DWORD {
    MAPH_MAGIC = 0,
    MAPH_VERSION = 4,
    MAPH_BOX_X1 = 8,
    MAPH_BOX_Y1 = 12,
    MAPH_BOX_X2 = 16,
    MAPH_BOX_Y2 = 20,
    MAPH_STYLE = 24,        // style section [24, 28)
    MAPH_DECODEHELPER = 28, // decode helper [28, 32)
    MAPH_IDTABLE = 32,      // id table [32, 72)
    MAPH_SEGMENT_WIDTH = 36,
    MAPH_NAMEID1_WIDTH = 37,
    MAPH_NAMEID2_WIDTH = 38,
    MAPH_POINUM_WIDTH = 39,
    MAPH_COUNTRY = 40, // three letters
    MAPH_FLAGS = 43,   // bit 0: traffic keeps left; bit 1: speeds in miles per hour
    MAPH_START_SETTLEMENT = 44,
    MAPH_VERSION_LOW = 48,
    MAPH_MAP_ID = 50,
    MAPH_VERSION_HIGH = 54,
    MAPH_RECT_X1 = 56, // left
    MAPH_RECT_Y1 = 60, // upper
    MAPH_RECT_X2 = 64, // right
    MAPH_RECT_Y2 = 68, // lower
    MAPH_KEYTABLE = 72, // key table [72, 76)
    MAPH_AREATREES = 76,
    MAPH_OFFSETS0 = 80,
    MAPH_OFFSETS1 = 84,
    MAPH_OFFSETS0_BASE = 88,
    MAPH_OFFSETS1_BASE = 92,
    MAPH_POIBRANDS = 96,    // [96, 100)
    MAPH_POISTRUCTURE = 100, // [100, 104)
    MAPH_DATATABLE0 = 104,
    MAPH_AREAEXTHEADER = 108, // [108, 112)
    MAPH_OFFSETS2 = 112,
    MAPH_OFFSETS2_BASE = 116,
    MAPH_DATATABLE3 = 120,
    MAPH_DATATABLE2 = 124,
    MAPH_DATATABLE1 = 128,
    MAPH_INDEXROOT = 132, // 16-bit length, then the bytes
    MAPH_TREEDIR = 136,   // 32-bit length, then the bytes; 0 = none
};

const BYTE MAP_FLAG_LEFT = 0x01;
const BYTE MAP_FLAG_MILES = 0x02;

// Map ids: copies of one map agree in bits 10 to 31; the edition is bits 3 to 9; an id with
// bit 30 set that otherwise agrees names the overview map of the other.
const DWORD MAPID_SAME_MAP_MASK = 0xFFFFFC00;
const DWORD MAPID_OVERVIEW_BIT = 0x40000000;
inline DWORD MapIdEdition(DWORD nMapId)
{
    return (nMapId >> 3) & 0x7F;
}
// The map list's level of a map: 2 for the ids from 0xC8000000 up, 3 below.
inline int MapIdLevel(DWORD nMapId)
{
    return (nMapId >> 25) >= 100 ? 2 : 3;
}

// The header words the map list reads are stored masked (exclusive or); these maps store
// them plain, so the masks are 0 and the map database reads the same words unmasked.
const DWORD MAP_VERSION_MASK = 0x00000000;
const DWORD MAP_MAPID_MASK = 0x00000000;

// Check words of coded tables are stored transformed: byte order reversed, then an exclusive
// or with this constant. MapCheckWordValue undoes it (the exclusive or first).
const DWORD MAP_CHECKWORD_XOR = 0x5A3C96E1;
inline DWORD MapCheckWord(DWORD nValue)
{
    return __builtin_bswap32(nValue) ^ MAP_CHECKWORD_XOR;
}
inline DWORD MapCheckWordValue(DWORD nStored)
{
    return __builtin_bswap32(nStored ^ MAP_CHECKWORD_XOR);
}

// ---- Set files ---------------------------------------------------------------------------

// A set file begins with "SET\0", then the member offsets from the start of the file, ended
// by a 0 word inside the first 512 bytes; each member is a map of its own.
const DWORD MAPSET_MAGIC = 0x00544553;
const DWORD MAPSET_HEADER_BYTES = 512;
const int MAPSET_MAX_MEMBERS = 127;

// ---- Object ids ----------------------------------------------------------------------------

// Bits 23-31 the file number (511: an object of no map), bits 19-22 the kind, bits 0-18 the
// index inside file and kind.
typedef DWORD OBJID;

enum GDBKIND {
    GDBKIND_MAP = 0,          // one object per map section (index 0-12)
    GDBKIND_AREATREE = 1,     // area-tree blocks and level trees
    GDBKIND_AREA = 2,         // road-network areas
    GDBKIND_GFXAREA = 3,      // graphics areas
    GDBKIND_RAWPAGE = 4,      // 8192-byte pages of the file
    GDBKIND_TABLEDIR = 5,     // data table directories
    GDBKIND_TABLEPAGE = 6,    // data table pages
    GDBKIND_SAREADESC = 7,    // background-area descriptors
    GDBKIND_AREAEXT = 8,      // area extensions
    GDBKIND_CODEDBLOCK = 9,   // offset blocks
    GDBKIND_INDEXHEADER = 10, // search index headers
    GDBKIND_INDEXNLET = 11,   // search index NLET blocks
    GDBKIND_TMCDESC = 12,     // TMC blocks
    GDBKIND_INDEXRECLIST = 13, // search index record lists; deleted when given back
    GDB_CACHED_KINDS = 14,
};

// Sections of kind 0.
enum GDBMAPOBJ {
    GDBMAP_HEADER = 0,
    GDBMAP_STYLE = 1,
    GDBMAP_DECODEHELPER = 2,
    GDBMAP_IDTABLE = 3,
    GDBMAP_POIBRANDS = 4,
    GDBMAP_POISTRUCTURE = 5,
    GDBMAP_AREAEXTHEADER = 6,
    GDBMAP_INDEXROOT = 7,
    GDBMAP_INDEXSET = 8,
    GDBMAP_INDEXDESC = 9,
    GDBMAP_TREEDIR = 10,
    GDBMAP_KEYTABLE = 11,
    GDBMAP_TMCHEADER = 12,
};

const int GDB_NOFILE = 511; // file number of objects that belong to no map
const OBJID OBJID_POICSV = 0xFF800001;
const OBJID OBJID_CACHECLIENT = 0xFF800064;

constexpr OBJID MakeObjId(DWORD nFile, DWORD nKind, DWORD nIndex)
{
    return (nFile << 23) | (nKind << 19) | (nIndex & 0x7FFFF);
}
constexpr int ObjIdFile(OBJID nId)
{
    return int(nId >> 23);
}
constexpr int ObjIdKind(OBJID nId)
{
    return int((nId >> 19) & 15);
}
constexpr DWORD ObjIdIndex(OBJID nId)
{
    return nId & 0x7FFFF;
}

// ---- LZMA blocks ---------------------------------------------------------------------------

// 5 property bytes (lc/lp/pb, then the 32-bit dictionary size), the unpacked size in 24 bits,
// then the LZMA1 stream without end marker.
const DWORD LZMABLOCK_HEADER_BYTES = 8;
const DWORD LZMABLOCK_MAX_UNPACKED = 0xFFFFFF;
const BYTE LZMABLOCK_PROPS = 0x5D; // lc 3, lp 0, pb 2

// ---- Little-endian helpers -----------------------------------------------------------------

inline DWORD ReadLE32(const BYTE* p)
{
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
inline WORD ReadLE16(const BYTE* p)
{
    return WORD(p[0] | (p[1] << 8));
}
inline void WriteLE32(BYTE* p, DWORD n)
{
    p[0] = BYTE(n);
    p[1] = BYTE(n >> 8);
    p[2] = BYTE(n >> 16);
    p[3] = BYTE(n >> 24);
}
inline void WriteLE16(BYTE* p, WORD n)
{
    p[0] = BYTE(n);
    p[1] = BYTE(n >> 8);
}
