// The contacts file and the command line of the start parameters: any bytes read as records of
// 39 zero-ended fields, and any text split into arguments. No field runs past 511 characters,
// the phone is one of its three fields, and every argument is a piece of the line.
#include "src/view/startparams.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    char szPath[] = "/tmp/zq_fuzz_contacts_XXXXXX";
    int fd = mkstemp(szPath);
    if (fd < 0)
        abort();
    if (nSize && write(fd, pData, nSize) != ssize_t(nSize))
        abort();
    close(fd);
    {
        ContactRecord record(szPath);
        if (!record.Rewind())
            abort();
        for (int n = 0; record.ReadRecord() && n < 10000; n++) {
            for (int i = 0; i < CONTACT_FIELDS; i++)
                if (std::u16string(record.GetField(i)).size() > CONTACT_FIELD_CHARS - 1)
                    abort();
            const char16_t* pPhone = record.GetPhone();
            if (pPhone != record.GetField(8) && pPhone != record.GetField(35) &&
                pPhone != record.GetField(7))
                abort();
        }
    }
    unlink(szPath);

    std::u16string line;
    for (size_t i = 0; i + 1 < nSize; i += 2)
        line += char16_t(pData[i] | pData[i + 1] << 8);
    std::vector<std::u16string> args;
    int n = SplitCommandLine(line.c_str(), args);
    if (n != int(args.size()))
        abort();
    size_t nChars = 0;
    for (const std::u16string& a : args)
        nChars += a.size();
    if (nChars > line.size())
        abort();
    return 0;
}
