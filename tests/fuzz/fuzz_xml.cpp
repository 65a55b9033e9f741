// XML text, its bytes taken as UTF-16LE: parsed with and without a tag; a tree that parses
// is walked through every query, written in both layouts, and its text parses again.
// Whatever the text, parsing answers; nothing here may end the process.
#include "lumora/platform/zqmemory.h"
#include "lumora/xml/xmlnode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

static void Walk(const XMLNODEREF& node, int nDepth)
{
    for (int i = 0; i < node.EntryCount(); i++) {
        XMLENTRY entry = node.GetEntry(i);
        if (entry.nKind == XMLENTRY_ELEMENT && nDepth < 300)
            Walk(entry.child, nDepth + 1);
    }
    node.GetChildByName(u"a", 1);
    node.CountChildrenByName(u"b");
    node.GetAttributeByName(u"x", 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > (1u << 20))
        return 0;
    std::vector<char16_t> text(nSize / 2 + 1, 0);
    memcpy(text.data(), pData, nSize / 2 * 2);
    XMLPARSERESULT result = {};
    XMLNODEREF root = XMLNODEREF::ParseText(text.data(), nullptr, &result);
    XMLNODEREF::ParseText(text.data(), u"xhtml", nullptr);
    Walk(root, 0);
    for (int bFormat : {0, 1}) {
        int nLength = 0;
        char16_t* pText = root.ToText(bFormat, &nLength);
        if (pText)
            XMLNODEREF::ParseText(pText, nullptr, &result);
        ZQFree(pText);
    }
    return 0;
}
