#include "suite/settings/sink_list.h"

#include "platform/kq/error_report.h"

namespace zv::settings {

bool SinkList::Entry::IsAffectedBy(const SettingsChange& change) const {
  const bool key_came_or_went = change.names.empty();
  return change.path == path || (subtree && os::IsWithinKey(change.path, path)) ||
         (key_came_or_went && os::IsWithinKey(path, change.path));
}

DWORD SinkList::Add(TextView path, bool subtree, Ref<ISettingsSink> sink) {
  Entry entry{os::CanonicalKeyPath(path), subtree, std::move(sink)};
  const std::lock_guard lock(mutex_);
  entries_.emplace(++last_cookie_, std::move(entry));
  return last_cookie_;
}

bool SinkList::Remove(DWORD cookie) {
  std::unique_lock lock(mutex_);
  const auto removed = entries_.extract(cookie);
  if (removed && calling_thread_ != std::this_thread::get_id()) {
    call_ended_.wait(lock, [&] { return called_cookie_ != cookie; });
  }
  lock.unlock();  // The sink's end may well remove another.
  return !removed.empty();
}

void SinkList::Deliver(const SettingsChange& change) {
  std::unique_lock lock(mutex_);
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (!entry->second.IsAffectedBy(change)) {
      ++entry;
      continue;
    }
    const DWORD cookie = called_cookie_ = entry->first;
    calling_thread_ = std::this_thread::get_id();
    Ref<ISettingsSink> sink = entry->second.sink;
    lock.unlock();
    Guarded([&] { sink->OnSettingsChanged(change); });
    sink = nullptr;
    lock.lock();
    called_cookie_ = 0;
    call_ended_.notify_all();
    entry = entries_.upper_bound(cookie);
  }
}

}  // namespace zv::settings
