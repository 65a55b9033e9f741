// The KML and KMZ import of thePOIContainer: every ".kml" and ".kmz" file of the folder "POI\"
// on the storage card becomes imported groups and POIs, each start anew. Imported records
// live in memory only: their groups are not stored, so their POIs are never written.
#include "gpslib/globals/appglobals.h"
#include "gpslib/gpslibutils/datetime.h"
#include "gpslib/poimanager/userpoi/kmlmodel.h"
#include "gpslib/poimanager/userpoi/kmlxml.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/filesys/zipreader.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace fs = std::filesystem;

enum { KML_GROUP_NAME_CHARS = 35, KML_ICON = 2, KML_PATH_CHARS = 1024 };

// ---- Reading the folder ----

// A wide copy of an 8-bit text, byte by byte (the parser's messages).
static std::u16string Widen(const char* szText)
{
    std::u16string s;
    for (; szText && *szText; szText++)
        s += char16_t(BYTE(*szText));
    return s;
}

static void WarnTooLarge(const char16_t* pPath)
{
    ZQWarning(pPath, 0, u"KML text larger than 64 MB", u"not imported");
}

// The engine's memory the program keeps for itself while a KML file is imported (screens,
// map objects, the route): the import stops short of it.
enum { KML_MEMORY_KEPT = 24 << 20 };
// A text larger than this comes from the C library's heap, not from the engine's memory.
enum { KML_ENGINE_TEXT_BYTES = 4 << 20 };

// What the import of one file may take of the engine's memory: its text when it is small,
// what is left of its tree and the POIs made from it.
static size_t KmlMemoryBudget()
{
    long long nFree = (long long)GmmGetFreeBytes() - KML_MEMORY_KEPT;
    return nFree > 0 ? size_t(nFree) : 0;
}

// The import reads a text as a stream of elements and keeps little of it besides the POIs,
// but a text kept in the engine's memory and a first share of its tree must fit: a file
// whose text cannot is refused with a message that names it, before any of it is read.
static bool KmlTextFits(size_t nBytes, const char16_t* pPath)
{
    size_t nEngineText = nBytes <= KML_ENGINE_TEXT_BYTES ? nBytes : 0;
    if (nEngineText + nEngineText / 2 + (1 << 20) <= KmlMemoryBudget())
        return true;
    ZQWarning(pPath, 0, Widen(XMLDOC::szNoMemory).c_str(), u"not imported");
    return false;
}

// A text file read as the Windows text mode reads it: CR LF pairs become LF.
static void DropCarriageReturns(char* pText, size_t* pLength)
{
    size_t nOut = 0;
    for (size_t i = 0; i < *pLength; i++) {
        if (!(pText[i] == '\r' && i + 1 < *pLength && pText[i + 1] == '\n'))
            pText[nOut++] = pText[i];
    }
    pText[nOut] = 0;
    *pLength = nOut;
}

static void ImportKmlFile(POICONTAINER* pContainer, const std::string& sHostPath,
                          const char16_t* pPath)
{
    FILE* pFile = fopen(sHostPath.c_str(), "rb");
    if (!pFile)
        return;
    long nSize = fseek(pFile, 0, SEEK_END) == 0 ? ftell(pFile) : -1;
    if (nSize < 0 || fseek(pFile, 0, SEEK_SET) != 0) {
        fclose(pFile);
        return;
    }
    if (nSize > KML_MAX_TEXT_BYTES) {
        fclose(pFile);
        WarnTooLarge(pPath);
        return;
    }
    if (!KmlTextFits(size_t(nSize), pPath)) {
        fclose(pFile);
        return;
    }
    char* pText = NewKmlText(size_t(nSize) + 1);
    if (!pText) {
        fclose(pFile);
        return;
    }
    size_t nRead = fread(pText, 1, size_t(nSize), pFile);
    fclose(pFile);
    pText[nRead] = 0;
    pText = KmlTextAsUtf8(pText, &nRead);
    if (!pText)
        return;
    DropCarriageReturns(pText, &nRead);
    pContainer->ImportKmlText(pPath, pText);
    delete[] pText;
}

