/*
 * Stores history items of eight types, reads them back and checks what they show, which pins down
 * the byte layouts, list texts, icons and equality rules. OneOfEach builds one item per type,
 * Stored turns an item into bytes, and ReadBack makes an empty item of the wanted type and fills
 * it from such bytes. The fixture creates the global application state before a test, because a
 * position's text depends on the coordinate format held there. The last tests build places and
 * selected addresses from map records and check how their texts are joined and shortened.
 */
#include "gpslib/globals/historyitem.h"

#include "gpslib/geodb/poitable.h"
#include "gpslib/globals/appstate.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The suite carries the class's name: the tests live in a namespace where HISTORYITEM names
// the fixture and ::HISTORYITEM the class.
namespace historyitem_test
{

// The list text of a position shows it in the user's coordinate format, which the state holds.
class HISTORYITEM : public testing::Test
{
protected:
    void SetUp() override { theState = new APPSTATE; }
    void TearDown() override
    {
        // The variables go back to their defaults while the state still exists, so a coordinate
        // format set by one test does not reach the next.
        theState->ResetAllToDefaults();
        delete theState;
        theState = nullptr;
    }
};

namespace
{

using ITEM = std::unique_ptr<::HISTORYITEM>;

// Serialize allocates the block and returns its length in bytes. Copying it into a vector lets the
// block go back through ZQFree at once, and the tests can then cut, alter and compare the form
// freely.
std::vector<BYTE> Stored(const ::HISTORYITEM& item)
{
    BYTE* pForm = nullptr;
    int n = item.Serialize(&pForm);
    std::vector<BYTE> aBytes(pForm, pForm + n);
    ZQFree(pForm);
    return aBytes;
}

// Gives null both for a type that CreateEmpty does not know and for a form that Deserialize
// refuses, so callers check the result before they use it.
ITEM ReadBack(int nType, const std::vector<BYTE>& aForm)
{
    ITEM pItem(::HISTORYITEM::CreateEmpty(nType));
    if (!pItem || !pItem->Deserialize(aForm.data(), int(aForm.size())))
        return nullptr;
    return pItem;
}

// Reads a little-endian 32-bit word: the bytes 7, 0, 0, 0 give 7. The top byte is made unsigned
// before the shift, because 128 or more shifted by 24 would not fit a signed int. Four bytes must
// be left from n on.
int32_t IntAt(const std::vector<BYTE>& a, size_t n)
{
    return int32_t(a[n] | a[n + 1] << 8 | a[n + 2] << 16 | uint32_t(a[n + 3]) << 24);
}

// A null text becomes a visible marker, so a comparison tells a missing text from an empty one and
// a null pointer is not read.
std::u16string Text(const char16_t* p)
{
    return p ? std::u16string(p) : std::u16string(u"<none>");
}

// One item of every type with texts, as the program makes them.
std::vector<ITEM> OneOfEach()
{
    // The order of the entries is the order of the type numbers 0 to 7. Other tests index this
    // vector by type, so a new entry must keep to it.
    std::vector<ITEM> a;
    a.emplace_back(new HISTORYITEM_POSITION(10, 20, 7, u"Pin"));
    a.emplace_back(new HISTORYITEM_PLACE(11, 21, 42, u"Cafe", u"Main Street 1"));
    a.emplace_back(new HISTORYITEM_HOUSENUMBER(u"Main Street 12", u"Vaduz", 12, 22));
    auto* pCountry = new HISTORYITEM_COUNTRY;
    // The country gets its text from a stored form: four words, then the letters without a
    // terminator. The last word, 3, counts the letters, so the form has 4 * 4 + 3 = 19 bytes.
    const BYTE aCountry[] = {5, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'L', 'I', 'E'};
    EXPECT_TRUE(pCountry->Deserialize(aCountry, sizeof(aCountry)));
    a.emplace_back(pCountry);
    a.emplace_back(new HISTORYITEM_ADDRESS(u"Main Street", u"Vaduz", 14, 24));
    a.emplace_back(new HISTORYITEM_ROADPOSITION(15, 25, u"N47 E9", u"Main Street"));
    a.emplace_back(new HISTORYITEM_SELECTEDADDRESS(16, 26, u"Vaduz, Main Street", u"9490"));
    auto* pPostcode = new HISTORYITEM_POSTCODE(nullptr, u"9490", 17, 27);
    // Five bytes are four characters and the terminating 0.
    memcpy(pPostcode->szCountryCode, "_LIE", 5);
    a.emplace_back(pPostcode);
    return a;
}

} // namespace

TEST_F(HISTORYITEM, EveryTypeReadsBackEqualWithItsTexts)
{
    for (const ITEM& pItem : OneOfEach()) {
        SCOPED_TRACE(pItem->GetType());
        ITEM pBack = ReadBack(pItem->GetType(), Stored(*pItem));
        ASSERT_TRUE(pBack);
        // Equality is asked in both directions, since each side could compare different fields.
        EXPECT_TRUE(pBack->Equals(pItem.get()));
        EXPECT_TRUE(pItem->Equals(pBack.get()));
        EXPECT_EQ(Text(pBack->GetName()), Text(pItem->GetName()));
        std::u16string sText = Text(pItem->GetText()); // the shared buffer: copy it first
        EXPECT_EQ(Text(pBack->GetText()), sText);
        ZQPOINT a, b;
        // GetPosition both fills the point it is given and returns a pointer to a position; x is
        // checked through the pointer and y through the filled points.
        EXPECT_EQ(pBack->GetPosition(&a)->x, pItem->GetPosition(&b)->x);
        EXPECT_EQ(a.y, b.y);
        // Comparing bytes also catches what Equals passes over, such as the texts of a road
        // position, which count for nothing there.
        EXPECT_EQ(Stored(*pBack), Stored(*pItem)) << "stored again, the same bytes";

        ITEM pCopy(pItem->Clone());
        ASSERT_TRUE(pCopy);
        EXPECT_EQ(pCopy->GetType(), pItem->GetType());
        EXPECT_TRUE(pCopy->Equals(pItem.get()));
        EXPECT_EQ(Stored(*pCopy), Stored(*pItem));
    }
}

TEST_F(HISTORYITEM, TypesAndIconsOfTheConstructors)
{
    // Indexed by type. The 42 is the icon given to the place in OneOfEach; the position has 4, and
    // the 7 passed to it is its pin id, not an icon.
    const int aIcons[] = {4, 42, 2, 0, 0, 1, 3, 0};
    std::vector<ITEM> a = OneOfEach();
    for (int n = 0; n < HISTORYITEM_TYPE_COUNT; n++) {
        EXPECT_EQ(a[n]->GetType(), n);
        EXPECT_EQ(a[n]->GetIcon(), aIcons[n]) << n;
        ITEM pEmpty(::HISTORYITEM::CreateEmpty(n));
        ASSERT_TRUE(pEmpty);
        EXPECT_EQ(pEmpty->GetType(), n);
    }
    // -1 and 8 lie just outside the valid types 0 to 7 and must give null rather than some item.
    EXPECT_EQ(::HISTORYITEM::CreateEmpty(-1), nullptr);
    EXPECT_EQ(::HISTORYITEM::CreateEmpty(8), nullptr);
}

TEST_F(HISTORYITEM, ListTexts)
{
    std::vector<ITEM> a = OneOfEach();
    EXPECT_EQ(Text(a[1]->GetText()), u"Cafe\nMain Street 1");
    // Which text is the name differs by type: a house number lists its first text and is named by
    // its second, while a road position is named by its first and lists its second.
    EXPECT_EQ(Text(a[2]->GetText()), u"Main Street 12");
    EXPECT_EQ(Text(a[2]->GetName()), u"Vaduz");
    EXPECT_EQ(Text(a[5]->GetText()), u"Main Street");
    EXPECT_EQ(Text(a[5]->GetName()), u"N47 E9");
    EXPECT_EQ(Text(a[3]->GetName()), u"LIE");
    EXPECT_EQ(Text(a[7]->GetName()), u"9490");
    EXPECT_EQ(Text(a[7]->GetText()).substr(0, 5), u"9490\n");
    // Without a description the line break after the name stays, so the text is not just the name.
    HISTORYITEM_PLACE missing(1, 2, 3, u"Name", nullptr);
    EXPECT_EQ(Text(missing.GetText()), u"Name\n");
}

// A position's list text is its name over the position in the coordinate format the user
// chose; a change of the format shows at the next call.
TEST_F(HISTORYITEM, APositionIsShownInTheChosenCoordinateFormat)
{
    // One degree is 2^23 units. The item lies at x = 9.5 degrees and y = -47.25 degrees; the text
    // puts y first, with S for a negative y and E for a positive x. Half a degree shows as 30
    // minutes and a quarter as 15.
    const int32_t nDegree = 8388608;
    HISTORYITEM_POSITION item(9 * nDegree + nDegree / 2, -(47 * nDegree + nDegree / 4),
                              HISTORY_NO_PIN, u"Vaduz");
    struct CASE {
        int nFormat;
        const char16_t* pText;
    } aCases[] = {
        {0, u"Vaduz\n[S 47.25000\u00B0 x E 9.50000\u00B0]"},
        {1, u"Vaduz\n[S 47\u00B015.000' x E 9\u00B030.000']"},
        {2, u"Vaduz\n[S 47\u00B015'0.0\" x E 9\u00B030'0.0\"]"},
    };
    for (const CASE& c : aCases) {
        APPSTATE::FindVariable("nGeoPosDisplayFormat")->SetInteger(c.nFormat);
        EXPECT_EQ(Text(item.GetText()), c.pText) << c.nFormat;
    }
    HISTORYITEM_POSITION unnamed(0, 0, 3, nullptr);
    EXPECT_EQ(Text(unnamed.GetText()).substr(0, 2), u"\n[");
}

TEST_F(HISTORYITEM, Equality)
{
    // A missing description is not an empty one.
    HISTORYITEM_PLACE missing(1, 2, 3, u"Name", nullptr), empty(1, 2, 3, u"Name", u"");
    EXPECT_FALSE(missing.Equals(&empty));
    EXPECT_FALSE(empty.Equals(&missing));
    HISTORYITEM_PLACE otherIcon(1, 2, 4, u"Name", nullptr);
    EXPECT_FALSE(missing.Equals(&otherIcon));
    // Road positions and selected addresses compare by position alone.
    HISTORYITEM_ROADPOSITION road1(5, 6, u"a", u"b"), road2(5, 6, u"c", u"d"),
        road3(5, 7, u"a", u"b");
    EXPECT_TRUE(road1.Equals(&road2));
    EXPECT_FALSE(road1.Equals(&road3));
    HISTORYITEM_SELECTEDADDRESS sel1(5, 6, u"a", u"b"), sel2(5, 6, u"c", nullptr);
    EXPECT_TRUE(sel1.Equals(&sel2));
    // Addresses compare by position and first text; a different type never equals.
    HISTORYITEM_ADDRESS addr1(u"Main", u"x", 5, 6), addr2(u"Main", u"y", 5, 6);
    // Same texts and position as addr1, so only the type can make the two differ.
    HISTORYITEM_HOUSENUMBER house(u"Main", u"x", 5, 6);
    EXPECT_TRUE(addr1.Equals(&addr2));
    EXPECT_FALSE(addr1.Equals(&house));
    // Positions also compare the pin id and the name.
    HISTORYITEM_POSITION pin(1, 1, 3, u"P"), plain(1, 1, HISTORY_NO_PIN, u"P"),
        renamed(1, 1, 3, u"Q");
    EXPECT_FALSE(pin.Equals(&plain));
    EXPECT_FALSE(pin.Equals(&renamed));
    // Clone hands over a new item; the temporary owner frees it once the comparison is done.
    EXPECT_TRUE(pin.Equals(ITEM(pin.Clone()).get()));
}

TEST_F(HISTORYITEM, StoredFormsHaveTheirLengths)
{
    HISTORYITEM_POSITION pin(100, 200, 7, u"Pin A");
    std::vector<BYTE> a = Stored(pin);
    // Five words make 20 bytes, and the five UTF-16 characters add 10 without a terminator. The
    // pin id is at byte 0, x at byte 4 and the text's length, 5, at byte 16.
    EXPECT_EQ(a.size(), 20u + 2 * 5);
    EXPECT_EQ(IntAt(a, 0), 7);
    EXPECT_EQ(IntAt(a, 4), 100);
    EXPECT_EQ(IntAt(a, 16), 5);

    // Form 1 without texts: three words and two terminators.
    HISTORYITEM_PLACE bare(1, 2, 3, nullptr, nullptr);
    std::vector<BYTE> aBare = Stored(bare);
    EXPECT_EQ(aBare.size(), 16u);
    ITEM pPlace = ReadBack(HISTORYITEM_TYPE_PLACE, aBare);
    ASSERT_TRUE(pPlace);
    auto* pAsPlace = static_cast<HISTORYITEM_PLACE*>(pPlace.get());
    EXPECT_EQ(pAsPlace->pName, nullptr);
    EXPECT_EQ(pAsPlace->pDescription, nullptr);
    // The same 16 bytes read as a road position give empty texts, where the place above gets null
    // ones. The icon 3 is the one stored with the place; a road position from its constructor has
    // 1.
    ITEM pRoad = ReadBack(HISTORYITEM_TYPE_ROADPOSITION, aBare);
    ASSERT_TRUE(pRoad);
    auto* pAsRoad = static_cast<HISTORYITEM_TWOTEXTS*>(pRoad.get());
    ASSERT_NE(pAsRoad->pFirstText, nullptr);
    ASSERT_NE(pAsRoad->pSecondText, nullptr);
    EXPECT_EQ(pAsRoad->pFirstText[0], 0);
    EXPECT_EQ(pAsRoad->pSecondText[0], 0);
    EXPECT_EQ(pRoad->GetIcon(), 3);

    // Form 5: two words, "_LIE" and its 0, seven characters and their 0, then padding.
    HISTORYITEM_POSTCODE postcode(nullptr, u"LI-9490", 1, 2);
    memcpy(postcode.szCountryCode, "_LIE", 5);
    std::vector<BYTE> aPostcode = Stored(postcode);
    // The two words take bytes 0 to 7, the country code with its 0 takes 8 to 12, the seven
    // characters 13 to 26 and their 0 takes 27 and 28. That makes 29 bytes, padded to 32.
    EXPECT_EQ(aPostcode.size(), 32u);
    EXPECT_EQ(aPostcode[8], '_');
    EXPECT_EQ(aPostcode[12], 0);
    EXPECT_EQ(aPostcode[13], 'L');
    EXPECT_EQ(aPostcode[27], 0);
    EXPECT_EQ(aPostcode[28], 0);

    // Form 2: a = 4, b = 2.
    HISTORYITEM_ADDRESS address(u"Main", u"Va", 1, 2);
    EXPECT_EQ(Stored(address).size(), 20u + 2 * 4 + 2 * 2);
}

TEST_F(HISTORYITEM, LongTextsKeepTheirFirst511Characters)
{
    std::u16string sLong(600, u'x');
    // The second text must come back whole: cutting the first from 600 to 511 characters may not
    // shift the place where the next one is read.
    HISTORYITEM_PLACE place(1, 2, 3, sLong.c_str(), u"after");
    ITEM pBack = ReadBack(HISTORYITEM_TYPE_PLACE, Stored(place));
    ASSERT_TRUE(pBack);
    auto* pPlace = static_cast<HISTORYITEM_PLACE*>(pBack.get());
    EXPECT_EQ(Text(pPlace->pName), std::u16string(511, u'x'));
    EXPECT_EQ(Text(pPlace->pDescription), u"after");
}

TEST_F(HISTORYITEM, ShortOrLyingFormsLeaveTheItemAsItWas)
{
    for (const ITEM& pItem : OneOfEach()) {
        std::vector<BYTE> aForm = Stored(*pItem);
        // A cut form is refused and changes nothing, unless only padding was cut (forms 1
        // and 5 end on a whole word); the plain-bytes forms have none.
        bool bPadded = pItem->GetType() == 1 || pItem->GetType() == 5 || pItem->GetType() == 6 ||
                       pItem->GetType() == 7;
        // Tries each length from 0 to one byte short of the whole form, with a fresh target each
        // time so that an earlier read cannot hide a failure.
        for (size_t n = 0; n < aForm.size(); n++) {
            ITEM pTarget(::HISTORYITEM::CreateEmpty(pItem->GetType()));
            std::vector<BYTE> aCut(aForm.begin(), aForm.begin() + long(n));
            int bRead = pTarget->Deserialize(aCut.data(), int(n));
            EXPECT_TRUE(bPadded || !bRead) << "type " << pItem->GetType() << " cut to " << n;
            // An accepted cut must store again to the complete form, which proves that nothing but
            // padding was missing.
            if (bRead) {
                EXPECT_EQ(Stored(*pTarget), aForm)
                    << "type " << pItem->GetType() << " cut to " << n;
            }
        }
    }
    // A counted text longer than the form, or negative.
    HISTORYITEM_ADDRESS address(u"Main", u"Va", 1, 2);
    std::vector<BYTE> aForm = Stored(address);
    // The word at byte 12 is a text length. 1000 is far beyond the 32 bytes of the form, -1 is
    // negative, and 0x7FFFFFFF overflows an int once it is doubled to bytes. In each case the
    // target must keep its old text.
    for (int32_t nLie : {1000, -1, 0x7FFFFFFF}) {
        std::vector<BYTE> a = aForm;
        memcpy(&a[12], &nLie, 4);
        HISTORYITEM_ADDRESS target(u"Old", u"x", 0, 0);
        EXPECT_EQ(target.Deserialize(a.data(), int(a.size())), 0) << nLie;
        EXPECT_EQ(Text(target.GetText()), u"Old");
    }
}

TEST_F(HISTORYITEM, StoringWithoutTheRequiredTextIsFatal)
{
    // EXPECT_DEATH matches its pattern against what the dying process writes to stderr, so the
    // hook copies the message there, with a question mark for characters outside ASCII. It has to
    // be set before the death tests run.
    ZQOSSetMessageBoxHook([](const char16_t* pText, const char16_t*, UINT) -> int {
        for (const char16_t* p = pText; p && *p; p++)
            fputc(*p < 128 ? char(*p) : '?', stderr);
        return ZQID_OK;
    });
    BYTE* pForm = nullptr;
    HISTORYITEM_POSITION noName(1, 2, HISTORY_NO_PIN, nullptr);
    EXPECT_DEATH(noName.Serialize(&pForm), "name");
    HISTORYITEM_ADDRESS noFirst(nullptr, u"x", 1, 2);
    EXPECT_DEATH(noFirst.Serialize(&pForm), "name");
    HISTORYITEM_COUNTRY noCode;
    EXPECT_DEATH(noCode.Serialize(&pForm), "ccode");
    ZQOSSetMessageBoxHook(nullptr);
}

TEST_F(HISTORYITEM, AMapPoiKeepsItsPositionAndAShortenedName)
{
    POIRECORD record;
    record.x = 12, record.y = 34;
    record.pName = WStrDup(u"The Very Long Name Of A Mountain Hut");
    std::unique_ptr<HISTORYITEM_PLACE> pItem(HISTORYITEM_PLACE::FromPoiRecord(&record));
    EXPECT_EQ(pItem->x, 12);
    EXPECT_EQ(pItem->y, 34);
    // The name has 36 characters and must come down to 26 or fewer.
    EXPECT_LE(ZQStrLenW(pItem->pName), 26);
    EXPECT_EQ(std::u16string(pItem->pName).substr(0, 8), u"The Very");
    EXPECT_EQ(pItem->pDescription, nullptr);
}

// An address search result becomes a place or the selected address: the city is the
// settlement's name, else (for a place) the address's other place name; the selected address
// joins both names. Names and descriptions are shortened for a list row.
TEST_F(HISTORYITEM, AddressResultsNameTheirCity)
{
    struct CASE {
        const char16_t *pSettlement, *pOther, *pHouseNumber, *pName;
        const char16_t *pPlaceText, *pSelectedText;
    } aCases[] = {
        {u"Vaduz", u"", u"12", u"Cafe", u"Cafe\nMain Street  12, Vaduz 9490",
         u"Cafe\nMain Street  12, Vaduz 9490"},
        {u"Vaduz", u"Ebenholz", u"12", u"Cafe", u"Cafe\nMain Street  12, Vaduz 9490",
         u"Cafe\nMain Street  12, Vaduz,Ebenholz 9490"},
        {u"", u"Ebenholz", nullptr, u"Cafe", u"Cafe\nMain Street  Ebenholz 9490",
         u"Cafe\nMain Street  ,Ebenholz 9490"},
        {u"Vaduz", u"", u"12", u"The Very Long Name Of A Mountain Hut",
         u"The Very Long Name Of A...\nMain Street  12, Vaduz 9490", nullptr},
        {u"Schaanwald-Mauren-Eschen-Nendeln", u"", u"12", u"Cafe",
         u"Cafe\n...anwald-Mauren-Eschen-Nendeln 9490", nullptr},
    };
    for (const CASE& c : aCases) {
        // The row's index goes into the trace, so a failure names the row it came from.
        SCOPED_TRACE(int(&c - aCases));
        POIRECORD record;
        record.x = 5, record.y = 6;
        record.pName = WStrDup(c.pName);
        record.pSettlement = WStrDup(c.pSettlement);
        record.pThird = WStrDup(c.pOther);
        record.pStreet = WStrDup(u"Main");
        record.pStreetType = WStrDup(u"Street");
        record.pHouseNumber = WStrDup(c.pHouseNumber);
        record.pPostcode = WStrDup(u"9490");
        std::unique_ptr<HISTORYITEM_PLACE> pPlace(HISTORYITEM_PLACE::FromAddressResult(&record));
        EXPECT_EQ(pPlace->GetType(), HISTORYITEM_TYPE_PLACE);
        EXPECT_EQ(pPlace->x, 5);
        EXPECT_EQ(pPlace->y, 6);
        EXPECT_LE(ZQStrLenW(pPlace->pName), 26);
        EXPECT_LE(ZQStrLenW(pPlace->pDescription), 36);
        EXPECT_EQ(Text(pPlace->GetText()), c.pPlaceText);
        if (!c.pSelectedText)
            continue;
        std::unique_ptr<HISTORYITEM_SELECTEDADDRESS> pSelected(
            HISTORYITEM_SELECTEDADDRESS::FromAddressResult(&record));
        EXPECT_EQ(pSelected->GetType(), HISTORYITEM_TYPE_SELECTEDADDRESS);
        EXPECT_EQ(pSelected->GetIcon(), 3);
        EXPECT_EQ(Text(pSelected->GetText()), c.pSelectedText);
        // Stored and read back, the selected address keeps its texts.
        ITEM pBack = ReadBack(HISTORYITEM_TYPE_SELECTEDADDRESS, Stored(*pSelected));
        ASSERT_TRUE(pBack);
        EXPECT_EQ(Text(pBack->GetText()), c.pSelectedText);
    }
}

} // namespace historyitem_test
