// A client that follows one element in memory, and obeys the lines of its standard input:
//
//   write   prints "writing", sets many values of its own, prints "written"
//   show    prints the value that its listener saw last
#include <cstdio>
#include <random>

#include "apps/common/modules.h"
#include "platform/os/console.h"
#include "sdk/zvDataPr/change_listener.h"
#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/keys.h"

namespace zv::test {
namespace {

constexpr int kWrites = 100;

int Main() {
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::atomic<DWORD> seen = 0;
  const auto provider = apps::CreateObject<IDataProvider>(kDataProviderModule, kDataProviderClass);
  Ref<IElementData> element;
  apps::Check(provider->GetElements(&id::InstallState, 1, &element), "cannot read");
  const auto note = [&seen, followed = element.get()] {
    PropertyBag data;
    followed->GetData(data);
    seen = data.GetDword(key::Value).value();
  };
  element->Subscribe(MakeRef<ChangeListener>(note), 0);
  std::puts("ready");

  std::random_device random;
  constexpr std::size_t kMaxCommand = 64;
  for (Text command; os::ReadLine(os::Echo::kOn, kMaxCommand, command) == os::LineRead::kRead;) {
    if (command == u"show") {
      std::printf("%u\n", seen.load());
      continue;
    }
    std::puts("writing");
    for (int i = 0; i < kWrites; ++i) {
      PropertyBag arguments{{key::Value, DWORD{random()}}};
      apps::Check(element->ExecuteAction(op::Set, &arguments, nullptr), "cannot write");
    }
    std::puts("written");
  }
  return apps::kExitDone;
}

}  // namespace
}  // namespace zv::test

int main() { return zv::apps::RunProgram("element_peer", zv::test::Main); }
