// INITMESSAGEBOX: the texts, the type and the action scripts that a description file's
// message box shows and runs, handed over through the screen's variables and scripts of
// conventional names. Argument checks are assertions whose texts are the conditions as
// written here.
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquimessagebox.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"

// Turns one command into the values of the variables and the text widget that a message box
// displays. InitMessageBoxMember stores the text and the type, has InitMessageBox spread the text
// over three rows, runs the start script and then sets the variables that hold the action scripts.
// The two methods share the text variable: it must hold the full wide text on entry to
// InitMessageBox, which cuts it to the first line.
static const char* const szSure = "Are you sure?";

// clang-format off
int ZQUISCREEN::InitMessageBoxMember(ZQUIARGS& args)
{
    ZQUIVAR* pText = FindVar("vMSGBOXTXT");
    // Without a second argument the variable keeps its text, and InitMessageBox splits that.
    if (pText && args.GetCount() >= 2) {
        if (args[1]->isWString())
            pText->SetWString(args[1]->wValue);
        else if (args[1]->isString())
            pText->SetWString(theDictionary.Translate(args[1]->szValue));
    }
    const int nType = args[0]->GetInteger();
    if (ZQUIVAR* pType = FindVar("vMSGBOXTYPE"))
        pType->SetInteger(nType);
    if (pText)
        InitMessageBox(pText, nType);
    // The start script runs with the rows filled but before the action variables below are set for
    // this box.
    if (ZQUISCRIPT* pStart = FindScript("messagebox_start"))
        pStart->Run(nullptr, 0);
    if (nType == 1 || nType == 2) {
        ZQASSERT(args[2]->isObject() && args[2]->oValue->UIObjectType==UI_OBJECT_SCRIPT);
        if (ZQUIVAR* pConfirmed = FindVar("vActionConfirmed"))
            pConfirmed->SetObject(args[2]->oValue);
        if (ZQUIVAR* pNotConfirmed = FindVar("vActionNotConfirmed")) {
            if (args.GetCount() == 4) {
                ZQASSERT(args[3]->isObject() && args[3]->oValue->UIObjectType==UI_OBJECT_SCRIPT);
                pNotConfirmed->SetObject(args[3]->oValue);
            } else {
                pNotConfirmed->SetObject(FindScript("sc_message_unconfirmed"));
            }
        }
    } else if (nType == 0) {
        if (ZQUIVAR* pDone = FindVar("vActionDone")) {
            // Storing null when no object is given clears the action an earlier box of this type
            // left.
            bool bScript = args.GetCount() == 3 && args[2]->isObject();
            pDone->SetObject(bScript ? args[2]->oValue : nullptr);
        }
    }
    return ZQUI_OK;
}

void ZQUISCREEN::InitMessageBox(ZQUIVAR* pVar, int nType)
{
    ZQASSERT(pVar);
    ZQASSERT(pVar->isWString() && pVar->wValue);
    ZQUIVAR* pRow1 = FindVar("vMSGBOXTXT1");
    ZQUIVAR* pRow2 = FindVar("vMSGBOXTXT2");
    ZQUIVAR* pRow3 = FindVar("vMSGBOXTXT3");
    ZQASSERT(pRow1 && pRow2 && pRow3);
    ZQUI_VECTOR_TEXT* pConfirmText = dynamic_cast<ZQUI_VECTOR_TEXT*>(FindWidget("txt_confirm"));
    ZQASSERT(pConfirmText);
    ZQUIVAR* pCustom = FindVar("vCustomMessageBox2ndLine");
    const ZQUIMSGBOXLINES lines = ZQUISplitMessage(pVar->wValue);
    // The question's last row comes translated whatever the number of lines.
    const ZQUIMSGBOXTEXTS t =
        ZQUIMessageBoxTexts(nType, lines, theDictionary.Translate(szSure), nullptr);
    const bool bCustom = nType != 0 && nType != 1;
    if (nType == 0 && lines.nLines == 2)
        pRow1->SetString("");
    else
        pRow1->SetWString(t.aRow[0].c_str());
    pRow2->SetWString(t.aRow[1].c_str());
    // A type other than 0 and 1 shows the custom variable in one place: in the third row for a
    // single line of text, in txt_confirm for two or more.
    if (bCustom && lines.nLines <= 1) {
        if (pCustom)
            pRow3->Assign(pCustom);
        else
            pRow3->SetWString(u"");
    } else {
        pRow3->SetWString(t.aRow[2].c_str());
    }
    if (nType == 1 && lines.nLines >= 2)
        pConfirmText->SetText(szSure);
    else if (bCustom && lines.nLines >= 2 && pCustom)
        pConfirmText->SetValue(pCustom);
    else
        pConfirmText->SetText("");
    // Last step: the rows are made from all the lines, and afterwards just the first remains in
    // the variable.
    pVar->SetWString(lines.aLine[0].c_str());
}
// clang-format on
