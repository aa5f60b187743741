#include "src/common/bag_text.h"
#include "src/common/iso_time.h"

#include "tests/support/basics.h"

namespace zv::test {
namespace {

TEST(BagTextTest, TextBecomesAValueOfTheAskedType) {
  using enum ValueType;
  const struct {
    TextView text;
    ValueType type;
    std::optional<Value> stored;
  } cases[] = {
      {u"Tango", kBool, true},
      {u"1", kBool, true},
      {u"10", kBool, false},
      {u"0x1FF", kUint8, std::uint8_t{0xFF}},
      {u"010", kInt8, std::int8_t{8}},
      {u"010", kInt16, std::int16_t{10}},
      {u"0x1F", kUint16, std::uint16_t{31}},
      {u"0x100000000", kUint16, std::uint16_t{0xFFFF}},
      {u"-2", kUint16, std::uint16_t{0xFFFE}},
      {u"-0x100000000", kUint16, std::uint16_t{0xFFFF}},
      {u"0x1F", kUint32, 0u},
      {u"-5 apples", kInt32, -5},
      {u"0xFFFFFFFFFF", kUint64, std::uint64_t{0xFFFFFFFFFF}},
      {u"1.5", kDouble, 1.5},
      {u"{859aded8-d9d6-4c23-8c36-47c6126ef25a}", kGuid,
       "{859ADED8-D9D6-4C23-8C36-47C6126EF25A}"_guid},
      {u"859ADED8-D9D6-4C23-8C36-47C6126EF25A", kGuid, std::nullopt},
      {u"2009", kTime, SystemTime{2009}},
      {u"March", kTime, std::nullopt},
      {u"\u00E4", kNarrowText, std::string("\u00E4")},
      {u"a", kStringObject, StringObject{u"a"}},
      {u"a", kBytes, std::nullopt},
  };
  for (const auto& [text, type, stored] : cases) {
    PropertyBag bag;
    EXPECT_EQ(SetBagValueFromWideText(text, bag, 1, type), stored ? S_OK : E_FAIL);
    EXPECT_EQ(bag, (stored ? PropertyBag{{1, *stored}} : PropertyBag()));
  }
  PropertyBag bag;
  EXPECT_EQ(SetBagValueFromNarrowText("", bag, 1, kUint32), S_FALSE);
  EXPECT_TRUE(bag.empty());
}

TEST(IsoTimeTest, TimesHaveNoLeadingZeros) {
  const SystemTime time{2009, 3, 0, 5, 7, 8, 9, 10};
  EXPECT_EQ(FormatIsoTime(time), u"2009-3-5T7:8:9.10");
  SystemTime parsed;
  EXPECT_TRUE(ParseIsoTime(FormatIsoTime(time), parsed));
  EXPECT_EQ(parsed, time);
}

}  // namespace
}  // namespace zv::test
