#include "lumora/modules/zqui/zquiparser.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/modules/zqui/zquifonttype.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"

#include <memory>

static const char16_t* const szSource = u"lumora/modules/zqui/zquiparser";

static std::u16string ParserWiden(const std::string& s)
{
    std::u16string w;
    for (char c : s)
        w += char16_t((unsigned char)c);
    return w;
}

ZQUIPARSER::ZQUIPARSER(ZQUISCREEN* pScreenIn, const char* szFileName)
    : tmpvar(new ZQUIVAR), args(0), pScreen(pScreenIn), nAnonymous(1)
{
    ZQASSERT(tmpvar);
    args.Add(tmpvar);
    lex.OpenSource(szFileName);
}

ZQUIPARSER::~ZQUIPARSER()
{
    args.Clear();
    tmpvar->Release();
}

// ---- Reports ---------------------------------------------------------------------------------

void ZQUIPARSER::Error(int nCode, const char* szMessage)
{
    lex.Fail(nCode, szMessage);
    LexError(lex);
}

void ZQUIPARSER::LexError(ZQUILEXER& lexer)
{
    std::string sWhere = sStateName + "::" + sLabel;
    lexer.ReportError(sWhere.c_str());
}

// A Header section or theme file out of shape: "FALSE" with the place as comments.
void ZQUIPARSER::Structure(int nLine)
{
    std::string sContext = lex.ContextAt(lex.GetPos());
    std::string sPlace = lex.GetFileName() + ZQFormatA(":%d", lex.GetLine()).GetChars();
    ZQAssertFailed(szSource, nLine, u"FALSE", sPlace.c_str(), sContext.c_str());
}

void ZQUIPARSER::ExpectStructure(bool bOk, int nLine)
{
    if (!bOk)
        Structure(nLine);
}

void ZQUIPARSER::FatalStatus(int nStatus)
{
    ZQUIErrorA(nStatus, lex.GetFileName().c_str(), nullptr);
    Error(nStatus, lex.GetFileName().c_str());
}

// ---- Values and attributes ---------------------------------------------------------------

void ZQUIPARSER::ReadValue(ZQUIVAR* pVar)
{
    ZQUILEXVALUE v;
    if (lex.ReadValue(v) != ZQUILEX_OK)
        LexError(lex);
    StoreValue(pVar, v);
}

// A word without quotes names an object: a reference when the screen has it already, else a
// name that the script resolves when it first runs.
void ZQUIPARSER::StoreValue(ZQUIVAR* pVar, const ZQUILEXVALUE& v)
{
    switch (v.nKind) {
    case ZQUILEX_INTEGER:
        pVar->SetInteger(v.nValue);
        break;
    case ZQUILEX_STRING:
        pVar->SetString(v.sText.c_str());
        break;
    case ZQUILEX_REAL:
        pVar->SetReal(v.nValue);
        break;
    case ZQUILEX_ARGUMENT:
        pVar->SetArgument(v.nValue);
        break;
    case ZQUILEX_SCRIPT: {
        ZQUISCRIPT* pScript = ParseInlineScript(v);
        pVar->SetObject(pScript);
        pScript->Release(); // the value holds the only reference
        break;
    }
    case ZQUILEX_NAME:
        if (ZQUIOBJECT* pObject = pScreen->FindObject(v.sText.c_str()))
            pVar->SetObject(pObject);
        else
            pVar->SetObjectName(v.sText.c_str());
        break;
    default:
        pVar->Clear();
        break;
    }
}

// name=value, or a bare name (an empty value): into tmpvar.
void ZQUIPARSER::ReadAttribute(std::string& sName)
{
    if (lex.ReadToken(sName, ZQUI_NAME_SIZE, '=') != ZQUILEX_OK)
        LexError(lex);
    tmpvar->Clear();
    tmpvar->SetName(sName.c_str());
    if (lex.Peek() == '=') {
        lex.Skip();
        ReadValue(tmpvar);
    }
}

void ZQUIPARSER::ParseAttributes(ZQUIOBJECT* pObject)
{
    for (;;) {
        lex.SkipBlanks();
        if (lex.Peek() == '>' || lex.Peek() == ')') {
            lex.Skip();
            return;
        }
        if (lex.AtEnd())
            Error(ZQUI_ERR_PARSE, "> expected");
        std::string sName;
        ReadAttribute(sName);
        int nId = pObject->FindMember(sName.c_str());
        if (nId == -1)
            Error(ZQUI_ERR_UNKNOWN_ATTRIBUTE, sName.c_str());
        int nStatus = pObject->Invoke(nullptr, nId, args);
        if (nStatus != ZQUI_OK)
            Error(nStatus, sName.c_str());
        tmpvar->Clear(); // the member took what it keeps
    }
}

