// The sinks that want to hear of changes to a store. One thread delivers; any may register.
#pragma once

#include <condition_variable>
#include <map>
#include <thread>

#include "sdk/suite/settings.h"

namespace zv::settings {

class SinkList {
 public:
  // The cookie is never 0.
  DWORD Add(TextView path, bool subtree, Ref<ISettingsSink> sink);

  // Waits for a running call of that sink, unless it is the caller.
  bool Remove(DWORD cookie);

  void Deliver(const SettingsChange& change);

 private:
  struct Entry {
    bool IsAffectedBy(const SettingsChange& change) const;

    Text path;
    bool subtree;
    Ref<ISettingsSink> sink;
  };

  std::mutex mutex_;
  std::condition_variable call_ended_;
  std::map<DWORD, Entry> entries_;
  DWORD last_cookie_ = 0;
  DWORD called_cookie_ = 0;
  std::thread::id calling_thread_;
};

}  // namespace zv::settings