// True when the file name ends with the extension, compared ignoring case.
static bool HasExtension(const std::string& sName, const char* szExtension)
{
    size_t nDot = sName.rfind('.');
    return nDot != std::string::npos && ZQStrICmpA(sName.c_str() + nDot, szExtension) == 0;
}

// Makes the archive's main KML file its current entry: "doc.kml", or else the first ".kml"
// file at its root, in the archive's order (mapping programs name it after the document).
static bool LocateKmzDocument(ZIPFILE* pZip)
{
    if (ZipLocateFile(pZip, "doc.kml") == ZIP_OK)
        return true;
    for (int nResult = ZipGoToFirstFile(pZip); nResult == ZIP_OK; nResult = ZipGoToNextFile(pZip)) {
        char aName[ZIP_NAME_BUFFER] = {};
        ZIPFILEINFO info;
        if (ZipGetCurrentFileInfo(pZip, &info, aName, sizeof(aName) - 1, nullptr, 0, nullptr, 0) !=
            ZIP_OK)
            continue;
        std::string sName = aName;
        if (sName.find_first_of("/\\") == std::string::npos && HasExtension(sName, ".kml"))
            return true;
    }
    return false;
}

// The archive's main KML file, zero-terminated, or null; a member too large is reported.
static char* ReadKmzDocument(ZIPFILE* pZip, const char16_t* pPath, size_t* pnBytes)
{
    ZIPFILEINFO info;
    if (ZipGetCurrentFileInfo(pZip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != ZIP_OK ||
        (info.nFlags & ZIP_FLAG_ENCRYPTED))
        return nullptr;
    if (info.nUncompressedSize > DWORD(KML_MAX_TEXT_BYTES)) {
        WarnTooLarge(pPath);
        return nullptr;
    }
    if (!KmlTextFits(info.nUncompressedSize, pPath))
        return nullptr;
    size_t nSize = info.nUncompressedSize;
    char* pText = NewKmlText(nSize + 1);
    if (!pText || ZipOpenCurrentFile(pZip) != ZIP_OK) {
        delete[] pText;
        return nullptr;
    }
    size_t nRead = 0;
    int nChunk = 0;
    while (nRead < nSize &&
           (nChunk = ZipReadCurrentFile(pZip, pText + nRead, uint32_t(nSize - nRead))) > 0)
        nRead += size_t(nChunk);
    ZipCloseCurrentFile(pZip);
    if (nRead != nSize || nChunk < 0) {
        delete[] pText;
        return nullptr;
    }
    pText[nSize] = 0;
    *pnBytes = nSize;
    return pText;
}

// An archive that cannot be opened is skipped; one without a KML file is reported.
static void ImportKmzFile(POICONTAINER* pContainer, const std::string& sHostPath,
                          const char16_t* pPath)
{
    std::vector<char16_t> aHostPath(sHostPath.size() + 1);
    ZQOSUtf8ToWide(sHostPath.c_str(), aHostPath.data(), aHostPath.size());
    ZIPFILE* pZip = ZipOpen(aHostPath.data());
    if (!pZip)
        return;
    if (!LocateKmzDocument(pZip)) {
        ZipClose(pZip);
        ZQWarning(pPath, 0, u"KMZ archive without a KML file", u"not imported");
        return;
    }
    size_t nBytes = 0;
    char* pText = ReadKmzDocument(pZip, pPath, &nBytes);
    ZipClose(pZip);
    if (pText)
        pText = KmlTextAsUtf8(pText, &nBytes);
    if (!pText)
        return;
    pContainer->ImportKmlText(pPath, pText);
    delete[] pText;
}

void POICONTAINER::ImportKml()
{
    char16_t aFolder[KML_PATH_CHARS];
    GetStorageCardPath(aFolder, KML_PATH_CHARS - 8);
    ZQStrCpyNW(aFolder + ZQStrLenW(aFolder), 8, u"POI\\");
    std::error_code ec;
    fs::path folder = fs::absolute(ZQHostPath(aFolder), ec);
    std::vector<std::string> aNames;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (!it->is_directory(ec))
            aNames.push_back(it->path().filename().string());
    }
    std::sort(aNames.begin(), aNames.end()); // the same groups in the same order every start
    for (const std::string& sName : aNames) {
        bool bKml = HasExtension(sName, ".kml"), bKmz = HasExtension(sName, ".kmz");
        if (!bKml && !bKmz)
            continue;
        char16_t aName[KML_PATH_CHARS];
        ZQOSUtf8ToWide(sName.c_str(), aName, KML_PATH_CHARS);
        std::u16string sPath = std::u16string(aFolder) + aName;
        std::string sHostPath = (folder / sName).string();
        if (bKml)
            ImportKmlFile(this, sHostPath, sPath.c_str());
        else
            ImportKmzFile(this, sHostPath, sPath.c_str());
    }
}

