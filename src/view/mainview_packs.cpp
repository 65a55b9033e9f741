// Languages, voices, colour schemes, countries and maps, map information and the user
// database's maintenance.
#include "src/view/mainview.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/userdbfiles.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/globals/systemconfig.h"
#include "gpslib/gpslibutils/textlexer.h"
#include "gpslib/installers/mapmanager.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/mapfilelistmodels.h"
#include "gpslib/visuals/model/packlistmodels.h"
#include "gpslib/visuals/model/tripmodels.h"
#include "gpslib/visuals/uilogic.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquikeymanager.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "src/sound/soundsystem.h"
#include "src/view/directionslayer.h"
#include "src/view/mainview_packs.h"

#include <cstring>
#include <memory>
#include <strings.h>
#include <string>
#include <vector>

namespace mainview_packs_impl
{

// MainView::InvokePackCommands switches on these ids, and each one has a case there. An id added
// here without a case falls to the default branch, which returns false as for an unknown command.
enum {
    LANGMODEL_ATTACH = 60128,
    LANGMODEL_CLICK_ITEM = 60129,
    LANGMODEL_GETRESTARTMESSAGE = 60130,
    LANGMODEL_SELECT = 60131,
    LANGMODEL_NOTSELECT = 60132,
    ALTLANGMODEL_ATTACH = 60133,
    VOICEMODEL_ATTACH = 60134,
    VOICEMODEL_CLICK_ITEM = 60135,
    VOICEMODEL_SELECT = 60136,
    VOICEMODEL_NOTSELECT = 60137,
    VOICEMODEL_PLAYTESTVOICE = 60138,
    ATTACHCOLORPROFILEMODEL = 60139,
    SETCOLORPROFILE = 60140,
    ATTACHCOUNTRYMODEL = 60141,
    DROPCOUNTRYMODEL = 60142,
    STORE_COUNRYCODE_SELECTED = 60143,
    FINDCOUNTRY_SAVE_COUNTRYDATA = 60144,
    ATTACHCOUNTRYHISTMODEL = 60145,
    STORE_COUNRYCODE_SELECTED_HISTMODEL = 60146,
    PLAY_TESTVOICE = 60150,
    ATTACHSELECTIONMODEL = 60119,
    ADVLISTPARAMS_ATTACH_MODEL = 60158,
    ADVLISTPARAMS_ONSELECT = 60159,
    ADVLISTPARAMS_ADDITEM = 60160,
    LANGUAGE_SET_BUTTON_TEXT = 60170,
    ADD_KEYBOARD_FEATURE = 60172,
    CLEAR_VOICE_CACHE = 60207,
    // Map information and maintenance.
    FACTORY_RESET = 60118,
    SAVESETTINGS = 60120,
    SHOWFILEINFO = 60166,
    HASFILEINFO = 60167,
    USERDB_BACKUP = 60171,
    RESET_ALL_ADVANCED_SETTINGS = 60176,
    CLEARHISTORY = 60178,
    CLEARCITYHISTORY = 60179,
    SYSCONFIG_SAVE = 60180,
    REMOVEALLPINS = 60181,
    QUERY_UPDATE_AVAILABLE = 60182,
    UPDATE_PROGRAM = 60183,
    GET_INVALID_VERSION_MAP_COUNT = 60184,
    USERDB_RESTORE = 60200,
    FILTERPANELS_DB = 60209,
    ATTACHMAPLISTMODEL = 62301,
};

// Looked up by name with FindScript when a voice cannot be activated. If no script has this name,
// SelectVoice returns without running one.
const char* const VOICE_FAILED_SCRIPT = "sc_voice_failed";
const int TEST_WORD_CHARS = 128; // a test-sentence word: 127 characters and the terminator

// A voice pack's files as the sound system reads prompt samples.
class PACKVOICELOADER : public VOICELOADER
{
public:
    // Keeps just the pointer, so the pack must stay valid for as long as a queued prompt can still
    // read through this loader.
    explicit PACKVOICELOADER(VOICEPACK* pPack) : pPack(pPack) {}
    int ReadFile(const char16_t* pName, BYTE** ppData, int* pSize) override
    {
        return pPack->FileReader.ReadFile(pName, ppData, pSize);
    }
    // Compares addresses, not voice keys: MainViewQueueTestSentence uses it to find the loader it
    // already made for this very pack object.
    bool Reads(const VOICEPACK* p) const { return pPack == p; }

private:
    VOICEPACK* pPack;
};

// Callers assert isObject() first, because oValue is read here without a check of the variable's
// kind. An object that is not a model-based list gives a null cast and trips the assertion.
ZQUI_MODELBASED_COMMON* ListArgument(ZQUIVAR* pArg)
{
    auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(pArg->oValue);
    ZQASSERT2(pList, "pList", nullptr);
    return pList;
}

// An object that is not a text widget is skipped silently. ContentChanged has to follow SetTextW
// so that the widget learns of its new text.
void SetText(ZQUIVAR* pArg, const char16_t* pText)
{
    ZQASSERT(pArg->isObject());
    if (auto* pWidget = dynamic_cast<ZQUI_VECTOR_TEXT*>(pArg->oValue)) {
        pWidget->SetTextW(pText);
        pWidget->ContentChanged();
    }
}

// The cast is unchecked, so the argument must have passed CheckScriptArgument before it comes
// here, as the USERDB_BACKUP and USERDB_RESTORE cases ensure.
void RunScriptArgument(ZQUIVAR* pArg)
{
    static_cast<ZQUISCRIPT*>(pArg->oValue)->Run(nullptr, 0);
}

// Reads the object's own type tag rather than casting. The assertion comes first because oValue is
// dereferenced on the next line.
bool CheckScriptArgument(ZQUIVAR* pArg)
{
    ZQASSERT(pArg->isObject());
    return pArg->oValue->UIObjectType == UI_OBJECT_SCRIPT;
}

} // namespace mainview_packs_impl
using namespace mainview_packs_impl;

