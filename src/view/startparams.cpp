/*
 * Cuts a command line into arguments, judges texts by their characters, and reads contacts from a
 * file of zero-ended fields. ReadRecord fills the fields in file order through ReadField, and
 * GetField and GetPhone then serve that last result. Both readers move the one file position, so a
 * ReadField between records shifts where the next record starts.
 */
#include "src/view/startparams.h"

int SplitCommandLine(const char16_t* pLine, std::vector<std::u16string>& args)
{
    args.clear();
    if (!pLine)
        return 0;
    size_t i = 0;
    for (;;) {
        while (pLine[i] == u' ' || pLine[i] == u'\t')
            i++;
        if (pLine[i] == 0)
            break;
        const bool bQuoted = pLine[i] == u'"';
        if (bQuoted)
            i++;
        bool bComplete = !bQuoted;
        std::u16string arg;
        while (char16_t c = pLine[i]) {
            // The pair is taken whole, so an escaped quote closes nothing: "a\"b" yields a\"b. A
            // backslash at the very end falls through as an ordinary character.
            if (c == u'\\' && pLine[i + 1] != 0) {
                arg += c;
                arg += pLine[i + 1];
                i += 2;
                continue;
            }
            // No blank is needed after the closing quote: "a"b yields a, then b.
            if (bQuoted && c == u'"') {
                i++;
                bComplete = true;
                break;
            }
            if (!bQuoted && (c == u' ' || c == u'\t'))
                break;
            arg += c;
            i++;
        }
        if (!bComplete) // a quote that never closes: the rest is no argument
            break;
        args.push_back(arg);
    }
    return int(args.size());
}

bool IsAllDigits(const char16_t* pText)
{
    if (!pText || !pText[0])
        return false;
    for (; *pText; pText++)
        if (*pText < u'0' || *pText > u'9')
            return false;
    return true;
}

static bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool LooksLikePhoneNumber(const char16_t* pText)
{
    if (!pText)
        return false;
    return pText[0] == u'+' || IsDigit(pText[0]) || (pText[0] == u'(' && IsDigit(pText[1]));
}

ContactRecord::ContactRecord(const char* szHostPath)
{
    pFile = szHostPath ? std::fopen(szHostPath, "rb") : nullptr;
}

ContactRecord::~ContactRecord()
{
    if (pFile)
        std::fclose(pFile);
}

bool ContactRecord::Rewind()
{
    if (!pFile)
        return false;
    std::rewind(pFile);
    return true;
}

bool ContactRecord::ReadField(std::u16string& field)
{
    field.clear();
    if (!pFile)
        return false;
    int c = std::getc(pFile);
    // Only EOF before the first byte fails; a leading 0 byte is a valid empty field, and last
    // bytes without a 0 still count.
    if (c == EOF)
        return false;
    // The bytes after the limit are read to the field's end and dropped.
    for (; c != EOF && c != 0; c = std::getc(pFile))
        if (field.size() < CONTACT_FIELD_CHARS - 1)
            field += char16_t(c & 0xFF);
    return true;
}

bool ContactRecord::ReadRecord()
{
    // On failure the fields already read stay overwritten, while later ones keep the previous
    // record's text.
    for (auto& f : aFields)
        if (!ReadField(f))
            return false;
    return true;
}

const char16_t* ContactRecord::GetField(int i) const
{
    return i >= 0 && i < CONTACT_FIELDS ? aFields[i].c_str() : u"";
}

const char16_t* ContactRecord::GetPhone() const
{
    if (LooksLikePhoneNumber(GetField(8)))
        return GetField(8);
    if (LooksLikePhoneNumber(GetField(35)))
        return GetField(35);
    return GetField(7);
}
