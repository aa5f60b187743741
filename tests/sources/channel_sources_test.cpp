// The sources whose back ends are services behind a channel.
#include <future>

#include "sdk/suite/boot_time.h"
#include "sdk/suite/firewall.h"
#include "sdk/suite/message_handler.h"
#include "src/common/siblings.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Number of the source as a whole. A request sent to it has to name the element it means as well,
// as the tests below show.
constexpr DWORD kFirewall = id::FirewallSource;
constexpr TextView kOptions = u"Suite\\Firewall";
constexpr TextView kOwnChannel = u"TheTestsOwn";

// Leads the clients of one channel to the test's own, which the test may serve or not.
class Detour final : public Object<IIpc> {
 public:
  Detour(Ref<IIpc> real, TextView name) : real_(std::move(real)), name_(name) {}

  HRESULT CreateServer(TextView name, Ref<IServerChannel>& out) override {
    return real_->CreateServer(name, out);
  }
  HRESULT OpenChannel(TextView name, Ref<IClientChannel>& out) override {
    // The name is compared whole, and a name other than the diverted one goes through unchanged.
    // CreateServer does not divert, so a server made under the diverted name is not the one that
    // these clients find.
    return real_->OpenChannel(name == name_ ? kOwnChannel : name, out);
  }

 private:
  const Ref<IIpc> real_;
  const TextView name_;
};

class ChannelSourceTest : public ServiceTest {
 protected:
  // Has to run before Serve, which makes its server with the ipc_ that is set here, and before the
  // service opens the channel for the first time. Until Serve is called, the diverted clients find
  // no server.
  void Divert(TextView name) {
    CreateIpcObject(ipc_);
    Substitute(kIpcModule, kIpcClass, HandOut(MakeRef<Detour>(ipc_, name)));
  }

  // In place of any earlier server. It answers every such request in the same way.
  void Serve(const Guid& message, HRESULT result, const OptionalBag& answer) {
    // The old server is let go first, because the new one asks for the same name.
    server_ = nullptr;
    ASSERT_EQ(ipc_->CreateServer(kOwnChannel, server_), S_OK);
    // The handler is in place before Start, so that no request can arrive and find none. It holds
    // copies of the result and the answer, since it is called long after Serve has returned.
    server_->RegisterHandler(message,
                             MakeHandler([=](const Peer&, const PropertyBag&, OptionalBag& reply) {
                               reply = answer;
                               return result;
                             }));
    ASSERT_EQ(server_->Start(), S_OK);
  }

  Ref<IIpc> ipc_;
  Ref<IServerChannel> server_;
};

using AggFWTest = ChannelSourceTest;

// Each element is written with its own number, so two options that were mixed up would show. For
// the first row, 13 is written to element 13 and has to be found under the option "8" and nowhere
// else in the table.
TEST_F(AggFWTest, EachElementHasItsOption) {
  const std::pair<DWORD, TextView> options[] = {
      {13, u"8"},  {40, u"1"},  {41, u"16"}, {42, u"15"},  {44, u"10"},  {67, u"11"},
      {68, u"12"}, {69, u"0"},  {70, u"17"}, {71, u"18"},  {72, u"19"},  {73, u"20"},
      {74, u"21"}, {101, u"7"}, {107, u"2"}, {120, u"22"}, {175, u"33"}, {216, u"36"}};
  for (const auto& [element, option] : options) {
    EXPECT_EQ(Set(element, element), S_OK);
    EXPECT_EQ(StoredDword(kOptions, option), element);
    EXPECT_TRUE(Shows(element, element));
  }
  // A request to the source that names no element is refused, and so is one that names an element
  // but brings no value.
  EXPECT_EQ(service().SendRequest(kFirewall, op::Set, 1u), kNotHandled);
  EXPECT_EQ(Act(id::OBD, op::Set), kNotHandled);
}

TEST_F(AggFWTest, TheSwitchIsOnOnlyAtOne) {
  ASSERT_TRUE(Shows(id::FW, 1u));
  // A stored 2 is shown as 0, since the switch counts as on only at 1. An option that is gone is
  // not the same as off: it shows no value.
  Store(kOptions, u"4", 2u);
  EXPECT_TRUE(Shows(id::FW, 0u));
  Unstore(kOptions, u"4");
  EXPECT_TRUE(Shows(id::FW, kNone));
  // Switching on means the firewall, whichever element is named.
  EXPECT_EQ(service().SendRequest(kFirewall, op::Fix, 0u, id::OBD), S_OK);
  EXPECT_TRUE(Shows(id::FW, 1u));
  // Option 8 reads 0 after the request, so what was switched on is option 4, although the request
  // named another element.
  EXPECT_EQ(StoredDword(kOptions, u"8"), 0u);
}

