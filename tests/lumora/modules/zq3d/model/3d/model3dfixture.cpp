/*
 * Gives a test its own temporary program folder with a file system object over it, and takes
 * models, textures and file system down again afterwards. Tests put their files there before
 * loading them.
 */
#include "model3dfixture.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zipwriter.h"

#include <filesystem>

void MODEL3DFIXTURE::SetUp()
{
    ZQInitMathTables();
    sFolder = ZQMakeTempDir("model3d");
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS;
}

void MODEL3DFIXTURE::TearDown()
{
    // A test that made no model table skips this. Entries are released before the table is shut
    // down, and the file system goes last.
    if (RES_Models) {
        RESModelsReleaseAll();
        RESModelsDone();
    }
    ZQ3DTextureStockDone();
    delete theFileSystem;
    theFileSystem = nullptr;
}

void MODEL3DFIXTURE::Put(const std::string& sName, const toolg3dm::BYTES& a)
{
    std::string sPath = sFolder + "/" + sName;
    std::filesystem::create_directories(std::filesystem::path(sPath).parent_path());
    WriteTestFile(sPath, a);
}

void MODEL3DFIXTURE::PutTower(const std::string& sName, const char* szTexture)
{
    Put("models/" + sName, toolg3dm::TowerModel(65536, 65536, 2 * 65536, szTexture).a);
}

void MODEL3DFIXTURE::PutTexture(const std::string& sName, toolg3dm::PALETTECOLOR c)
{
    Put("materials/" + sName, toolg3dm::TextureBmp(32, 32, {c}, {}));
}
