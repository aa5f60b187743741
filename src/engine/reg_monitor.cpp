#include "src/engine/reg_monitor.h"

#include "platform/kq/error_report.h"
#include "platform/os/trace.h"

namespace zv {

RegMonitor::RegMonitor(const std::vector<RegWatchEntry>& entries, Sink sink)
    : sink_(std::move(sink)) {
  for (const RegWatchEntry& entry : entries) {
    WatchedKey& watched = keys_.emplace_back(entry.path);
    const HRESULT armed = entry.path.empty() ? E_INVALIDARG
                                             : os::RegWatch::Create(watched.key, entry.subtree,
                                                                    watched.changed, watched.watch);
    if (Succeeded(armed)) continue;
    trace::Error("cannot watch {}: {}", entry.path, trace::Code{armed});
    keys_.pop_back();
  }
  const auto run = [this](const os::Event& stop) { Guarded([&] { Run(stop); }); };
  if (!thread_.Start("zvDataPr_RegMonitor", run)) trace::Error("the registry is not watched");
}

void RegMonitor::Run(const os::Event& stop) {
  std::vector<const os::Event*> events{&stop};
  for (const WatchedKey& watched : keys_) events.push_back(&watched.changed);
  while (const std::size_t index = os::WaitAny(events).value_or(0)) {
    WatchedKey& watched = keys_[index - 1];
    watched.changed.Reset();  // Before the sink reads, so that a later change wakes the loop again.
    if (watched.key.Exists()) sink_();
  }
}

}  // namespace zv
