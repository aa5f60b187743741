#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/os/clock.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Optional;

using StatusTest = SystemTest;

// The name of each thread of a process, and how often the threads have been switched to so far.
struct Threads {
  std::vector<std::string> names;
  long switches = 0;
};

// The thread sanitizer's runtime has a thread of its own that wakes now and then. It has the name
// of the program, as only the main thread has besides.
#ifdef __SANITIZE_THREAD__
constexpr bool kSanitizerThread = true;
#else
constexpr bool kSanitizerThread = false;
#endif

Threads ThreadsOf(int process) {
  Threads threads;
  const std::string folder = "/proc/" + std::to_string(process) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(folder)) {
    std::string& name = threads.names.emplace_back();
    std::ifstream(task.path() / "comm") >> name;
    if (kSanitizerThread && name == "zvhost" && task.path().filename() != std::to_string(process)) {
      continue;
    }
    std::ifstream status(task.path() / "status");
    for (std::string word; status >> word;) {
      if (word.ends_with("ctxt_switches:")) {
        long count = 0;
        status >> count;
        threads.switches += count;
      }
    }
  }
  return threads;
}

TEST_F(StatusTest, ANewRootIsHealthyAndIgnoringSurvivesARestart) {
  StartHost();
  EXPECT_THAT(Json({"get", "2"}), HasSubstr(R"("1002":1)"));
  Json({"set", "FW", "0"});
  EXPECT_TRUE(Shows("2", R"("1002":3)"));
  Json({"act", "FW", "4", "1000=1"});
  EXPECT_TRUE(Shows("2", R"("1002":1)"));

  StopHost();
  StartHost();
  EXPECT_THAT(Json({"get", "FW"}), HasSubstr(R"("1002":3,"1003":1)"));
  EXPECT_THAT(Json({"get", "2"}), HasSubstr(R"("1002":1)"));
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

// Nothing wakes while nobody asks and no status is due to change. The pool's thread ends after five
// idle seconds, and only from then on is the host idle; the client's end, which a serving thread
// reads and may end after, can come later on a busy machine, so the host is idle once it has also
// been still for a second.
TEST_F(StatusTest, AnIdleHostDoesNotWakeForTenSeconds) {
  StartHost();
  ASSERT_EQ(Ctl({"list"}).status, 0);
  ASSERT_TRUE(Eventually([&] {
    const Threads threads = ThreadsOf(host_->id());
    if (std::ranges::count(threads.names, "zvDataPr_Elemen") != 0) return false;
    os::Sleep(1s);
    return ThreadsOf(host_->id()).switches == threads.switches;
  }));
  const long before = ThreadsOf(host_->id()).switches;
  os::Sleep(10s);
  EXPECT_EQ(ThreadsOf(host_->id()).switches, before);
}

TEST_F(StatusTest, GamerModeIsUndoneAfterAKill) {
  const Words features{"get", "3", "11", "14", "49", "63", "177", "182", "2"};
  StartHost();
  Json({"set", "11005", "1"});
  const std::string before = Json(features);
  Json({"set", "11001", "1"});
  for (const char* feature : {"3", "11", "14", "49", "63"}) {
    EXPECT_TRUE(Shows(feature, R"("1000":0)"));
  }

  KillHost();
  StartHost();
  Json({"set", "11001", "0"});
  EXPECT_TRUE(Becomes([&] { return Json(features); }, before));
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

// The automatic side does not outlive the host, so what it switched off comes back at the start.
TEST_F(StatusTest, AutomaticGamerModeIsUndoneAtTheNextStart) {
  const Words features{"get", "3", "11", "14", "49", "63", "177", "182", "2", "117"};
  const Words download{"store", "get", "Suite\\Jobs\\{F5F6C8C7-88A6-447F-A4D5-71AE74ECBCFD}",
                       "Enabled"};
  const auto switched_off = [&] {
    for (const char* feature : {"3", "11", "14", "49", "63"}) {
      if (!Shows(feature, R"("1000":0)")) return false;
    }
    return true;
  };
  StartHost();
  Json({"set", "11005", "1"});
  const std::string before = Json(features);
  Json({"act", "11000", "0", "1000=1"});
  EXPECT_TRUE(switched_off());

  KillHost();
  StartHost();
  EXPECT_TRUE(Becomes([&] { return Json(features); }, before));
  EXPECT_EQ(Json(download), "1");
  EXPECT_EQ(Json({"store", "get", "Dynamic\\Zovalis\\Settings\\SilentMode", "AP_State"}),
            "4294967295");
  Json({"act", "11000", "0", "2001=1"});
  EXPECT_TRUE(switched_off());
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

TEST_F(StatusTest, ARegistryChangeByAnotherProcessReachesAWatcher) {
  StartHost();
  Process watcher(CtlCommand({"--json", "watch", "220"}));
  EXPECT_THAT(watcher.ReadLine(), Optional(HasSubstr(R"("1000":0)")));
  Json({"reg", "set", "HKLM\\SOFTWARE\\Microsoft\\Windows Defender", "DisableAntiSpyware", "0"});
  EXPECT_THAT(watcher.ReadLine(), Optional(HasSubstr(R"("1000":1)")));
}

}  // namespace
}  // namespace zv::test
