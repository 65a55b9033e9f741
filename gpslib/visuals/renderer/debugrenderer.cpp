/*
 * Builds the overlay line by line: Init copies the selected keys, Draw tests its keys in a fixed
 * order, and Print puts each chosen text at the running row nLine. Apart from the frame rate,
 * which is counted here, the figures are read from the layer, its other renderers and global
 * counters, so a line shows what they hold at the moment Draw runs. Drawing also has side effects:
 * the load counters are cleared at the end, and the map list clears the files' drawn marks while
 * the map moves. With no keys selected Draw returns before any of this.
 */
#include "gpslib/visuals/renderer/debugrenderer.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/debugfigures.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/arearenderer.h"
#include "gpslib/visuals/renderer/labels.h"
#include "gpslib/visuals/renderer/roadlevel_wireframe.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/gmm.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// All bits of a 5-6-5 pixel set, which is white.
const ZQPIXEL DEBUG_TEXT_COLOR = 0xFFFF;
// In pixels from the top: row nLine starts at nLine * 8 + 40, so the third line (nLine 2) is at
// 56.
const int DEBUG_FIRST_ROW = 40;
const int DEBUG_MAPS_SHOWN = 4;
// Size with a terminator counted in, so the list itself keeps at most 499 bytes.
const size_t DEBUG_MAPS_BYTES = 500;
} // namespace

static void (*pfnHeapFigureSource)(int*, int*) = nullptr;

void DebugSetHeapFigureSource(void (*pfnFigures)(int* pCommittedKb, int* pFreeKb))
{
    pfnHeapFigureSource = pfnFigures;
}

static void HeapFigures(int* pCommittedKb, int* pFreeKb)
{
    // An installed source supplies both figures, and the page manager is then not asked at all.
    if (pfnHeapFigureSource) {
        pfnHeapFigureSource(pCommittedKb, pFreeKb);
        return;
    }
    // A page is 4 KB, so 300 committed pages give 1200; without a page manager the committed
    // figure is 0.
    GMM* pGmm = GmmGetInstance();
    *pCommittedKb = pGmm ? int(pGmm->GetCommittedPages()) * 4 : 0;
    *pFreeKb = GmmGetFreeBytes() / 1024;
}

void DEBUGRENDERER::Init()
{
    // Clearing first lets Init run again without doubling the keys.
    aKeys.clear();
    // Without the settings or the key, pKey stays null, the loop does not run and aKeys stays
    // empty, which switches the overlay off.
    const ZQINIKEY* pKey = theSysIni ? theSysIni->GetKey("debug", 0, "show") : nullptr;
    for (int i = 0; pKey && i < pKey->lValues.GetCount(); i++) {
        const char* sz = pKey->GetString(nullptr, i);
        // A std::string must not be built from a null pointer, so a value without text is passed
        // over.
        if (sz)
            aKeys.push_back(sz);
    }
}

// Compares exactly, including case; a stored "all" answers true for whatever key is asked.
bool DEBUGRENDERER::IsShown(const char* szKey) const
{
    for (const std::string& s : aKeys)
        if (s == szKey || s == "all")
            return true;
    return false;
}

void DEBUGRENDERER::Print(const char* szFormat, ...)
{
    char sz[256];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(sz, sizeof sz, szFormat, args); // cut at the buffer's end
    va_end(args);
    // The text is kept before wrapping, so one Print is one entry however many rows it takes.
    aLastLines.push_back(sz);
    // Characters per row, one column fewer than fit, which leaves room for the 4-pixel indent: a
    // layer 320 wide gives 39, and an indented row ends at 4 + 312 = 316. The minimum of 1 makes
    // each round shorten the text, so the loop ends even on a very narrow layer.
    const size_t n = size_t(pMapLayer->nLayerWidth / 8 > 1 ? pMapLayer->nLayerWidth / 8 - 1 : 1);
    std::string s = sz;
    int x = 0;
    for (;;) {
        std::string sLine = s.size() > n ? s.substr(0, n) : s;
        const int y = nLine * 8 + DEBUG_FIRST_ROW;
        nLine++;
        if (y + 8 <= pMapLayer->nLayerHeight) // a line below the layer is not drawn
            pMapLayer->DrawText8x8(x, y, sLine.c_str(), DEBUG_TEXT_COLOR);
        // A text that exactly fills the row ends here: with n = 39, 39 characters take one row and
        // 40 take two. An empty text still uses up a row.
        if (s.size() <= n)
            break;
        s = s.substr(n);
        x = 4;
    }
}