// ---- Groups ----

// An identifier no group has: the wanted one, else one past the largest. One file can make
// thousands of groups within a second, which stepping on from the wanted one would make
// slow (each step searches every group).
static DWORD FreshGroupUID(const POICONTAINER* pContainer, DWORD nWanted)
{
    if (!pContainer->FindGroupByUID(nWanted))
        return nWanted;
    DWORD nLargest = 0;
    for (int i = 0; i < pContainer->lGroups.GetCount(); i++)
        nLargest = std::max(nLargest, pContainer->lGroups[i]->nUID);
    return nLargest != 0xFFFFFFFF ? nLargest + 1 : pContainer->MakeGroupUID(nWanted);
}

WPOIGROUP* POICONTAINER::GetKmlGroup(const char16_t* pPath)
{
    ZQASSERT(pPath);
    std::u16string sName = pPath;
    if (sName.size() > KML_GROUP_NAME_CHARS)
        sName = sName.substr(0, 3) + u"..." + sName.substr(sName.size() - 28);
    for (int i = 0; i < lGroups.GetCount(); i++) {
        WPOIGROUP* pGroup = lGroups[i];
        if (pGroup->bImported && pGroup->szName && ZQStrCmpW(pGroup->szName, sName.c_str()) == 0)
            return pGroup;
    }
    WPOIGROUP* pGroup = new WPOIGROUP;
    pGroup->Set(sName.c_str(), KML_ICON, UPOI_DEFAULT_ZOOM);
    pGroup->nUID = FreshGroupUID(this, DWORD(DATETIME::Now().GetTime()) ^ ZQOSGetTickCount());
    pGroup->nRowID = 0;
    pGroup->nIndex = lGroups.GetCount();
    pGroup->bImported = 1;
    lGroups.Add(pGroup);
    return pGroup;
}

// ---- One text ----

static const char* ChildText(const XMLNODE* pNode, const char* szName)
{
    const XMLNODE* pChild = pNode ? pNode->FindChild(szName) : nullptr;
    return pChild ? pChild->szValue : nullptr;
}

// A POI keeps at most this many characters of a name or text; each character is decoded
// from at most 3 bytes, looking at most 2 further, so a prefix of this many bytes decodes to
// the same kept characters, however large the text.
enum { KML_KEPT_TEXT_BYTES = 3 * UPOI_TEXT_CHARS + 8 };
static_assert(UPOI_NAME_CHARS <= UPOI_TEXT_CHARS, "one prefix serves names and texts");

// The decoded text, or its beginning when only that is kept: null for null.
static char16_t* KeptTextDup(const char* szText)
{
    if (!szText || strnlen(szText, KML_KEPT_TEXT_BYTES + 1) <= KML_KEPT_TEXT_BYTES)
        return Utf8Dup(szText);
    return Utf8Dup(std::string(szText, KML_KEPT_TEXT_BYTES).c_str());
}