// ---- Helpers the tests reach ------------------------------------------------------------

void MainViewStopSound()
{
    if (!theSoundSystem)
        return;
    // The value -1, which PLAY_TESTVOICE tests for separately, is also below 1, so the queues are
    // emptied in that case too. They are cleared before StopAll, so that no waiting prompt is left
    // to follow the one being stopped.
    if (theSoundSystem->GetTimeSinceVoice() < 1) {
        theSoundSystem->ClearVoiceQueue(1);
        theSoundSystem->ClearAlertQueue(1);
    }
    theSoundSystem->StopAll();
}

// Returns how many words the sound system accepted, not how many the sentence has: with "turn left
// now" and one word refused, the result is 2. A null voice or a missing sound system gives 0.
int MainViewQueueTestSentence(VOICEPACK* pVoice)
{
    if (!pVoice || !theSoundSystem)
        return 0;
    // Prompts queued by an earlier tap still read through their loader when the pump takes
    // them: each pack keeps one loader for the rest of the run.
    static std::vector<std::unique_ptr<PACKVOICELOADER>> aLoaders;
    PACKVOICELOADER* pLoader = nullptr;
    for (const auto& p : aLoaders)
        if (p->Reads(pVoice))
            pLoader = p.get();
    // The list holds pointers, so growing it moves the pointers and leaves the loaders where they
    // are. A loader address already handed to QueueVoice therefore stays valid.
    if (!pLoader) {
        aLoaders.push_back(std::make_unique<PACKVOICELOADER>(pVoice));
        pLoader = aLoaders.back().get();
    }
    int nQueued = 0;
    for (const std::string& sWord : MainViewSplitTestSentence(pVoice->szTestSound))
        nQueued += theSoundSystem->QueueVoice(sWord.c_str(), pLoader) ? 1 : 0;
    return nQueued;
}

// Splits at spaces alone and never returns an empty word: "turn  left " gives "turn" and "left". A
// null sentence is read as an empty one and gives an empty list. A word of 130 bytes keeps its
// first 127, and the other 3 are dropped rather than starting a new word.
std::vector<std::string> MainViewSplitTestSentence(const char* szSentence)
{
    std::vector<std::string> aWords;
    std::string sWord;
    for (const char* p = szSentence ? szSentence : "";; p++) {
        // The terminator is handled like a space so that the last word is stored before the loop
        // ends.
        if (*p == ' ' || !*p) {
            if (!sWord.empty())
                aWords.push_back(sWord);
            sWord.clear();
            if (!*p)
                break;
        } else if (sWord.size() < size_t(TEST_WORD_CHARS - 1)) {
            sWord += *p; // longer words are cut
        }
    }
    return aWords;
}

// Groups the digits by thousands and appends the translated unit: 999 gives "999 bytes", 12345
// gives "12,345 bytes" and 1005000 gives "1,005,000 bytes". The %03d keeps the zeros inside the
// lower groups. nCapacity counts char16_t units, not bytes.
void MainViewFormatSize(int64_t s, char16_t* pOut, int nCapacity)
{
    const char16_t* w = theDictionary.Translate("bytes");
    if (s >= 1000000)
        ZQSNPrintfW(pOut, size_t(nCapacity), u"%d,%03d,%03d %s", int((s / 1000000) % 1000),
                    int((s / 1000) % 1000), int(s % 1000), w);
    else if (s < 1000)
        ZQSNPrintfW(pOut, size_t(nCapacity), u"%d %s", int(s), w);
    else
        ZQSNPrintfW(pOut, size_t(nCapacity), u"%d,%03d %s", int(s / 1000), int(s % 1000), w);
}

// Writes the marker if it has 1 to 65 characters, all of them ASCII letters, digits, '_' or '-',
// and otherwise writes "ZERV". A marker such as "a/b" or "x.y" thus falls back, since ShowFileInfo
// builds a path under "gfx/" from the result.
void MainViewPictureMarker(const char16_t* pMarker, char* szOut, int nCapacity)
{
    // Map data names the picture: only a plain short name may choose a file.
    int n = ZQStrLenW(pMarker);
    // The upper limit fits the caller's buffers: 65 characters and a terminator go into its 80
    // bytes, and "gfx/" and ".bmp" around them make 73 characters for a buffer of 120.
    bool bPlain = n >= 1 && n <= 65;
    for (int i = 0; bPlain && i < n; i++) {
        char16_t c = pMarker[i];
        bPlain = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                 c == u'_' || c == u'-';
    }
    std::string s = "ZERV";
    if (bPlain) {
        s.clear();
        // Narrowing to char loses nothing, because the test above let through ASCII characters
        // alone.
        for (int i = 0; i < n; i++)
            s += char(pMarker[i]);
    }
    ZQSNPrintfA(szOut, size_t(nCapacity), "%s", s.c_str());
}

// Expects the new key to be set already, and activates whatever key is current. The caller must
// keep its own copy of the previous key, taken before the change. Returns 1 if the new voice is
// active; 0 means that it failed and the old key was put back.
int MainViewActivateVoiceOrRestore(const char* szPreviousKey)
{
    if (!theLanguageCfg)
        return 0;
    if (theLanguageCfg->ActivateVoice())
        return 1;
    // The pack is damaged or gone: the previous voice comes back, and nothing is stored.
    theLanguageCfg->SetVoiceKey(szPreviousKey);
    // The key has to be restored before this call, since ActivateVoice takes no argument and works
    // from the key that is set.
    theLanguageCfg->ActivateVoice();
    return 0;
}

// ---- The commands -----------------------------------------------------------------------

