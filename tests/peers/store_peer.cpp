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
//   fill KEYS PATH NAME TYPE SIZE ROUNDS
//                             writes values, one commit each, until he is refused: names of NAME
//                             characters, values of TYPE (dword, text or bytes) of SIZE bytes, in
//                             turn under KEYS keys whose paths are PATH characters long; then,
//                             ROUNDS times, deletes 3 of each 5 of them and writes new ones until
//                             he is refused again; prints how many it holds, and ends
#include <atomic>
#include <thread>

#include "platform/os/text.h"
#include "platform/os/user.h"
#include "sdk/suite/settings.h"
#include "suite/common/siblings.h"
#include "tests/peers/peer_lines.h"

namespace zv::test {
namespace {

Text OwnRecords() { return Concat(kAccountRecordsKey, u"\\", os::SidText(os::CurrentUser())); }

Ref<ISettingsNotifier> Connect() {
  Ref<ISettingsNotifier> store;
  if (Failed(suite::CreateSharedObject(kSettingsModule, kSettingsManagerClass, store))) return {};
  return store;
}

// Runs `write` on each of `count` threads, with its number and a count of its rounds, until the
// input ends.
template <class Write>
int WriteUntilInputEnds(int count, const Write& write) {
  std::atomic<bool> done = false;
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (int thread = 0; thread < count; ++thread) {
    threads.emplace_back([&, thread] {
      const Ref<ISettingsNotifier> store = Connect();
      Ref<ISettingsKey> key;
      if (!store) return;
      for (DWORD round = 0; !done; ++round) write(*store, thread, round);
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
  return WriteUntilInputEnds(count, [&](ISettingsNotifier& writer, int /*thread*/, DWORD) {
    SetValue(writer, own, name, 1u);
  });
}

int Crowd(int values, int count) {
  constexpr int kBatch = 500;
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
  return WriteUntilInputEnds(count, [&](ISettingsNotifier& writer, int thread, DWORD round) {
    SetValue(writer, key_path, Concat(u"W", thread), round);
  });
}

struct Shape {
  int keys;
  std::size_t path;
  std::size_t name;
  std::string type;
  std::size_t size;
};

// A key's path of the shape's length, made of names as long as the registry allows.
Text PathOf(const Shape& shape, int number) {
  constexpr std::size_t kLongestName = 250;
  Text path = Concat(OwnRecords(), u"\\K", number);
  while (path.size() + 1 < shape.path) {
    path += u'\\';
    path += Text(std::min(kLongestName, shape.path - path.size()), u'p');
  }
  return path;
}

Text NameOf(const Shape& shape, int number) {
  Text name = Concat(u"V", number, u"-");
  if (name.size() < shape.name) name += Text(shape.name - name.size(), u'n');
  return name;
}

os::KeyValue ValueOf(const Shape& shape, int number) {
  if (shape.type == "text") return Text(shape.size, static_cast<char16_t>(u'a' + number % 26));
  if (shape.type == "bytes") return Bytes(shape.size, static_cast<std::uint8_t>(number));
  return static_cast<DWORD>(number);
}

int Fill(const Shape& shape, int rounds) {
  const Ref<ISettingsNotifier> store = Connect();
  if (!store) return 1;
  std::vector<int> held;
  int next = 0;
  const auto fill = [&] {
    for (;; ++next) {
      const Result written = SetValue(*store, PathOf(shape, next % shape.keys), NameOf(shape, next),
                                      ValueOf(shape, next));
      if (written == ResultFromBits(E_NOT_ENOUGH_QUOTA)) return true;
      if (Failed(written)) return false;
      held.push_back(next);
    }
  };
  if (!fill()) return 1;
  for (int round = 0; round < rounds; ++round) {
    std::vector<int> kept;
    for (std::size_t at = 0; at < held.size(); ++at) {
      if (at % 5 >= 3) {
        kept.push_back(held[at]);
        continue;
      }
      Ref<ISettingsKey> key;
      if (Failed(store->OpenKey(PathOf(shape, held[at] % shape.keys), key)) ||
          Failed(key->DeleteValue(NameOf(shape, held[at]))) || Failed(store->Commit(*key))) {
        return 1;
      }
    }
    held = std::move(kept);
    if (!fill()) return 1;
  }
  Say(std::to_string(held.size()));
  return 0;
}

}  // namespace
}  // namespace zv::test

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.at(0) == "rewrite") {
    return zv::test::Rewrite(std::stoi(words.at(1)), std::stoul(words.at(2)));
  }
  if (words.at(0) == "crowd")
    return zv::test::Crowd(std::stoi(words.at(1)), std::stoi(words.at(2)));
  return zv::test::Fill({std::stoi(words.at(1)), std::stoul(words.at(2)), std::stoul(words.at(3)),
                         words.at(4), std::stoul(words.at(5))},
                        std::stoi(words.at(6)));
}
