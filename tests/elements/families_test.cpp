/*
 * Tests the generic feature and combination elements on a small catalogue of its own, without real
 * products behind it. Each of three features reads a value in memory, derives a status from it and
 * publishes that as a health item; two combinations merge the values and statuses, one needing all
 * of the features and the other any. Writes and ignore requests travel the other way, from a
 * combination down to its features. The last test races writers to check that service, items and
 * client end up equal.
 */
#include <future>

#include "platform/os/text.h"
#include "src/elements/element_combo.h"
#include "src/elements/element_feature.h"
#include "src/sources/agg_volatile_value.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

constexpr DWORD kFeatures[] = {1, 2, 3};
constexpr DWORD kAllOf = 10;
constexpr DWORD kAnyOf = 11;
// Keeps source ids clear of element ids: feature 2 reads from source 702.
constexpr DWORD kSourceOffset = 700;
constexpr TextView kIgnoreKey = u"Dynamic\\Zovalis\\Settings\\Health\\IgnoreHealth";

Text NameOf(DWORD feature) { return Concat(u"Feature", feature); }

class ComboOfThree final : public ElementCombo {
 public:
  using ElementCombo::ElementCombo;

 private:
  void Start() override {
    // Each feature joins in three roles: its status, its value and its control. All are added
    // before the base class starts.
    for (const DWORD id : kFeatures) {
      AddStatusChild(id);
      AddSettingChild(NameOf(id), id, kSourceOffset + id);
      AddControllableChild(id);
    }
    ElementCombo::Start();
  }
};

// Three features on values in memory, and the two kinds of combination of them.
class FamiliesTest : public ServiceTest {
 protected:
  FamiliesTest() {
    catalogue_ = [](ServerComm& provider) {
      // The class is passed as an argument of type_identity, because a template parameter of a
      // lambda is awkward to name in a call.
      const auto add = [&]<class T>(std::type_identity<T>, ElementDescriptor descriptor) {
        descriptor.provider = &provider;
        provider.RegisterElement(MakeRef<T>(descriptor), true);
      };
      for (const DWORD id : kFeatures) {
        add(std::type_identity<AggVolatileValue>(),
            {.id = kSourceOffset + id, .name = NameOf(id), .initial_value = 1});
        add(std::type_identity<ElementFeature>(), {.id = id,
                                                   .name = NameOf(id),
                                                   .source_id = kSourceOffset + id,
                                                   .ignore_permission = 1});
      }
      // No rule is given here, so this one gets the default, under which every feature must be
      // well.
      add(std::type_identity<ComboOfThree>(), {.id = kAllOf, .ignore_permission = 1});
      add(std::type_identity<ComboOfThree>(),
          {.id = kAnyOf, .combination_rule = CombinationRule::kAnyOf});
    };
  }

  PropertyBag Now(DWORD id) { return Snapshot(id, user_class::FullRights); }
};

TEST_F(FamiliesTest, AFeatureIsWellUnlessItsValueIsZeroOrMissing) {
  // Error701 belongs to source 701, which feature 1 reads. The error is set throughout but shows
  // only while the value is kNone.
  service().GetDataEvent(u"Error701")->SetDword(E_FAIL);
  // Any value but zero counts as well, so 7 rates like 1; zero and a missing value both rate 3.
  for (const auto& [value, status] : {std::pair{7u, 1u}, {0u, 3u}, {1u, 1u}, {kNone, 3u}}) {
    ASSERT_EQ(Set(1, value), S_OK);
    EXPECT_EQ(Now(1).GetDword(key::Status), status);
    EXPECT_EQ(service().GetDataEventDword(u"Health1"), status);
    EXPECT_EQ(Now(1).Contains(key::SourceError), value == kNone);
  }
  EXPECT_FALSE(Snapshot(1, user_class::Standard).Contains(key::MaySet));
}

TEST_F(FamiliesTest, StatusesCombineByTheRule) {
  // All-of takes the highest status and any-of the lowest. For {2, 3, 2} every feature that is not
  // good is a cause, not just the worst; {1, 5, 3} gives 5 and names none. With {3, 1, 3} any-of
  // is good and lists feature 1 but not 3.
  const struct {
    DWORD combo;
    std::array<DWORD, 3> statuses;
    DWORD combined;
    ObjectList causes;
  } cases[] = {
      {kAllOf, {1, 1, 1}, 1, {}},           {kAllOf, {1, 2, 1}, 2, {2u}},
      {kAllOf, {2, 3, 2}, 3, {1u, 2u, 3u}}, {kAllOf, {1, 5, 3}, 5, {}},
      {kAnyOf, {3, 1, 3}, 1, {1u}},         {kAnyOf, {3, 2, 3}, 2, {1u, 2u, 3u}},
      {kAnyOf, {3, 3, 3}, 3, {1u, 2u, 3u}},
  };
  for (const auto& [combo, statuses, combined, causes] : cases) {
    service().EnsureElement(combo);
    // Statuses go straight into the health items, past the features' own rating; ids start at 1,
    // hence the shift.
    for (const DWORD id : kFeatures) Item(id, MakeHealthName(id))->Publish(statuses[id - 1]);
    EXPECT_EQ(Now(combo).GetDword(key::Status), combined) << testing::PrintToString(statuses);
    EXPECT_EQ(Now(combo).Get<ObjectList>(key::ChildrenStatus), causes);
  }
}