// The voice list's selection s and mode m: the chosen voice becomes the current one.
static void SelectVoice(MainView* pView, ZQUIARGS& args)
{
    ZQASSERT(args[0]->isObject());
    // Playback stops before the voice changes, and even if the checks below then find no usable
    // row.
    MainViewStopSound();
    const int s = ListArgument(args[0])->GetSelection();
    const int m = args[1]->GetInteger();
    ZQASSERT2(m == 0 || m == 1, "FALSE", nullptr);
    if (!theLanguageCfg || s < 0 || s >= theLanguageCfg->lVoices.GetCount())
        return;
    VOICEPACK* pVoice = theLanguageCfg->lVoices[s];
    ZQASSERT2(pVoice, "voice", nullptr);
    ZQASSERT2(m == 1, "FALSE", nullptr);
    // A copy rather than a pointer, because the next line replaces the key and the old one is
    // needed if activation fails.
    std::string sPrevious = theLanguageCfg->GetVoiceKey();
    // Set on trial, without the second argument. The call that passes 1 comes after activation has
    // succeeded, so a damaged pack does not become the stored choice.
    theLanguageCfg->SetVoiceKey(pVoice->szVoiceKey);
    if (!MainViewActivateVoiceOrRestore(sPrevious.c_str())) {
        // The screen tells why, with the configuration's text in "vTmp".
        if (ZQUIVAR* pTmp = pView->FindVar("vTmp")) {
            // The configuration's text is wide while the script variable takes a narrow string, so
            // it is converted to UTF-8 first, within 512 bytes.
            char aText[512];
            ZQOSWideToUtf8(theLanguageCfg->GetErrorText(), aText, sizeof aText);
            pTmp->SetString(aText);
        }
        if (ZQUISCRIPT* pScript = pView->FindScript(VOICE_FAILED_SCRIPT))
            pScript->Run(nullptr, 0);
        return;
    }
    theLanguageCfg->SetVoiceKey(pVoice->szVoiceKey, 1);
    if (theState)
        theState->SaveDeviceSettings();
    // From here on the new voice is active. The steps that depend on it, the units, the planner's
    // voice commands and the voice test, must therefore stay below the activation.
    pView->AdjustVoiceUnits();
    if (ALGORITHM* pPlanner = pView->GetRoutePlanner())
        pPlanner->itiner->itinerConfig.LoadVoiceCommands(-1);
    // The developer's voice test of "sys.txt", over the new voice's tables.
    pView->RunVoiceTest();
    if (pView->pDirections)
        pView->pDirections->nVoiceEntry = -1;
}

// The mode in the second argument decides the outcome: 0 stores the chosen language and goes on
// running, 1 stores it and quits, and any other value goes back to the default language.
static void SelectLanguage(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isObject());
    const int s = ListArgument(args[0])->GetSelection();
    const int m = args[1]->GetInteger();
    if (!theLanguageCfg)
        return;
    // Handled before the row is checked, so the default language can be restored with no row
    // selected.
    if (m != 0 && m != 1) {
        theLanguageCfg->SetDefaultLanguage();
        return;
    }
    if (s < 0 || s >= theLanguageCfg->lLanguages.GetCount())
        return;
    LANGUAGEPACK* pPack = theLanguageCfg->lLanguages[s];
    ZQASSERT2(pPack, "sec", nullptr);
    theLanguageCfg->SetLanguageKey(pPack->szLanguageKey, 1);
    // Saved before the quit request below, so that the choice is stored by the time the program
    // ends.
    if (theState)
        theState->SaveDeviceSettings();
    if (m == 1)
        ZQQuit(1); // the new language takes effect at the next start
}

// The row of the current voice (the first voice with its key), or -1.
static int CurrentVoiceRow()
{
    if (!theLanguageCfg)
        return -1;
    for (int i = 0; i < theLanguageCfg->lVoices.GetCount(); i++)
        if (strcmp(theLanguageCfg->lVoices[i]->szVoiceKey, theLanguageCfg->GetVoiceKey()) == 0)
            return i;
    return -1;
}

// The road levels of the statistics: tree levels 0 to 3 hold the base network (level 0), 4 to
// 7 the coarser network of main roads ("r2"); these maps have no third level, so "r3" counts
// nothing. Class-0 segments (the first category of tree level 0) are the motorways.
struct STATLEVELS {
    DWORD nLevel1, nLevel2, nLevel3; // the first area index of r2, of r3, and past the last
    DWORD nClass0;                   // the last area index that holds class-0 segments
};

// Turns the last area index of each tree level into first indexes of road levels. If the base
// network ends at area 100 and the last tree level at 120, the result is 101, 121, 121: areas 1 to
// 100 are base, 101 to 120 are r2, and r3 is an empty range.
static STATLEVELS StatLevels(const DECODEHELPER* pHelper)
{
    const DWORD nBaseEnd = pHelper->anLevelEnd[TREELEVELS / 2 - 1];
    const DWORD nLast = pHelper->anLevelEnd[TREELEVELS - 1];
    return {nBaseEnd + 1, nLast + 1, nLast + 1, pHelper->anLevelEnd[0]};
}

// Sums over all files of one country. Each array is indexed by road level: 0 for the base network,
// 1 for r2, 2 for r3. Lengths stay in metres as double and become kilometres when the text is
// made.
struct MAPSTATS {
    int anAreas[3] = {}, anJunctions[3] = {}, anSegments[3] = {}, anPois[3] = {}, anCos[3] = {};
    double afRoadMetres[3] = {};
};

