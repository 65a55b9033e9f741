#pragma once
// Writers of small picture files for the tests: BMP (4, 8, 16, 24, 32 bits) and run-length
// sprites ("RL"), plus helpers that save bytes to a temporary file and run the JPEG tools.
#include <cstdint>
#include <string>
#include <vector>

using BYTES = std::vector<uint8_t>;

// A BMP picture as the writer lays it out. aPixels holds SizeX x SizeY values, top row
// first: palette indexes for 4 and 8 bits, the raw 5-5-5 word for 16 bits, 0xRRGGBB for 24
// bits and 0xAARRGGBB for 32 bits. aPalette holds 0xRRGGBB entries.
struct BMPPICTURE {
    int nWidth = 0;
    int nHeight = 0;
    int nBits = 24;
    std::vector<uint32_t> aPixels;
    std::vector<uint32_t> aPalette;
    uint32_t nColorsUsed = 0; // written as is; 0 means a full palette of 2^bits
    uint32_t nCompression = 0;
    int nExtraHeader = 0; // bytes beyond the 40-byte information header (108, 124 writers)
    int nGap = 0;         // bytes between the palette and the pixels
};
BYTES WriteBmp(const BMPPICTURE& bmp);

// A run-length sprite: palette colours, optional palette alphas and the codes of each row.
struct RLPICTURE {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint16_t> aColors;
    std::vector<uint8_t> aAlphas; // empty: no alpha values in the file
    std::vector<BYTES> aRows;     // codes per row
};
BYTES WriteRl(const RLPICTURE& rl);
// Encodes one row of palette indexes (-1 transparent) with runs where they pay.
BYTES EncodeRlRow(const std::vector<int>& aIndexes);
// The row-length table entry for a row of nLength bytes.
BYTES RlRowLength(int nLength);

// A fresh empty folder below the test temporary folder, unique per call.
std::string MakeTempFolder(const std::string& sTag);
void WriteBytes(const std::string& sPath, const BYTES& aData);
BYTES ReadBytes(const std::string& sPath);

// Runs a shell command; returns its exit status.
int RunCommand(const std::string& sCommand);

// A PPM (P6) or PGM (P5) picture as written by djpeg; grey pictures are widened to RGB.
struct RGBPICTURE {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint8_t> aRgb; // 3 bytes a pixel
};
bool ReadPnm(const std::string& sPath, RGBPICTURE& pic);
void WritePpm(const std::string& sPath, const RGBPICTURE& pic);
