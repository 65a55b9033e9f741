// FIXME: interim bodies; the Unicode code replaces this file with the real steps.
#include "lumora/base/tools/ucdata_engine.h"

void UcLoadPropertyTable() {}
void UcFreePropertyTable() {}
