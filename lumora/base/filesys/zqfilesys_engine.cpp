/*
 * Creates and deletes theFileSystem; a repeated start replaces the old one, a repeated stop does
 * nothing.
 */
#include "lumora/base/filesys/zqfilesys_engine.h"

#include "lumora/base/filesys/zqfilesys.h"

#include <new>

int ZQFileSysStart()
{
    delete theFileSystem;
    theFileSystem = new (std::nothrow) ZQFILESYS();
    return theFileSystem ? 1 : 0;
}

void ZQFileSysStop()
{
    delete theFileSystem;
    theFileSystem = nullptr;
}
