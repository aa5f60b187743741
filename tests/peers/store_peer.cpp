// What a hostile standard user does to the settings store, in his own records, through the store's
// client as any process would.
//
//   rewrite COUNT SIZE        on COUNT threads, sets the value of a name of SIZE characters to the
//                             number it holds, one commit each; prints "ready" once the value is
//                             there, and goes on until his standard input ends
//   crowd VALUES COUNT        writes VALUES small numbers into one key, and then on COUNT threads
//                             writes one more number of its own into that key, a new one each time,
//                             one commit each; prints "ready" once the key is full, and goes on
//                             until his standard input ends
//   fill KEYS RUN PATH NAME TYPE SIZE ROUNDS WIDE MOST
//                             writes values, one commit each, until he is refused or holds MOST
//                             of them: names of NAME
//                             characters, values of TYPE (dword, text or bytes) of SIZE bytes, in
//                             runs of RUN, RUN of them one commit, under KEYS keys in turn, whose
//                             paths are PATH characters long, which
//                             differ in their last name; with WIDE 1 the names and paths are made
//                             long with a character of three bytes in UTF-8. Then, ROUNDS times,
//                             deletes 3 of each 5 values and writes new ones in the same way.
//                             Prints how many values it holds and whether he was refused, and ends
//   grow COUNT KEYS           on COUNT threads, each on a connection of its own to the store's
//                             channel, sends requests of KEYS new subkeys of his records each, one
//                             commit each, until his standard input ends; prints "ready" and the
//                             result of the first
#include <atomic>
#include <functional>
#include <latch>
#include <map>
#include <thread>

#include "platform/os/text.h"
#include "platform/os/user.h"
#include "sdk/suite/settings.h"
#include "suite/common/siblings.h"
#include "suite/settings/protocol.h"
#include "tests/peers/peer_lines.h"

namespace zv::test {
namespace {

Text OwnRecords() { return Concat(kAccountRecordsKey, u"\\", os::SidText(os::CurrentUser())); }

Ref<ISettingsNotifier> Connect() {
  Ref<ISettingsNotifier> store;
  if (Failed(suite::CreateSharedObject(kSettingsModule, kSettingsManagerClass, store))) return {};
  return store;
}

// Runs `write` on each of `count` threads, each with a key object of its own for `path`, its
// number and a count of its rounds, and commits each write, until the input ends. So he reads the
// key only once on each thread.
template <class Write>
int WriteUntilInputEnds(int count, TextView path, const Write& write) {
  std::atomic<bool> done = false;
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (int thread = 0; thread < count; ++thread) {
    threads.emplace_back([&, thread] {
      const Ref<ISettingsNotifier> store = Connect();
      Ref<ISettingsKey> key;
      if (!store || Failed(store->CreateKey(path, key))) return;
      for (DWORD round = 0; !done; ++round) {
        write(*key, thread, round);
        store->Commit(*key);
      }
    });
  }
  const int ended = RunUntilInputEnds(S_OK);
  done = true;
  for (std::thread& thread : threads) thread.join();
  return ended;
}

Result SetValue(ISettingsNotifier& store, TextView path, TextView name, const os::KeyValue& value) {
  Ref<ISettingsKey> key;
  if (const Result created = store.CreateKey(path, key); Failed(created)) return created;
  if (const Result set = SetSettingsValue(*key, name, value); Failed(set)) return set;
  return store.Commit(*key);
}

int Rewrite(int count, std::size_t size) {
  const Text own = OwnRecords();
  const Text name(size, u'n');
  const Ref<ISettingsNotifier> store = Connect();
  if (!store || Failed(SetValue(*store, own, name, 1u))) return RunUntilInputEnds(E_FAIL);
  return WriteUntilInputEnds(
      count, own, [&](ISettingsKey& key, int /*thread*/, DWORD) { key.SetDword(name, 1u); });
}

int Crowd(int values, int count) {
  constexpr int kBatch = static_cast<int>(kMostEditsOfStandardUser);
  const Text key_path = Concat(OwnRecords(), u"\\Crowded");
  const Ref<ISettingsNotifier> store = Connect();
  Ref<ISettingsKey> key;
  if (!store || Failed(store->CreateKey(key_path, key))) return RunUntilInputEnds(E_FAIL);
  for (int value = 0; value < values; value += kBatch) {
    for (int i = value; i < std::min(values, value + kBatch); ++i) {
      key->SetDword(Concat(u"V", i), static_cast<DWORD>(i));
    }
    if (const Result committed = store->Commit(*key); Failed(committed)) {
      return RunUntilInputEnds(HResultBitsOf(committed));
    }
  }
  return WriteUntilInputEnds(count, key_path, [&](ISettingsKey& key, int thread, DWORD round) {
    key.SetDword(Concat(u"W", thread), round);
  });
}

struct Shape {
  int keys;
  int run;
  std::size_t path;
  std::size_t name;
  std::string type;
  std::size_t size;
  bool wide;

  char16_t filler() const { return wide ? u'\u6F22' : u'f'; }
};

// A key's path of the shape's length, made of names as long as the registry allows.
Text PathOf(const Shape& shape, int number) {
  constexpr std::size_t kLongestName = 250;
  const Text last = Concat(u"K", number);
  Text path = OwnRecords();
  while (path.size() + 2 + last.size() < shape.path) {
    const std::size_t left = shape.path - path.size() - 2 - last.size();
    path += u'\\';
    path += Text(std::min(kLongestName, left), shape.filler());
  }
  return Concat(path, u"\\", last);
}

Text NameOf(const Shape& shape, int number) {
  Text name = Concat(u"V", number, u"-");
  if (name.size() < shape.name) name += Text(shape.name - name.size(), shape.filler());
  return name;
}

os::KeyValue ValueOf(const Shape& shape, int number) {
  if (shape.type == "text") return Text(shape.size, static_cast<char16_t>(u'a' + number % 26));
  if (shape.type == "bytes") return Bytes(shape.size, static_cast<std::uint8_t>(number));
  return static_cast<DWORD>(number);
}

// A key object for each key, made once, since making one reads the whole key.
class Keys {
 public:
  explicit Keys(Ref<ISettingsNotifier> store) : store_(std::move(store)) {}

