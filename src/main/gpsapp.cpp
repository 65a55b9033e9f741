#include "src/main/gpsapp.h"

#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqtools.h"

void AppPurgeCaches()
{
    ZQStocksSweep();
}
