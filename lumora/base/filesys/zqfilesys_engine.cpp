// FIXME: interim bodies; the file-system code replaces this file with the real steps.
#include "lumora/base/filesys/zqfilesys_engine.h"

int ZQFileSysStart()
{
    return 1;
}

void ZQFileSysStop() {}
