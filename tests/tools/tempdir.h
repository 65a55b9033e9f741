#pragma once
// A fresh, empty folder for one test, under the test run's temporary folder; its path (no
// trailing slash). Each call makes a new folder, so tests running side by side never share.
// All of them are removed when the program ends.
#include <string>

std::string ZQMakeTempDir(const char* szName);
// Removes every folder this program made so far, at once: for an end that runs no destructor
// (a fatal report). Only the program that made them removes them.
void ZQRemoveTempDirs();
// Removes a folder and everything in it (symbolic links are removed, never followed).
void ZQRemoveTree(const std::string& sPath);
// Reads a whole file into a string ("" when it cannot be read).
std::string ZQReadFileText(const std::string& sPath);
