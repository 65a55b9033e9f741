#pragma once
// A test's own program folder: "program" inside a fresh temporary folder, set as the
// program folder, so a test can look at what lands beside it (the parent) as well.
#include <initializer_list>
#include <string>

// Makes the folders and sets the program folder; returns its path and, when asked, the
// parent's. The caller sets the program folder back to "" at the end.
std::string ZQMakeProgramFolder(const char* szName, std::string* pParent = nullptr);
// Size of a file, or -1 when there is none (a symbolic link is not followed).
long ZQFileSize(const std::string& sPath);
// Copies every file of folder sFrom (not its sub-folders) into sTo, which is made: a program
// folder's copy of shipped tables ("data/config"). False when something could not be copied.
bool ZQCopyFolderFiles(const std::string& sFrom, const std::string& sTo);

// Whether a file of a program folder is the user's data that a run writes: the registry, the
// user database and its companions, the stored route and the path log ("route.dat.1" and
// other rotations included).
bool ZQIsRunDataName(const std::string& sName);
// A program folder of the test's own lent from a built one (sFrom, the build's "app"): a
// fresh folder holding a symbolic link to each of sFrom's entries except the user's data and
// the names in aLeftOut, set as the program folder. What the test or the program writes lands
// in the test's folder, never in sFrom. Returns its path; the caller sets the program folder
// back to "" at the end.
std::string ZQLendProgramFolder(const char* szFrom, const char* szName,
                                std::initializer_list<const char*> aLeftOut = {});
