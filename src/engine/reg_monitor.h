// Watches keys under HKEY_LOCAL_MACHINE, and calls a sink on a thread of its own when one changes.
// A key that does not exist yet is reported when it is created; one that is deleted is not
// reported.
#pragma once

#include <deque>

#include "platform/os/registry.h"
#include "platform/os/thread.h"

namespace zv {

struct RegWatchEntry {
  Text path;
  bool subtree = true;
};

class RegMonitor {
 public:
  using Sink = std::function<void()>;

  // No change after this is lost, not even one made while the sink runs. An entry that cannot be
  // watched is left out.
  RegMonitor(const std::vector<RegWatchEntry>& entries, Sink sink);

  // Waits for a running call of the sink, so it must not be destroyed from there.
  ~RegMonitor() = default;

 private:
  struct WatchedKey {
    explicit WatchedKey(TextView path) : key(os::Hive::kLocalMachine, path) {}

    const os::RegKey key;
    os::Event changed;
    std::unique_ptr<os::RegWatch> watch;
  };

  void Run(const os::Event& stop);

  const Sink sink_;
  std::deque<WatchedKey> keys_;
  os::Thread thread_;
};

}  // namespace zv
