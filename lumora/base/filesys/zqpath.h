#pragma once
// The one rule that turns the engine's file names into host paths. The engine writes names
// with "\" or "/", in any letter case, some root-relative ("\memlog.txt") or with a drive
// ("c:\blitters.dat"). Every file access of the program goes through ZQHostPath:
//   - "\" becomes "/";
//   - a leading "\" or a drive prefix ("c:") means the program folder, and so does a
//     relative name;
//   - a name that begins with "/" is already a host path and is used as it stands;
//   - each folder and the file are tried with the exact name first, then with the first
//     entry (in byte order) whose name matches ignoring the case of A-Z.
// Main thread and any other: the program folder is set once at start, then only read.
#include <cstddef>
#include <cstdio>
#include <string>

// Sets the folder that engine names resolve into (UTF-8 host path; "" means the current
// folder, which is also the state before the first call).
void ZQSetProgramFolder(const char* szFolder);
const char* ZQGetProgramFolderPath();

// The host path (UTF-8) of an engine name. Wide names are UTF-16; narrow names are 8-bit
// text whose bytes are characters 0-255, as everywhere in the engine.
std::string ZQHostPath(const char16_t* pName);
std::string ZQHostPathA(const char* szName);

// fopen of an engine name through ZQHostPath; null when it cannot be opened or is a folder.
FILE* ZQFileOpen(const char16_t* pName, const char* szMode);
FILE* ZQFileOpenA(const char* szName, const char* szMode);

// True for a name that data or a peer may use to reach a file inside its own folder:
// not empty, relative (no leading "/" or "\", no drive), and no ".." folder.
bool ZQIsConfinedName(const char16_t* pName);
bool ZQIsConfinedNameA(const char* szName);

// A file written whole or not at all: the data goes to a temporary file in the same folder,
// which Commit renames over the target. Destroying it without a commit removes the
// temporary file and leaves the old target whole. One thread at a time.
class ZQATOMICFILE
{
public:
    ZQATOMICFILE() = default;
    ~ZQATOMICFILE();
    ZQATOMICFILE(const ZQATOMICFILE&) = delete;
    ZQATOMICFILE& operator=(const ZQATOMICFILE&) = delete;

    // Opens the temporary file ("wb" or "wt"); the stream, or null when it cannot be made.
    FILE* Open(const char16_t* pName, const char* szMode);
    FILE* OpenA(const char* szName, const char* szMode);
    // Flushes, closes and renames; true only when every step succeeded (a write
    // error on the stream also makes it false and keeps the old target).
    bool Commit();
    void Abort();

private:
    FILE* pFile = nullptr;  // the temporary file while open
    std::string sTarget;    // host path of the file to replace
    std::string sTemporary; // host path of the temporary file
};

// Writes a whole file through ZQATOMICFILE; true when every byte was written and renamed.
bool ZQWriteFileAtomic(const char16_t* pName, const void* pData, size_t nSize);
