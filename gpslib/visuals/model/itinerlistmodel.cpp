/*
 * Presents a route's itinerary as list rows at a selectable level of detail. The level in nDetail
 * picks one of the itinerary's lists through ListOfDetail, and count, rows and ids go through that
 * same choice, so they agree as long as the level stays the same. Row fetches an entry, and its
 * type then decides the look: notices are small indented detail rows with plain text, other
 * entries get a distance, an ordinal and a direction icon. After a change of level the list is
 * invalidated and row numbers have to be read anew.
 */
#include "gpslib/visuals/model/itinerlistmodel.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/globals/appservices.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquisprite.h"

ITINERLISTMODEL::ITINERLISTMODEL(ZQMAPLAYER* pLayer)
{
    // A missing layer, an algorithm of another class or one without an itinerary all end in the
    // empty list below, so pItiner is never null after this constructor.
    auto* pAlgorithm = pLayer ? dynamic_cast<ALGORITHM*>(pLayer->pAlgorithm) : nullptr;
    pItiner = pAlgorithm ? pAlgorithm->itiner : nullptr;
    if (!pItiner)
        pItiner = pOwnItiner = new ITINER(nullptr); // no route: an empty list
}

// The itinerary stays the caller's and must outlive the model, since the destructor deletes only
// pOwnItiner. It must not be null: GetCount and Row use it unchecked.
ITINERLISTMODEL::ITINERLISTMODEL(ITINER* pShown) : pItiner(pShown) {}

ITINERLISTMODEL::~ITINERLISTMODEL()
{
    delete pOwnItiner;
    delete pDirectionIcons;
    delete pDetailIcons;
}

// Levels 0 and 1 show the same list. Any other level outside 2 and 3 asserts and falls back to the
// full description.
int ITINERLISTMODEL::ListOfDetail(int nLevel)
{
    switch (nLevel) {
    case 0:
    case 1:
        return ITINERLIST_STREETS;
    case 2:
        return ITINERLIST_MANEUVERS;
    case 3:
        return ITINERLIST_DESC;
    default:
        ZQASSERT2(false, "0", nullptr);
        return ITINERLIST_DESC;
    }
}

const char* ITINERLISTMODEL::GetDetailName() const
{
    switch (ListOfDetail(nDetail)) {
    case ITINERLIST_STREETS:
        return "Simple Itiner";
    case ITINERLIST_MANEUVERS:
        return "Instructions";
    default:
        return "Detailed Instructions";
    }
}

void ITINERLISTMODEL::StepDetail()
{
    // Cycles 3, 2, 0 and back to 3. Level 1 is never chosen here, but a model that starts at it
    // goes to 3.
    nDetail = nDetail == 3 ? 2 : nDetail == 2 ? 0 : 3;
    Invalidate();
}

void ITINERLISTMODEL::Invalidate()
{
    ItinerListInvalidate();
}

int ITINERLISTMODEL::HasChanged()
{
    // The flag is shared by the whole program, so the first model to ask takes the change and
    // clears it for the others.
    int b = theItinerChanged;
    theItinerChanged = 0;
    return b ? 1 : 0;
}

int ITINERLISTMODEL::GetCount()
{
    return pItiner->GetList(ListOfDetail(nDetail))->GetCount();
}

const ITINERDESC* ITINERLISTMODEL::Row(int nIndex)
{
    listof<ITINERDESC>* pList = pItiner->GetList(ListOfDetail(nDetail));
    return nIndex >= 0 && nIndex < pList->GetCount() ? (*pList)[nIndex] : nullptr;
}

// The exit number wins over the run count: exit 2 with run count 3 gives 2. 0 means that no
// ordinal is shown.
int ITINERLISTMODEL::OrdinalOf(const ITINERDESC* pDesc)
{
    if (pDesc->nType == ITINERDESC_NOTICE)
        return 0;
    if (pDesc->nExit > 0)
        return pDesc->nExit;
    return pDesc->nRunCount > 0 ? pDesc->nRunCount : 0;
}

int ITINERLISTMODEL::DirectionPhaseOf(const ITINERDESC* pDesc)
{
    return pDesc->nTurnIcon > 0 ? pDesc->nTurnIcon : 0;
}

// -1 marks a row that is not a detail line. 0 is a valid phase, so callers must compare with -1
// and not test for zero.
int ITINERLISTMODEL::DetailPhaseOf(const ITINERDESC* pDesc)
{
    // Passes and road notices are the detail lines under an instruction.
    if (pDesc->nType != ITINERDESC_NOTICE)
        return -1;
    return pDesc->nSymbol > 0 ? pDesc->nSymbol : 0;
}

bool ITINERLISTMODEL::IsDetailRow(int nIndex)
{
    const ITINERDESC* pDesc = Row(nIndex);
    return pDesc && DetailPhaseOf(pDesc) != -1;
}

