#include "platform/os/console.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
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

LineRead ReadLine(Echo echo, std::size_t max_length, Text& out) {
  // A character takes at most three bytes of UTF-8, or four for two UTF-16 units.
  constexpr std::size_t kMaxBytesPerCharacter = 3;
  termios earlier{};
  const bool hide = echo == Echo::kOff && tcgetattr(STDIN_FILENO, &earlier) == 0;
  if (hide) {
    termios quiet = earlier;
    quiet.c_lflag = (quiet.c_lflag & ~ECHO) | ECHONL;
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }

  // The line may be a password, so it passes through no buffer but this one, which never grows.
  const std::size_t max_bytes = max_length * kMaxBytesPerCharacter;
  std::string line;
  line.reserve(max_bytes + 1);
  char c = 0;
  ssize_t size = 0;
  while (line.size() <= max_bytes &&
         ((size = read(STDIN_FILENO, &c, 1)) > 0 ? c != '\n' : size < 0 && errno == EINTR)) {
    if (size > 0) line += c;
  }
  if (hide) tcsetattr(STDIN_FILENO, TCSANOW, &earlier);

  LineRead outcome = size <= 0 && line.empty() ? LineRead::kEnded : LineRead::kRead;
  if (line.size() > max_bytes) outcome = LineRead::kTooLong;
  if (outcome == LineRead::kRead) {
    Text text = FromUtf8(line);
    if (text.size() > max_length) {
      outcome = LineRead::kTooLong;
      std::ranges::fill(text, u'\0');
    } else {
      out = std::move(text);
    }
  }
  explicit_bzero(line.data(), line.size());
  return outcome;
}

}  // namespace zv::os
