// Pictures and screen files that are missing, empty or broken: each ends the program with a
// report that names the file and what is wrong, never a screen shown without its picture.
#include "lumora/modules/zqui/zquisprite.h"
#include "tests/lumora/modules/zqui/zquiuitesting.h"
#include "tests/tools/picturewriters.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class ZQUIPICTUREERRORS : public UISCREENTEST
{
protected:
    static std::string Bytes(const BYTES& a) { return std::string(a.begin(), a.end()); }
    static std::string GoodBmp()
    {
        BMPPICTURE bmp;
        bmp.nWidth = 6;
        bmp.nHeight = 5;
        bmp.aPixels.assign(30, 0x00336699);
        return Bytes(WriteBmp(bmp));
    }
};

} // namespace

TEST_F(ZQUIPICTUREERRORS, EveryBrokenPictureIsAFatalReportNamingFileAndFault)
{
    const std::string sGood = GoodBmp();
    struct CASE {
        const char* szName;
        std::string sBytes; // written unless szName names a missing file
        const char* szReport;
    };
    const CASE aCases[] = {
        {"absent.bmp", "", "Failed to open file:\nui/absent.bmp\nexiting application."},
        {"empty.bmp", "", "Failed to read file:\nui/empty.bmp\nThe file is empty.\nexiting"},
        {"cut.bmp", sGood.substr(0, sGood.size() - 20),
         "Failed to read file:\nui/cut.bmp\nThe BMP picture is truncated."},
        {"head.bmp", sGood.substr(0, 20), "ui/head.bmp\nThe BMP picture is truncated."},
        {"gif.bmp", "GIF89a, six by five", "ui/gif.bmp\nNot a BMP picture."},
        {"text.rle", "just some text", "ui/text.rle\nNot a picture."},
        {"rl.rle", "RL", "ui/rl.rle\nThe picture is damaged or truncated."},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        if (std::string(c.szName) != "absent.bmp")
            Write(std::string("ui/") + c.szName, c.sBytes);
        EXPECT_EXIT(
            {
                ZQUISPRITE spr(c.szName);
                spr.Load();
            },
            testing::ExitedWithCode(1), c.szReport);
    }
    // The good picture loads.
    Write("ui/good.bmp", sGood);
    ZQUISPRITE good("good.bmp");
    EXPECT_TRUE(good.Load());
}

// The report of the field: a screen whose sprite names a truncated BMP.
TEST_F(ZQUIPICTUREERRORS, ScreenWithATruncatedPictureDoesNotShowWithoutIt)
{
    const std::string sGood = GoodBmp();
    Write("ui/cut.bmp", sGood.substr(0, sGood.size() / 2));
    Load(R"(<Header>
  <LAYER lay TYPE="VECTOR">
</Header>
<State s>
  <LAYER lay>
    <SPRITE sp BMP="cut.bmp" X=0 Y=0>
  </LAYER>
</State>
)");
    EXPECT_EXIT(
        {
            pScreen->Activate(nullptr);
            Paint(0, 0);
        },
        testing::ExitedWithCode(1),
        "Failed to read file:\nui/cut.bmp\nThe BMP picture is truncated");
}

TEST_F(ZQUIPICTUREERRORS, EmptyScreenFileSaysItIsEmpty)
{
    EXPECT_EXIT(Load(""), testing::ExitedWithCode(1),
                "Failed to read file:\nui/test_240_320.ui\nThe file is empty.");
    // An empty imported file is accepted.
    Write("ui/nothing.ui", "");
    Load("<Header>\n</Header>\nimport \"ui/nothing.ui\"\n<State s>\n</State>\n");
    EXPECT_NE(pScreen->FindState("s"), nullptr);
}
