/*
 * Tests the settings store through its client objects, its raw requests and the size limit on its
 * replies. Most tests run the service host and act as one client, while commands run through the
 * fixture write to the store as another. Sinks hear of changes at some later moment, so the tests
 * poll until the whole recorded text matches. The restart tests steer the client's pause before
 * reconnecting with a manual clock. The last test needs no host: it edits a key tree directly and
 * measures encoded replies.
 */
#include "sdk/suite/settings.h"
#include "apps/common/modules.h"
#include "platform/kq/bag_codec.h"
#include "platform/kq/lock_order.h"
#include "platform/kq/object.h"
#include "platform/os/clock.h"
#include "suite/common/lasting_channel.h"
#include "suite/common/siblings.h"
#include "suite/ipc/frame.h"
#include "suite/settings/protocol.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

// Keeps all changes as one text: the path, a colon, the names run together and a space. A change
// of "one" in A\B adds "A\B:one ", and a change without names adds "A\B: ". The lock is there
// because changes may arrive on another thread while the test polls the text.
class RecordingSink final : public Object<ISettingsSink> {
 public:
  void OnSettingsChanged(const SettingsChange& change) override {
    const std::lock_guard lock(mutex_);
    heard_ += ToUtf8(change.path) + ":";
    for (const Text& name : change.names) heard_ += ToUtf8(name);
    heard_ += " ";
  }

  std::string heard() {
    const std::lock_guard lock(mutex_);
    return heard_;
  }

 private:
  LeafMutex mutex_{"the changes heard"};
  std::string heard_;
};

// The store as another process than the host sees it.
class SettingsTest : public SystemTest {
 protected:
  void SetUp() override {
    StartHost();
    store_ = apps::CreateObject<ISettingsNotifier>(kSettingsModule, kSettingsManagerClass);
    ASSERT_EQ(store_->CreateKey(u"A\\B", key_), rc::kOk);
  }

  Ref<ISettingsNotifier> store_;
  Ref<ISettingsKey> key_;
};

TEST_F(SettingsTest, WritesCountOnceTheyAreCommitted) {
  key_->SetDword(u"Number", 1);
  key_->SetString(u"Text", u"x");
  DWORD number = 0;
  // The key object sees its own writes before they are committed and finds names whatever their
  // case. The command below, a client of its own, finds nothing until the commit.
  EXPECT_EQ(key_->GetDword(u"NUMBER", number), rc::kOk);
  EXPECT_EQ(key_->GetDword(u"Text", number), rc::kTypeMismatch);
  EXPECT_EQ(key_->GetDword(u"Other", number), rc::kNotFound);
  EXPECT_EQ(Ctl({"store", "get", "a\\b", "number"}).status, 1);
  ASSERT_EQ(store_->Commit(*key_), rc::kOk);
  EXPECT_EQ(Json({"store", "get", "a\\b", "number"}), "1");

  KillHost();
  // Setting the value is local to the key object; it is the commit that needs the host and reports
  // that it has gone.
  key_->SetDword(u"Number", 2);
  EXPECT_EQ(store_->Commit(*key_), rc::kServiceNotRunning);
}

TEST_F(SettingsTest, ASinkHearsOfItsKeyInOrderUntilItIsUnregistered) {
  const auto sink = MakeRef<RecordingSink>();
  const auto subtree_sink = MakeRef<RecordingSink>();
  DWORD cookie = 0;
  DWORD subtree_cookie = 0;
  ASSERT_EQ(store_->RegisterSink(u"a\\b", false, sink, cookie), rc::kOk);
  ASSERT_EQ(store_->RegisterSink(u"a", true, subtree_sink, subtree_cookie), rc::kOk);

  // A\BB begins with the same letters as A\B but is another key, so the first sink must not hear
  // of it, while the subtree sink on A must.
  Json({"store", "set", "A\\BB", "beside", "1"});
  Json({"store", "set", "A\\B", "one", "1"});
  store_->DeleteKey(u"A");
  EXPECT_TRUE(Becomes([&] { return sink->heard(); }, "A\\B:one A: "));

  store_->UnregisterSink(cookie);
  Json({"store", "set", "A\\B", "two", "1"});
  // The subtree sink hears A\BB created and written, A\B written, A deleted, then A\B created
  // again and written. Once it has heard the last of these, the check that the unregistered sink
  // heard nothing more does not come too early.
  EXPECT_TRUE(Becomes([&] { return subtree_sink->heard(); },
                      "A\\BB: A\\BB:beside A\\B:one A: A\\B: A\\B:two "));
  EXPECT_EQ(sink->heard(), "A\\B:one A: ");
}

