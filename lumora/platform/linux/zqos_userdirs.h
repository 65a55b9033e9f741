#pragma once
// The reader of the user's "user-dirs.dirs" behind ZQOSGetDocumentsFolder, on its own for its
// fuzz harness.
#include <string>

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs text: a quoted path that is either
// absolute or starts with "$HOME" (replaced by sHome), with backslash escapes. Empty when the
// key is not there or its value is neither.
std::string ZQOSDocumentsDirOf(const std::string& sText, const std::string& sHome);
