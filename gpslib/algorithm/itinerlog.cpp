// The itinerary log: a comma-separated line per junction the guidance rules examined while the
// itinerary was built, so that the guidance tables can be tuned. Switched by "logitiner" in
// section "debug" of the system settings: "on" lists the junctions that got no manoeuvre,
// "full" every one. The file is replaced by each build; logging never makes a build fail.
#include "gpslib/algorithm/itiner.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqiniread.h"

#include <cstring>
#include <string>

static const char ITINER_LOG_FILE[] = "itinerlog.csv";

void ITINER::CloseLog()
{
    if (pLogFile) {
        fclose(pLogFile);
        pLogFile = nullptr;
    }
}

void ITINER::OpenLog()
{
    CloseLog();
    bLogFull = 0;
    const char* szMode =
        theSysIni ? theSysIni->GetString("off", "logitiner", "debug", 0, 0) : "off";
    if (!szMode || (strcmp(szMode, "on") != 0 && strcmp(szMode, "full") != 0))
        return;
    pLogFile = fopen(ZQHostPathA(ITINER_LOG_FILE).c_str(), "wt");
    if (!pLogFile)
        return;
    bLogFull = strcmp(szMode, "full") == 0;
    fprintf(pLogFile, "\"in frc\",\"in fow\",\"out frc\",\"out fow\",\"angle\",\"turn\","
                      "\"namechange\",\"length\",\"gline\",\"gname\",\"street name\","
                      "\"others\",\"props\"\n");
}

// A quoted field; a quote inside is doubled, so no text can end the field early.
static std::string LogQuoted(const std::string& s)
{
    std::string sOut = "\"";
    for (char c : s) {
        if (c == '"')
            sOut += '"';
        sOut += c;
    }
    return sOut + "\"";
}

// The narrow form of a name: characters up to 0xFF as they are, any other as '?'.
static std::string LogNarrow(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += *p <= 0xFF ? char(*p) : '?';
    return s;
}

// The flag letters of a side road, in their fixed order.
static std::string LogSideFlags(int nFlags)
{
    static const struct {
        int nBit;
        const char* szLetters;
    } aLetters[] = {
        {SIDEROAD_SBIFURCATION, "b"},      {SIDEROAD_BIFURCATION, "B"},
        {SIDEROAD_EBIFURCATION, "e"},      {SIDEROAD_PRIORITY, "P"},
        {SIDEROAD_RESTRICTED, "R"},        {SIDEROAD_UNUSABLE, "U"},
        {SIDEROAD_SAME_AS_INCOMING, "Ni"}, {SIDEROAD_SAME_AS_OUTGOING, "No"},
    };
    std::string s;
    for (const auto& l : aLetters) {
        if (nFlags & l.nBit)
            s += l.szLetters;
    }
    return s.empty() ? s : s + " ";
}

void ITINER::LogJunction(const GUIDANCEQUERY& q, const char16_t* pName, int nMode, int nRule,
                         int nLine, int bManeuver)
{
    if (!pLogFile || (bManeuver && !bLogFull))
        return;
    char sz[64];
    std::string sLine;
    snprintf(sz, sizeof sz, "%d,%d,%d,%d,", q.in_frc, q.in_fow, q.out_frc, q.out_fow);
    sLine += sz;
    snprintf(sz, sizeof sz, "%d/%d", q.rel_angle, q.abs_angle);
    sLine += LogQuoted(sz) + ",";

    std::string sTurn = "-";
    if (itinerConfig.lAngleRules.GetCount() > 0) {
        int nClass = itinerConfig.ClassifyAngle(q.rel_angle, q.abs_angle, 0);
        if (nClass >= 0)
            sTurn = itinerConfig.lAngleRules[nClass]->name;
    }
    sLine += LogQuoted(sTurn) + ",";
    sLine += LogQuoted(q.nNameChange == 1 ? "T" : q.nNameChange == 3 ? "M" : "F") + ",";

    int nTableLine = -1;
    if (nRule >= 0) {
        int nIndex = nLine < 0 ? -nLine : nLine;
        nTableLine = nIndex < itinerConfig.lGuidanceRules.GetCount()
                         ? itinerConfig.lGuidanceRules[nIndex]->line
                         : nIndex;
        if (nLine < 0)
            nTableLine = -nTableLine;
    }
    snprintf(sz, sizeof sz, "%d,%d,", nDescLength, nTableLine);
    sLine += sz;
    sLine += LogQuoted(nRule >= 0 ? itinerConfig.lGuidanceRules[nRule]->name : "-") + ",";
    sLine += LogQuoted(LogNarrow(pName)) + ",";

    std::string sOthers;
    for (int k = 0; k < q.lSideRoads.GetCount(); k++) {
        const SIDEROAD& r = q.lSideRoads[k];
        snprintf(sz, sizeof sz, "[%d:%d %s %s%d]", r.frc, r.fow, r.side == 0 ? "left" : "right",
                 LogSideFlags(r.flags).c_str(), r.rel_angle);
        sOthers += sz;
    }
    for (int k = 0; k < q.lInnerRoads.GetCount(); k++) {
        snprintf(sz, sizeof sz, "[i%d:%d]", q.lInnerRoads[k].frc, q.lInnerRoads[k].fow);
        sOthers += sz;
    }
    sLine += LogQuoted(sOthers) + ",";

    std::string sProps;
    for (int k = 0; k < q.lFlags.GetCount(); k++) {
        const char* szFlag = FlagName(q.lFlags[k]);
        if (szFlag) {
            sProps += "[" + std::string(szFlag) + "]";
        } else {
            snprintf(sz, sizeof sz, "[%d]", q.lFlags[k]);
            sProps += sz;
        }
    }
    if (nMode == 2)
        sProps += "[!PLURAL!]";
    else if (nMode != 0)
        sProps += "[!SKIP!]";
    sLine += LogQuoted(sProps) + "\n";
    fputs(sLine.c_str(), pLogFile);
}
