#pragma once
// What the traffic tests share: a program folder of their own with the file system over it,
// the three event tables written into it as the program stores them (scrambled), small
// tables of our own, and the pattern of a fatal report.
#include <gtest/gtest.h>

#include <string>

extern const char* const szWeights;
extern const char* const szPhrases;
extern const char* const szEvents;

class TMCTABLESTEST : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // A table under "config/", scrambled.
    void Put(const std::string& sName, std::string sText) const;
    void PutTables(const std::string& sWeights, const std::string& sPhrases,
                   const std::string& sEvents) const;

    std::string sFolder, sOldFolder;
};

// Writes the three tables, scrambled, into the folder's "config/" (made when missing).
void WriteTmcTables(const std::string& sFolder, const std::string& sWeights,
                    const std::string& sPhrases, const std::string& sEvents);

// Fatal reports to stderr, without the message box.
int TmcPrintBox(const char16_t* pText, const char16_t*, unsigned int);
// The pattern of a fatal report with this text.
std::string FatalPattern(const std::string& sText);