// After the service's restart a sink is told that anything may have changed, and hears on.
TEST_F(SettingsTest, ASinkHearsOnAfterTheServiceRestartsAndIsToldToReadAfresh) {
  os::ManualClock clock;
  const auto sink = MakeRef<RecordingSink>();
  DWORD cookie = 0;
  ASSERT_EQ(store_->RegisterSink(u"a\\b", false, sink, cookie), rc::kOk);
  KillHost();
  ASSERT_TRUE(clock.AwaitWait(suite::LastingChannel::kFirstPause));
  StartHost();
  clock.Advance(suite::LastingChannel::kFirstPause);
  // An empty path without names is the message that anything may have changed.
  ASSERT_TRUE(Becomes([&] { return sink->heard(); }, ": "));
  Json({"store", "set", "A\\B", "one", "1"});
  EXPECT_TRUE(Becomes([&] { return sink->heard(); }, ": A\\B:one "));
  store_->UnregisterSink(cookie);
}

// A client that has read, and has not noticed that the service went, takes its first sink: the
// sink is kept, told to read afresh once the service is found, and hears on, and reads work again.
TEST_F(SettingsTest, ASinkTakenAfterAnUnnoticedLossHearsOnOnceTheServiceIsBack) {
  struct Case {
    const char* loss;
    bool killed;
    bool back_before_the_sink;
  };
  const Case cases[] = {
      {"stopped, back before", false, true},
      {"killed, back before", true, true},
      {"stopped, back after", false, false},
      {"killed, back after", true, false},
  };
  // Each case writes a value of its own, since a write of what the store holds is told to nobody.
  DWORD written = 0;
  for (const Case& loss : cases) {
    SCOPED_TRACE(loss.loss);
    ++written;
    os::ManualClock clock;
    // A fresh store for each case makes the registration below its first, and creating the key is
    // the traffic that came before the loss.
    const auto store =
        apps::CreateObject<ISettingsNotifier>(kSettingsModule, kSettingsManagerClass);
    Ref<ISettingsKey> key;
    ASSERT_EQ(store->CreateKey(u"A\\B", key), rc::kOk);
    loss.killed ? KillHost() : StopHost();
    if (loss.back_before_the_sink) StartHost();

    const auto sink = MakeRef<RecordingSink>();
    DWORD cookie = 0;
    ASSERT_EQ(store->RegisterSink(u"a\\b", false, sink, cookie), rc::kOk);
    // If the service is already back, the registration has to find it without help from the clock.
    // Otherwise the client goes into its pause, and the clock has to carry it through once the
    // host runs again.
    if (!loss.back_before_the_sink) {
      ASSERT_TRUE(clock.AwaitWait(suite::LastingChannel::kFirstPause));
      StartHost();
      clock.Advance(suite::LastingChannel::kFirstPause);
    }
    ASSERT_TRUE(Becomes([&] { return sink->heard(); }, ": "));
    Json({"store", "set", "A\\B", "one", std::to_string(written)});
    EXPECT_TRUE(Becomes([&] { return sink->heard(); }, ": A\\B:one "));
    Ref<ISettingsKey> again;
    DWORD one = 0;
    ASSERT_EQ(store->OpenKey(u"A\\B", again), rc::kOk);
    EXPECT_EQ(again->GetDword(u"one", one), rc::kOk);
    EXPECT_EQ(one, written);
    store->UnregisterSink(cookie);
  }
}

// What changes nothing is neither committed nor told: only the value that was set is heard of.
TEST_F(SettingsTest, OnlyWhatChangesSomethingIsTold) {
  const auto sink = MakeRef<RecordingSink>();
  DWORD cookie = 0;
  ASSERT_EQ(store_->RegisterSink(u"a\\b", false, sink, cookie), rc::kOk);
  // Deleting a missing value and creating an existing key both succeed without a change. In the
  // second commit a missing value goes together with a real one, and only the real one may be
  // named.
  key_->DeleteValue(u"Missing");
  EXPECT_EQ(store_->Commit(*key_), rc::kOk);
  Ref<ISettingsKey> again;
  EXPECT_EQ(store_->CreateKey(u"A\\B", again), rc::kOk);
  key_->DeleteValue(u"Missing");
  key_->SetDword(u"Set", 1);
  EXPECT_EQ(store_->Commit(*key_), rc::kOk);
  EXPECT_TRUE(Becomes([&] { return sink->heard(); }, "A\\B:Set "));
  store_->UnregisterSink(cookie);
}

TEST_F(SettingsTest, ARequestOfAnotherShapeIsAnInvalidArgument) {
  Ref<IClientChannel> channel;
  // The requests go straight to the channel, past the store's client objects, so that the service
  // has to check their shape itself.
  ASSERT_EQ(suite::OpenChannel(settings::kChannel, channel), S_OK);
  const PropertyBag unknown_kind{{3, 9u}, {0, u"A"}, {1, u"B"}, {2, 1u}};
  const std::pair<Guid, PropertyBag> requests[] = {
      {settings::kReadRequest, {}},
      {settings::kReadRequest, {{0, 7u}}},
      {settings::kApplyRequest, {}},
      {settings::kApplyRequest, {{5, ObjectList{Value(PropertyBag{{3, 2u}})}}}},
      {settings::kApplyRequest, {{5, ObjectList{Value(unknown_kind)}}}},
  };
  for (const auto& [message, request] : requests) {
    OptionalBag reply;
    EXPECT_EQ(channel->Call(message, request, reply), E_INVALIDARG)
        << testing::PrintToString(request);
  }
}