// 1 to 3 have texts of their own and 4 to 19 fill the number into a pattern, so 7 gives "(7th) "
// when untranslated. 0 and numbers above 19 give an empty text.
ZQSTRING ITINERLISTMODEL::OrdinalText(int nOrdinal)
{
    ZQSTRING s;
    if (nOrdinal == 1)
        s = theDictionary.Translate("(1st)");
    else if (nOrdinal == 2)
        s = theDictionary.Translate("(2nd)");
    else if (nOrdinal == 3)
        s = theDictionary.Translate("(3rd)");
    else if (nOrdinal >= 4 && nOrdinal <= 19)
        s = ZQSTRING::Formatted(ZQSTRING(theDictionary.Translate("(%dth)")).GetChars(), nOrdinal);
    // The space parts the ordinal from the distance; an empty ordinal gets none, and a translation
    // that ends in a space gets no second one.
    if (s.GetLength() > 0 && s.GetChars()[s.GetLength() - 1] != u' ')
        s += u' ';
    return s;
}

const char16_t* ITINERLISTMODEL::GetItemText(int nIndex)
{
    const ITINERDESC* pDesc = Row(nIndex);
    if (!pDesc)
        return nullptr;
    const char16_t* pName = pDesc->pName ? pDesc->pName : u"";
    if (DetailPhaseOf(pDesc) != -1) {
        sText = pName;
        return sText.GetChars();
    }
    char16_t aDistance[FORMAT_TEXT_CHARS];
    FormatDistance(pDesc->nLength, aDistance, nullptr, 0);
    ZQSTRING sOrdinal = OrdinalText(OrdinalOf(pDesc));
    // The carets enclose ordinal and distance, and the name follows on the next line. The text is
    // kept in sText and lasts until the next call.
    sText = ZQSTRING::Formatted(u"^%s%s^\n%s", sOrdinal.GetChars(),
                                static_cast<const char16_t*>(aDistance), pName);
    return sText.GetChars();
}

int ITINERLISTMODEL::GetItemId(int nIndex)
{
    // The id carries the list as well as the row, which is what GetEntryPosition receives. Rows
    // must stay below ITINERLISTMODEL_ID_LIST, or ids of two lists would overlap.
    return nIndex + ListOfDetail(nDetail) * ITINERLISTMODEL_ID_LIST;
}

ZQSPRITE* ITINERLISTMODEL::GetItemIcon(int nIndex)
{
    const ITINERDESC* pDesc = Row(nIndex);
    if (!pDesc)
        return nullptr;
    bool bDevice = AppIsDeviceModelScreen() != 0;
    int nPhase = DetailPhaseOf(pDesc);
    // Starts with the notice icons and switches to the direction icons for other rows. Each kind
    // has its own shared sprite, whose file is settled when it is first loaded.
    ZQUISPRITE** ppShared = &pDetailIcons;
    const char* szFile = bDevice ? "diricon_small.spr" : "$diricon_small.spr";
    if (nPhase == -1) {
        ppShared = &pDirectionIcons;
        szFile = bDevice ? "diricon.spr" : "$diricon.spr";
        nPhase = DirectionPhaseOf(pDesc);
    }
    // A sprite that was never loaded has no picture to draw: the shared one is loaded once and
    // the widget gets a copy of it.
    if (!*ppShared) {
        *ppShared = new ZQUISPRITE(szFile);
        (*ppShared)->Load();
    }
    ZQSPRITE* pIcon = new ZQSPRITE(*ppShared);
    pIcon->SetPhase(nPhase);
    return pIcon;
}

int ITINERLISTMODEL::GetRowHeight(int nIndex)
{
    // An instruction row is 40 high and a detail row 20; double resolution makes that 80 and 40.
    int n = IsDetailRow(nIndex) ? 20 : 40;
    return IsDoubleResolution() ? 2 * n : n;
}

int ITINERLISTMODEL::GetTextIndent(int nIndex)
{
    return IsDetailRow(nIndex) ? 28 : 0;
}

int ITINERLISTMODEL::GetFontSize(int nIndex)
{
    return IsDetailRow(nIndex) ? 12 : 15;
}

int ITINERLISTMODEL::GetBaseline(int nIndex)
{
    return IsDetailRow(nIndex) ? 14 : 20;
}

void ITINERLISTMODEL::GetItemPosition(int nIndex, GEOCOORD* pOut)
{
    pItiner->GetEntryPosition(pOut, GetItemId(nIndex), nullptr);
}

static MAPLISTMODEL* MakeItineraryModel(ZQMAPLAYER* pLayer)
{
    return new ITINERLISTMODEL(pLayer);
}

void RegisterItineraryListModel()
{
    MapViewSetItineraryModelMaker(MakeItineraryModel);
}