void DEBUGRENDERER::Draw(ACTLAYER*)
{
    const int bDouble = IsDoubleResolution();
    // In double resolution the first line starts at 10 * 8 + 40 = 120 pixels.
    nLine = bDouble ? 10 : 0;
    aLastLines.clear();
    if (aKeys.empty())
        return;
    const int64_t nNow = int64_t(ZQOSGetTickCount());
    // The rate is the number of frames in the last finished window of at least 1000 ms, so it
    // reads 0 during the first one. The frame that closes a window is counted in the next.
    if (nSecondStart < 0 || nNow - nSecondStart >= 1000) {
        nSecondStart = nNow;
        nFps = nFramesThisSecond;
        nFramesThisSecond = 0;
    }
    nFramesThisSecond++;

    ZQMAPLAYER* L = pMapLayer;
    // The cast is unchecked: it relies on this slot holding a WIREFRAMERENDERER or null, and null
    // prints 0.
    const WIREFRAMERENDERER* pWire =
        static_cast<const WIREFRAMERENDERER*>(L->apRenderers[RENDERER_WIREFRAME]);
    if (IsShown("zoom"))
        Print("zoom :%d", bDouble ? L->nScale * 2 : L->nScale);
    if (IsShown("junc"))
        Print("Junc:%d", L->nStatJunctions);
    if (IsShown("seg"))
        Print("Seg :%d", L->nStatConnSegs);
    if (IsShown("seg1"))
        Print("Segl :%d", L->nStatOutlines);
    if (IsShown("totalpe"))
        Print("Total PE:%d", L->nPointsHandedOn);
    if (IsShown("af"))
        Print("AF:%d", pWire ? pWire->nLastAreasDrawn : 0);
    if (IsShown("tazzle"))
        Print("Tazzle:%d %d %d", theMapMatcherFigures.nUpdates, theMapMatcherFigures.nCandidates,
              theMapMatcherFigures.nUnmatched);
    if (IsShown("layers"))
        Print("Layers:%d", L->nStatLayers);
    if (IsShown("fps"))
        Print("fps:%d", nFps);
    // The label pass: labels placed so far, and the candidates it gathered.
    const LABELRENDERER* pLabels =
        static_cast<const LABELRENDERER*>(L->apRenderers[RENDERER_LABEL]);
    // The placed count outlives LABELRENDERER::Reset and is zeroed by the next BeginPass, while
    // the candidate list exists only during a pass, so l1 falls back to 0 between passes.
    if (IsShown("label0"))
        Print("l0:%d", pLabels ? pLabels->nPlacedCount : 0);
    if (IsShown("label1"))
        Print("l1:%d",
              pLabels && pLabels->lbLabelOnScreen ? pLabels->lbLabelOnScreen->GetCount() : 0);
    if (IsShown("gcoor")) {
        ZQUIVAR* pLon = L->pScreen ? L->pScreen->FindVar("vCursorLongitudeStr") : nullptr;
        ZQUIVAR* pLat = L->pScreen ? L->pScreen->FindVar("vCursorLatitudeStr") : nullptr;
        if (pLon && pLon->isString())
            Print("x:%s y:%s", pLon->szValue ? pLon->szValue : "",
                  pLat && pLat->isString() && pLat->szValue ? pLat->szValue : "");
    }
    if (IsShown("path"))
        Print("%s", szFindPathStatistics);
    if (IsShown("pathstat"))
        PrintPathStatistics();
    // The search's memory: its junction nodes and its labels.
    if (IsShown("pathmem")) {
        // Summed in 64 bits and printed in groups of three digits: 5000042 bytes become "pm
        // 5,000,042".
        const int64_t nBytes =
            int64_t(theFindPathStatistics.nJNewBytes) + int64_t(theFindPathStatistics.nJAllocBytes);
        Print("pm %d,%03d,%03d", int(nBytes / 1000000), int(nBytes / 1000 % 1000),
              int(nBytes % 1000));
    }
    if (IsShown("powersave"))
        Print("%d %d", thePowerFigures.nQuietChecks, thePowerFigures.bDisplayDimmed);
    if (IsShown("frcdist"))
        Print("frcdist: %d %d", theFindPathStatistics.anFrcDist[0],
              theFindPathStatistics.anFrcDist[1]);
    // The key the window received last, and the main screen's last key-down by its key code
    // and its raw key.
    if (IsShown("key"))
        Print("key: %d/%X  [%d/%X %d/%X]", theShell.nLastRawKey, unsigned(theShell.nLastRawKey),
              theMainKeyFigures.nKey, unsigned(theMainKeyFigures.nKey), theMainKeyFigures.nRawKey,
              unsigned(theMainKeyFigures.nRawKey));
    if (IsShown("goro")) {
        Print("p1:%d  ", L->nStatCacheFigure);
        Print("p2:%d  ", L->nStatRoadEntries);
        Print("p3:%d  ", L->nStatAreaItems);
    }
    if (IsShown("freemem")) {
        const uint32_t nFree = ZQOSGetAvailableMemory();
        Print("%d,%03d,%03d,%d%%", int(nFree / 1000000), int(nFree / 1000 % 1000),
              int(nFree % 1000), 0);
        Print("%d,%d", 0, 0);
        Print("H:%d", theGeoDB ? theGeoDB->nObjectCount : 0);
        int nCommittedKb = 0, nFreeKb = 0;
        HeapFigures(&nCommittedKb, &nFreeKb);
        Print("GMM:%dk free %dk", nCommittedKb, nFreeKb);
    }
    if (IsShown("maps"))
        PrintMaps();
    // Cleared last, so each drawn overlay starts a new count; the early return for an empty key
    // list leaves the counters running.
    memset(anGeoDBLoadCount, 0, sizeof anGeoDBLoadCount);
    memset(anGeoDBLoadBytes, 0, sizeof anGeoDBLoadBytes);
}

