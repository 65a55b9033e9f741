/*
 * Assembles zip archives in memory and offers small file helpers for tests. Add collects members,
 * whose fields a test may then change; Build writes each local header with its body, then the
 * central directory, then the end record. Offsets stored in the archive leave out the prefix,
 * while those in the returned layout include it and so index the returned bytes directly. Forged
 * fields alter only the numbers written, never the body or its checksum.
 */
#include "tests/tools/zipwriter.h"

#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <zlib.h>

static void ZipPut16(std::vector<uint8_t>& a, uint32_t v)
{
    a.push_back(uint8_t(v));
    a.push_back(uint8_t(v >> 8));
}

static void ZipPut32(std::vector<uint8_t>& a, uint32_t v)
{
    ZipPut16(a, v & 0xFFFF);
    ZipPut16(a, v >> 16);
}

static void PutText(std::vector<uint8_t>& a, const std::string& s)
{
    a.insert(a.end(), s.begin(), s.end());
}

static std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& aData)
{
    z_stream stream{};
    // Negative window bits select raw deflate without the zlib header and trailer, which is what a
    // zip member holds.
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single deflate call with Z_FINISH has room to
    // complete.
    std::vector<uint8_t> aOut(deflateBound(&stream, aData.size()) + 16);
    stream.next_in = const_cast<Bytef*>(aData.data());
    stream.avail_in = uInt(aData.size());
    stream.next_out = aOut.data();
    stream.avail_out = uInt(aOut.size());
    deflate(&stream, Z_FINISH);
    aOut.resize(stream.total_out);
    deflateEnd(&stream);
    return aOut;
}

ZIPWRITERMEMBER& ZIPWRITER::Add(const std::string& sName, const std::vector<uint8_t>& aData,
                                bool bDeflate)
{
    ZIPWRITERMEMBER member;
    member.sName = sName;
    member.aData = aData;
    member.bDeflate = bDeflate;
    aMembers.push_back(member);
    // The reference holds only until the next Add, which may move the vector's elements. Set the
    // extra fields of a member before adding another.
    return aMembers.back();
}

ZIPWRITERMEMBER& ZIPWRITER::Add(const std::string& sName, const std::string& sText, bool bDeflate)
{
    return Add(sName, std::vector<uint8_t>(sText.begin(), sText.end()), bDeflate);
}

