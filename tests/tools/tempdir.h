#pragma once
// A fresh, empty folder for one test, under the test run's temporary folder; its path (no
// trailing slash). Each call makes a new folder, so tests running side by side never share.
#include <string>

std::string ZQMakeTempDir(const char* szName);
// Reads a whole file into a string ("" when it cannot be read).
std::string ZQReadFileText(const std::string& sPath);