// The decoded text of a child, or null when it is missing or empty.
static char16_t* ChildTextDup(const XMLNODE* pNode, const char* szName, bool bKept)
{
    const char* szText = ChildText(pNode, szName);
    if (!szText || !*szText)
        return nullptr;
    return bKept ? KeptTextDup(szText) : Utf8Dup(szText);
}

// Two numbers "lon,lat" in degrees as map units; false for anything that is not a position
// on the map.
static bool ReadPosition(const char* szText, int32_t* pX, int32_t* pY)
{
    char* pEnd = nullptr;
    float fLon = strtof(szText, &pEnd);
    if (pEnd == szText || *pEnd != ',')
        return false;
    const char* pLat = pEnd + 1;
    float fLat = strtof(pLat, &pEnd);
    if (pEnd == pLat || !(std::fabs(fLon) <= 180.0f) || !(std::fabs(fLat) <= 90.0f))
        return false;
    *pX = int32_t(fLon * 8388608.0f);
    *pY = int32_t(fLat * 8388608.0f);
    return true;
}

// The import of one text. While the text is read, each placemark that can only give a POI
// is made into its POI as soon as its element ends and leaves the tree: the first of a run of
// such placemarks stays in its place, empty, holding the POIs of the run. After the read the
// folders are walked breadth first and those POIs added in that order, as if each placemark
// had been walked, so that a file of many placemarks never stands in memory as a whole tree.
class KMLIMPORT
{
public:
    KMLIMPORT(POICONTAINER* pPoiContainer, const char16_t* pFilePath)
        : pContainer(pPoiContainer), pPath(pFilePath)
    {
    }
    ~KMLIMPORT();
    KMLIMPORT(const KMLIMPORT&) = delete;
    KMLIMPORT& operator=(const KMLIMPORT&) = delete;
    static int ElementRead(void* pContext, XMLNODE* pParent, XMLNODE* pElement);
    void Run(XMLNODE* pRoot);
    int nAdded = 0;

private:
    struct PENDING {
        XMLNODE* pElement;
        std::u16string sPath;
    };
    // The POIs of a run of placemarks taken while reading (its first element's pUserData).
    struct KMLRUN {
        std::vector<WPOILABEL*> aPois;
    };
    int TakePlacemark(XMLNODE* pParent, XMLNODE* pPlacemark);
    void WalkElement(XMLNODE* pElement, const std::u16string& sPath, bool bRoot);
    void AddPlacemark(WPOIGROUP* pGroup, XMLNODE* pPlacemark);
    void AddModel(WPOIGROUP** ppGroup, const XMLNODE* pElement, const std::u16string& sGroupPath,
                  const XMLNODE* pDocument);
    bool Position(const XMLNODE* pCoordinatesOwner, const char16_t* pName, int32_t* pX,
                  int32_t* pY);
    std::u16string FileTitle() const;

    bool RoomForOneMore() const;
    bool HasRoom();

    POICONTAINER* pContainer;
    const char16_t* pPath;
    std::vector<PENDING> aQueue;
    std::vector<KMLRUN*> aRuns; // their POIs never added are deleted with them
    size_t nMade = 0, nMadeAdded = 0;
    bool bOutOfRoom = false;
    bool bFullReported = false;
};

// Imports stop adding POIs at this many in the container: past it the lists outgrow what
// the engine's memory blocks can hold.
enum { KML_MAX_CONTAINER_POIS = 262144 };

KMLIMPORT::~KMLIMPORT()
{
    for (KMLRUN* pRun : aRuns) {
        for (WPOILABEL* pPoi : pRun->aPois) {
            if (pPoi->idx_group < 0)
                delete pPoi; // its placemark lay where the walk does not go, or the text broke
        }
        delete pRun;
    }
}

