#include "platform/os/console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/os/text.h"

namespace zv::os {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void DeferStopSignals() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void WaitForStopSignal() {
  const sigset_t signals = StopSignals();
  int received = 0;
  sigwait(&signals, &received);
}

std::optional<Text> ReadLine(Echo echo) {
  termios earlier{};
  const bool hide = echo == Echo::kOff && tcgetattr(STDIN_FILENO, &earlier) == 0;
  if (hide) {
    termios quiet = earlier;
    quiet.c_lflag = (quiet.c_lflag & ~ECHO) | ECHONL;
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }

  // The line may be a password, so it passes through no buffer but this one.
  std::string line;
  line.reserve(4096);
  char c = 0;
  ssize_t size = 0;
  while ((size = read(STDIN_FILENO, &c, 1)) > 0 ? c != '\n' : size < 0 && errno == EINTR) {
    if (size > 0) line += c;
  }
  if (hide) tcsetattr(STDIN_FILENO, TCSANOW, &earlier);

  if (size <= 0 && line.empty()) return std::nullopt;
  Text text = FromUtf8(line);
  explicit_bzero(line.data(), line.size());
  return text;
}

}  // namespace zv::os
