#pragma once
// A test fixture with the engine's file system over a fresh program folder and both
// picture stocks, as the engine start makes them.
#include "tests/tools/picturewriters.h"

#include <gtest/gtest.h>

#include <string>

class STOCKFIXTURE : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a file into the program folder.
    void Put(const std::string& sName, const BYTES& aData);
    void PutText(const std::string& sName, const std::string& sText);

    std::string sFolder; // the program folder of this test
};
