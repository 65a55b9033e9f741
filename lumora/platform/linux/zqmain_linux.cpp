#include "lumora/platform/linux/zqmain_linux.h"

// FIXME: the shell lands with the platform layer.
int ZQMain(int, char**)
{
    return 0;
}