// What adding one POI to the container takes beside the POI (its place in the lists, the
// identifier and area indexes), and what their arrays take per POI when they double.
enum { KML_ADD_BYTES = 192, KML_GROWTH_BYTES = 24 };

// POIs made while reading are added after it: the room they will take then is counted now.
bool KMLIMPORT::RoomForOneMore() const
{
    size_t nPending = nMade - nMadeAdded;
    size_t nAll = size_t(pContainer->lLabels.GetCount()) + nPending;
    if (bOutOfRoom || nAll >= KML_MAX_CONTAINER_POIS)
        return false;
    long long nNeeded =
        KML_MEMORY_KEPT + (long long)(nPending * KML_ADD_BYTES + nAll * KML_GROWTH_BYTES);
    return GmmGetFreeBytes() > nNeeded;
}

// False, and told once, when the file's POIs have taken what the import may have.
bool KMLIMPORT::HasRoom()
{
    if (RoomForOneMore())
        return true;
    bOutOfRoom = true;
    if (!bFullReported) {
        size_t nAll = size_t(pContainer->lLabels.GetCount()) + nMade - nMadeAdded;
        bool bMany = nAll >= KML_MAX_CONTAINER_POIS;
        ZQWarning(pPath, 0, bMany ? u"too many user POIs" : Widen(XMLDOC::szNoMemory).c_str(),
                  u"the rest of the file is not imported");
    }
    bFullReported = true;
    return false;
}

int KMLIMPORT::ElementRead(void* pContext, XMLNODE* pParent, XMLNODE* pElement)
{
    if (strcmp(pElement->szName, "Placemark") != 0)
        return XMLREAD_KEEP;
    return static_cast<KMLIMPORT*>(pContext)->TakePlacemark(pParent, pElement);
}

// Makes a placemark whose element only a POI can come of into its POI. A placemark with
// shapes may belong to a 3D document's model, and one whose position is not on the map is
// told of when it is walked: both stay whole. One that gives no POI, or finds no room for it,
// still counts for its folder's group.
int KMLIMPORT::TakePlacemark(XMLNODE* pParent, XMLNODE* pPlacemark)
{
    for (const char* szShape : {"Polygon", "MultiGeometry", "GeometryCollection"}) {
        if (pPlacemark->FindChild(szShape))
            return XMLREAD_KEEP;
    }
    const XMLNODE* pName = pPlacemark->FindChild("name");
    const char* szCoordinates = ChildText(pPlacemark->FindChild("Point"), "coordinates");
    int32_t x = 0, y = 0;
    bool bPoi = pName && szCoordinates && *szCoordinates;
    if (bPoi && !ReadPosition(szCoordinates, &x, &y))
        return XMLREAD_KEEP;
    WPOILABEL* pPoi = nullptr;
    if (bPoi && RoomForOneMore()) {
        char16_t* pTitle = KeptTextDup(pName->szValue ? pName->szValue : "");
        char16_t* pText = ChildTextDup(pPlacemark, "description", true);
        pPoi = new WPOILABEL;
        pPoi->Set(-1, pTitle, pText, x, y, KML_ICON); // its group is known when it is walked
        ZQFree(pText);
        ZQFree(pTitle);
        nMade++;
    } else if (bPoi) {
        bOutOfRoom = true; // told when the walk is done
    }
    // The placemark before it in its parent, when that one holds a run.
    int nBefore = pParent->lChildren.GetCount() - 2;
    XMLNODE* pBefore = nBefore >= 0 ? pParent->lChildren[nBefore] : nullptr;
    KMLRUN* pRun = pBefore && pBefore->pUserData && strcmp(pBefore->szName, "Placemark") == 0
                       ? static_cast<KMLRUN*>(pBefore->pUserData)
                       : nullptr;
    int nResult = XMLREAD_REMOVE;
    if (!pRun) {
        pRun = new KMLRUN;
        aRuns.push_back(pRun);
        pPlacemark->pUserData = pRun;
        nResult = XMLREAD_DROP_CONTENT;
    }
    if (pPoi)
        pRun->aPois.push_back(pPoi);
    return nResult;
}