// The last route search in figures, once it has taken a step: its steps (and where in them
// the two searches first met, in percent), the forward and the reverse expansions as shares of
// the steps, the node blocks and label arrays it made, the share of labels passed over as not
// worth expanding and the label look-ups; when the far search tested road categories, the share
// it rejected.
void DEBUGRENDERER::PrintPathStatistics()
{
    const FINDPATHSTATISTICS& st = theFindPathStatistics;
    // Also protects the divisions by the step count below.
    if (st.nTotalSteps == 0)
        return;
    const double fSteps = st.nTotalSteps;
    // A negative step means the searches have not met and prints as 0. The product is taken in 64
    // bits because steps * 100 leaves 32 bits above about 21 million; meeting at step 300 of 1200
    // gives 25.
    const int nMeet =
        st.nFirstMeetStep >= 0 ? int(int64_t(st.nFirstMeetStep) * 100 / st.nTotalSteps) : 0;
    const double fForward = st.anExpansions[0] * 100.0 / fSteps;
    const double fReverse = st.anExpansions[1] * 100.0 / fSteps;
    const double fIrrelevant = st.nIrrelevant * 100.0 / fSteps;
    // The extra field divides by the number of look-ups, so it is printed only when there were
    // some.
    if (st.nCategoryLookups > 0)
        Print("%d(%d%%) %.2f%%-%.2f%% %d %d %.2f%% %d !!!%.4f%%", st.nTotalSteps, nMeet, fForward,
              fReverse, st.nAreaBlocks, st.nJAlloc, fIrrelevant, st.nJLoad,
              st.nCategoryRejected * 100.0 / st.nCategoryLookups);
    else
        Print("%d(%d%%) %.2f%%-%.2f%% %d %d %.2f%% %d", st.nTotalSteps, nMeet, fForward, fReverse,
              st.nAreaBlocks, st.nJAlloc, fIrrelevant, st.nJLoad);
}

// Up to four map files drawn since the last moving frame, by name: the path without a leading
// "maps" folder and without ".tzq".
void DEBUGRENDERER::PrintMaps()
{
    std::string sList;
    int nShown = 0;
    for (int i = 0; theGeoDB && i < theGeoDB->lDBFiles.GetCount(); i++) {
        DBFile* pFile = theGeoDB->lDBFiles[i];
        if (!pFile || !pFile->bDrawn)
            continue;
        // Cleared before the limit is tested, so files beyond the fourth lose their mark too.
        // While the map stands still the marks stay and the list can grow.
        if (pMapLayer->bMoving)
            pFile->bDrawn = 0;
        // Goes on rather than leaving the loop, because the remaining files still need their marks
        // cleared.
        if (nShown == DEBUG_MAPS_SHOWN)
            continue;
        nShown++;
        char szPath[260] = "";
        if (pFile->GetFileName())
            ZQOSWideToUtf8(pFile->GetFileName(), szPath, sizeof szPath);
        std::string s = szPath;
        // Only a leading folder is removed: "maps/north.tzq" ends up as "north".
        if (s.compare(0, 5, "maps\\") == 0 || s.compare(0, 5, "maps/") == 0)
            s = s.substr(5);
        size_t nExt = s.find(".tzq");
        if (nExt != std::string::npos)
            s = s.substr(0, nExt);
        sList += s + ", ";
    }
    if (sList.size() >= DEBUG_MAPS_BYTES)
        sList.resize(DEBUG_MAPS_BYTES - 1);
    Print("maps: %s", sList.c_str());
}
