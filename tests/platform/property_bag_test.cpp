#include <cmath>

#include "platform/kq/bag_codec.h"
#include "tests/support/basics.h"

namespace zv::test {
namespace {

Bytes Encode(const PropertyBag& bag) {
  Bytes bytes;
  EncodeBag(bag, bytes);
  return bytes;
}

PropertyBag OneOfEachType() {
  return {{1, true},
          {2, std::int8_t{-2}},
          {3, std::uint8_t{3}},
          {4, std::int16_t{-4}},
          {5, std::uint16_t{5}},
          {6, -6},
          {7, 7u},
          {8, std::int64_t{-8}},
          {9, std::uint64_t{9}},
          {10, std::nan("")},
          {11, "{859ADED8-D9D6-4C23-8C36-47C6126EF25A}"_guid},
          {12, SystemTime{2026, 1, 6, 31, 8}},
          {13, std::string("narrow")},
          {14, Text(u"w\u00EFde \U0001F600")},
          {15, Bytes{0, 1, 255}},
          {16, PropertyBag{{0, ObjectList{1u, Text(), PropertyBag()}}}},
          {17, StringObject{u"object"}}};
}

PropertyBag Nested(int depth) {
  return depth == 1 ? PropertyBag() : PropertyBag{{0, Nested(depth - 1)}};
}

TEST(PropertyBagTest, EveryTypeKeepsItsCodeAndSurvivesTheByteForm) {
  const PropertyBag bag = OneOfEachType();
  for (const auto& [key, value] : bag.entries()) EXPECT_EQ(static_cast<DWORD>(value.type()), key);
  EXPECT_EQ(DecodeBag(Encode(bag)), bag);

  // An empty value has no bytes to copy, and no storage either.
  const PropertyBag empty{{1, Bytes()}, {2, ObjectList()}};
  EXPECT_EQ(DecodeBag(Encode(empty)), empty);

  // Encoding appends, past bytes that are there already, and leaves nothing after the bag.
  const Bytes alone = Encode(bag);
  Bytes appended{0xAB, 0xCD};
  EncodeBag(bag, appended);
  EXPECT_EQ(Bytes(appended.begin(), appended.begin() + 2), (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(Bytes(appended.begin() + 2, appended.end()), alone);
}

TEST(PropertyBagTest, TheByteFormIsCanonical) {
  EXPECT_EQ(Encode({{2, true}, {1, 9u}, {1, 0x0304u}}),
            (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 7, 4, 3, 0, 0, 2, 0, 0, 0, 1, 1}));
  EXPECT_NE((PropertyBag{{1, 1u}}), (PropertyBag{{1, 1}}));
}

TEST(PropertyBagTest, ChangingACopyLeavesTheOriginal) {
  const PropertyBag original{{1, 1u}, {2, 2u}};
  PropertyBag copy = original;
  copy.Remove(2);
  copy.Set(1, copy);
  EXPECT_EQ(original, (PropertyBag{{1, 1u}, {2, 2u}}));
  EXPECT_EQ(copy, (PropertyBag{{1, PropertyBag{{1, 1u}}}}));
}

TEST(PropertyBagTest, NumbersConvertWhileTheyFitAndTextIsNoNumber) {
  const std::pair<Value, std::optional<DWORD>> cases[] = {
      {true, 1},
      {-1, 0xFFFFFFFF},
      {std::int8_t{-2}, 0xFFFFFFFE},
      {std::uint64_t{0xFFFFFFFF}, 0xFFFFFFFF},
      {std::uint64_t{0x100000000}, std::nullopt},
      {1.0, std::nullopt},
      {Text(u"1"), std::nullopt}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(value.Get<DWORD>(), expected);
  EXPECT_EQ(Value(std::uint64_t{1} << 40).Get<bool>(), true);
  EXPECT_EQ(Value(7u).TextForm(), u"7");
  EXPECT_EQ(Value(7u).AsText(), std::nullopt);
}

TEST(PropertyBagTest, MalformedBytesAreRefused) {
  const Bytes whole = Encode(OneOfEachType());
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(DecodeBag(std::span(whole).first(size))) << "cut at " << size;
  }
  const std::pair<const char*, Bytes> cases[] = {
      {"trailing byte", {0, 0, 0, 0, 0}},
      {"huge count", {255, 255, 255, 255}},
      {"huge text", {1, 0, 0, 0, 0, 0, 0, 0, 14, 255, 255, 255, 127}},
      {"unknown type", {1, 0, 0, 0, 0, 0, 0, 0, 19, 0}},
      {"bool of 2", {1, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
      {"key twice", {2, 0, 0, 0, 5, 0, 0, 0, 1, 1, 5, 0, 0, 0, 1, 1}},
      {"too deep", Encode(Nested(kMaxBagDepth + 1))},
      {"too many", Encode({{0, ObjectList(kMaxBagValues, true)}})}};
  for (const auto& [what, bytes] : cases) EXPECT_FALSE(DecodeBag(bytes)) << what;
  EXPECT_TRUE(DecodeBag(Encode(Nested(kMaxBagDepth))));
}

}  // namespace
}  // namespace zv::test