void KMLIMPORT::Run(XMLNODE* pRoot)
{
    aQueue.push_back({pRoot, u""});
    for (size_t i = 0; i < aQueue.size(); i++) {
        PENDING item = aQueue[i]; // the queue grows while it is walked
        WalkElement(item.pElement, item.sPath, i == 0);
    }
    if (bOutOfRoom)
        HasRoom(); // tells, once, that placemarks were left out while the text was read
}

void KMLIMPORT::WalkElement(XMLNODE* pElement, const std::u16string& sPath, bool bRoot)
{
    char16_t* pFolder = ChildTextDup(pElement, "name", false);
    std::u16string sFolder = pFolder ? pFolder : u"POI";
    ZQFree(pFolder);
    std::u16string sGroupPath = sPath.empty() ? sFolder : sPath + u"/" + sFolder;
    WPOIGROUP* pGroup = nullptr; // made by the first child that needs it
    for (int i = 0; i < pElement->lChildren.GetCount(); i++) {
        XMLNODE* pChild = pElement->lChildren[i];
        const char* szName = pChild->szName;
        if (strcmp(szName, "Placemark") == 0) {
            if (!pGroup)
                pGroup = pContainer->GetKmlGroup(sGroupPath.c_str());
            AddPlacemark(pGroup, pChild);
        } else if (strcmp(szName, "Folder") == 0 || strcmp(szName, "Document") == 0) {
            const char* szSource = ChildText(pChild, "DocumentSource");
            bool bDocument = strcmp(szName, "Document") == 0;
            if (bDocument && szSource && strcmp(szSource, "SketchUp") == 0)
                AddModel(&pGroup, pElement, sGroupPath, pChild);
            else
                aQueue.push_back({pChild, bRoot ? u"" : sGroupPath});
        }
    }
}

bool KMLIMPORT::Position(const XMLNODE* pOwner, const char16_t* pName, int32_t* pX, int32_t* pY)
{
    const char* szCoordinates = ChildText(pOwner, "coordinates");
    if (!szCoordinates || !*szCoordinates)
        return false;
    if (ReadPosition(szCoordinates, pX, pY))
        return true;
    ZQWarning(pPath, 0, u"KML coordinates are not a position on the map", pName);
    return false;
}

// The first "Point" of a "MultiGeometry" in document order, nested collections included (the
// parser bounds their depth); null when it holds none.
static const XMLNODE* FirstKmlPointIn(const XMLNODE* pMulti)
{
    for (int i = 0; i < pMulti->lChildren.GetCount(); i++) {
        const XMLNODE* pChild = pMulti->lChildren[i];
        if (strcmp(pChild->szName, "Point") == 0)
            return pChild;
        if (strcmp(pChild->szName, "MultiGeometry") == 0) {
            if (const XMLNODE* pPoint = FirstKmlPointIn(pChild))
                return pPoint;
        }
    }
    return nullptr;
}

// A placemark's "Point", or else the first point of its "MultiGeometry"; null for any other
// geometry.
static const XMLNODE* PlacemarkPoint(const XMLNODE* pPlacemark)
{
    if (const XMLNODE* pPoint = pPlacemark->FindChild("Point"))
        return pPoint;
    const XMLNODE* pMulti = pPlacemark->FindChild("MultiGeometry");
    return pMulti ? FirstKmlPointIn(pMulti) : nullptr;
}

