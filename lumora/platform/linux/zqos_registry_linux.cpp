// zqos: the program's key/value store, one text file in the program folder.
//
// File layout (UTF-8, one value per line, read back leniently: lines it cannot parse are
// skipped, so a damaged file loses those lines only):
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Zerv 2006]
//   "AppDir"=sz:"/home/user/zerv/"
//   "Count"=dword:0000000a
//   "Blob"=hex(3):01,ff
// Every write reads the file, changes one value and writes the whole file to a temporary
// name in the same folder, flushed to disk and renamed over the old one.
#include "lumora/platform/linux/zqos.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// One value as raw bytes, whatever its type. Text read from the file is UTF-16 with the low byte
// first and includes its terminator, so "AB" takes six bytes.
struct REGVALUE {
    std::u16string sName;
    uint32_t nType;
    std::vector<BYTE> aData;
};

// One section of the file. sPath leaves out the root's name and is in the form NormalKeyPath
// gives; a key without values still exists as a header alone.
struct REGKEY {
    uint32_t nRoot;
    std::u16string sPath;
    std::vector<REGVALUE> lValues;
};

struct ROOTNAME {
    uint32_t nRoot;
    const char* szName;
};
// Serves reading and writing alike: ParseHeader turns names into numbers, WriteStore numbers into
// names, and IsKnownRoot admits just these roots.
const ROOTNAME aRootNames[] = {
    {ZQOS_HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {ZQOS_HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
};

// Held over the whole of read, change and write, so that two threads cannot each start from the
// same file and lose one change. It is not recursive: code holding it must not call the interface
// functions below.
std::mutex mtxStore;

} // namespace

// Folds ASCII letters only, independent of the locale; accented letters that differ in case stay
// different.
static char16_t FoldAZ(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

static bool SameName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (FoldAZ(a[i]) != FoldAZ(b[i]))
            return false;
    }
    return true;
}

// A UTF-16 unit needs at most three bytes in UTF-8 (a surrogate pair needs four for its two
// units), so this size always suffices, with one byte for the terminator.
static std::string Utf8(const std::u16string& s)
{
    std::string sOut(s.size() * 3 + 1, '\0');
    sOut.resize(ZQOSWideToUtf8(s.c_str(), &sOut[0], sOut.size()));
    return sOut;
}

// A UTF-8 text never has more UTF-16 units than bytes, so the byte count plus a terminator is room
// enough.
static std::u16string Wide(const std::string& s)
{
    std::u16string sOut(s.size() + 1, u'\0');
    sOut.resize(ZQOSUtf8ToWide(s.c_str(), &sOut[0], sOut.size()));
    return sOut;
}

// Key paths are compared with either slash and without leading or doubled separators.
static std::u16string NormalKeyPath(const char16_t* pKey)
{
    // "/SOFTWARE//Zerv 2006/" becomes "SOFTWARE\Zerv 2006". A null or empty key gives the empty
    // path, which stands for the root itself.
    std::u16string s;
    for (const char16_t* p = pKey; p && *p; p++) {
        char16_t c = *p == u'/' ? u'\\' : *p;
        if (c == u'\\' && (s.empty() || s.back() == u'\\'))
            continue;
        s += c;
    }
    while (!s.empty() && s.back() == u'\\')
        s.pop_back();
    return s;
}

// ---- Quoted texts --------------------------------------------------------------------------

static std::string Quote(const std::string& s)
{
    // Escapes whatever would break the rule of one value per line or end the quotes early; Unquote
    // undoes it.
    std::string sOut = "\"";
    // Read as unsigned, so the bytes of UTF-8 sequences, 0x80 and above, do not count as control
    // characters and pass unchanged.
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            sOut += '\\';
            sOut += char(c);
        } else if (c == '\n') {
            sOut += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char sz[8];
            snprintf(sz, sizeof(sz), "\\x%02x", c);
            sOut += sz;
        } else {
            sOut += char(c);
        }
    }
    return sOut + "\"";
}

// Gives -1 for anything else, the terminating zero included, so callers that test digits from left
// to right stop before reading past the end of the text.
static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at p; advances p past it. False when it is not well formed.
static bool Unquote(const char*& p, std::string& sOut)
{
    // Appends to sOut, so callers pass an empty string. After a false result neither p nor sOut is
    // of use.
    if (*p != '"')
        return false;
    for (p++; *p && *p != '"'; p++) {
        if (*p != '\\') {
            sOut += *p;
            continue;
        }
        // Moves to the character after the backslash. If the line ends there, the zero matches no
        // escape and the last branch returns false before the loop can step past the end.
        p++;
        if (*p == 'n') {
            sOut += '\n';
        } else if (*p == 'x' && HexDigit(p[1]) >= 0 && HexDigit(p[2]) >= 0) {
            sOut += char(HexDigit(p[1]) * 16 + HexDigit(p[2]));
            // Leaves p on the second digit, and the loop's own step moves past it: "\x41" gives 4
            // * 16 + 1 = 65, an "A".
            p += 2;
        } else if (*p == '\\' || *p == '"') {
            sOut += *p;
        } else {
            return false;
        }
    }
    if (*p != '"')
        return false;
    p++;
    return true;
}