TEST_F(FamiliesTest, ValuesCombineByTheRuleAndWritesReachEveryChild) {
  const auto values = [&] {
    return std::pair(*Now(kAllOf).GetDword(key::Value), *Now(kAnyOf).GetDword(key::Value));
  };
  // The values are now 1, 0, 1, so all-of reads 0 and any-of 1.
  Set(2, 0u);
  EXPECT_EQ(values(), std::pair(0u, 1u));
  // One missing value makes both results missing, even for any-of, where feature 1 still holds 1.
  Set(3, kNone);
  EXPECT_EQ(values(), std::pair(kNone, kNone));
  // A write without a value is not handled and leaves the children as they were.
  EXPECT_EQ(Act(kAnyOf, op::Set), kNotHandled);
  EXPECT_EQ(values(), std::pair(kNone, kNone));
  EXPECT_EQ(Set(kAnyOf, 0u), S_OK);
  EXPECT_EQ(values(), std::pair(0u, 0u));
  EXPECT_EQ(Act(kAnyOf, op::Fix), E_FAIL) << "the values in memory refuse it";
  EXPECT_EQ(Act(kAnyOf, op::Delete), E_NOTIMPL);
}

TEST_F(FamiliesTest, EitherStoredSubItemIgnoresAFeature) {
  const auto ignore = [&](DWORD sub_item, DWORD value) {
    return Act(2, op::IgnoreHealth, {{key::Value, value}, {key::SubItem, sub_item}});
  };
  // A stored 2 does not ignore the feature: its zero value still puts the combination at risk.
  Store(kIgnoreKey, u"2_0", 2u);
  Set(2, 0u);
  EXPECT_EQ(DwordAt(kAllOf, key::Status), status::AtRisk);
  // Sub-item 1 is refused, while 2 is accepted below.
  EXPECT_EQ(ignore(1, 1), E_FAIL);

  EXPECT_EQ(ignore(2, 1), S_OK);
  EXPECT_TRUE(Shows(2, key::IgnoreHealth, 1u));
  EXPECT_TRUE(Shows(kAllOf, key::Status, status::Good));
  EXPECT_EQ(ignore(2, 0), S_OK);
  // Taking the ignore back deletes the stored value rather than writing 0.
  EXPECT_EQ(Stored(kIgnoreKey, u"2_2"), std::nullopt);
  EXPECT_TRUE(Shows(kAllOf, key::Status, status::AtRisk));

  // The request is stored for the combination and for each child, and replaces the 2 under 2_0.
  EXPECT_EQ(Act(kAllOf, op::IgnoreHealth, {{key::Value, 1u}}), S_OK);
  for (const TextView name : {u"10_0", u"1_0", u"2_0", u"3_0"}) {
    EXPECT_EQ(StoredDword(kIgnoreKey, name), 1u);
  }
}

TEST_F(FamiliesTest, AfterRacingWritesEveryHealthItemAndTheClientAgreeWithTheService) {
  ASSERT_TRUE(Element(kAllOf));
  for (DWORD round = 0; round < 50; ++round) {
    std::vector<std::future<void>> writers;
    for (DWORD writer = 0; writer < 4; ++writer) {
      writers.push_back(std::async(std::launch::async, [&, writer] {
        // Writers start at different parities and walk the same three features, so they keep
        // writing opposing values to one feature.
        for (DWORD i = 0; i < 10; ++i) Set(kFeatures[i % 3], (round + writer + i) % 2);
      }));
    }
    // A future from std::async waits for its task when destroyed, so clearing the vector joins all
    // writers before anything is compared.
    writers.clear();
    for (const DWORD id : kFeatures) {
      // Inside the service the values must agree at once; the client's copy is given time to catch
      // up.
      ASSERT_EQ(Now(id).GetDword(key::Value), service().GetDataEventDword(NameOf(id)));
      ASSERT_EQ(Now(id).GetDword(key::Status), service().GetDataEventDword(MakeHealthName(id)));
      ASSERT_TRUE(Becomes([&] { return Data(id); }, Now(id)));
    }
    ASSERT_TRUE(Becomes([&] { return Data(kAllOf); }, Now(kAllOf)));
  }
}

}  // namespace
}  // namespace zv::test
