#include "src/main/appmessagesink.h"

#include "src/main/gpsapp.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"

int AppMessageSink::Display(int nStyle, const char16_t* pText, int, const char* szScript)
{
    if (szScript && szScript[0]) {
        if (ZQUISCRIPT* pScript = theUIScreen ? theUIScreen->FindScript(szScript) : nullptr) {
            pScript->Run(nullptr, 0);
            return 0;
        }
        // A screen without the script would leave the message unsaid: the box says it.
    }
    // The dictionary's answer for a key it lacks lives in a buffer the next lookup reuses.
    char16_t aTitle[128];
    ZQStrCpyNW(aTitle, sizeof aTitle / sizeof aTitle[0], theDictionary.Translate("Error"));
    return ZQOSMessageBox(ZQGetMainWindow(), pText, aTitle, UINT(nStyle & 0xFFFF));
}

AppMessageSink* AppGetMessageSink()
{
    static AppMessageSink sink;
    return &sink;
}

int AppMessageBoxCommand(const char* szKey)
{
    return AppGetMessageSink()->ShowMessage(0, szKey, nullptr);
}