// One area of road level nLevel: its counts, and the rules every road network keeps. A map
// that breaks one ends the program with the rule's text.
static void AddAreaStatistics(GEODB* pDb, int nFile, DWORD j, int nLevel, const STATLEVELS& levels,
                              MAPSTATS* pStats, int* pnPoiTotal)
{
    AREA* pArea = pDb->GetArea(nFile, j);
    if (!pArea)
        return; // a record that cannot be read has nothing to count
    pStats->anJunctions[nLevel] += pArea->nJuncNum;
    pStats->anSegments[nLevel] += pArea->GetSegNum();
    if (AREAGFXDESC* pGfx = pDb->GetGfxArea(nFile, j)) {
        // Entries of the base network alone are added to this total. The caller uses it as the
        // number of records to read from the file's POI table.
        if (nLevel == 0)
            *pnPoiTotal += pGfx->GetPoiCount();
        for (int i = 0; i < pGfx->GetPoiCount(); i++) {
            // The entry's type word: its group and sub-group; none marks a settlement centre.
            const GFXPOI* pPoi = pGfx->GetPoi(i);
            // The sub-group fills the low five bits and the group the bits above: group 2 with
            // sub-group 3 gives 67. The value is 0 when both are 0, and such an entry is counted
            // in anCos instead of anPois.
            const int nType = (pPoi->nGroupId << 5) | pPoi->nSubGroup;
            (nType ? pStats->anPois : pStats->anCos)[nLevel]++;
        }
        // Every object taken from the database is given back: the graphics area here, the area
        // itself at the end of the function.
        pDb->ReleaseObject(pGfx);
    }
    const bool r2r3 = nLevel > 0;
    for (int i = 0; i < pArea->GetSegNum(); i++) {
        const SEGMENT* pSeg = pArea->GetSegment(i);
        // Both limits must hold. With nClass0 at 40 and anSegClassEnd[0] at 5, segment 3 of area
        // 12 is of class 0, but segment 5 of that area is not, and neither is any segment of area
        // 41.
        const bool real_class_0 = j <= levels.nClass0 && i < pArea->anSegClassEnd[0];
        // In the base network a rule with FOW 1 may occur on class-0 segments alone; the coarser
        // levels are exempt.
        ZQASSERT2(real_class_0 || r2r3 || pSeg->pRule->FOW != 1,
                  "real_class_0 || r2r3 || pSeg->pRule->FOW!=1", nullptr);
        ZQASSERT2(pSeg->pRule->Num_SpeedLimit > 0, "pSeg->pRule->Num_SpeedLimit>0", nullptr);
        pStats->afRoadMetres[nLevel] += pSeg->nSegmentLen;
    }
    for (int k = 0; k < pArea->nJuncNum; k++) {
        const JUNCTION* pJunc = pArea->GetJunction(k);
        // A junction's id holds the area index in the upper 16 bits and its position in the area
        // in the lower 16: area 3, junction 5 gives 196613.
        const DWORD nJuncId = (j << 16) | DWORD(k);
        ZQASSERT2(pJunc->pRule->nConnectedSegments != 0, "pJunc->pRule->nConnectedSegments!=0",
                  nullptr);
        // No path leaving a junction may end at that same junction, so its other end is compared
        // with the id just built.
        for (int c = 0; c < pJunc->pRule->nConnectedSegments; c++)
            ZQASSERT2(pArea->GetPathDesc(pJunc, c)->GetOtherEnd() != nJuncId,
                      "pJunc->GetPathDesc(pArea, j)->nOtherEnd!=nJuncId", nullptr);
    }
    pDb->ReleaseObject(pArea);
}

// Sums every open file that has the same country code as nFile, so a country spread over several
// files is reported as one. Files without a decode helper are left out. The four lines hold areas,
// road lengths, POIs, and junctions with segments.
void MainViewMapStatistics(GEODB* pDb, int nFile, std::u16string aLines[4])
{
    MAPSTATS stats;
    // Two buffers are needed: szOther is overwritten for each file in the loop while szCountry
    // keeps the code being compared with.
    char szCountry[8], szOther[8];
    pDb->lDBFiles[nFile]->GetCountryCode(szCountry);
    for (int f = 0; f < pDb->lDBFiles.GetCount(); f++) {
        DBFile* pFile = pDb->lDBFiles[f];
        if (strcmp(pFile->GetCountryCode(szOther), szCountry) != 0)
            continue;
        DECODEHELPER* pHelper = pDb->GetDecodeHelper(f);
        if (!pHelper)
            continue;
        const STATLEVELS levels = StatLevels(pHelper);
        // Area numbering starts at 1, so the first r2 index less 1 is the number of base areas:
        // 101 gives 100. The other two levels are plain differences between neighbouring limits.
        stats.anAreas[0] += int(levels.nLevel1 - 1);
        stats.anAreas[1] += int(levels.nLevel2 - levels.nLevel1);
        stats.anAreas[2] += int(levels.nLevel3 - levels.nLevel2);
        // Starts again for each file, because the POI table it is used on belongs to that file.
        int nPoiTotal = 0;
        for (DWORD j = 1; j < levels.nLevel3; j++) {
            const int nLevel = j < levels.nLevel1 ? 0 : j < levels.nLevel2 ? 1 : 2;
            AddAreaStatistics(pDb, f, j, nLevel, levels, &stats, &nPoiTotal);
        }
        // Every POI the detailed areas hold is read once from the POI table.
        if (auto* pPois = static_cast<POITABLE*>(pFile->pPoiTable))
            for (int n = 0; n < nPoiTotal; n++)
                delete pPois->GetPoi(DWORD(n));
        pDb->ReleaseObject(pHelper);
    }
    char16_t aText[128];
    ZQSNPrintfW(aText, 128, u"%d total area r2 %d r3 %d", stats.anAreas[0], stats.anAreas[1],
                stats.anAreas[2]);
    aLines[0] = aText;
    // The conversion to int cuts off the fraction, so 1999 metres are shown as 1 km.
    ZQSNPrintfW(aText, 128, u"%d km road r2 %d r3 %d", int(stats.afRoadMetres[0] / 1000),
                int(stats.afRoadMetres[1] / 1000), int(stats.afRoadMetres[2] / 1000));
    aLines[1] = aText;
    ZQSNPrintfW(aText, 128, u"%d POI %d COS r2 %d+%d r3 %d+%d", stats.anPois[0], stats.anCos[0],
                stats.anPois[1], stats.anCos[1], stats.anPois[2], stats.anCos[2]);
    aLines[2] = aText;
    ZQSNPrintfW(aText, 128, u"%d/%d junc/seg r2 %d/%d r3 %d/%d", stats.anJunctions[0],
                stats.anSegments[0], stats.anJunctions[1], stats.anSegments[1],
                stats.anJunctions[2], stats.anSegments[2]);
    aLines[3] = aText;
}

