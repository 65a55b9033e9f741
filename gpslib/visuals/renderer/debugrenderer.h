#pragma once
// The map view's debug overlay: lines of figures (scale, drawing counters, frame rate, memory,
// the maps in use, ...) written over the finished frame in the built-in 8 x 8 font. Which lines
// appear is chosen by the values of the key "show" in section "debug" of "sys.txt" ("all" for
// every line); without the key nothing is drawn. The figures of the route search, the map
// matcher, the power rules and the keys are the ones their owners keep in debugfigures.h.
// Main thread only.
#include "gpslib/visuals/renderer/maprenderer.h"

#include <cstdint>
#include <string>
#include <vector>

// The heap's figures of the "GMM" line, in KB: committed pages and free bytes. Tests only: a
// source answering fixed figures lets a frame of the overlay compare exactly, whichever heap
// the build uses; nullptr = the page manager's own.
void DebugSetHeapFigureSource(void (*pfnFigures)(int* pCommittedKb, int* pFreeKb));

class DEBUGRENDERER : public MAPRENDERER
{
public:
    using MAPRENDERER::MAPRENDERER;

    // Reads the keys to show from the system settings.
    void Init() override;
    // Draws the selected lines into the layer's current target (the presented frame).
    void Draw(ACTLAYER* pEntry) override;
    bool IsShown(const char* szKey) const;
    // Formats one line (cut at 255 bytes) and draws it, wrapping what is wider than the layer
    // onto further lines indented by 4 pixels; no line is drawn below the layer.
    void Print(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

    std::vector<std::string> aKeys;
    int nLine = 0;
    int nFps = 0;
    int nFramesThisSecond = 0;
    int64_t nSecondStart = -1;
    std::vector<std::string> aLastLines; // the texts the last Draw printed, for the tests

private:
    void PrintPathStatistics();
    void PrintMaps();
};
