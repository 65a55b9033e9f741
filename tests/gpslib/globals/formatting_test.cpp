#include <gtest/gtest.h>

#include "gpslib/globals/formatting.h"

#include <string>
#include <vector>

namespace
{

std::vector<std::u16string> Words(const char16_t* pText, const char16_t* pSeparators)
{
    listof<char16_t>* pWords = SplitQueryWords(pText, pSeparators);
    std::vector<std::u16string> a;
    for (int i = 0; i < pWords->GetCount(); i++)
        a.push_back(pWords->Get(i));
    delete pWords;
    return a;
}

TEST(FORMATTING, SplitQueryWordsLowerCasesRunsBetweenSeparators)
{
    struct CASE {
        const char16_t* pText;
        const char16_t* pSeparators;
        std::vector<std::u16string> aWords;
    };
    const CASE aCases[] = {
        {u"Rue  de la PAIX", u" -", {u"rue", u"de", u"la", u"paix"}},
        {u"--Saint-\u00C9tienne- ", u" -", {u"saint", u"\u00E9tienne"}},
        {u"   ", u" ", {}},
        {u"", u" ", {}},
        {nullptr, u" ", {}},
        {u"One Word", u"", {u"one word"}},
        {u"a,b", nullptr, {u"a,b"}},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(Words(c.pText, c.pSeparators), c.aWords);
    // A word longer than 255 characters keeps its first 255.
    std::u16string sLong(300, u'X');
    std::vector<std::u16string> aLong = Words((sLong + u" b").c_str(), u" ");
    ASSERT_EQ(aLong.size(), 2u);
    EXPECT_EQ(aLong[0], std::u16string(255, u'x'));
    EXPECT_EQ(aLong[1], u"b");
}

} // namespace