// ---- Values as text --------------------------------------------------------------------

static std::string FormatValue(const REGVALUE& v)
{
    std::string sLine = Quote(Utf8(v.sName)) + "=";
    // Text of an odd byte count cannot be whole UTF-16 units, so it falls through to the hex form,
    // which keeps every byte.
    if (v.nType == ZQOS_REG_SZ && v.aData.size() % 2 == 0) {
        std::u16string s;
        for (size_t i = 0; i + 1 < v.aData.size(); i += 2) {
            char16_t c = char16_t(v.aData[i] | (v.aData[i + 1] << 8));
            // Text ends at its first zero unit and bytes behind it are not written. ParseValue
            // adds one terminator back, so text stored without one comes back two bytes longer.
            if (!c)
                break;
            s += c;
        }
        return sLine + "sz:" + Quote(Utf8(s));
    }
    if (v.nType == ZQOS_REG_DWORD && v.aData.size() == 4) {
        char sz[16];
        // Lowest byte first: 0a 00 00 00 is written as dword:0000000a. The top byte is widened to
        // unsigned before its shift so that it cannot run into an int's sign bit.
        uint32_t n =
            v.aData[0] | (v.aData[1] << 8) | (v.aData[2] << 16) | (uint32_t(v.aData[3]) << 24);
        snprintf(sz, sizeof(sz), "dword:%08x", n);
        return sLine + sz;
    }
    char sz[32];
    snprintf(sz, sizeof(sz), "hex(%u):", v.nType);
    sLine += sz;
    // The form for all other types and for odd sizes; the type number in the brackets brings the
    // value back as it was. No bytes at all leaves nothing after the colon, which reads back as
    // empty.
    for (size_t i = 0; i < v.aData.size(); i++) {
        snprintf(sz, sizeof(sz), i ? ",%02x" : "%02x", v.aData[i]);
        sLine += sz;
    }
    return sLine;
}

// The comma between bytes is optional, but each byte needs two digits. On false, aData may hold
// the bytes read so far; the caller drops the value then.
static bool ParseHexBytes(const char* p, std::vector<BYTE>& aData)
{
    while (*p && *p != '\n' && *p != '\r') {
        if (HexDigit(p[0]) < 0 || HexDigit(p[1]) < 0)
            return false;
        aData.push_back(BYTE(HexDigit(p[0]) * 16 + HexDigit(p[1])));
        p += 2;
        if (*p == ',')
            p++;
    }
    return true;
}

static bool ParseValue(const char* p, REGVALUE& v)
{
    std::string sName;
    // The order matters: p stands behind the name only once Unquote has succeeded, and the test
    // for the equals sign then steps over it.
    if (!Unquote(p, sName) || *p++ != '=')
        return false;
    v.sName = Wide(sName);
    if (strncmp(p, "sz:", 3) == 0) {
        p += 3;
        std::string sText;
        if (!Unquote(p, sText))
            return false;
        std::u16string s = Wide(sText);
        v.nType = ZQOS_REG_SZ;
        // Runs one past the last unit on purpose, to store the terminating zero as two more bytes.
        for (size_t i = 0; i <= s.size(); i++) {
            char16_t c = i < s.size() ? s[i] : 0;
            v.aData.push_back(BYTE(c & 0xFF));
            v.aData.push_back(BYTE(c >> 8));
        }
        return true;
    }
    unsigned int nValue = 0, nType = 0;
    int nUsed = 0;
    // Six characters of "dword:" and eight digits make 14, so a number cut short by damage is
    // refused and not taken for a smaller one.
    if (sscanf(p, "dword:%8x%n", &nValue, &nUsed) == 1 && nUsed == 14) {
        v.nType = ZQOS_REG_DWORD;
        v.aData = {BYTE(nValue), BYTE(nValue >> 8), BYTE(nValue >> 16), BYTE(nValue >> 24)};
        return true;
    }
    // sscanf returns 1 as soon as the number is read, even when "):" does not follow; nUsed is set
    // only after both have matched, so it is tested too.
    if (sscanf(p, "hex(%u):%n", &nType, &nUsed) == 1 && nUsed > 0) {
        v.nType = nType;
        return ParseHexBytes(p + nUsed, v.aData);
    }
    return false;
}

// ---- The file --------------------------------------------------------------------------

