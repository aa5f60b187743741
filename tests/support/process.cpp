#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>
#include <stdexcept>

#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"

namespace zv::test {
namespace {

constexpr int kOutputWaitMs = 60000;

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error("cannot " + what);
}

}  // namespace

std::string Program(const std::string& name) {
  return os::NativePath(os::ProgramFolder()) + "/" + name;
}

Words AsStandardUser(Words command, unsigned uid) {
  const std::string user = std::to_string(uid);
  // He may read everywhere, since the build may lie in a folder that is closed to him.
  command.insert(command.begin(),
                 {"setpriv", "--reuid", user, "--regid", user, "--clear-groups", "--inh-caps",
                  "+dac_read_search", "--ambient-caps", "+dac_read_search"});
  return command;
}

bool CanSwitchUser() { return geteuid() == 0; }

Process::Process(const Words& command) : errors_(memfd_create("errors", MFD_CLOEXEC)) {
  std::array<int, 2> in{};
  std::array<int, 2> out{};
  // The input is a socket, since writing to a pipe that has lost its reader raises a signal.
  Require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in.data()) == 0 &&
              pipe2(out.data(), O_CLOEXEC) == 0,
          "make pipes");
  const os::Descriptor child_input(in[0]);
  const os::Descriptor child_output(out[1]);
  input_ = os::Descriptor(in[1]);
  output_ = os::Descriptor(out[0]);

  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_adddup2(&streams, child_input.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&streams, child_output.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&streams, errors_.get(), STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const int error = posix_spawnp(&id_, argv[0], &streams, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&streams);
  Require(error == 0, "start " + command[0]);
}

Process::~Process() {
  Signal(SIGKILL);
  Wait();
}

long Process::ResidentKib() const {
  std::ifstream status("/proc/" + std::to_string(id_) + "/status");
  long resident = 0;
  for (std::string word; status >> word;) {
    if (word == "VmRSS:") status >> resident;
  }
  return resident;
}

void Process::Write(const std::string& input) {
  send(input_.get(), input.data(), input.size(), MSG_NOSIGNAL);
}

bool Process::ReadMore() {
  pollfd readable{output_.get(), POLLIN, 0};
  std::array<char, 4096> buffer;
  if (poll(&readable, 1, kOutputWaitMs) <= 0) return false;
  const ssize_t size = read(output_.get(), buffer.data(), buffer.size());
  if (size > 0) unread_.append(buffer.data(), size);
  return size > 0;
}

std::optional<std::string> Process::ReadLine() {
  while (unread_.find('\n') == std::string::npos) {
    if (!ReadMore()) return std::nullopt;
  }
  std::string line = unread_.substr(0, unread_.find('\n'));
  unread_.erase(0, line.size() + 1);
  return line;
}

std::string Process::ReadAll() {
  while (ReadMore()) {
  }
  return std::exchange(unread_, {});
}

void Process::Signal(int signal) {
  if (!status_) kill(id_, signal);
}

int Process::Wait() {
  int status = 0;
  if (!status_ && waitpid(id_, &status, 0) == id_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_.value_or(-1);
}

std::string Process::Errors() const {
  std::string errors;
  os::ReadFile(Concat(u"/proc/self/fd/", errors_.get()), errors);
  return errors;
}

Outcome RunToEnd(const Words& command, const std::string& input) {
  Process process(command);
  process.Write(input);
  process.CloseInput();
  std::string output = process.ReadAll();
  return {process.Wait(), std::move(output), process.Errors()};
}

}  // namespace zv::test
