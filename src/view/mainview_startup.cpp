// The start parameters: a destination on the command line and the address book's contacts as
// user POIs, once a run.
#include "src/view/mainview.h"
#include "src/view/startparams.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const double STARTUP_UNITS_PER_DEGREE = 8388608.0;
const int POI_LABEL_CHARS = 512; // a contact POI's label or phone text, terminator included

// A number that parses whole and lies within the bounds, else false.
bool ParseDegrees(const char* szText, double dLimit, double* pOut)
{
    if (!szText || !szText[0])
        return false;
    char* pEnd = nullptr;
    double d = std::strtod(szText, &pEnd);
    if (pEnd == szText || *pEnd != 0 || !std::isfinite(d) || d < -dLimit || d > dLimit)
        return false;
    *pOut = d;
    return true;
}

std::u16string StartupWide(const char* szText)
{
    std::vector<char16_t> buffer(std::strlen(szText) + 1);
    ZQOSUtf8ToWide(szText, buffer.data(), buffer.size());
    return std::u16string(buffer.data());
}

// Empty texts reach the address search as none.
const char16_t* StartupText(const std::u16string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

int StartupFindAddress(GEOCOORD* pOut, const char16_t* p1, const char16_t* p2, const char16_t* p3,
                       const char16_t* p4, const char16_t* p5)
{
    // The search's own reason for a miss is not shown: the start goes on without it.
    char16_t aMessage[256];
    return theGeoDB && theGeoDB->TestAddressSearch(pOut, p1, p2, p3, p4, p5, aMessage, 256);
}

std::u16string StartupCut(std::u16string s, size_t nChars)
{
    if (s.size() > nChars)
        s.resize(nChars);
    return s;
}

} // namespace

void MainView::SetStartupArguments(int nCount, const char* const* ppArgs)
{
    nStartupArgs = nCount;
    ppStartupArgs = ppArgs;
}

void MainView::NavigateTo(int32_t x, int32_t y)
{
    ALGORITHM* pPlanner = GetRoutePlanner();
    if (pMapLayer)
        pMapLayer->SetCursor(x, y, 0);
    // The destination carries the name of the place it is, so it is selected first.
    uiLogic.SelectPosition(x, y);
    if (pMapLayer) {
        uiLogic.GetSelectedName(pMapLayer->szSelectedName, MAPLAYER_TEXT_CHARS);
        uiLogic.GetSelectedDescription(pMapLayer->szSelectedDescription, MAPLAYER_TEXT_CHARS);
    }
    uiLogic.AddSelectedToHistory();
    if (pPlanner) {
        SetRouteOptions();
        // One query: the stored route stays until this one has its route.
        pPlanner->HoldRouteSave();
        pPlanner->ClearAll();
        // The vehicle's position; before the first fix of a run (the program is started with
        // a destination, the receiver is not there yet) the last known one.
        ZQPOINT pt = theState ? theState->ptGpsPosition : ZQPOINT(0, 0);
        if (theState && pt.x == 0 && pt.y == 0)
            pt = theState->ptStartPosition;
        int bStart = pPlanner->AddGpsStartPoint(GEOCOORD(pt.x, pt.y), nullptr, nullptr);
        int bEnd =
            pPlanner->AddEndPoint(GEOCOORD(x, y), pMapLayer ? pMapLayer->szSelectedName : nullptr,
                                  pMapLayer ? pMapLayer->szSelectedDescription : nullptr);
        pPlanner->ReleaseRouteSave();
        if (bStart || bEnd) {
            pPlanner->SetReportErrors(1);
            bBusy |= BUSY_ROUTESEARCH;
        }
    }
    if (pMapLayer)
        pMapLayer->Refresh(0);
    // A destination that arrives while the terms of use wait never leads past them: the
    // route is planned, and the map shows it once they are accepted.
    ZQUIVAR* pAccepted = FindVar("vEULAAccepted");
    const int bAccepted = !pAccepted || !pAccepted->isInteger() || pAccepted->GetInteger() != 0;
    if (ZQUISTATE* pState = FindState("ST_NAVIGATE"))
        if (bAccepted)
            PushState(pState);
}

