/*
 * Follows single values from an element into the suite's store and back: numbers, texts and times,
 * a proxy name kept under two keys, and a value that lasts only as long as the service. Each test
 * writes through the service, then checks the stored form and the form shown, as the two can
 * differ. Limits of length, deletion and a stopped host are covered as well.
 */
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

constexpr TextView kKey = u"Quillbase\\kqEmailProxy\\Options";
constexpr TextView kName = u"TimeoutProtection";
constexpr TextView kHttp = u"Connections\\Proxy\\HTTP";
constexpr TextView kHttps = u"Connections\\Proxy\\HTTPS";

using StoredValuesTest = ServiceTest;

TEST_F(StoredValuesTest, EachKindOfValueIsStoredAsItselfAndComesBack) {
  const SystemTime time{2026, 1, 6, 31, 8};
  // The number 5 is written again after the text "5", to show that the stored type changes back. A
  // time is stored as bytes.
  const std::pair<Value, os::KeyValue> cases[] = {
      {5u, 5u}, {Text(u"5"), Text(u"5")}, {5u, 5u}, {time, TimeToBytes(time)}};
  for (const auto& [value, stored] : cases) {
    EXPECT_EQ(Set(id::EmailTimeout, value), S_OK);
    EXPECT_EQ(Stored(kKey, kName), stored);
    EXPECT_TRUE(Shows(id::EmailTimeout, value));
  }
  EXPECT_EQ(Act(id::EmailTimeout, op::Delete), S_OK);
  // After the deletion the element shows an empty text, while the item behind it has no value.
  EXPECT_TRUE(Shows(id::EmailTimeout, Text()));
  EXPECT_EQ(Item(id::EmailTimeoutSource, u"EmailTimeout")->GetDword(), kNone);

  // With the whole key gone there is nothing to delete, but a Fix creates the key again and stores
  // 1.
  store().DeleteKey(u"Quillbase");
  EXPECT_EQ(Apply(id::EmailTimeoutSource, {{key::Operation, op::Delete}}), E_NOT_FOUND);
  EXPECT_EQ(Apply(id::EmailTimeoutSource, {{key::Operation, op::Fix}}), S_OK);
  EXPECT_TRUE(Shows(id::EmailTimeout, 1u));
  EXPECT_THAT(ErrorEvents(), testing::IsEmpty());
}

TEST_F(StoredValuesTest, AWriteThatIsNotStoredFails) {
  // The element is loaded while the host still runs, because the last check reads it after the
  // stop. The failed write of 0 and the failed deletion both leave its 1 as it was.
  ASSERT_TRUE(Element(id::EmailTimeout));
  EXPECT_EQ(Set(id::EmailTimeout, Text(4097, u'x')), E_INVALIDARG);
  host_.Stop();
  EXPECT_TRUE(Failed(Set(id::EmailTimeout, 0u)));
  EXPECT_TRUE(Failed(Act(id::EmailTimeout, op::Delete)));
  EXPECT_EQ(DwordAt(id::EmailTimeout), 1u);
}

TEST_F(StoredValuesTest, ProxyWritesGoToBothKeys) {
  const auto expect_both = [&](const std::optional<os::KeyValue>& value) {
    EXPECT_EQ(Stored(kHttp, u"Manual_Proxy_Server"), value);
    EXPECT_EQ(Stored(kHttps, u"Manual_Proxy_Server"), value);
  };
  // 1023 characters are the most that is taken. Neither the refused longer name nor the empty one
  // is left in the keys: after the Fix, both hold the long name.
  const Text longest(1023, u'h');
  EXPECT_EQ(Set(id::HTTPProxy_HostName, longest), S_OK);
  EXPECT_EQ(Set(id::HTTPProxy_HostName, Text(1024, u'x')), E_INVALIDARG);
  EXPECT_EQ(Set(id::HTTPProxy_HostName, Text()), S_OK);
  EXPECT_EQ(Apply(id::HTTPProxy_HostNameSource, {{key::Operation, op::Fix}}), S_OK);
  expect_both(longest);
  EXPECT_EQ(Act(id::HTTPProxy_HostName, op::Delete), S_OK);
  expect_both(std::nullopt);
}

TEST_F(StoredValuesTest, AVolatileValueLastsUntilTheServiceStops) {
  EXPECT_EQ(Set(id::InstallState, 7u), S_OK);
  EXPECT_TRUE(Shows(id::InstallState, 7u));
  EXPECT_EQ(Act(id::InstallState, op::Delete), E_FAIL);
  // The 7 was not kept anywhere that outlasts the service, so the next read gives 1 again.
  StopService();
  EXPECT_EQ(DwordAt(id::InstallState), 1u);
}

}  // namespace
}  // namespace zv::test