// Fills a screen for the map selected in a list. The ten arguments are the list, the picture, the
// title, the description, the file name, the size, and four text widgets for further lines.
static void ShowFileInfo(ZQUIARGS& args)
{
    ZQASSERT(args.GetCount() == 10);
    for (int i = 0; i < 10; i++)
        ZQASSERT(args[i]->isObject());
    ZQUI_MODELBASED_COMMON* pList = ListArgument(args[0]);
    GEODB* pDb = theGeoDB;
    const int nSel = pList->GetSelection();
    // The row is translated to a file id through the model, as rows need not be in the order of
    // lDBFiles. With no model or no row the id is -1, which the assertion below rejects;
    // HasFileInfo makes the same test without asserting.
    const int nFileID = pList->GetModel() && nSel >= 0 ? pList->GetModel()->GetItemId(nSel) : -1;
    ZQASSERT2(pDb && nFileID < pDb->lDBFiles.GetCount() && nFileID != -1,
              "nFileID<pDb->lDBFiles.GetCount() && nFileID!=-1", nullptr);
    DBFile* pFile = pDb->lDBFiles[nFileID];
    PoiInfoText info;
    DECODEHELPER* pHelper = pDb->GetDecodeHelper(nFileID);
    // With no decode helper an empty text is parsed and the rest of the screen is still filled.
    info.Parse(pHelper ? pHelper->sName : "");
    // The picture.
    char szMarker[80], szPicture[120];
    MainViewPictureMarker(info.aMarker, szMarker, sizeof szMarker);
    ZQSNPrintfA(szPicture, sizeof szPicture, "gfx/%s.bmp", szMarker);
    if (auto* pSprite = dynamic_cast<ZQUI_VECTOR_SPRITE*>(args[1]->oValue)) {
        // The sprite's picture is replaced when the bitmap exists; otherwise the sprite keeps the
        // one it had. The old picture must be deleted before its pointer is overwritten.
        if (ZQFileExistsA(szPicture)) {
            delete pSprite->pPicture;
            pSprite->pPicture = new ZQUISPRITE(szPicture);
            pSprite->pPicture->Load();
        }
        pSprite->Show();
        pSprite->StateChanged();
    }
    // Title and description.
    std::u16string sText = info.pText ? info.pText : u"";
    // The first line is the title and the rest the description: "Alps\nPasses" gives "Alps" and
    // "Passes". Without a line break nBreak is npos, so substr takes the whole text as the title
    // and the description is empty.
    size_t nBreak = sText.find(u'\n');
    std::u16string sTitle = sText.substr(0, nBreak);
    std::u16string sDescription = nBreak == std::u16string::npos ? u"" : sText.substr(nBreak + 1);
    char szKey[8];
    pFile->GetCountryCode(szKey);
    int nIndex = -1;
    std::u16string sCountry = theDictionary.Translate(szKey, &nIndex);
    char16_t aTitle[MAPFILELISTMODEL::TEXT_CHARS];
    // Getting the key itself back from Translate is taken to mean that there is no translation.
    // The key is widened for the comparison, and the title is then built with an empty country
    // name instead of the bare code.
    const bool bTranslated = sCountry != std::u16string(szKey, szKey + strlen(szKey));
    MAPFILELISTMODEL::FillCountry(sTitle.c_str(), bTranslated ? sCountry.c_str() : u"", aTitle,
                                  MAPFILELISTMODEL::TEXT_CHARS);
    SetText(args[2], aTitle);
    SetText(args[3], sDescription.c_str());
    // Up to four further lines.
    std::u16string sTail = info.pTail ? info.pTail : u"";
    // Runs four times whatever the tail holds. For "a\nb" the first two widgets get "a" and "b"
    // and the other two an empty text, which clears what an earlier map left there. Lines after
    // the fourth are not shown.
    for (int i = 0; i < 4; i++) {
        size_t nEnd = sTail.find(u'\n');
        SetText(args[6 + i], sTail.substr(0, nEnd).c_str());
        sTail = nEnd == std::u16string::npos ? u"" : sTail.substr(nEnd + 1);
    }
    // The debug switch "mapstat": the statistics of the file's country in their place.
    if (GetDebugOptions()->mapstat) {
        std::u16string aStats[4];
        MainViewMapStatistics(pDb, nFileID, aStats);
        for (int i = 0; i < 4; i++)
            SetText(args[6 + i], aStats[i].c_str());
    }
    SetText(args[4], pFile->GetFileName());
    // The size of every map of the file.
    int64_t nSize = 0;
    // Several entries of lDBFiles can share one file name, so the lengths of all entries with this
    // name are added up: members of 400000 and 605000 bytes show as 1,005,000.
    for (int i = 0; i < pDb->lDBFiles.GetCount(); i++)
        if (ZQStrCmpW(pDb->lDBFiles[i]->GetFileName(), pFile->GetFileName()) == 0)
            nSize += pDb->lDBFiles[i]->nMemberLength;
    char16_t aSize[64];
    MainViewFormatSize(nSize, aSize, 64);
    SetText(args[5], aSize);
    if (pHelper)
        pDb->ReleaseObject(pHelper);
    // Must stay after the last use of the marker, text and tail held in info.
    info.Free();
}

