/*
 * Sets the program folder and the global file system before creating the stocks, and takes the
 * stocks down before the file system.
 */
#include "tests/tools/stocktesting.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"

void STOCKFIXTURE::SetUp()
{
    sFolder = MakeTempFolder("stock");
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS;
    ZQStocksCreate();
}

void STOCKFIXTURE::TearDown()
{
    ZQStocksDelete();
    delete theFileSystem;
    theFileSystem = nullptr;
}

// Needs SetUp to have run, as sFolder is empty before. Subfolders are made first; the shell
// quoting means sName must hold no single quote.
void STOCKFIXTURE::Put(const std::string& sName, const BYTES& aData)
{
    size_t nSlash = sName.rfind('/');
    if (nSlash != std::string::npos)
        RunCommand("mkdir -p '" + sFolder + "/" + sName.substr(0, nSlash) + "'");
    WriteBytes(sFolder + "/" + sName, aData);
}

void STOCKFIXTURE::PutText(const std::string& sName, const std::string& sText)
{
    Put(sName, BYTES(sText.begin(), sText.end()));
}