static std::string StorePath()
{
    char szPath[4096];
    if (!ZQOSGetProgramPath(szPath, sizeof(szPath)))
        return "registry.ini";
    // Keeps the slash: "/home/user/zerv/zerv" gives "/home/user/zerv/registry.ini". Without a
    // program path or a slash in it, the file is sought in the current folder.
    std::string s = szPath;
    size_t nSlash = s.rfind('/');
    return nSlash == std::string::npos ? "registry.ini" : s.substr(0, nSlash + 1) + "registry.ini";
}

static bool ParseHeader(const std::string& sLine, REGKEY& key)
{
    // Searched from the end, because a key path is written unquoted and may contain a bracket of
    // its own.
    size_t nEnd = sLine.rfind(']');
    if (sLine.empty() || sLine[0] != '[' || nEnd == std::string::npos)
        return false;
    std::string sFull = sLine.substr(1, nEnd - 1);
    for (const ROOTNAME& r : aRootNames) {
        size_t n = strlen(r.szName);
        // The root's name must be followed by the end or a backslash, so a longer name that merely
        // begins alike does not match.
        if (sFull.compare(0, n, r.szName) == 0 && (sFull.size() == n || sFull[n] == '\\')) {
            key.nRoot = r.nRoot;
            key.sPath = NormalKeyPath(Wide(sFull.substr(n)).c_str());
            return true;
        }
    }
    return false;
}

// The store is read afresh for each call and nothing is cached, so changes made to the file by
// others are seen. A file that cannot be opened counts as an empty store.
static std::vector<REGKEY> ReadStore()
{
    std::vector<REGKEY> lKeys;
    FILE* pFile = fopen(StorePath().c_str(), "r");
    if (!pFile)
        return lKeys;
    std::string sLine;
    int c;
    bool bInKey = false;
    // The end of the file is handled as a line end, so a last line without a newline still counts.
    do {
        c = fgetc(pFile);
        if (c != EOF && c != '\n') {
            sLine += char(c);
            continue;
        }
        if (!sLine.empty() && sLine.back() == '\r')
            sLine.pop_back();
        REGKEY key;
        REGVALUE value;
        if (ParseHeader(sLine, key)) {
            lKeys.push_back(key);
            bInKey = true;
        } else if (bInKey && ParseValue(sLine.c_str(), value)) {
            lKeys.back().lValues.push_back(value);
        }
        sLine.clear();
    } while (c != EOF);
    fclose(pFile);
    return lKeys;
}

