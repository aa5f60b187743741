#include "platform/os/process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/os/thread.h"

// posix_spawn cannot change a child's rights, but the kernel keeps rights for each thread and a
// child inherits those of the thread that starts it. So a thread that lives for one start only
// gives them up. It uses the raw system calls, since the C library's would change every thread.
//
// The functions that return an int give 0 or an errno value.

namespace zv::os {
namespace {

int LowerThisThread() {
  // With no new privileges, not even a child of root gets its capabilities back.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> none{};
  const bool lowered =
      prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_capset, &header, none.data()) == 0;
  return lowered ? 0 : errno;
}

int SwitchThisThread(UserId user) {
  if (user == CurrentUser()) return 0;
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer;
  getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
  if (!found) return EINVAL;
  const gid_t group = found->pw_gid;
  const bool switched = syscall(SYS_setgroups, 1, &group) == 0 &&
                        syscall(SYS_setresgid, group, group, group) == 0 &&
                        syscall(SYS_setresuid, user, user, user) == 0;
  return switched ? 0 : errno;
}

int Spawn(char* const* argv, pid_t& child) {
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setsigmask(&attributes, &none);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  int error = posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
  if (error == 0) error = posix_spawnp(&child, argv[0], &files, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  return error;
}

int SpawnWithRights(const Launch& launch, pid_t& child) {
  std::vector<std::string> words{NativePath(launch.program)};
  std::ranges::transform(launch.arguments, std::back_inserter(words), ToUtf8);
  std::vector<char*> argv(words.size() + 1);
  std::ranges::transform(words, argv.begin(), [](std::string& word) { return word.data(); });

  int error = 0;
  std::thread([&] {
    if (launch.user) error = SwitchThisThread(*launch.user);
    if (error == 0 && launch.integrity == Integrity::kMedium) error = LowerThisThread();
    if (error == 0) error = Spawn(argv.data(), child);
  }).join();
  return error;
}

// Made before the child, so that no child can be left without one. 0 stands for no child.
void StartReaper(std::future<pid_t> child, std::shared_ptr<Event> ended) {
  std::thread([child = std::move(child), ended = std::move(ended)]() mutable {
    SetThreadName("zv_Reaper");
    const pid_t id = child.get();
    while (id != 0 && waitpid(id, nullptr, 0) < 0 && errno == EINTR) {
    }
    ended->Set();
  }).detach();
}

// Tells the reaper of its child, on every path.
struct ChildNotice {
  ~ChildNotice() { promise.set_value(id); }

  std::promise<pid_t> promise;
  pid_t id = 0;
};

}  // namespace

std::vector<Text> SplitCommandLine(TextView line) {
  std::vector<Text> words;
  bool in_word = false;
  bool quoted = false;
  for (const char16_t c : line) {
    if (!quoted && (c == u' ' || c == u'\t')) {
      in_word = false;
      continue;
    }
    if (!std::exchange(in_word, true)) words.emplace_back();
    if (c == u'"') {
      quoted = !quoted;
    } else {
      words.back() += c;
    }
  }
  return words;
}

bool HasCommandLineSwitch(TextView name) {
  std::string contents;
  ReadFile(u"/proc/self/cmdline", contents);
  const Text line = FromUtf8(contents);
  return std::ranges::any_of(Split(line, u'\0'), [&](TextView word) {
    return std::ranges::any_of(std::array{u"/", u"-", u"--"}, [&](TextView prefix) {
      return EqualsIgnoreCase(word, Concat(prefix, name));
    });
  });
}

HRESULT Process::Start(const Launch& launch) {
  auto ended = std::make_shared<Event>();
  try {
    ChildNotice child;
    StartReaper(child.promise.get_future(), ended);
    if (const int error = SpawnWithRights(launch, child.id)) return ResultFromSystemError(error);
  } catch (const std::system_error&) {
    return E_TOO_MANY_THREADS;
  }
  ended_ = std::move(ended);
  return S_OK;
}

HRESULT ShellOpen(TextView target) { return Process().Start({u"xdg-open", {Text(target)}}); }

}  // namespace zv::os
