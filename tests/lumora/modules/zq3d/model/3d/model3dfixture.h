#pragma once
// A program folder with model and texture files written by our own writer, the engine's file
// system over it, and the model table emptied and shut down afterwards.
#include "lumora/modules/zq3d/model/3d/zq3dmesh.h"
#include "tools/g3dmwriter.h"

#include <gtest/gtest.h>

#include <string>

class MODEL3DFIXTURE : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a file below the program folder (its folder is made).
    void Put(const std::string& sName, const toolg3dm::BYTES& a);
    // "models/<name>": a tower of the writer with the texture name; "materials/<name>": a
    // 32 x 32 texture of one colour.
    void PutTower(const std::string& sName, const char* szTexture);
    void PutTexture(const std::string& sName, toolg3dm::PALETTECOLOR c);

    std::string sFolder;
};
