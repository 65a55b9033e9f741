#pragma once
// Test-only writer of zip archives, regular and deliberately damaged. Each member can get a
// local name and extra field that differ from its central ones, forged sizes or method, and
// the archive bytes in front and a comment; the layout of what was written is returned so
// that tests can damage chosen bytes.
#include <cstdint>
#include <string>
#include <vector>

struct ZIPWRITERMEMBER {
    std::string sName;               // central name
    std::string sLocalName;          // local name; empty = same as sName
    std::vector<uint8_t> aData;      // uncompressed content
    bool bDeflate = true;            // compress with raw deflate, else store
    int nMethodField = -1;           // written method; -1 = 8 or 0 by bDeflate
    std::string sLocalExtra;         // raw bytes of the local extra field
    std::string sCentralExtra;       // raw bytes of the central extra field
    std::string sComment;            // entry comment
    int64_t nCompressedField = -1;   // written compressed size; -1 = the true one
    int64_t nUncompressedField = -1; // written uncompressed size; -1 = the true one
};

struct ZIPLAYOUT {
    std::vector<size_t> aLocal;   // file offset of each local header
    std::vector<size_t> aCentral; // file offset of each central header
    size_t nDirectory = 0;        // file offset of the central directory
    size_t nEndRecord = 0;        // file offset of the end record
};

class ZIPWRITER
{
public:
    ZIPWRITERMEMBER& Add(const std::string& sName, const std::vector<uint8_t>& aData,
                         bool bDeflate = true);
    ZIPWRITERMEMBER& Add(const std::string& sName, const std::string& sText, bool bDeflate = true);
    std::vector<uint8_t> Build(ZIPLAYOUT* pLayout = nullptr) const;

    std::vector<ZIPWRITERMEMBER> aMembers;
    std::string sPrefix;  // bytes in front of the archive (offsets do not count them)
    std::string sComment; // archive comment
};

// Helpers shared by file tests.
std::vector<uint8_t> ZipTestBytes(size_t nSize, uint32_t nSeed); // reproducible, compressible
bool WriteTestFile(const std::string& sPath, const std::vector<uint8_t>& aData);
bool WriteTestFile(const std::string& sPath, const std::string& sText);
std::vector<uint8_t> ReadTestFile(const std::string& sPath);
// A new empty folder below the test temporary folder, unique per call.
std::string MakeTestFolder(const std::string& sName);
