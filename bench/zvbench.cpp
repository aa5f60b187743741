// The cost of the main road, in real time and between real processes, against a host of its own on
// a temporary root. Each case also reports its time as a multiple of R, the bare socket round trip.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <list>
#include <thread>

#include "apps/common/modules.h"
#include "platform/os/console.h"
#include "platform/os/files.h"
#include "sdk/zvDataPr/change_listener.h"
#include "sdk/zvDataPr/element_names.h"
#include "sdk/zvDataPr/keys.h"
#include "tests/support/basics.h"
#include "tests/support/process.h"

namespace zv::bench {
namespace {

using apps::Check;

constexpr std::size_t kMaxListeners = 32;

// Where each listener process notes the value that it holds.
struct alignas(64) Slot {
  std::atomic<DWORD> value;
};

std::span<Slot> MapSlots() {
  const std::string path = os::NativePath(AppendPath(os::Root(), u"slots"));
  const os::Descriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  constexpr std::size_t kSize = sizeof(Slot) * kMaxListeners;
  void* memory = ftruncate(file.get(), kSize) == 0
                     ? mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0)
                     : MAP_FAILED;
  Check(memory == MAP_FAILED ? E_FAIL : S_OK, "cannot map " + path);
  return {static_cast<Slot*>(memory), kMaxListeners};
}

class Client {
 public:
  explicit Client(DWORD id) : id_(id) { Read(); }

  static Ref<IDataProvider> NewProvider() {
    return apps::CreateObject<IDataProvider>(kDataProviderModule, kDataProviderClass);
  }

  IElementData& element() { return *element_; }

  void Read() {
    element_ = nullptr;
    if (Failed(provider_->GetElements(&id_, 1, &element_)) || !element_) {
      Check(E_FAIL, "cannot read");
    }
  }

  DWORD Value() const {
    PropertyBag data;
    element_->GetData(data);
    return data.GetDword(key::Value).value_or(kNone);
  }

  DWORD WriteNewValue() {
    static DWORD last = 1;
    PropertyBag arguments{{key::Value, ++last}};
    if (element_->ExecuteAction(op::Set, &arguments, nullptr) != S_OK) {
      Check(E_FAIL, "cannot write");
    }
    return last;
  }

 private:
  const DWORD id_;
  const Ref<IDataProvider> provider_ = NewProvider();
  Ref<IElementData> element_;
};

int RunListener(std::size_t index) {
  Slot& slot = MapSlots()[index];
  Client client(id::InstallState);
  const auto listener = MakeRef<ChangeListener>([&] { slot.value = client.Value(); });
  client.element().Subscribe(listener, 0);
  std::puts("ready");
  std::fflush(stdout);
  constexpr std::size_t kMaxLine = 64;
  Text line;
  os::ReadLine(os::Echo::kOn, kMaxLine, line);
  _exit(0);
}

void SocketRoundTrip(benchmark::State& state) {
  std::array<int, 2> ends{};
  Check(socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()) == 0 ? S_OK : E_FAIL, "no socket");
  std::array<char, 128> message{};
  const auto send_to = [&](int end) { return send(end, message.data(), message.size(), 0) > 0; };
  const auto receive = [&](int end) {
    return recv(end, message.data(), message.size(), MSG_WAITALL) > 0;
  };
  const pid_t echo = fork();
  if (echo == 0) {
    close(ends[0]);
    while (receive(ends[1]) && send_to(ends[1])) {
    }
    _exit(0);
  }
  close(ends[1]);
  while (state.KeepRunning()) benchmark::DoNotOptimize(send_to(ends[0]) && receive(ends[0]));
  close(ends[0]);
  waitpid(echo, nullptr, 0);
}

void CachedRead(benchmark::State& state) {
  Client client(id::InstallState);
  while (state.KeepRunning()) {
    client.Read();
    benchmark::DoNotOptimize(client.Value());
  }
}

void ReadAll(benchmark::State& state) {
  std::vector<DWORD> ids;
  for (const ElementName& element : kShownElements) ids.push_back(element.id);
  std::vector<Ref<IElementData>> elements(ids.size());
  Check(Client::NewProvider()->GetElements(ids.data(), ids.size(), elements.data()),
        "cannot warm up");
  while (state.KeepRunning()) {
    Ref<IDataProvider> provider = Client::NewProvider();
    Check(provider->GetElements(ids.data(), ids.size(), elements.data()), "cannot read");
    state.PauseTiming();
    std::ranges::fill(elements, nullptr);
    provider = nullptr;
    state.ResumeTiming();
  }
}

void Write(benchmark::State& state, DWORD id) {
  Client client(id);
  while (state.KeepRunning()) client.WriteNewValue();
}

void WriteToPush(benchmark::State& state, std::size_t count) {
  static const std::span<Slot> slots = MapSlots();
  std::list<test::Process> listeners;
  for (std::size_t i = 0; i < count; ++i) {
    listeners.emplace_back(test::Words{test::Program("zvbench"), "listen", std::to_string(i)});
  }
  for (auto& listener : listeners) Check(listener.ReadLine() ? S_OK : E_FAIL, "no listener");
  Client client(id::InstallState);
  while (state.KeepRunning()) {
    const DWORD value = client.WriteNewValue();
    for (const Slot& slot : slots.first(count)) {
      while (slot.value != value) std::this_thread::yield();
    }
  }
}

// Prints the multiples of R after the usual table.
class Reporter final : public benchmark::ConsoleReporter {
 public:
  Reporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        if (times_.empty() || times_.back().first != run.run_name.function_name) {
          times_.emplace_back(run.run_name.function_name, 0);
        }
        times_.back().second = run.GetAdjustedRealTime();
      }
    }
  }

  void Finalize() override {
    if (times_.empty() || times_.front().first != "socket_round_trip") return;
    std::puts("");
    for (const auto& [name, time] : times_) {
      std::printf("%-20s %8.3f R\n", name.c_str(), time / times_.front().second);
    }
  }

 private:
  std::vector<std::pair<std::string, double>> times_;
};

int Main(int argc, char** argv) {
  if (argc == 3 && argv[1] == std::string_view("listen")) return RunListener(std::stoul(argv[2]));
  const bool own_format = std::any_of(argv, argv + argc, [](std::string_view word) {
    return word.starts_with("--benchmark_format");
  });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return apps::kExitUsage;

  const test::TempRoot root;
  test::Process host({test::Program("zvhost")});
  if (host.ReadLine() != "ready") throw apps::Failure("no host", host.Errors(), E_FAIL);

  benchmark::SetDefaultTimeUnit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("socket_round_trip", SocketRoundTrip);
  benchmark::RegisterBenchmark("cached_read", CachedRead);
  benchmark::RegisterBenchmark("read_all", ReadAll);
  benchmark::RegisterBenchmark("write_round_trip", Write, id::InstallState);
  benchmark::RegisterBenchmark("write_to_push", WriteToPush, 1);
  benchmark::RegisterBenchmark("fan_out_32", WriteToPush, kMaxListeners);
  benchmark::RegisterBenchmark("stored_write", Write, id::EmailTimeout);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(own_format ? nullptr : &reporter);

  host.Signal(SIGTERM);
  return host.Wait();
}

}  // namespace
}  // namespace zv::bench

int main(int argc, char** argv) {
  return zv::apps::RunProgram("zvbench", [&] { return zv::bench::Main(argc, argv); });
}