// With no server behind the channel, the first read makes 600 waits of 500 ms, which is five
// minutes of the manual clock and next to none of real time. The element then has no value but
// shows the last error, and the log gets one event for all the tries.
TEST_F(AggFWTest, GivesUpAfter600TriesAndComesBackAtAWrite) {
  Divert(firewall::kChannel);
  os::ManualClock clock;
  clock.SkipWaits(500ms);
  EXPECT_EQ(DwordAt(id::FW), kNone);
  EXPECT_EQ(DwordAt(id::FW, key::SourceError), static_cast<DWORD>(kNoSuchChannel));
  EXPECT_EQ(clock.skipped_waits(), 600);
  EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"-", 0, kNoSuchChannel}));

  // A write looks for the service once more, which costs a single wait and brings the count to
  // 601. It does not start another 600.
  EXPECT_EQ(Set(id::FW, 1u), E_FAIL);
  EXPECT_EQ(clock.skipped_waits(), 601);
  // The same message serves reads and writes, so this one answer both accepts the write and
  // supplies the switch's value.
  Serve(firewall::kSettingsRequest, S_OK, PropertyBag{{4, 1u}});
  EXPECT_EQ(Set(id::FW, 1u), S_OK);
  EXPECT_TRUE(Shows(id::FW, 1u));
}

TEST_F(AggFWTest, AWriteFindsARestartedServiceAndARefusalLeavesNoValues) {
  Divert(firewall::kChannel);
  Serve(firewall::kSettingsRequest, S_OK, PropertyBag{{4, 1u}});
  ASSERT_TRUE(Shows(id::FW, 1u));
  // Takes the place of the server that the source is already connected to. The write has to find
  // the new one, or it could not come back with this server's refusal.
  Serve(firewall::kSettingsRequest, E_ACCESSDENIED, std::nullopt);
  EXPECT_EQ(service().SendRequest(id::FW, op::Set, 0u), E_ACCESSDENIED);
  EXPECT_TRUE(Shows(id::FW, kNone));

  // A notification without settings brings no value back; the one after it, with option 4 at 1,
  // does. The single event carries S_OK, so the refusal itself was not logged.
  server_->Broadcast(firewall::kSettingsNotification, {}, std::nullopt);
  server_->Broadcast(firewall::kSettingsNotification, {}, PropertyBag{{4, 1u}});
  EXPECT_TRUE(Shows(id::FW, 1u));
  EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"-", 0, S_OK}));
}

TEST_F(AggFWTest, AStopEndsTheTriesAtOnceAndSilently) {
  Divert(firewall::kChannel);
  os::ManualClock clock;
  // EnsureElement blocks its caller during the tries, so it runs on a thread of its own.
  auto reader =
      std::async(std::launch::async, [&elements = service()] { elements.EnsureElement(id::FW); });
  // The shutdown has to meet a reader that is already waiting. As the clock is not moved, nothing
  // but the shutdown can end that wait, and reader.wait() would hang if it did not.
  ASSERT_TRUE(clock.AwaitWait(500ms));
  service().Shutdown();
  reader.wait();
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

using BootTimeProtectionTest = ChannelSourceTest;

// State 0 stores Disabled 1 and the driver option 0, state 1 stores 0 and 0, and state 2 stores 0
// and 1. The states are written as 2, 1, 0, 2, so that each pass changes something.
TEST_F(BootTimeProtectionTest, ThreeStatesSpanTheServiceAndAutoProtect) {
  Store(u"Suite\\BootTimeProtection", u"Disabled", 1u);
  EXPECT_EQ(DwordAt(id::BootTimeProtection), 0u);
  for (const DWORD state : {2, 1, 0, 2}) {
    EXPECT_EQ(Set(id::BootTimeProtection, state), S_OK);
    EXPECT_EQ(StoredDword(u"Suite\\BootTimeProtection", u"Disabled"), DWORD{state == 0});
    EXPECT_EQ(StoredDword(u"Suite\\AutoProtect", u"AP_Opt_DriversSystemStart"), DWORD{state == 2});
    EXPECT_TRUE(Shows(id::BootTimeProtection, state));
  }
  // A write without a value fails and leaves the driver option at the 1 of the last pass, which
  // was state 2.
  EXPECT_EQ(Act(id::BootTimeProtection, op::Set), E_FAIL);
  EXPECT_EQ(StoredDword(u"Suite\\AutoProtect", u"AP_Opt_DriversSystemStart"), 1u);

  Store(u"VOLATILE_DATA\\Zovalis\\Settings\\TAVAP", u"DisableOpts", 1u);
  EXPECT_TRUE(Shows(id::BootTimeProtection, key::MaySet, 0u));
}

TEST_F(BootTimeProtectionTest, AWriteThatIsNotTakenChangesNothing) {
  Divert(boot_time::kChannel);
  // Asks the source directly, to see the result of the write itself. With no server that is the
  // channel's error, and a server's E_INVALIDARG comes back as kNotHandled. Neither is logged.
  const auto write = [&] {
    return service().SendRequest(id::BootTimeProtectionSource, op::Set, 1u, id::BootTimeProtection);
  };
  EXPECT_EQ(write(), kNoSuchChannel);
  Serve(boot_time::kWriteRequest, E_INVALIDARG, std::nullopt);
  EXPECT_EQ(write(), kNotHandled);
  EXPECT_EQ(DwordAt(id::BootTimeProtection), 0u);
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

}  // namespace
}  // namespace zv::test
