// The program's entry point: the application registers its hooks with the layers below,
// then everything happens in the shell's main routine.
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "src/main/gpsapp.h"

int main(int argc, char** argv)
{
    AppRegisterHooks();
    return ZQMain(argc, argv);
}