// An identifier that must be there: one that is missing or too long is the error given.
std::string ZQUIPARSER::ReadName(const char* szMessage)
{
    std::string s;
    if (lex.ReadIdentifier(s) != ZQUILEX_OK || s.empty())
        Error(ZQUI_ERR_PARSE, szMessage);
    return s;
}

// ---- Header sections -----------------------------------------------------------------------

int ZQUIPARSER::ParseHeader()
{
    ExpectStructure(lex.Accept('<'), __LINE__);
    ExpectStructure(lex.ExpectKeyword("Header"), __LINE__);
    ExpectStructure(lex.Accept('>'), __LINE__);
    for (;;) {
        ExpectStructure(lex.Accept('<'), __LINE__);
        lex.SkipBlanks();
        if (lex.Peek() == '/') {
            ExpectStructure(lex.ExpectKeyword("/Header"), __LINE__);
            ExpectStructure(lex.Accept('>'), __LINE__);
            return ZQUI_OK;
        }
        std::string sTag;
        if (lex.ReadToken(sTag, ZQUILEX_TAG_LENGTH + 1, 0) != ZQUILEX_OK)
            LexError(lex);
        if (ZQStrICmpA(sTag.c_str(), "LAYER") == 0)
            HeaderLayer();
        else if (ZQStrICmpA(sTag.c_str(), "VAR") == 0)
            HeaderVar();
        else if (ZQStrICmpA(sTag.c_str(), "FONTTYPE") == 0)
            HeaderFontType();
        else if (ZQStrICmpA(sTag.c_str(), "COMMON") == 0)
            HeaderCommon();
        else
            Structure(__LINE__);
    }
}

// LAYER name TYPE="kind" attributes>: made through the screen's CREATE member, so that
// derived screens' kinds count.
void ZQUIPARSER::HeaderLayer()
{
    std::string sName = ReadName("parse error");
    std::string sAttribute;
    ReadAttribute(sAttribute);
    if (ZQStrICmpA(sAttribute.c_str(), "TYPE") != 0)
        Error(ZQUI_ERR_PARSE, "parse error");
    if (!tmpvar->isString())
        Error(ZQUI_ERR_ATTRIBUTE_TYPE, "parse error");
    ZQUIVAR* pName = new ZQUIVAR;
    ZQUIVAR* pType = new ZQUIVAR;
    ZQASSERT(pName && pType);
    pName->SetString(sName.c_str());
    pType->SetString(tmpvar->szValue);
    ZQUIARGS createArgs(0);
    createArgs.Add(pName);
    createArgs.Add(pType);
    int nStatus = pScreen->Invoke(pScreen, ZQUI_CREATE, createArgs);
    if (nStatus != ZQUI_OK) {
        std::string sType = pType->szValue;
        Error(nStatus, sType.c_str());
    }
    ZQUILAYER* pLayer = static_cast<ZQUILAYER*>(pName->oValue);
    createArgs.Clear();
    ParseAttributes(pLayer);
    pName->Release(); // the layer lives on in the screen's pool
    pType->Release();
}

// VAR name=value> or VAR name>: a new variable, known by name from here on.
void ZQUIPARSER::HeaderVar()
{
    std::string sName;
    ReadAttribute(sName);
    if (sName.empty())
        Error(ZQUI_ERR_PARSE, "parse error");
    if (!lex.Accept('>'))
        Error(ZQUI_ERR_PARSE, "parse error");
    ZQUIVAR* pVar = ZQUIVAR::CopyConstruct(tmpvar);
    ZQASSERT(pVar);
    pVar->SetName(sName.c_str());
    pScreen->RegisterVar(pVar);
    pVar->Release();
    tmpvar->Clear();
}

// FONTTYPE name attributes>: a text style, made or reset (a theme read again).
void ZQUIPARSER::HeaderFontType()
{
    std::string sName = ReadName("parse error");
    ZQUIFONTTYPE* pStyle = static_cast<ZQUIFONTTYPE*>(pScreen->FindFontType(sName.c_str()));
    if (pStyle) {
        pStyle->Reset();
    } else {
        pStyle = new ZQUIFONTTYPE;
        ZQASSERT(pStyle);
        pStyle->SetName(sName.c_str());
        pStyle->owner = pScreen;
        pScreen->RegisterFontType(pStyle);
    }
    ParseAttributes(pStyle);
}

// COMMON folder>: the folder of the common pictures and theme files, below the UI folders.
void ZQUIPARSER::HeaderCommon()
{
    std::string sFolder;
    ExpectStructure(lex.ReadToken(sFolder, ZQUILEX_FOLDER_LENGTH + 1, 0) == ZQUILEX_OK &&
                        !sFolder.empty(),
                    __LINE__);
    if (!ZQIsConfinedNameA(sFolder.c_str()))
        ZQFatalFileError(ParserWiden(sFolder).c_str());
    SetUiCommonFolder((sFolder + "/").c_str());
    ExpectStructure(lex.Accept('>'), __LINE__);
}

