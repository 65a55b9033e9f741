/*
 * Prepares a screen with on-screen keyboards and gives tests short ways to tap keys and look up
 * widgets. SetUp puts fonts and a key picture into the program folder and then calls Keyboard,
 * which writes the panel file and makes a key manager from it. A test next calls
 * LoadKeyboardScreen, which builds the user interface text, activates the screen and makes it the
 * current one; from then on Field, Key and Press find widgets by name. Keyboard can be called
 * again to swap the panels.
 */
#include "tests/lumora/modules/zqui/zquikeyboardtesting.h"

#include "gpslib/globals/coordtext.h"
#include "lumora/base/core/zqlayer.h"
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"
#include "lumora/modules/zqui/vector_objects/zquivectorkeybutton.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquikeymanager.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "tests/tools/picturewriters.h"

#include <filesystem>

// The reader puts the n-th line of a key under repeated headers into section n: every panel
// gives every key it needs.
const char16_t* const THREE_PANELS =
    u"; the test keyboard\r\n"
    u"[panel]\r\ntype = 1\r\nkeys = \"QWERTY\"\r\nlayer = \"kb1\"\r\nlang = \"english\"\r\n"
    u"r2l = 0\r\n"
    u"[panel]\r\ntype = 3\r\nkeys = \"ABC.DEF\"\r\nlayer = \"kb2\"\r\nlang = \"english\"\r\n"
    u"r2l = 0\r\n"
    u"[panel]\r\ntype = 4\r\nkeys = \"\u05D0\u05D1\u05D2\u05D3\u05D4\"\r\nlayer = \"kb3\"\r\n"
    u"lang = \"hebrew\"\r\nr2l = 1\r\n";

// The base class goes first, since the lines after it need sFolder and pScreen.
void KEYBOARDTEST::SetUp()
{
    WIDGETTEST::SetUp();
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                               sFolder + "/fonts/cour.ttf");
    RegisterCoordinateTextCheck();
    // 28 by 84 pixels make three squares of 28 one below the other, matching the "key.bmp#3" of
    // the buttons. Rows 0 to 27 are dark, the other two squares lighter.
    Picture("ui/key.bmp", 28, 84,
            [](int, int y) -> uint32_t { return y < 28 ? 0x404040 : 0x808080; });
    Keyboard(THREE_PANELS);
}

void KEYBOARDTEST::TearDown()
{
    // The check is set for the whole program, not for one screen, so it is taken back here and
    // does not reach tests that run later.
    ZQUISetCoordinateCheck(nullptr);
    WIDGETTEST::TearDown();
}

void KEYBOARDTEST::WriteUtf16(const std::string& sName, const char16_t* pText)
{
    std::string sPath = sFolder + "/" + sName;
    std::filesystem::create_directories(std::filesystem::path(sPath).parent_path());
    // FF FE is the byte order mark of little-endian UTF-16. The low byte of each unit follows
    // first, so U+05D0 is written as D0 05; the terminating zero is not written.
    BYTES aBytes = {0xFF, 0xFE};
    for (const char16_t* p = pText; *p; p++) {
        aBytes.push_back(uint8_t(*p & 0xFF));
        aBytes.push_back(uint8_t(*p >> 8));
    }
    WriteBytes(sPath, aBytes);
}

void KEYBOARDTEST::Keyboard(const char16_t* pIni)
{
    // Removing the old file first means a null pIni leaves no keyboard file at all; a file that is
    // not there is no error. The new manager has to be made after the writing because its
    // constructor reads the panels.
    std::filesystem::remove(sFolder + "/config/keyboard.ini");
    if (pIni)
        WriteUtf16("config/keyboard.ini", pIni);
    delete pScreen->pKeyManager;
    pScreen->pKeyManager = new ZQUIKEYMANAGER(pScreen);
}

