// FIXME: interim body until the Unicode code reads "ctype.dat" through the file system;
// delete this file when UcLoadPropertyTable lands in ucdata.cpp.
#include "lumora/base/tools/ucdata.h"

void UcLoadPropertyTable() {}
