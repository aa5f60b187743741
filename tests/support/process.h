// A real child process, with pipes to its standard streams. It is killed when the object goes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/os/descriptor.h"

namespace zv::test {

using Words = std::vector<std::string>;

// The path of a program in the build's program folder.
std::string Program(const std::string& name);

inline constexpr unsigned kStandardUser = 65534;
// Another, who shares nothing with the first but the standard users' budget.
inline constexpr unsigned kSecondStandardUser = 64001;

// The same command for the user "nobody", or another standard user. Only root can run it.
Words AsStandardUser(Words command, unsigned user = kStandardUser);
bool CanSwitchUser();

class Process {
 public:
  explicit Process(const Words& command);
  ~Process();

  int id() const { return id_; }

  // What it holds in memory now.
  long ResidentKib() const;

  void Write(const std::string& input);
  void CloseInput() { input_ = {}; }

  // Nothing when the output has ended, or no line came in time.
  std::optional<std::string> ReadLine();
  std::string ReadAll();

  void Signal(int signal);

  // The exit status, or 128 plus the signal that ended it.
  int Wait();

  // Standard error so far.
  std::string Errors() const;

 private:
  bool ReadMore();

  int id_ = 0;
  std::optional<int> status_;
  os::Descriptor input_;
  os::Descriptor output_;
  os::Descriptor errors_;
  std::string unread_;
};

struct Outcome {
  int status;
  std::string output;
  std::string errors;
};

Outcome RunToEnd(const Words& command, const std::string& input = {});

}  // namespace zv::test
