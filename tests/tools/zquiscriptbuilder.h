#pragma once
// Builds UI scripts from short command lines, for tests that need scripts before the
// description files can be read. One line per command: "when [target.]MEMBER [args]",
// the arguments separated by commas:
//   5            an integer          "text"   a narrow text     L"text"  a wide text
//   $2           argument 2 of the running script                 -       an empty value
//   name         an object name, resolved when the script first runs
// A line without a target addresses the screen.
#include <initializer_list>
#include <vector>

class ZQUISCREEN;
class ZQUISCRIPT;
class ZQUIVAR;

// A script named szName (null: unnamed and not registered) with the given commands. A named
// script is registered with the screen, whose pool then holds it; an unnamed one comes with
// the creator's reference.
ZQUISCRIPT* BuildScript(ZQUISCREEN* pScreen, const char* szName,
                        std::initializer_list<const char*> lLines);
ZQUISCRIPT* BuildScript(ZQUISCREEN* pScreen, const char* szName,
                        const std::vector<const char*>& aLines);
// A value parsed as one argument of such a line; the caller holds its reference.
ZQUIVAR* ParseScriptValue(const char* szText);