void KEYBOARDTEST::LoadKeyboardScreen(const std::string& sExtra)
{
    std::string sKeys[3];
    for (int k = 0; k < 3; k++) {
        for (int i = 0; i < 6; i++) {
            std::string n = "k" + std::to_string(k + 1) + "_" + std::to_string(i);
            // Names run from k1_0 to k3_5, with 30 pixels from one button to the next. On the
            // third layer the right-to-left index mirrors the five letters: button 0 gets 4 and
            // button 4 gets 0, while button 5 gets -1, which is no letter's index.
            sKeys[k] += "    <KEYBUTTON " + n + " X=" + std::to_string(i * 30) +
                        " Y=200 BMP=\"key.bmp#3\" TEXT=\"?\" KEYBOARDELEMENT=" + std::to_string(i) +
                        (k == 2 ? " KEYBOARDELEMENTR2L=" + std::to_string(4 - i) : "") + ">\n";
        }
    }
    Load(
        "<Header>\n"
        "  <VAR vPanelType1=0>\n  <VAR vPanelType2=0>\n  <VAR vKeyTableDone>\n  <VAR vOut>\n"
        "  <LAYER lay TYPE=\"VECTOR\" FONT=\"tahoma\" Z=10>\n"
        "  <LAYER kb1 TYPE=\"VECTOR\" FONT=\"tahoma\" Z=20>\n"
        "  <LAYER kb2 TYPE=\"VECTOR\" FONT=\"tahoma\" Z=21>\n"
        "  <LAYER kb3 TYPE=\"VECTOR\" FONT=\"tahoma\" Z=22>\n"
        "</Header>\n<State s>\n  <LAYER lay>\n"
        "    <INPUTTEXT field X=10 Y=10>\n"
        "    <INPUTTEXT lat X=10 Y=40 SPECCHARS_EXTENTION=1>\n" +
        sExtra + "  </LAYER>\n  <LAYER kb1>\n" + sKeys[0] +
        "    <KEYBUTTON del X=0 Y=240 BMP=\"key.bmp#3\" TEXT=\"Del\" KEYBOARDSPECELEMENT=\"del\">\n"
        "    <KEYBUTTON keys X=40 Y=240 BMP=\"key.bmp#3\" TEXT=\"123\" "
        "KEYBOARDSPECELEMENT=\"keys\">\n"
        "    <KEYBUTTON space X=80 Y=240 BMP=\"key.bmp#3\" TEXT=\"Space\" "
        "KEYBOARDSPECELEMENT=\"space\">\n"
        "    <KEYBUTTON dot X=120 Y=240 BMP=\"key.bmp#3\" TEXT=\".\" KEYBOARDSPECELEMENT=\"!.\">\n"
        "    <KEYBUTTON done X=160 Y=240 BMP=\"key.bmp#3\" TEXT=\"OK\" "
        "KEYBOARDSPECELEMENT=\"done\">\n"
        "    <KEYBUTTON far X=200 Y=240 TEXT=\"?\" KEYBOARDELEMENT=9>\n"
        "  </LAYER>\n  <LAYER kb2>\n" +
        sKeys[1] + "  </LAYER>\n  <LAYER kb3>\n" + sKeys[2] +
        "    <KEYBUTTON nor2l X=0 Y=240 TEXT=\"?\" KEYBOARDELEMENT=1>\n"
        "  </LAYER>\n</State>\n");
    pScreen->Activate(nullptr);
    theScreen = pScreen;
    Render();
    // Drops what loading and the first drawing logged, so that a test's first entry comes from its
    // own actions.
    aLog.clear();
}

ZQUI_VECTOR_INPUTTEXT* KEYBOARDTEST::Field(const char* sz)
{
    return W<ZQUI_VECTOR_INPUTTEXT>(sz);
}

ZQUI_VECTOR_KEYBUTTON* KEYBOARDTEST::Key(const char* sz)
{
    return W<ZQUI_VECTOR_KEYBUTTON>(sz);
}

void KEYBOARDTEST::Press(const char* sz)
{
    // The button's handlers are called directly, without the screen's search through its layers.
    // Using the button's own position for both calls makes the release count as over the button.
    ZQUI_VECTOR_KEYBUTTON* b = Key(sz);
    b->OnPenDown(b->nScreenX, b->nScreenY);
    b->OnPenUp(b->nScreenX, b->nScreenY);
}

bool KEYBOARDTEST::Shown(const char* szLayer)
{
    ZQUILAYER* p = pScreen->FindLayer(szLayer);
    // An unknown layer name or a layer without a drawing layer gives false.
    return p && p->pLayer && p->pLayer->IsShown();
}
