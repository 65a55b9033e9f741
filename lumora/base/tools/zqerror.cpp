#include "lumora/base/tools/zqerror.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// FIXME: interim reporter; the full one writes "lumora_error.txt" and shows its box.
static std::string Utf8Of(const char16_t* p)
{
    std::string s;
    for (; p && *p; ++p)
        s += *p < 0x80 ? char(*p) : '?';
    return s;
}

void ZQAssertFailed(const char16_t* pFile, int nLine, const char16_t* pExpr, const char* pComment1,
                    const char* pComment2)
{
    fprintf(stderr, "In %s:%d\n\n%s\n%s\n%s\n\nexiting application.\n", Utf8Of(pFile).c_str(),
            nLine, Utf8Of(pExpr).c_str(), pComment1 ? pComment1 : "<NULL>",
            pComment2 ? pComment2 : "<NULL>");
    exit(1);
}