std::vector<uint8_t> ZIPWRITER::Build(ZIPLAYOUT* pLayout) const
{
    ZIPLAYOUT layout;
    std::vector<uint8_t> aZip; // offsets inside the archive, without the prefix
    // The bodies are kept so that the central directory can give the true compressed sizes without
    // compressing again.
    std::vector<std::vector<uint8_t>> aStored;
    std::vector<uint32_t> aOffsets;
    // A fixed time keeps the output the same on every run. In the DOS format the year counts from
    // 1980 and seconds are halved, so the last 10 means 20 seconds.
    const uint32_t nDosTime =
        (26u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 10u;
    for (const ZIPWRITERMEMBER& m : aMembers) {
        aStored.push_back(m.bDeflate ? RawDeflate(m.aData) : m.aData);
        const std::vector<uint8_t>& aBody = aStored.back();
        // The checksum covers the uncompressed content, whichever way the body is stored.
        uint32_t nCrc = uint32_t(crc32(0, m.aData.data(), uInt(m.aData.size())));
        // A forged method does not change the body: with bDeflate set and nMethodField 0, deflated
        // bytes are labelled as stored.
        uint32_t nMethod = m.nMethodField >= 0 ? uint32_t(m.nMethodField) : (m.bDeflate ? 8 : 0);
        const std::string& sLocalName = m.sLocalName.empty() ? m.sName : m.sLocalName;
        aOffsets.push_back(uint32_t(aZip.size()));
        // With a prefix of 100 bytes the first member has offset 0 in the archive and 100 in the
        // layout.
        layout.aLocal.push_back(sPrefix.size() + aZip.size());
        ZipPut32(aZip, 0x04034B50);
        ZipPut16(aZip, 20);
        ZipPut16(aZip, 0);
        ZipPut16(aZip, nMethod);
        ZipPut32(aZip, nDosTime);
        ZipPut32(aZip, nCrc);
        ZipPut32(aZip, uint32_t(m.nCompressedField >= 0 ? m.nCompressedField : aBody.size()));
        ZipPut32(aZip, uint32_t(m.nUncompressedField >= 0 ? m.nUncompressedField : m.aData.size()));
        ZipPut16(aZip, uint32_t(sLocalName.size()));
        ZipPut16(aZip, uint32_t(m.sLocalExtra.size()));
        PutText(aZip, sLocalName);
        PutText(aZip, m.sLocalExtra);
        aZip.insert(aZip.end(), aBody.begin(), aBody.end());
    }
    uint32_t nDirectory = uint32_t(aZip.size());
    layout.nDirectory = sPrefix.size() + nDirectory;
    // Goes through the members in the same order as above, since aStored and aOffsets are matched
    // to them by index.
    for (size_t i = 0; i < aMembers.size(); ++i) {
        const ZIPWRITERMEMBER& m = aMembers[i];
        uint32_t nCrc = uint32_t(crc32(0, m.aData.data(), uInt(m.aData.size())));
        uint32_t nMethod = m.nMethodField >= 0 ? uint32_t(m.nMethodField) : (m.bDeflate ? 8 : 0);
        layout.aCentral.push_back(sPrefix.size() + aZip.size());
        ZipPut32(aZip, 0x02014B50);
        // The high byte 3 names Unix as the host system, which gives the file mode in the external
        // attributes below its meaning.
        ZipPut16(aZip, 0x031E);
        ZipPut16(aZip, 20);
        ZipPut16(aZip, 0);
        ZipPut16(aZip, nMethod);
        ZipPut32(aZip, nDosTime);
        ZipPut32(aZip, nCrc);
        ZipPut32(aZip, uint32_t(m.nCompressedField >= 0 ? m.nCompressedField : aStored[i].size()));
        ZipPut32(aZip, uint32_t(m.nUncompressedField >= 0 ? m.nUncompressedField : m.aData.size()));
        ZipPut16(aZip, uint32_t(m.sName.size()));
        ZipPut16(aZip, uint32_t(m.sCentralExtra.size()));
        ZipPut16(aZip, uint32_t(m.sComment.size()));
        ZipPut16(aZip, 0);
        ZipPut16(aZip, 0);
        // The upper 16 bits are the Unix mode, octal 100644: a regular file, writable by its owner
        // and readable by all.
        ZipPut32(aZip, 0x81A40000);
        ZipPut32(aZip, aOffsets[i]);
        PutText(aZip, m.sName);
        PutText(aZip, m.sCentralExtra);
        PutText(aZip, m.sComment);
    }
    // Must be taken before the end record is appended, or that record would count as part of the
    // directory.
    uint32_t nDirectorySize = uint32_t(aZip.size()) - nDirectory;
    layout.nEndRecord = sPrefix.size() + aZip.size();
    ZipPut32(aZip, 0x06054B50);
    ZipPut16(aZip, 0);
    ZipPut16(aZip, 0);
    // The count is written twice, for this disk and for the whole archive; the two are equal as
    // there is one disk.
    ZipPut16(aZip, uint32_t(aMembers.size()));
    ZipPut16(aZip, uint32_t(aMembers.size()));
    ZipPut32(aZip, nDirectorySize);
    ZipPut32(aZip, nDirectory);
    ZipPut16(aZip, uint32_t(sComment.size()));
    PutText(aZip, sComment);
    std::vector<uint8_t> aFile(sPrefix.begin(), sPrefix.end());
    aFile.insert(aFile.end(), aZip.begin(), aZip.end());
    if (pLayout)
        *pLayout = layout;
    return aFile;
}

std::vector<uint8_t> ZipTestBytes(size_t nSize, uint32_t nSeed)
{
    std::vector<uint8_t> a(nSize);
    uint32_t x = nSeed * 2654435761u + 1;
    for (size_t i = 0; i < nSize; ++i) {
        // Unsigned overflow wraps, so a seed gives the same bytes everywhere. The characters come
        // from the higher bits because the low bits of such a generator repeat after short
        // periods.
        x = x * 1103515245u + 12345u;
        // Words from a small alphabet with runs, so deflate has work to do.
        a[i] = uint8_t((x >> 16) % 7 == 0 ? ' ' : 'a' + (x >> 20) % 16);
    }
    return a;
}

bool WriteTestFile(const std::string& sPath, const std::vector<uint8_t>& aData)
{
    FILE* pFile = fopen(sPath.c_str(), "wb");
    if (!pFile)
        return false;
    bool bOk = aData.empty() || fwrite(aData.data(), 1, aData.size(), pFile) == aData.size();
    return fclose(pFile) == 0 && bOk;
}

bool WriteTestFile(const std::string& sPath, const std::string& sText)
{
    return WriteTestFile(sPath, std::vector<uint8_t>(sText.begin(), sText.end()));
}

// A file that cannot be opened and an empty file both give an empty vector.
std::vector<uint8_t> ReadTestFile(const std::string& sPath)
{
    std::vector<uint8_t> a;
    FILE* pFile = fopen(sPath.c_str(), "rb");
    if (!pFile)
        return a;
    uint8_t aBlock[4096];
    size_t n;
    // The last block is usually short, so only the n bytes just read are appended.
    while ((n = fread(aBlock, 1, sizeof(aBlock), pFile)) > 0)
        a.insert(a.end(), aBlock, aBlock + n);
    fclose(pFile);
    return a;
}

std::string MakeTestFolder(const std::string& sName)
{
    return ZQMakeTempDir(sName.c_str());
}