// ---- The body: imports, headers and states ----------------------------------------------------

int ZQUIPARSER::ParseBody()
{
    for (;;) {
        lex.SkipBlanks();
        if (lex.AtEnd()) {
            if (!lex.PopImport())
                return ZQUI_OK;
            continue;
        }
        ParseTopItem();
    }
}

void ZQUIPARSER::ParseTopItem()
{
    std::string sWord;
    if (lex.ReadIdentifier(sWord) != ZQUILEX_OK)
        Error(ZQUI_ERR_PARSE, "parse error");
    if (ZQStrICmpA(sWord.c_str(), "import") == 0) {
        ReadValue(tmpvar);
        if (!tmpvar->isString())
            ZQAssertFailed(szSource, __LINE__, u"tmpvar.isString()", nullptr, nullptr);
        std::string sName = tmpvar->szValue;
        tmpvar->Clear();
        lex.PushImport(sName.c_str());
        return;
    }
    // Any other word before a "<" is ignored.
    lex.SkipBlanks();
    if (lex.Peek() == '<') {
        size_t nAt = lex.GetPos();
        lex.Skip();
        lex.SkipBlanks();
        char c = lex.Peek();
        lex.SetPos(nAt);
        if (c == 'H' || c == 'h') {
            int nStatus = ParseHeader();
            ZQASSERT2(nStatus == ZQUI_OK, "rv == ZQUI_OK", nullptr);
            return;
        }
    }
    ParseState();
}

// ---- State sections ---------------------------------------------------------------------------

void ZQUIPARSER::ParseState()
{
    if (!lex.Accept('<') || !lex.ExpectKeyword("State"))
        Error(ZQUI_ERR_PARSE, "<state > tag expected");
    std::string sName = ReadName("Identifier expected");
    if (!lex.Accept('>'))
        Structure(__LINE__);
    // Held here until the screen takes it: a fatal end that a hook turns into an exception
    // (the fuzz harness) must not leave it behind.
    std::unique_ptr<ZQUISTATE> pState(new ZQUISTATE(pScreen));
    ZQASSERT(pState);
    pState->SetName(sName.c_str());
    sStateName = sName;
    sLabel.clear();
    for (;;) {
        if (!lex.Accept('<'))
            Error(ZQUI_ERR_PARSE, "<> tag expected");
        lex.SkipBlanks();
        char c = lex.Peek();
        if (c == '/') {
            if (!lex.ExpectKeyword("/State>"))
                Error(ZQUI_ERR_PARSE, "</state> expected");
            pScreen->RegisterState(pState.get());
            pState.release();
            return;
        }
        if (c == 'L' || c == 'l')
            ParseLayerPart(pState.get());
        else if (c == 'S' || c == 's')
            ParseScriptPart();
        else
            Error(ZQUI_ERR_PARSE, "parse error");
    }
}

void ZQUIPARSER::ParseLayerPart(ZQUISTATE* pState)
{
    if (!lex.ExpectKeyword("LAYER"))
        Error(ZQUI_ERR_PARSE, "LAYER expected");
    std::string sName = ReadName("Identifier expected");
    ZQUILAYER* pLayer = pScreen->FindLayer(sName.c_str());
    if (!pLayer)
        Error(ZQUI_ERR_UNKNOWN_LAYER, sName.c_str());
    int bModal = lex.ExpectKeyword("MODAL");
    if (!lex.Accept('>'))
        Error(ZQUI_ERR_PARSE, "> expected");
    // The flag belongs to the layer: the listing read last holds for every state.
    pLayer->bModal = bModal;
    pState->lLayers.Add(pLayer);
    for (;;) {
        lex.SkipBlanks();
        if (lex.Peek() != '<') {
            sLabel = "Noname object";
            ParseObject(pLayer, 0);
            continue;
        }
        lex.Skip();
        lex.SkipBlanks();
        if (lex.Peek() == '/')
            break;
        sLabel = "Object";
        ParseObject(pLayer, 1);
    }
    if (!lex.ExpectKeyword("/LAYER>"))
        Error(ZQUI_ERR_PARSE, "</layer> expected");
    sLabel.clear();
}

