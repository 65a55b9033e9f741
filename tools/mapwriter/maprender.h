#pragma once
// zq_maptool render: one completed map frame drawn headless, as the program's main screen
// draws it, written as a 24-bit BMP. The map is opened alone (or with the further maps given),
// in a program folder of its own that lends the program's files (colours, styles, icons,
// fonts). Never linked into the program.
#include <string>
#include <vector>

struct MAPRENDERREQUEST {
    std::string sMap, sOut;
    std::vector<std::string> aMoreMaps; // installed beside the map, such as its overview map
    std::string sProgramFolder;         // the program's files: colour files, styles, icons, fonts
    double dLongitude = 0, dLatitude = 0;
    int nScale = 400;
    int nRotation = 0; // 4096 per turn
    int nTilt = 6000;  // 1/100 degree, in the 3D view
    int nView = 0;     // 0 2D, 1 3D, 2 the 2D view with the space view on (above scale 600000)
    int nWidth = 240, nHeight = 320;
};

// Reads the options after "render MAP" (argv[3] on): false with the reason on standard error.
bool ParseMapRenderArgs(int argc, char** argv, MAPRENDERREQUEST* pRequest);
// 0 when the frame was written; 1 with the reason on standard error.
int RenderMapFrame(const MAPRENDERREQUEST& request);
