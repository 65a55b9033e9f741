#pragma once
// Shared set-up of the colour profile and day/night tests: an engine of their own (file
// system over a fresh program folder, picture stocks, FreeType), an application state, an
// empty "sys.txt", quiet message boxes, a font and placeholder icon strips.
#include "tests/tools/stocktesting.h"

#include <string>

class PROFILEFIXTURE : public STOCKFIXTURE
{
protected:
    void SetUp() override;
    void TearDown() override;
    // A sprite "<name>.spr" over the picture "<name>.bmp" of nWidth x 8 pixels in two
    // phases, both written below the folder sRoot ("" or ending in "/").
    void PutIcon(const std::string& sName, int nWidth = 4, const std::string& sRoot = "");
    // A colour file naming every icon strip the program asks for (as "icons/<name>.spr"),
    // the font "tahoma" and a few colours, followed by sExtra.
    static std::string ColorFile(int nRed, const std::string& sExtra = "");
    // Zips the files of the program folder's sub folder into an archive of that folder.
    bool Zip(const std::string& sArchive, const std::string& sFromFolder);
    // Every icon strip of the program as "icons/<name>.spr" below sRoot.
    void PutAllIcons(const std::string& sRoot = "");
    int nWarnings = 0;
};
