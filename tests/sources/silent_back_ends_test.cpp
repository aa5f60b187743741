// The sources whose back ends announce nothing: they read once, and publish their own writes.
#include <filesystem>

#include "platform/kq/paths.h"
#include "platform/os/registry.h"
#include "sdk/suite/home_network.h"
#include "sdk/suite/self_protection.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Reading is refused too, so a port shown with this stub in place cannot have come from it.
class UnwillingNetwork final : public Object<IHomeNetwork> {
 public:
  HRESULT GetSettings(PropertyBag&) override { return E_ACCESSDENIED; }
  HRESULT SetSettings(const PropertyBag&) override { return E_ACCESSDENIED; }
  HRESULT FollowFirewallReset() override { return E_ACCESSDENIED; }
};

using AggHomeNetPortTest = ServiceTest;

// Ports run from 1 to 65535. Both 65536 and 0 are rejected as invalid, and a request without a
// value fails in another way. None of the three disturbs the 65535 that was taken before them.
TEST_F(AggHomeNetPortTest, TakesOnlyPorts) {
  Store(u"Suite\\HomeNetwork", u"Port", 80u);
  EXPECT_EQ(DwordAt(id::HN_Port), 80u);
  EXPECT_EQ(Set(id::HN_Port, 65535u), S_OK);
  EXPECT_EQ(Set(id::HN_Port, 65536u), E_INVALIDARG);
  EXPECT_EQ(Set(id::HN_Port, 0u), E_INVALIDARG);
  EXPECT_EQ(Act(id::HN_Port, op::Set), E_FAIL);
  EXPECT_TRUE(Shows(id::HN_Port, 65535u));
  EXPECT_EQ(StoredDword(u"Suite\\HomeNetwork", u"Port"), 65535u);
}

TEST_F(AggHomeNetPortTest, DoesNotPublishAPortThatWasRefused) {
  Substitute(kHomeNetworkModule, kHomeNetworkClass, HandOut(MakeRef<UnwillingNetwork>()));
  EXPECT_EQ(Set(id::HN_Port, 80u), E_ACCESSDENIED);
  // The item holds the default of 31077. The refused 80 must not appear, since this back end
  // announces nothing that would correct it later.
  EXPECT_EQ(Item(id::HomeNetPortSource, u"HN_Port")->GetDword(), 31077u);
}

class FailingProtection final : public Object<ISelfProtection> {
 public:
  HRESULT Open() override { return S_OK; }
  // Open succeeds, so the failure is met only when the state is read or written. Tests may change
  // it after the object was handed out.
  HRESULT SetState(DWORD) override { return failure; }
  HRESULT GetState(DWORD&) override { return failure; }

  HRESULT failure = kNotReady;
};

class AggSelfProtectionTest : public ServiceTest {
 protected:
  static constexpr TextView kConfig = u"Dynamic\\Zovalis\\Settings\\Config";

  // Hands out the object that the test keeps in failing_, which is how a test can still choose the
  // error afterwards.
  void Break() { Substitute(kSelfProtectionModule, kSelfProtectionClass, HandOut(failing_)); }

  const Ref<FailingProtection> failing_ = MakeRef<FailingProtection>();
};

TEST_F(AggSelfProtectionTest, PublishesWhatItWroteOrNoValue) {
  EXPECT_EQ(Set(id::QorProtect, 0u), S_OK);
  EXPECT_EQ(StoredDword(u"Suite\\SelfProtection", u"State"), 0u);
  EXPECT_TRUE(Shows(id::QorProtect, 0u));

  // Comes after a write that succeeded, and still takes effect. The source thus has to ask for its
  // back end anew and not rely on the one it used before.
  Break();
  failing_->failure = E_ACCESSDENIED;
  EXPECT_EQ(Set(id::QorProtect, 1u), E_ACCESSDENIED);
  // The state cannot be read back after the refusal, so the earlier 0 is withdrawn instead of
  // being shown as if it were still known.
  EXPECT_TRUE(Shows(id::QorProtect, kNone));
}

TEST_F(AggSelfProtectionTest, AsksABackEndThatIsNotReady600Times) {
  Break();
  os::ManualClock clock;
  clock.SkipWaits(500ms);
  EXPECT_EQ(DwordAt(id::QorProtect), kNone);
  EXPECT_EQ(service().SendRequest(id::QorProtect, op::Set, 1u), ISelfProtection::kNotReady);
  // The read and the write try 600 times each, which makes 1200 waits. A back end that stays not
  // ready is no logged error.
  EXPECT_EQ(clock.skipped_waits(), 1200);
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

TEST_F(AggSelfProtectionTest, CountsAsOnAtTheFirstSetup) {
  Break();
  // Without this entry the source takes the setup to be the first. The back end is not ready, so
  // the 1 does not come from it, and the source records the 1 in the configuration itself.
  Unstore(kConfig, u"QorProtect");
  EXPECT_EQ(DwordAt(id::QorProtect), 1u);
  EXPECT_EQ(StoredDword(kConfig, u"QorProtect"), 1u);
}

TEST_F(AggSelfProtectionTest, DoesNotLoadAModuleThatIsNotTrusted) {
  const Text file = root_.Path(kSelfProtectionModule);
  // An empty file that everyone may change takes the module's place, and HevaDir is pointed at its
  // directory, all before the first read. The element gets no value, and the event carries
  // kBadFormat, not the kPathNotFound of a module that is absent.
  os::WriteFile(file, "", os::Sharing::kReadable);
  std::filesystem::permissions(os::NativePath(file), std::filesystem::perms::all);
  os::RegKey(os::Hive::kLocalMachine, kPathTokenKey).Set(u"HevaDir", root_.Path({}));
  EXPECT_EQ(DwordAt(id::QorProtect), kNone);
  EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"-", 0, HResultBitsOf(rc::kBadFormat)}));
}

}  // namespace
}  // namespace zv::test