TEST_F(SettingsTest, NoWriteMakesAKeyTooLargeToReadOrDelete) {
  // Text takes two bytes a character on the way, so the second would take the key past a frame.
  const Text large(300000, u'a');
  key_->SetString(u"First", large);
  ASSERT_EQ(store_->Commit(*key_), rc::kOk);
  // Each text takes 600,000 bytes on the way, so both together would need 1,200,000. One fits and
  // two do not.
  key_->SetString(u"Second", large);
  EXPECT_EQ(store_->Commit(*key_), rc::kOverQuota);

  os::KeyContents contents;
  ASSERT_EQ(key_->GetContents(contents), rc::kOk);
  // The refused write has left nothing behind: the key still reads and holds just its first value.
  // Once that is deleted, the same second text fits.
  EXPECT_EQ(contents.values.size(), 1u);
  key_->DeleteValue(u"First");
  EXPECT_EQ(store_->Commit(*key_), rc::kOk);
  key_->SetString(u"Second", large);
  EXPECT_EQ(store_->Commit(*key_), rc::kOk);
}

// The store refuses a write after which a key's reply would not fit in a frame from the shape that
// the tree keeps, and so that shape must give the reply's size to the byte.
TEST(SettingsReplyTest, AReplyIsAsLargeAsTheShapeOfItsKeySays) {
  const TempRoot root;
  const Text file = root.Path(u"tree.db");
  ASSERT_EQ(os::KeyTree::Create(file, os::Sharing::kPrivate, {}), S_OK);
  std::unique_ptr<os::KeyTree> tree;
  ASSERT_EQ(os::KeyTree::Open(file, tree), S_OK);
  using Kind = os::KeyEdit::Kind;
  const Text key = u"Key";
  // The sizes must follow the tree down as well as up. The steps add subkeys, one with a character
  // that takes two UTF-16 units, then values of several types, an empty name and empty contents
  // among them. They then replace values with others of another type, once under a name in another
  // case, and finally delete.
  const std::vector<std::vector<os::KeyEdit>> steps = {
      {},
      {{Kind::kCreateKey, u"Key\\Sub"}, {Kind::kCreateKey, u"Key\\\u6F22\U0001F600"}},
      {{Kind::kSetValue, key, u"Number", 7u},
       {Kind::kSetValue, key, u"Text", Text(u"\u00E4pfel \U0001F600")},
       {Kind::kSetValue, key, u"", Bytes{1, 2, 3}},
       {Kind::kSetValue, key, u"Empty", Bytes()}},
      {{Kind::kSetValue, key, u"number", Text(u"seven")}, {Kind::kSetValue, key, u"Text", 1u}},
      {{Kind::kDeleteValue, key, u"Empty"}, {Kind::kDeleteKey, u"Key\\Sub"}},
  };
  for (const auto& step : steps) {
    os::KeyShape shape;
    os::KeyContents contents;
    const os::KeyEdit touch{Kind::kCreateKey, key};
    std::vector<os::KeyEdit> edits = step;
    // Creating the key again changes nothing if it exists, but it gives the first, empty step a
    // key to read.
    edits.push_back(touch);
    ASSERT_EQ(tree->Apply(edits,
                          [&](os::KeyTreeView& view, std::span<const Text>) {
                            // Shape and contents are taken in the same call, so both describe the
                            // tree as these edits leave it.
                            shape = view.Shape(key);
                            return view.Read(key, contents);
                          }),
              S_OK);
    const auto reply = ipc::EncodeFrame(
        {ipc::FrameKind::kReply, settings::kReadRequest, S_OK, settings::ToBag(contents)});
    ASSERT_TRUE(reply);
    EXPECT_EQ(settings::ReplySize(shape), reply->size()) << contents.values.size() << " values";
    EXPECT_TRUE(settings::FitsInReply(shape));
  }
  EXPECT_FALSE(settings::FitsInReply({.bytes = ipc::kMaxFrameSize}));
  // A value counts three times towards the limit of a bag, and the limit itself is already too
  // much. If kMaxBagValues were 3000, 1000 values would be refused and 999 would fit.
  EXPECT_FALSE(settings::FitsInReply({.values = kMaxBagValues / 3}));
  EXPECT_TRUE(settings::FitsInReply({.values = kMaxBagValues / 3 - 1}));
}

}  // namespace
}  // namespace zv::test
