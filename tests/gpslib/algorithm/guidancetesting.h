#pragma once
// What the guidance table tests share: a program folder of their own with the engine's file
// system over it, table texts written as the tables are, and the death-test pattern of a
// fatal report's text.
#include "gpslib/algorithm/itinerconfig.h"

#include <map>
#include <string>

// The program folder of one test: made fresh, the file system over it; the old one back on
// destruction.
class TABLEFOLDER
{
public:
    TABLEFOLDER();
    ~TABLEFOLDER();
    void Put(const std::string& sName, const std::string& sBytes) const;
    std::string Read(const std::string& sName) const; // "" when missing
    std::string Path(const std::string& sName) const;

    std::string sFolder;

private:
    std::string sOldFolder;
};

// The scrambled form of a text.
std::string Scrambled(std::string s);

// A guidance line: the name, then columns 1 to 11 ("*" unless given; the icon empty), quoted
// where a comma stands in them.
std::string GuidanceLine(const std::string& sName, const std::map<int, std::string>& aColumns);
extern const char* const szGuidanceHeader;

// An angle table with a relative "turn" group (straight, left, right), an absolute "compass"
// group (north) and the crossing classes.
extern const char* const szTestAngles;

// Parses a table text (a copy: the parsers cut in place).
void LoadAnglesText(ITINERCONFIG& config, const std::string& sText);
void LoadGuidanceText(ITINERCONFIG& config, const std::string& sText);
void LoadLightsText(ITINERCONFIG& config, const std::string& sText);

// Fatal reports go to stderr only, without the message box (whose start would cost each death
// test far more than the test itself).
void ReportFatalsOnStderr();

// The pattern EXPECT_DEATH needs for a report whose text is exactly this (regex characters
// escaped, and a bare text bounded by its line breaks).
std::string FatalPattern(const std::string& sText);