// write may take only part of the data, so the rest is offered again. A signal's interruption is
// retried, while a count of 0 is a failure, or the loop might never end.
static bool WriteAll(int fd, const std::string& s)
{
    size_t nDone = 0;
    while (nDone < s.size()) {
        ssize_t n = write(fd, s.data() + nDone, s.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += size_t(n);
    }
    return true;
}

static bool WriteStore(const std::vector<REGKEY>& lKeys)
{
    std::string sText = "; Values the program keeps between runs.\n";
    for (const REGKEY& key : lKeys) {
        for (const ROOTNAME& r : aRootNames) {
            if (r.nRoot == key.nRoot)
                sText += std::string("\n[") + r.szName + (key.sPath.empty() ? "" : "\\") +
                         Utf8(key.sPath) + "]\n";
        }
        for (const REGVALUE& v : key.lValues)
            sText += FormatValue(v) + "\n";
    }
    std::string sPath = StorePath();
    // One temporary name per process, so two programs writing at once never share it.
    std::string sTemp = sPath + "." + std::to_string(getpid()) + ".tmp";
    int fd = open(sTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Flushed before the rename, so that the store's name does not come to stand for a file whose
    // contents have not reached the disk.
    bool bOk = WriteAll(fd, sText) && fsync(fd) == 0;
    // close comes first in the expression so that it runs even after a failed write; its own error
    // counts as a failure as well.
    bOk = close(fd) == 0 && bOk;
    // Renaming within one folder replaces the old file in a single step. On any failure up to here
    // the old file is untouched and only the temporary one is removed.
    if (bOk && rename(sTemp.c_str(), sPath.c_str()) == 0)
        return true;
    unlink(sTemp.c_str());
    return false;
}

// Expects a path already in normal form. The pointer leads into lKeys and is good only until a key
// is added or removed; if the file holds a key twice, the first is found.
static REGKEY* FindKey(std::vector<REGKEY>& lKeys, uint32_t nRoot, const std::u16string& sPath)
{
    for (REGKEY& key : lKeys) {
        if (key.nRoot == nRoot && SameName(key.sPath, sPath))
            return &key;
    }
    return nullptr;
}

static bool IsKnownRoot(uint32_t nRoot)
{
    for (const ROOTNAME& r : aRootNames) {
        if (r.nRoot == nRoot)
            return true;
    }
    return false;
}

// Names that the file layout could not carry (line ends in a key path) are refused.
static bool IsStorableKeyPath(const std::u16string& s)
{
    // Paths go into the header without quoting, unlike value names, which Quote can escape.
    for (char16_t c : s) {
        if (c < 0x20)
            return false;
    }
    return true;
}

// ---- Interface -------------------------------------------------------------------------

int ZQOSRegKeyExists(uint32_t nRoot, const char16_t* pKey)
{
    std::lock_guard<std::mutex> lock(mtxStore);
    std::vector<REGKEY> lKeys = ReadStore();
    return FindKey(lKeys, nRoot, NormalKeyPath(pKey)) != nullptr;
}

int ZQOSRegSetValue(uint32_t nRoot, const char16_t* pKey, const char16_t* pName, uint32_t nType,
                    const void* pData, uint32_t nSize)
{
    std::u16string sPath = NormalKeyPath(pKey);
    // An unknown root must be refused here: WriteStore would find no header for it, and its values
    // would land under the key written before.
    if (!IsKnownRoot(nRoot) || !IsStorableKeyPath(sPath) || (nSize && !pData))
        return 0;
    std::lock_guard<std::mutex> lock(mtxStore);
    std::vector<REGKEY> lKeys = ReadStore();
    REGKEY* pFound = FindKey(lKeys, nRoot, sPath);
    if (!pFound) {
        lKeys.push_back(REGKEY{nRoot, sPath, {}});
        pFound = &lKeys.back();
    }
    // A null name means the value with the empty name. Null data is let through above only with a
    // size of 0 and gives an empty value.
    REGVALUE value{pName ? pName : u"", nType,
                   std::vector<BYTE>(static_cast<const BYTE*>(pData),
                                     static_cast<const BYTE*>(pData) + nSize)};
    for (REGVALUE& v : pFound->lValues) {
        if (SameName(v.sName, value.sName)) {
            // Nothing changes: the file is neither rewritten nor flushed again.
            if (v.sName == value.sName && v.nType == value.nType && v.aData == value.aData)
                return 1;
            // Takes over the new spelling of the name too, as names match without regard to case
            // but are stored as last written.
            v = value;
            return WriteStore(lKeys);
        }
    }
    pFound->lValues.push_back(value);
    return WriteStore(lKeys);
}

int ZQOSRegGetValue(uint32_t nRoot, const char16_t* pKey, const char16_t* pName, uint32_t* pType,
                    void* pData, uint32_t nCapacity, uint32_t* pSize)
{
    if (pSize)
        *pSize = 0;
    std::lock_guard<std::mutex> lock(mtxStore);
    std::vector<REGKEY> lKeys = ReadStore();
    REGKEY* pFound = FindKey(lKeys, nRoot, NormalKeyPath(pKey));
    if (!pFound)
        return 0;
    std::u16string sName = pName ? pName : u"";
    for (const REGVALUE& v : pFound->lValues) {
        if (!SameName(v.sName, sName))
            continue;
        if (pType)
            *pType = v.nType;
        // Set before the room is checked, so a caller may ask with no buffer, get 0 and the size
        // in bytes, and call again with enough room. A missing key or value leaves the size at 0.
        if (pSize)
            *pSize = uint32_t(v.aData.size());
        // Data is never cut to fit. An empty value succeeds even without a buffer.
        if (v.aData.size() > nCapacity || (!pData && !v.aData.empty()))
            return 0;
        if (!v.aData.empty())
            memcpy(pData, v.aData.data(), v.aData.size());
        return 1;
    }
    return 0;
}

void ZQOSRegGetFilePath(char* szBuffer, size_t nCapacity)
{
    if (!szBuffer || nCapacity == 0)
        return;
    snprintf(szBuffer, nCapacity, "%s", StorePath().c_str());
}

int ZQOSRegEnumValues(uint32_t nRoot, const char16_t* pKey, ZQOSREGVALUEPROC pfnValue,
                      void* pContext)
{
    std::vector<REGVALUE> lValues;
    {
        std::lock_guard<std::mutex> lock(mtxStore);
        std::vector<REGKEY> lKeys = ReadStore();
        REGKEY* pFound = FindKey(lKeys, nRoot, NormalKeyPath(pKey));
        if (!pFound)
            return 0;
        // A copy, so the values outlive the lock and changes made by the callback do not disturb
        // the loop. The pointers handed to the callback hold only during its call.
        lValues = pFound->lValues;
    }
    // Called without the store's lock, so that the callback may read and write the store.
    for (const REGVALUE& v : lValues)
        pfnValue(v.sName.c_str(), v.nType, v.aData.data(), uint32_t(v.aData.size()), pContext);
    // Returned for a key without values as well; 0 means that the key does not exist.
    return 1;
}