  Result Open(const Text& path, ISettingsKey*& out) {
    Ref<ISettingsKey>& key = keys_[path];
    if (!key) ZV_RETURN_IF_FAILED(store_->CreateKey(path, key));
    out = key.get();
    return rc::kOk;
  }

  // A commit that fails drops the key's writes.
  Result CommitAll() {
    Result result = rc::kOk;
    for (auto& [path, key] : keys_) {
      if (const Result committed = store_->Commit(*key); Failed(committed)) result = committed;
    }
    return result;
  }

 private:
  Ref<ISettingsNotifier> store_;
  std::map<Text, Ref<ISettingsKey>> keys_;
};

// Values go to the keys in runs, each run one commit; once he is refused, one value is written at
// a time until he is refused again.
int Fill(const Shape& shape, int rounds, std::size_t most) {
  const int run = std::max(1, shape.run);
  const Ref<ISettingsNotifier> store = Connect();
  if (!store) return 1;
  Keys keys(store);
  const auto path_of = [&](int value) { return PathOf(shape, value / run % shape.keys); };
  std::vector<int> held;
  int next = 0;
  bool refused = false;
  const auto fill = [&] {
    for (int batch = run; held.size() < most;) {
      // Up to the end of the run of its key.
      const std::size_t count = std::min<std::size_t>(
          {static_cast<std::size_t>(std::min(batch, run - next % run)), most - held.size()});
      // Making a key may be what he is refused.
      ISettingsKey* key = nullptr;
      Result written = keys.Open(path_of(next), key);
      if (Succeeded(written)) {
        for (std::size_t i = 0; i < count; ++i) {
          SetSettingsValue(*key, NameOf(shape, next + i), ValueOf(shape, next + i));
        }
        written = keys.CommitAll();
      }
      if (written == rc::kOverQuota) {
        refused = true;
        if (batch == 1) return true;
        batch = 1;
        continue;
      }
      if (Failed(written)) return false;
      for (std::size_t i = 0; i < count; ++i) held.push_back(next++);
    }
    return true;
  };
  if (!fill()) return 1;
  for (int round = 0; round < rounds; ++round) {
    std::vector<int> kept;
    std::size_t deleted = 0;
    for (std::size_t at = 0; at < held.size(); ++at) {
      if (at % 5 >= 3) {
        kept.push_back(held[at]);
      } else if (ISettingsKey* key = nullptr; Succeeded(keys.Open(path_of(held[at]), key))) {
        key->DeleteValue(NameOf(shape, held[at]));
        // As many as one commit of his may have.
        if (++deleted % kMostEditsOfStandardUser == 0 && Failed(keys.CommitAll())) return 1;
      }
    }
    if (Failed(keys.CommitAll())) return 1;
    held = std::move(kept);
    if (!fill()) return 1;
  }
  Say(std::to_string(held.size()) + (refused ? " refused" : ""));
  return 0;
}

int Grow(int count, int keys) {
  const Text own = OwnRecords();
  std::atomic<bool> done = false;
  std::atomic<HRESULT> first = S_OK;
  std::latch tried(count);
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (int thread = 0; thread < count; ++thread) {
    threads.emplace_back([&, thread] {
      Ref<IClientChannel> channel;
      HRESULT result = suite::OpenChannel(settings::kChannel, channel);
      for (int round = 0; Succeeded(result) && (round == 0 || !done); ++round) {
        std::vector<os::KeyEdit> edits;
        edits.reserve(keys);
        for (int key = 0; key < keys; ++key) {
          edits.push_back(
              {os::KeyEdit::Kind::kCreateKey, Concat(own, u"\\G", thread, u"_", round, u"_", key)});
        }
        OptionalBag reply;
        const HRESULT applied =
            channel->Call(settings::kApplyRequest, settings::ToBag(edits), reply);
        if (round == 0) {
          if (thread == 0) first = applied;
          tried.count_down();
        }
      }
      if (Failed(result)) {
        first = result;
        tried.count_down();
      }
    });
  }
  tried.wait();
  Say(Hex(first));
  const int ended = RunUntilInputEnds(S_OK);
  done = true;
  for (std::thread& thread : threads) thread.join();
  return ended;
}

}  // namespace
}  // namespace zv::test

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.at(0) == "rewrite") {
    return zv::test::Rewrite(std::stoi(words.at(1)), std::stoul(words.at(2)));
  }
  if (words.at(0) == "grow") return zv::test::Grow(std::stoi(words.at(1)), std::stoi(words.at(2)));
  if (words.at(0) == "crowd")
    return zv::test::Crowd(std::stoi(words.at(1)), std::stoi(words.at(2)));
  return zv::test::Fill(
      {std::stoi(words.at(1)), std::stoi(words.at(2)), std::stoul(words.at(3)),
       std::stoul(words.at(4)), words.at(5), std::stoul(words.at(6)), words.at(8) == "1"},
      std::stoi(words.at(7)), std::stoul(words.at(9)));
}