// <type name attributes> or type(attributes); "xxx" and anonymous objects get numbered names.
void ZQUIPARSER::ParseObject(ZQUILAYER* pLayer, int bNamed)
{
    std::string sType;
    if (lex.ReadIdentifier(sType) != ZQUILEX_OK)
        LexError(lex);
    ZQUIOBJECT* pObject = pLayer->CreateObject(sType.c_str());
    if (!pObject)
        Error(ZQUI_ERR_UNKNOWN_OBJECT_TYPE, sType.c_str());
    std::string sName;
    if (bNamed) {
        sName = ReadName("Identifier expected");
        if (sName == "xxx")
            sName = ZQFormatA("xxx[%d]", nAnonymous++).GetChars();
        sLabel = sName;
    } else {
        if (!lex.Accept('('))
            Error(ZQUI_ERR_PARSE, "( expected");
        sName = ZQFormatA("[%d]", nAnonymous++).GetChars();
    }
    pObject->SetName(sName.c_str());
    pLayer->AddChild(pObject);
    pScreen->RegisterWidget(pObject);
    ParseAttributes(pObject);
    sLabel.clear();
}

// A script's creator's reference, given up when the parse ends early: a fatal end that a hook
// turns into an exception must not leave it holding what its commands name.
struct ZQUISCRIPTRELEASE {
    void operator()(ZQUISCRIPT* pScript) const { pScript->Release(); }
};
typedef std::unique_ptr<ZQUISCRIPT, ZQUISCRIPTRELEASE> ZQUISCRIPTREF;

// SCRIPT name> commands </SCRIPT>; "init" and "done" become the state's entry and exit.
void ZQUIPARSER::ParseScriptPart()
{
    if (!lex.ExpectKeyword("SCRIPT"))
        Error(ZQUI_ERR_PARSE, "Script expected");
    std::string sName = ReadName("Identifier expected");
    if (!lex.Accept('>'))
        Error(ZQUI_ERR_PARSE, "> expected");
    if (ZQStrICmpA(sName.c_str(), "init") == 0 || ZQStrICmpA(sName.c_str(), "done") == 0)
        sName = sStateName + "_" + sName;
    ZQUISCRIPTREF pScript(new ZQUISCRIPT(pScreen));
    ZQASSERT(pScript);
    pScript->SetName(sName.c_str());
    sLabel = sName;
    for (;;) {
        lex.SkipBlanks();
        if (lex.Peek() == '<')
            break;
        if (lex.AtEnd())
            Error(ZQUI_ERR_PARSE, "</script> expected>");
        ZQUIRAWCOMMAND raw;
        if (lex.ReadCommand(raw) != ZQUILEX_OK)
            LexError(lex);
        AddCommand(pScript.get(), raw);
    }
    if (!lex.ExpectKeyword("</SCRIPT>"))
        Error(ZQUI_ERR_PARSE, "</script> expected>");
    sLabel.clear();
    pScreen->RegisterScript(pScript.get()); // the screen takes a reference of its own
}

// 'commands': an unnamed script of the screen, separated by commas or line breaks.
ZQUISCRIPT* ZQUIPARSER::ParseInlineScript(const ZQUILEXVALUE& v)
{
    ZQUILEXER inner;
    inner.SetText(lex.GetFileName().c_str(), v.sText, v.nLine);
    ZQUISCRIPTREF pScript(new ZQUISCRIPT(pScreen));
    ZQASSERT(pScript);
    for (inner.SkipBlanks(); !inner.AtEnd(); inner.SkipBlanks()) {
        ZQUIRAWCOMMAND raw;
        if (inner.ReadCommand(raw) != ZQUILEX_OK)
            LexError(inner);
        AddCommand(pScript.get(), raw);
        inner.Accept(',');
    }
    return pScript.release();
}

void ZQUIPARSER::AddCommand(ZQUISCRIPT* pScript, const ZQUIRAWCOMMAND& raw)
{
    ZQUISCRIPTCMD* pCommand = new ZQUISCRIPTCMD(
        DWORD(raw.nTick), raw.sTarget.empty() ? nullptr : raw.sTarget.c_str(), raw.sMember.c_str());
    ZQASSERT(pCommand);
    for (const ZQUILEXVALUE& v : raw.lArgs) {
        ZQUIVAR* pValue = new ZQUIVAR;
        ZQASSERT(pValue);
        StoreValue(pValue, v);
        pCommand->AddArg(pValue);
    }
    pScript->AddCommand(pCommand);
}

// ---- Theme files -------------------------------------------------------------------------------

int ZQUIPARSER::ParseScheme()
{
    for (;;) {
        lex.SkipBlanks();
        if (lex.AtEnd())
            return ZQUI_OK;
        ExpectStructure(lex.Accept('<'), __LINE__);
        std::string sTag;
        if (lex.ReadToken(sTag, ZQUILEX_TAG_LENGTH + 1, 0) != ZQUILEX_OK)
            LexError(lex);
        ExpectStructure(ZQStrICmpA(sTag.c_str(), "FONTTYPE") == 0, __LINE__);
        HeaderFontType();
    }
}
