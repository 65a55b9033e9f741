#pragma once
// A test's own program folder: "program" inside a fresh temporary folder, set as the
// program folder, so a test can look at what lands beside it (the parent) as well.
#include <string>

// Makes the folders and sets the program folder; returns its path and, when asked, the
// parent's. The caller sets the program folder back to "" at the end.
std::string ZQMakeProgramFolder(const char* szName, std::string* pParent = nullptr);
// Size of a file, or -1 when there is none (a symbolic link is not followed).
long ZQFileSize(const std::string& sPath);
// Copies every file of folder sFrom (not its sub-folders) into sTo, which is made: a program
// folder's copy of shipped tables ("data/config"). False when something could not be copied.
bool ZQCopyFolderFiles(const std::string& sFrom, const std::string& sTo);