void KMLIMPORT::AddPlacemark(WPOIGROUP* pGroup, XMLNODE* pPlacemark)
{
    if (pPlacemark->pUserData) { // a run of placemarks made into POIs while the text was read
        for (WPOILABEL* pPoi : static_cast<KMLRUN*>(pPlacemark->pUserData)->aPois) {
            pPoi->idx_group = pGroup->nIndex;
            nMadeAdded++;
            if (pContainer->AddLabel(pPoi))
                nAdded++;
        }
        return;
    }
    const XMLNODE* pName = pPlacemark->FindChild("name");
    if (!pName || !HasRoom())
        return;
    char16_t* pTitle = KeptTextDup(pName->szValue ? pName->szValue : "");
    int32_t x = 0, y = 0;
    if (Position(PlacemarkPoint(pPlacemark), pTitle, &x, &y)) {
        char16_t* pText = ChildTextDup(pPlacemark, "description", true);
        if (pContainer->AddLabel(
                WPOILABEL::CreateInGroup(pGroup, pTitle, pText, x, y, KML_ICON, 0)))
            nAdded++;
        ZQFree(pText);
    }
    ZQFree(pTitle);
}

// The file's name after its last backslash, cut at its last full stop.
std::u16string KMLIMPORT::FileTitle() const
{
    std::u16string sTitle = pPath;
    size_t nSlash = sTitle.rfind(u'\\');
    if (nSlash != std::u16string::npos)
        sTitle.erase(0, nSlash + 1);
    size_t nDot = sTitle.rfind(u'.');
    if (nDot != std::u16string::npos)
        sTitle.erase(nDot);
    return sTitle;
}

// A document of a 3D modelling program: one POI at its origin, carrying its model.
void KMLIMPORT::AddModel(WPOIGROUP** ppGroup, const XMLNODE* pElement,
                         const std::u16string& sGroupPath, const XMLNODE* pDocument)
{
    const XMLNODE* pOrigin = pDocument->FindChild("DocumentOrigin");
    const char* szOrigin = ChildText(pOrigin, "coordinates");
    if (!szOrigin || !*szOrigin)
        return;
    if (!*ppGroup) {
        const char* szElementName = ChildText(pElement, "name");
        *ppGroup =
            pContainer->GetKmlGroup(szElementName && *szElementName ? sGroupPath.c_str() : u"3D");
    }
    char16_t* pName = ChildTextDup(pDocument, "name", true);
    std::u16string sTitle = pName ? pName : FileTitle();
    ZQFree(pName);
    int32_t x = 0, y = 0;
    if (!Position(pOrigin, sTitle.c_str(), &x, &y) || !HasRoom())
        return;
    char16_t* pText = ChildTextDup(pDocument, "description", true);
    WPOILABEL* pPoi = pContainer->AddLabel(
        WPOILABEL::CreateInGroup(*ppGroup, sTitle.c_str(), pText, x, y, KML_ICON, 0));
    ZQFree(pText);
    if (!pPoi)
        return;
    nAdded++;
    KMLMODELBUILDER builder;
    KMLMODEL* pModel = builder.Build(pDocument, pPoi);
    pPoi->pModel = pModel;
    if (pModel)
        pContainer->lModels.Add(pModel);
}

int POICONTAINER::ImportKmlText(const char16_t* pPath, char* pText)
{
    ZQASSERT(pPath);
    ZQASSERT(pText);
    KMLIMPORT import(this, pPath);
    XMLDOC doc;
    // What is kept of the tree may take what is left, less the memory kept for the program;
    // the POIs made while reading stop at that too (KMLIMPORT::HasRoom).
    doc.nMemoryBudget = std::max<size_t>(KmlMemoryBudget(), 1);
    doc.pfnElementRead = KMLIMPORT::ElementRead;
    doc.pElementReadContext = &import;
    if (!XMLDOC::Parse(&doc, pText)) {
        ZQWarning(pPath, 0, Widen(doc.szMessage).c_str(),
                  doc.szMessage == XMLDOC::szNoMemory ? u"not imported" : u"");
        return 0;
    }
    import.Run(doc.pRootNode);
    char szLine[64];
    snprintf(szLine, sizeof(szLine), ": %d POIs imported\n", import.nAdded);
    ZQOSDebugOutput((std::u16string(u"KML ") + pPath + Widen(szLine)).c_str());
    return 1;
}