void MainView::ExecStartupParams()
{
    if (bStartupParamsDone)
        return;
    bStartupParamsDone = 1;
    // The pending KML files were imported when the user POIs were loaded at start.
    const char* const* ppArgs = ppStartupArgs;
    int n = nStartupArgs;
    if (n < 0)
        n = ZQGetArguments(&ppArgs);
    std::vector<std::u16string> args;
    for (int i = 0; i < n; i++)
        args.push_back(StartupWide(ppArgs[i] ? ppArgs[i] : ""));

    const char* szContacts =
        theSysIni ? theSysIni->GetString("pim/contacts.pcd", "contacts", "interface", 0, 0)
                  : "pim/contacts.pcd";
    ContactRecord contacts(ZQHostPathA(szContacts).c_str());
    int nWantedIndex = -1, nWantedKind = 0;
    if (n == 3 && IsAllDigits(args[1].c_str()) && IsAllDigits(args[2].c_str())) {
        nWantedIndex = std::atoi(ppArgs[1]);
        nWantedKind = std::atoi(ppArgs[2]);
    }

    if (contacts.Rewind() && thePOIContainer && theGeoDB) {
        // An older import kept its contacts in a group named with a leading "@".
        for (int i = 0; i < thePOIContainer->lGroups.GetCount(); i++) {
            WPOIGROUP* pGroup = thePOIContainer->lGroups[i];
            if (pGroup->szName && pGroup->szName[0] == u'@' && !pGroup->IsDeleted()) {
                thePOIContainer->DeleteGroup(pGroup);
                break;
            }
        }
        theGeoDB->LoadCountryConfig();
        WPOIGROUP* pContacts = nullptr;
        for (int j = 0; contacts.ReadRecord(); j++) {
            static const int aFields[2][4] = {{6, 5, 3, 2}, {34, 33, 31, 30}};
            for (int r = 0; r < 2; r++) {
                const int* f = aFields[r];
                if (!contacts.GetField(f[0])[0])
                    continue;
                GEOCOORD p;
                if (!StartupFindAddress(&p, contacts.GetField(f[0]),
                                        StartupText(contacts.GetField(f[1])),
                                        StartupText(contacts.GetField(f[2])),
                                        StartupText(contacts.GetField(f[3])), nullptr))
                    continue;
                if (j == nWantedIndex && r == nWantedKind)
                    NavigateTo(p.gpHorizontal, p.gpVertical);
                if (!pContacts)
                    pContacts = thePOIContainer->CreateContactsGroup();
                std::u16string label = contacts.GetField(CONTACT_NAME);
                if (r == 1)
                    label += u" (" + std::u16string(contacts.GetField(CONTACT_ADDITION)) + u")";
                label = StartupCut(label, POI_LABEL_CHARS - 1);
                const char16_t* pPhone = contacts.GetPhone();
                std::u16string phone =
                    LooksLikePhoneNumber(pPhone) ? StartupCut(pPhone, POI_LABEL_CHARS - 1) : u"";
                WPOILABEL* pPoi = WPOILABEL::Create(pContacts->szName, label.c_str(), phone.c_str(),
                                                    p.gpHorizontal, p.gpVertical, 0, 1);
                if (pPoi)
                    GetPoiSearchState().pCurrentUserPOI = pPoi;
            }
        }
        theGeoDB->FreeCountryConfig();
        if (pContacts && theState) {
            theState->nCurPoiCat.SetInteger(100);
            theState->nCurPoiGroup.SetInteger(int(pContacts->GetID()));
        }
    }

    if (n < 5 || args[1] != u"go")
        return;
    if (args[2] == u"pos") {
        double dLon, dLat;
        if (ParseDegrees(ppArgs[3], 180, &dLon) && ParseDegrees(ppArgs[4], 90, &dLat))
            NavigateTo(static_cast<int32_t>(std::trunc(dLon * STARTUP_UNITS_PER_DEGREE)),
                       static_cast<int32_t>(std::trunc(dLat * STARTUP_UNITS_PER_DEGREE)));
    } else if (args[2] == u"address" && n >= 7 && theGeoDB) {
        theGeoDB->LoadCountryConfig();
        GEOCOORD p;
        int bFound =
            StartupFindAddress(&p, StartupText(args[3]), StartupText(args[4]), StartupText(args[5]),
                               StartupText(args[6]), n >= 8 ? StartupText(args[7]) : nullptr);
        theGeoDB->FreeCountryConfig();
        if (bFound)
            NavigateTo(p.gpHorizontal, p.gpVertical);
    }
}
