/*
 * Checks that a Singleton shares one object while references to it live, and that its host is told
 * when the object comes and goes. CountingHost stands in for the host and can refuse.
 */
#include "src/common/singleton.h"
#include "platform/kq/lock_order.h"

#include "tests/support/basics.h"

namespace zv::test {
namespace {

// Counts what it hears, and refuses new objects while `refuse` is set.
class CountingHost final : public IHost {
 public:
  Result ObjectCreated(ModuleHandle) override {
    // A refusal returns before the count, so `created` holds accepted objects only.
    if (refuse) return rc::kAccessDenied;
    ++created;
    return rc::kOk;
  }
  void ObjectReleased(ModuleHandle) override { ++released; }
  Result QueryInterface(const Guid&, void** out) override {
    *out = nullptr;
    return rc::kNoInterface;
  }
  // The host lives on the test's stack, so its reference count is a constant and owns nothing.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }

  bool refuse = false;
  int created = 0;
  int released = 0;
};

class ICounted : public IObject {
 public:
  static constexpr Guid kIid = "{6B1E1C52-4E0F-4C55-9A41-0D6F4C2B7A10}"_guid;
};

class Counted : public Object<ICounted> {};
using TheCounted = Singleton<Counted, LockRank::kCacheSlot>;

TEST(SingletonTest, TheHostHearsOfEachObjectOnceAndOfItsEndOnce) {
  CountingHost host;
  {
    const Ref<Counted> first = TheCounted::Get(&host);
    const Ref<Counted> second = TheCounted::Get(&host);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(host.created, 1);
  }
  // Both references ended with the inner scope, and the shared object with them.
  EXPECT_EQ(host.released, 1);

  const Ref<Counted> successor = TheCounted::Get(&host);
  EXPECT_EQ(host.created, 2);
}

TEST(SingletonTest, AnObjectTheHostRefusesIsNotHandedOut) {
  CountingHost host;
  host.refuse = true;
  EXPECT_FALSE(TheCounted::Get(&host));
  // A refused object was never announced, so its end must not be either.
  EXPECT_EQ(host.released, 0);

  host.refuse = false;
  EXPECT_TRUE(TheCounted::Get(&host));
  EXPECT_EQ(host.created, 1);
}

}  // namespace
}  // namespace zv::test
