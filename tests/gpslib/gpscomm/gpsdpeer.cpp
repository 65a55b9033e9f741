/*
 * Runs gpsdecode on a receiver log and picks single values out of the JSON lines it prints.
 * RunGpsdecode yields the report lines, which the other functions then search as plain text
 * without a JSON parser, so they rely on gpsdecode's compact layout with no space after a colon.
 */
#include "tests/gpslib/gpscomm/gpsdpeer.h"

#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

// Takes the first match of the quoted key. When the key is absent *pValue stays untouched, so
// callers set their default first.
bool JsonNumber(const std::string& sObject, const char* szKey, double* pValue)
{
    std::string sKey = std::string("\"") + szKey + "\":";
    size_t n = sObject.find(sKey);
    if (n == std::string::npos)
        return false;
    *pValue = strtod(sObject.c_str() + n + sKey.size(), nullptr);
    return true;
}

std::vector<GPSDSATELLITE> GpsdSatellites(const std::string& sLine)
{
    std::vector<GPSDSATELLITE> a;
    size_t n = sLine.find("\"satellites\":[");
    // A satellite is found by PRN as its first key and ends at the next closing brace, so its
    // object must hold no nested one.
    while (n != std::string::npos && (n = sLine.find("{\"PRN\":", n)) != std::string::npos) {
        size_t nEnd = sLine.find('}', n);
        std::string s = sLine.substr(n, nEnd - n);
        GPSDSATELLITE sat = {};
        double d = 0;
        JsonNumber(s, "PRN", &d);
        sat.nPRN = int(d);
        JsonNumber(s, "el", &sat.dElevation);
        JsonNumber(s, "az", &sat.dAzimuth);
        JsonNumber(s, "ss", &sat.dSNR);
        sat.bUsed = s.find("\"used\":true") != std::string::npos;
        a.push_back(sat);
        // If the brace was missing, n is now npos and the loop ends.
        n = nEnd;
    }
    return a;
}

long ReportTimeOfDay(const std::string& sLine)
{
    size_t n = sLine.find("\"time\":\"");
    if (n == std::string::npos)
        return -1;
    n = sLine.find('T', n + 8);
    int h = 0, m = 0, s = 0;
    if (n == std::string::npos || sscanf(sLine.c_str() + n + 1, "%d:%d:%d", &h, &m, &s) < 3)
        return -1;
    long nMs = 0;
    size_t i = n + 9; // past "Thh:mm:ss"
    int nDigits = 0;
    // Takes at most three digits: ".25" gives 25 here, and the padding below makes it 250.
    if (i < sLine.size() && sLine[i] == '.')
        for (i++; i < sLine.size() && isdigit(static_cast<unsigned char>(sLine[i])) && nDigits < 3;
             i++, nDigits++)
            nMs = nMs * 10 + (sLine[i] - '0');
    for (; nDigits < 3; nDigits++)
        nMs *= 10;
    return ((h * 60L + m) * 60 + s) * 1000 + nMs;
}

std::vector<std::string> RunGpsdecode(const std::string& sBytes)
{
    std::vector<std::string> aLines;
    struct stat st;
    if (stat(ZQ_GPSDECODE, &st) != 0) {
        // A non-fatal failure, since the fatal kind can't be used in a function that returns a
        // value.
        ADD_FAILURE() << "the peer " << ZQ_GPSDECODE << " is missing: run make deps";
        return aLines;
    }
    std::string sFolder = ZQMakeTempDir("gpsdecode");
    std::string sInput = sFolder + "/input.bin";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it.
    std::ofstream(sInput, std::ios::binary) << sBytes;
    std::string sCommand = std::string("'") + ZQ_GPSDECODE + "' -j < '" + sInput + "'";
    FILE* p = popen(sCommand.c_str(), "r");
    std::string sLine;
    // c is an int so that EOF stays distinct from a byte of 0xFF. A last line without a line end
    // is not kept.
    for (int c; p && (c = fgetc(p)) != EOF;) {
        if (c != '\n') {
            sLine += char(c);
            continue;
        }
        if (sLine.find("\"class\":\"TPV\"") != std::string::npos ||
            sLine.find("\"class\":\"SKY\"") != std::string::npos)
            aLines.push_back(sLine);
        sLine.clear();
    }
    // pclose waits for the decoder to end, so its input can be removed afterwards. A non-zero
    // status fails the test, but the lines read are still returned.
    EXPECT_TRUE(p && pclose(p) == 0) << sCommand;
    ZQRemoveTree(sFolder);
    return aLines;
}
