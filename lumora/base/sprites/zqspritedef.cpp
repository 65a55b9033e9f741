#include "lumora/base/sprites/zqspritestock.h"

// FIXME: sprite definition files are read once the .ini reader is in.
ZQSPRITEBASE* ZQSPRITESTOCK::ReadDefinition(ZQFILESTREAM*, DWORD)
{
    return nullptr;
}
