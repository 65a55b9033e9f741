/*
 * Turns command lines into a script object. BuildScript passes each line to ParseLine, which takes
 * off the time, the target and the member; SplitArguments cuts the rest at commas and
 * ParseScriptValue makes a value of each piece. Commands are added in the order of the lines, with
 * no sorting by time.
 */
#include "tests/tools/zquiscriptbuilder.h"

#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"

#include <cstdlib>
#include <string>
#include <vector>

static std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(' ');
    size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

static std::vector<std::string> SplitArguments(const std::string& s)
{
    std::vector<std::string> aArgs;
    std::string sCurrent;
    bool bQuoted = false;
    for (char c : s) {
        // The quotes stay in the piece, since ParseScriptValue tells texts by them. So 5, "a,b"
        // gives two pieces, 5 and "a,b" with its quotes.
        if (c == '"')
            bQuoted = !bQuoted;
        if (c == ',' && !bQuoted) {
            aArgs.push_back(Trim(sCurrent));
            sCurrent.clear();
            continue;
        }
        sCurrent += c;
    }
    // A blank tail is dropped, so a line without arguments gives none; a blank piece before a
    // comma is kept as an empty string.
    if (!Trim(sCurrent).empty())
        aArgs.push_back(Trim(sCurrent));
    return aArgs;
}

ZQUIVAR* ParseScriptValue(const char* szText)
{
    std::string s = szText;
    ZQUIVAR* pValue = new ZQUIVAR;
    // Must come before the number test, which also accepts a leading minus.
    if (s == "-")
        return pValue;
    if (s[0] == '$') {
        pValue->SetArgument(atoi(s.c_str() + 1));
    } else if (s[0] == '"') {
        // Cuts one character from each end; there are no escapes inside a text.
        pValue->SetString(s.substr(1, s.size() - 2).c_str());
    } else if (s[0] == 'L' && s.size() > 1 && s[1] == '"') {
        // Each char becomes one UTF-16 unit without decoding, so ASCII text comes through
        // unchanged.
        std::u16string w(s.begin() + 2, s.end() - 1);
        pValue->SetWString(w.c_str());
    } else if (s[0] == '-' || (s[0] >= '0' && s[0] <= '9')) {
        pValue->SetInteger(atoi(s.c_str()));
    } else {
        pValue->SetObjectName(s.c_str());
    }
    return pValue;
}

static ZQUISCRIPTCMD* ParseLine(const char* szLine)
{
    char* pEnd = nullptr;
    unsigned long nWhen = strtoul(szLine, &pEnd, 10);
    std::string sRest = Trim(pEnd);
    // The first space ends the call and the first dot ends the target: "100 list.SHOW 1, 2" gives
    // time 100, target list, member SHOW and two arguments.
    size_t nSpace = sRest.find(' ');
    std::string sCall = sRest.substr(0, nSpace);
    std::string sArgs = nSpace == std::string::npos ? std::string() : sRest.substr(nSpace + 1);
    size_t nDot = sCall.find('.');
    std::string sTarget = nDot == std::string::npos ? std::string() : sCall.substr(0, nDot);
    std::string sMember = nDot == std::string::npos ? sCall : sCall.substr(nDot + 1);
    ZQUISCRIPTCMD* pCommand = new ZQUISCRIPTCMD(DWORD(nWhen), sTarget.empty() ? nullptr : sTarget.c_str(),
                                                sMember.c_str());
    for (const std::string& sArg : SplitArguments(sArgs))
        pCommand->AddArg(ParseScriptValue(sArg.c_str()));
    return pCommand;
}

ZQUISCRIPT* BuildScript(ZQUISCREEN* pScreen, const char* szName,
                        std::initializer_list<const char*> lLines)
{
    return BuildScript(pScreen, szName, std::vector<const char*>(lLines));
}

ZQUISCRIPT* BuildScript(ZQUISCREEN* pScreen, const char* szName,
                        const std::vector<const char*>& lLines)
{
    ZQUISCRIPT* pScript = new ZQUISCRIPT(pScreen);
    for (const char* szLine : lLines)
        pScript->AddCommand(ParseLine(szLine));
    if (!szName)
        return pScript;
    pScript->SetName(szName);
    // Registering comes before Release, so that the pool holds the script when the creator's
    // reference goes. The caller of a named script therefore must not release the returned
    // pointer.
    pScreen->RegisterScript(pScript);
    pScript->Release(); // the pool's reference keeps it
    return pScript;
}
