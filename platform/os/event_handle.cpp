/*
 * Keeps a process-wide table from numbers to events, under one mutex: a handle's event is in it
 * from construction to destruction.
 */
#include "platform/os/event_handle.h"

#include <map>

namespace zv::os {
namespace {

struct HandleTable {
  static HandleTable& Get() {
    // Never deleted, so a handle destroyed during static destruction still finds it.
    static auto* table = new HandleTable;
    return *table;
  }

  std::mutex mutex;
  std::uint64_t last_number = 0;
  std::map<std::uint64_t, std::shared_ptr<const Event>> events;
};

}  // namespace

EventHandle::EventHandle() {
  HandleTable& table = HandleTable::Get();
  const std::lock_guard lock(table.mutex);
  number_ = ++table.last_number;
  table.events.emplace(number_, event_);
}

EventHandle::~EventHandle() {
  HandleTable& table = HandleTable::Get();
  const std::lock_guard lock(table.mutex);
  table.events.erase(number_);
}

std::shared_ptr<const Event> EventHandle::Find(std::uint64_t number) {
  HandleTable& table = HandleTable::Get();
  const std::lock_guard lock(table.mutex);
  const auto found = table.events.find(number);
  // Copied under the lock, so the event outlives its handle while the caller keeps the pointer.
  return found == table.events.end() ? nullptr : found->second;
}

}  // namespace zv::os