// Answers 1 when ShowFileInfo would accept the current selection and 0 otherwise, including when
// no database is open.
static int HasFileInfo(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isObject());
    ZQUI_MODELBASED_COMMON* pList = ListArgument(args[0]);
    const int nSel = pList->GetSelection();
    const int n = pList->GetModel() && nSel >= 0 ? pList->GetModel()->GetItemId(nSel) : -1;
    return n != -1 && theGeoDB && n < theGeoDB->lDBFiles.GetCount() ? 1 : 0;
}

// Hides each panel whose comma-separated words match neither the language nor any map information.
// Panels with no words are left alone. The function sets bHide and never clears it, so a panel
// hidden by one call stays hidden in the next, even for another language.
void MainViewFilterPanels(std::vector<ZQUIKEYPANEL>* plPanels, const char* szLanguage,
                          const std::vector<std::string>& aMapInfos)
{
    for (ZQUIKEYPANEL& panel : *plPanels) {
        if (panel.bHide || panel.sLang.empty())
            continue;
        // SplitFields takes a writable, terminated string, so it is given a copy and panel.sLang
        // stays as it was.
        std::vector<char> aLine(panel.sLang.begin(), panel.sLang.end());
        aLine.push_back(0);
        FIELDLIST* pWords = SplitFields(aLine.data(), ',');
        bool bMatch = false;
        for (int i = 0; i < pWords->GetCount() && !bMatch; i++) {
            const char* w = (*pWords)[i];
            const size_t n = strlen(w);
            // An empty word, as in "en,,de", has to be skipped: it would be a prefix of every
            // language and be found in every map information, and the panel would never be hidden.
            if (n == 0)
                continue;
            // A word matches as a prefix of the language key, ignoring case: "en" matches "EN" and
            // "en-gb", but "en-gb" does not match "en". The search in the map information below is
            // for a substring and does respect case.
            bMatch = strlen(szLanguage) >= n && strncasecmp(w, szLanguage, n) == 0;
            for (const std::string& sInfo : aMapInfos)
                bMatch = bMatch || sInfo.find(w) != std::string::npos;
        }
        delete pWords;
        if (!bMatch)
            panel.bHide = 1;
    }
}

// Saves the current settings before copying the database file. The return value is that of the
// copy, and USERDB_BACKUP uses it to choose between its two scripts.
int MainViewBackupUserDatabase()
{
    if (theState) {
        theState->SaveSettings();
        theState->SaveDeviceSettings();
    }
    char16_t szBackup[512], szDatabase[512];
    GetUserDBBackupPath(szBackup, 512);
    GetDatabasePath(szDatabase, 512);
    return CopyDatabaseFile(szDatabase, szBackup);
}

// Restores nothing itself: 1 means that the program has been asked to quit so that the copy can
// follow. All checks come before that request, so a missing database or an unusable backup returns
// 0 and the program goes on running.
int MainViewRestoreUserDatabase()
{
    char16_t szBackup[512], szDatabase[512];
    GetUserDBBackupPath(szBackup, 512);
    GetDatabasePath(szDatabase, 512);
    if (!ZQFileExistsW(szDatabase) || !ZQFileExistsW(szBackup) || !IsUsableUserDbBackup(szBackup))
        return 0;
    ZQQuit(3); // the copy runs once the database is closed
    return 1;
}

