// The program's entry point: everything happens in the shell's main routine.
#include "lumora/platform/linux/shell/zqmain_linux.h"

int main(int argc, char** argv)
{
    return ZQMain(argc, argv);
}
