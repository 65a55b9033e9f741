// The keyboard tables of a language file: the input is read as the language dictionary, and a
// keyboard table reads its "keytable_panel<n>" groups (pictures, keys, special words, layer
// names), lays its panel out and is pressed all over. A designed fatal end (a panel without
// keys, an unknown special word, pictures of two sizes) becomes an exception that ends the
// input; only crashes, hangs and sanitizer reports are findings.
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectorkeytable.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "tests/fuzz/fuzzhost.h"

namespace
{
// "i18n/palette.bmp": one row of the two colours of the test pictures (the key colour and
// the other one), so that presses on the masks find keys.
void PutPalette()
{
    // 14 bytes of file header, 40 of picture header (2 x 1, 24 bits), one padded row.
    const uint8_t aPalette[] = {
        0x42, 0x4D, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00,
        0x00, 0x28, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0xFF, 0x00, 0xFF, 0x10, 0x80, 0x20, 0x00, 0x00,
    };
    FuzzPutFile("i18n/palette.bmp", aPalette, sizeof(aPalette));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    FuzzCatchFatalBegin();
    // Pictures of 4 x 8 pixels for the names the seeds use.
    PutPalette();
    for (const char* sz :
         {"ui/kbd_abc.bmp", "ui/kbd_abc_mask.bmp", "ui/kbd_num.bmp", "ui/kbd_num_mask.bmp"})
        FuzzPutPicture(sz);
    FuzzPutFile("i18n/dictionary.lang", pData, nSize);
    theDictionary.Load("english");
    ZQUILAYER_VECTOR* pLayer = new ZQUILAYER_VECTOR;
    try {
        ZQUI_VECTOR_KEYTABLE* pTable = new ZQUI_VECTOR_KEYTABLE(pLayer);
        try {
            pTable->LoadResources();
            for (size_t i = 0; i < pTable->lKeyTablePanels.size() + 1; i++) {
                pTable->SelectPanel(int(i));
                pTable->Layout();
                pTable->Render();
                for (int x = 0; x < 4; x++)
                    pTable->OnPenDown(pTable->nScreenX + x, pTable->nScreenY + x);
            }
            pTable->FreeResources();
        } catch (const FUZZFATAL&) {
        }
        pTable->Release();
    } catch (const FUZZFATAL&) {
    }
    pLayer->Release();
    theDictionary.Clear();
    FuzzCatchFatalEnd();
    return 0;
}
