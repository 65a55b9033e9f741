#pragma once
// The reader of UI description files and theme files. It builds no tree: every object is
// created as soon as its name is read, registered with the screen, and each attribute is set
// at once through the object's own members (FindMember, Invoke). One parser per file, made
// and deleted by the screen; main thread only. Every error ends the program with a report
// naming the file, the line, the quoted place and "state::object"; nothing is rolled back.
#include "lumora/modules/zqui/zquilexer.h"
#include "lumora/modules/zqui/zquiobject.h"

class ZQUISCREEN;
class ZQUISCRIPT;
class ZQUILAYER;
class ZQUISTATE;
class ZQUIVAR;

class ZQUIPARSER
{
public:
    // Reads the file with its includes; fatal when it cannot be read.
    ZQUIPARSER(ZQUISCREEN* pScreen, const char* szFileName);
    ~ZQUIPARSER();
    ZQUIPARSER(const ZQUIPARSER&) = delete;
    ZQUIPARSER& operator=(const ZQUIPARSER&) = delete;

    // One Header section at the cursor: the file must begin with it.
    int ParseHeader();
    // The rest of the file and of every imported file.
    int ParseBody();
    // A theme file: FONTTYPE tags only.
    int ParseScheme();
    // Ends the program for a status that reached the screen.
    [[noreturn]] void FatalStatus(int nStatus);

private:
    [[noreturn]] void Error(int nCode, const char* szMessage);
    [[noreturn]] void LexError(ZQUILEXER& lexer);
    [[noreturn]] void Structure(int nLine); // a Header or theme file out of shape
    void ExpectStructure(bool bOk, int nLine);

    void ReadValue(ZQUIVAR* pVar);
    void StoreValue(ZQUIVAR* pVar, const ZQUILEXVALUE& v);
    void ReadAttribute(std::string& sName);
    void ParseAttributes(ZQUIOBJECT* pObject);
    std::string ReadName(const char* szMessage);

    void ParseTopItem();
    void HeaderLayer();
    void HeaderVar();
    void HeaderFontType();
    void HeaderCommon();
    void ParseState();
    void ParseLayerPart(ZQUISTATE* pState);
    void ParseObject(ZQUILAYER* pLayer, int bNamed);
    void ParseScriptPart();
    ZQUISCRIPT* ParseInlineScript(const ZQUILEXVALUE& v);
    void AddCommand(ZQUISCRIPT* pScript, const ZQUIRAWCOMMAND& raw);

    ZQUILEXER lex;
    ZQUIVAR* tmpvar;        // the attribute being read: its name and value
    ZQUIARGS args;          // always holds tmpvar alone; not owning
    std::string sStateName; // for reports
    std::string sLabel;     // the object being read, for reports
    ZQUISCREEN* pScreen;    // receives the objects
    int nAnonymous;         // numbers the generated names of this file
};