// Returns true if the id belongs to this group of commands, even where there was nothing to do,
// and false for any other id. *pnResult is the command's status; answers meant for the script are
// written into its arguments with SetInteger.
bool MainView::InvokePackCommands(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args, int* pnResult)
{
    *pnResult = ZQUI_OK;
    switch (nId) {
    case LANGMODEL_ATTACH:
    case ALTLANGMODEL_ATTACH:
    case VOICEMODEL_ATTACH:
    case ATTACHCOUNTRYMODEL:
    case DROPCOUNTRYMODEL:
    case ATTACHCOUNTRYHISTMODEL:
    case ATTACHSELECTIONMODEL:
    case ATTACHMAPLISTMODEL: {
        ZQASSERT(args[0]->isObject());
        ZQUI_MODELBASED_COMMON* pList = ListArgument(args[0]);
        // Set before any model is created below, so that the models find the icon size already
        // chosen.
        PackListModelsSetDoubleIcons(IsDoubleResolution());
        // Stays null for DROPCOUNTRYMODEL, which has no branch below, so SetModel then takes the
        // list's model away.
        ZQUILISTMODEL* pModel = nullptr;
        if (nId == LANGMODEL_ATTACH)
            pModel = new LANGUAGELISTMODEL;
        else if (nId == ALTLANGMODEL_ATTACH)
            pModel = new ALTLANGLISTMODEL;
        else if (nId == VOICEMODEL_ATTACH)
            pModel = new VOICELISTMODEL;
        else if (nId == ATTACHCOUNTRYMODEL)
            pModel = new COUNTRYLISTMODEL;
        else if (nId == ATTACHCOUNTRYHISTMODEL)
            pModel = new COUNTRYHISTORYLISTMODEL(theState ? theState->pCountryHistory : nullptr);
        else if (nId == ATTACHSELECTIONMODEL)
            pModel = new SELECTIONMODEL(9);
        else if (nId == ATTACHMAPLISTMODEL)
            pModel = new MAPFILELISTMODEL;
        pList->SetModel(pModel);
        // Comes after SetModel because the row refers to the new model. If no voice has the
        // current key, CurrentVoiceRow gives -1 and the selection is left alone.
        if (nId == VOICEMODEL_ATTACH && CurrentVoiceRow() >= 0)
            pList->SetSelection(CurrentVoiceRow());
        return true;
    }
    case ATTACHCOLORPROFILEMODEL:
        ZQASSERT(args[0]->isObject());
        ZQASSERT(args[1]->isInteger());
        ListArgument(args[0])->SetModel(new COLORPROFILELISTMODEL(args[1]->GetInteger() ? 1 : 0));
        return true;
    case ADVLISTPARAMS_ATTACH_MODEL:
        ZQASSERT(args[0]->isObject());
        // A value other than 0 in the second argument leaves the list with the model it has. The
        // icon string is optional, and null is passed when it is absent or not a string.
        if (args[1]->GetInteger() == 0) {
            const char* szIcons =
                args.GetCount() > 2 && args[2]->isString() ? args[2]->szValue : nullptr;
            ListArgument(args[0])->SetModel(new ADVLISTPARAMSMODEL(szIcons));
        }
        return true;
    // Nothing happens on a click, nor for the two NOTSELECT commands below, but returning true
    // marks the command as handled.
    case LANGMODEL_CLICK_ITEM:
    case VOICEMODEL_CLICK_ITEM:
        ZQASSERT(args[0]->isObject());
        return true;
    case LANGMODEL_NOTSELECT:
    case VOICEMODEL_NOTSELECT:
        return true;
    // The answer goes into the first argument and the list is the second. It is 1 when the
    // selected language's key differs from the current one, and 0 when they are equal or no valid
    // row is selected.
    case LANGMODEL_GETRESTARTMESSAGE: {
        ZQASSERT(args[1]->isObject());
        const int s = ListArgument(args[1])->GetSelection();
        int bRestart = 0;
        if (theLanguageCfg && s >= 0 && s < theLanguageCfg->lLanguages.GetCount())
            bRestart = strcmp(theLanguageCfg->lLanguages[s]->szLanguageKey,
                              theLanguageCfg->GetLanguageKey()) != 0;
        args[0]->SetInteger(bRestart);
        return true;
    }
    case LANGMODEL_SELECT:
        SelectLanguage(args);
        return true;
    case VOICEMODEL_SELECT:
        SelectVoice(this, args);
        return true;
    case VOICEMODEL_PLAYTESTVOICE: {
        MainViewStopSound();
        VOICEPACK* pVoice = theLanguageCfg ? theLanguageCfg->GetCurrentVoice() : nullptr;
        // Without an argument the current voice is played. With one, the row replaces that choice
        // entirely, so a row out of range gives null and not the current voice.
        if (args.GetCount() > 0) {
            ZQASSERT(args[0]->isInteger());
            const int n = args[0]->GetInteger();
            pVoice = theLanguageCfg && n >= 0 && n < theLanguageCfg->lVoices.GetCount()
                         ? theLanguageCfg->lVoices[n]
                         : nullptr;
        }
        // The voice list's Test with no row chosen (row -1) plays nothing.
        if (pVoice)
            MainViewQueueTestSentence(pVoice);
        return true;
    }
    case PLAY_TESTVOICE:
        if (theSoundSystem && theSoundSystem->GetTimeSinceVoice() != -1)
            theSoundSystem->QueueVoice("10", nullptr);
        return true;
    case CLEAR_VOICE_CACHE:
        MainViewStopSound();
        return true;
    case LANGUAGE_SET_BUTTON_TEXT: {
        ZQASSERT(args[0]->isObject());
        ZQASSERT(args[1]->isObject());
        const char16_t* pName = theLanguageCfg ? theLanguageCfg->GetCurrentLanguageName() : nullptr;
        SetText(args[0], pName ? pName : u"");
        SetText(args[1], theLanguageCfg ? theLanguageCfg->GetCurrentVoiceText() : u"");
        return true;
    }
    case SETCOLORPROFILE: {
        ZQASSERT(args[0]->isObject() && args[0]->oValue->UIObjectType == UI_OBJECT_WIDGET);
        ZQASSERT(args[1]->isInteger());
        ZQASSERT(args[2]->isString());
        ZQUI_MODELBASED_COMMON* pList = ListArgument(args[0]);
        auto* cpm = dynamic_cast<COLORPROFILELISTMODEL*>(pList->GetModel());
        ZQASSERT2(cpm, "cpm", nullptr);
        // The profile is applied first and the map redrawn after it, so that the redraw uses the
        // new colours.
        cpm->Apply(pList->GetSelection());
        if (pMapLayer)
            pMapLayer->Refresh(0);
        return true;
    }
    case STORE_COUNRYCODE_SELECTED:
    case STORE_COUNRYCODE_SELECTED_HISTMODEL: {
        ZQASSERT(args[0]->isObject());
        ZQUI_MODELBASED_COMMON* pList = ListArgument(args[0]);
        ZQUILISTMODEL* lbm = pList->GetModel();
        // A list without its model or without a chosen row (the user pressed on before choosing)
        // stores nothing.
        if (!lbm)
            return true;
        // Stays null if the list has another kind of model or the model has no code for the row.
        // The script variable then keeps its earlier value.
        const char* code = nullptr;
        if (auto* pCountries = dynamic_cast<COUNTRYLISTMODEL*>(lbm))
            code = pCountries->GetCountryCode(pList->GetSelection());
        else if (auto* pHistory = dynamic_cast<COUNTRYHISTORYLISTMODEL*>(lbm))
            code = pHistory->GetCountryCode(pList->GetSelection());
        if (!code)
            return true;
        if (ZQUIVAR* pVar = FindVar("vSelectedCountryCode"))
            pVar->SetString(code);
        return true;
    }
    case FINDCOUNTRY_SAVE_COUNTRYDATA: {
        ZQASSERT(args[0]->isString());
        if (theState)
            theState->SaveCountryData(args[0]->szValue ? args[0]->szValue : "");
        *pnResult = ZQUISCREEN::Invoke(pCaller, nId, args);
        return true;
    }
    case ADVLISTPARAMS_ONSELECT: {
        ZQASSERT(args[0]->isObject());
        ZQUI_MODELBASED_COMMON* pList = ListArgument(args[0]);
        auto* pModel = dynamic_cast<ADVLISTPARAMSMODEL*>(pList->GetModel());
        const int s = pList->GetSelection();
        if (ZQUIVAR* p = FindVar("vAdvlist_SelectedItemPos"))
            p->SetInteger(s);
        // The position and id are written before the target state is pushed, so they already
        // describe the selected row by then. With no row or a different model the id is -1.
        if (ZQUIVAR* p = FindVar("vAdvlist_SelectedItemUID"))
            p->SetInteger(pModel && s >= 0 ? pModel->GetItemId(s) : -1);
        ZQUISTATE* pTarget = pModel && s >= 0 ? pModel->GetTargetState(s) : nullptr;
        if (pTarget)
            PushState(pTarget);
        // Becomes 0 when the chosen row opened a state of its own and 1 when it did not.
        if (ZQUIVAR* p = FindVar("vAdvlist_PrevEnable"))
            p->SetInteger(pTarget ? 0 : 1);
        return true;
    }
    case ADVLISTPARAMS_ADDITEM: {
        ZQASSERT(args[0]->isObject());
        ZQUILISTMODEL* pModel = ListArgument(args[0])->GetModel();
        auto* pAdv = dynamic_cast<ADVLISTPARAMSMODEL*>(pModel);
        ZQASSERT2(pAdv, "0", nullptr);
        ZQUISTATE* pState = nullptr;
        // The fifth argument, the name of a state, is optional. Without it the item is added with
        // a null state, and ADVLISTPARAMS_ONSELECT pushes nothing for an item whose target state
        // is null.
        if (args.GetCount() > 4 && args[4]->isString() && args[4]->szValue)
            pState = FindState(args[4]->szValue);
        pAdv->AddItem(args[1]->isString() ? args[1]->szValue : "", args[2]->GetInteger(),
                      args[3]->GetInteger(), pState);
        return true;
    }
    case ADD_KEYBOARD_FEATURE:
        ZQASSERT(args.GetCount() == 3);
        ZQASSERT(args[0]->isString());
        ZQASSERT(args[1]->isString());
        ZQASSERT(args[2]->isObject());
        theDictionary.Translate(args[1]->szValue);
        return true;
    // ---- Map information and maintenance ----
    case SHOWFILEINFO:
        ShowFileInfo(args);
        return true;
    case HASFILEINFO:
        args[1]->SetInteger(HasFileInfo(args));
        return true;
    case GET_INVALID_VERSION_MAP_COUNT: {
        // The map list service may be absent or of another class; the cast then gives null and the
        // count is reported as 0.
        MAPMANAGER* pManager = dynamic_cast<MAPMANAGER*>(GetMapListService());
        args[0]->SetInteger(pManager ? pManager->GetRejectedCount() : 0);
        return true;
    }
    case USERDB_BACKUP:
        // Both scripts are checked before the backup starts, so a wrong argument is found before
        // any file is copied.
        ZQASSERT(CheckScriptArgument(args[0]));
        ZQASSERT(CheckScriptArgument(args[1]));
        RunScriptArgument(MainViewBackupUserDatabase() ? args[0] : args[1]);
        return true;
    case USERDB_RESTORE:
        ZQASSERT(CheckScriptArgument(args[0]));
        // The script runs on failure alone; on success the program is already on its way to
        // quitting.
        if (!MainViewRestoreUserDatabase())
            RunScriptArgument(args[0]);
        return true;
    case FACTORY_RESET:
        // The quit code tells the reasons apart: 1 after a language change, 2 here and 3 for a
        // restore. They must stay distinct for whatever acts on the code.
        ZQQuit(2);
        return true;
    case RESET_ALL_ADVANCED_SETTINGS:
        // The settings are reset before the base class sees the command, so its own handling
        // starts from the reset values.
        if (theState)
            theState->ResetSettings();
        *pnResult = ZQUISCREEN::Invoke(pCaller, nId, args);
        return true;
    case SAVESETTINGS:
        if (theState)
            theState->SaveSettings();
        return true;
    case SYSCONFIG_SAVE:
        if (theSystemConfig)
            theSystemConfig->LoadFromState();
        return true;
    case CLEARHISTORY:
        if (theUILogic)
            theUILogic->ClearHistory();
        return true;
    case CLEARCITYHISTORY:
        if (theState)
            theState->ClearCityHistory();
        return true;
    case REMOVEALLPINS:
        // Clearing needs both the state and the map layer. The pins go first, then the buttons are
        // updated and the map is redrawn, so that neither still shows a removed pin.
        if (theState && pMapLayer) {
            theState->ClearPins(pMapLayer);
            pMapLayer->UpdatePinButtons();
            pMapLayer->Refresh(0);
        }
        return true;
    case FILTERPANELS_DB:
        if (pKeyManager) {
            std::vector<std::string> aInfos;
            // With no database open the loop ends at once and the language alone decides which
            // panels stay. A null information string is skipped, since a std::string cannot be
            // built from one.
            for (int i = 0; theGeoDB && i < theGeoDB->lDBFiles.GetCount(); i++)
                if (const char* szInfo = theGeoDB->lDBFiles[i]->GetInfo())
                    aInfos.push_back(szInfo);
            MainViewFilterPanels(&pKeyManager->lPanels, GetUILanguageKey(), aInfos);
        }
        return true;
    case QUERY_UPDATE_AVAILABLE:
        args[0]->SetInteger(0);
        return true;
    case UPDATE_PROGRAM:
        return true;
    default:
        return false;
    }
}
