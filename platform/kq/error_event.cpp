#include "platform/kq/error_event.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <utility>

#include "platform/kq/error_report.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv {
namespace {

// The log and its one predecessor, `.old`, each stay below this.
constexpr std::uint64_t kMaxLogSize = std::uint64_t{1} << 20;

// The same event from the same place makes one line in this time; the next line counts the rest.
constexpr Duration kRepeatInterval = 1s;
constexpr std::size_t kMaxTrackedEvents = 1024;

std::string OrDash(TextView text) { return text.empty() ? "-" : ToUtf8(text); }

// Holds back the repeats of each event in this process.
class RepeatFilter {
 public:
  static RepeatFilter& Get() {
    static auto& filter = *new RepeatFilter;
    return filter;
  }

  // Nothing when the event is left out; else how many were left out since its last line.
  std::optional<std::uint64_t> Admit(const std::string& facts) {
    const Duration now = os::Uptime();
    const std::lock_guard lock(mutex_);
    if (events_.size() >= kMaxTrackedEvents) Forget(now);
    auto [event, fresh] = events_.try_emplace(facts);
    Seen& seen = event->second;
    if (!fresh && now - seen.written < kRepeatInterval) {
      ++seen.left_out;
      return std::nullopt;
    }
    seen.written = now;
    return std::exchange(seen.left_out, 0);
  }

 private:
  struct Seen {
    Duration written{};
    std::uint64_t left_out = 0;
  };

  // What is older than the interval, and everything when a flood of distinct events leaves no
  // room. A count that is forgotten is lost, not wrong.
  void Forget(Duration now) {
    std::erase_if(events_,
                  [&](const auto& event) { return now - event.second.written >= kRepeatInterval; });
    if (events_.size() >= kMaxTrackedEvents) events_.clear();
  }

  std::mutex mutex_;
  std::map<std::string, Seen> events_;
};

// Starts a new log where this line would take it over its bound.
HRESULT AppendBounded(const Text& log, const std::string& line) {
  if (os::FileInfo info;
      Succeeded(os::GetFileInfo(log, info)) && info.size + line.size() > kMaxLogSize) {
    os::RenameFile(log, Concat(log, u".old"));
  }
  return os::AppendToFile(log, line, os::Sharing::kReadable);
}

}  // namespace

void RaiseErrorEvent(const ErrorEvent& event, std::source_location where) noexcept {
  Guarded([&] {
    std::string facts =
        fmt::format("at={}:{} code={} sub-code={} result={} flags={:03b} component={}",
                    trace::SourceFileName(where), where.line(), OrDash(event.code), event.sub_code,
                    Hex(event.result), static_cast<int>(event.flags), OrDash(event.component));
    for (const auto& [name, value] : event.fields) facts += ToUtf8(Concat(u" ", name, u"=", value));
    const auto left_out = RepeatFilter::Get().Admit(facts);
    if (!left_out) return;
    if (*left_out > 0) facts += fmt::format(" left-out={}", *left_out);
    trace::Error("error event {}", facts);
    const std::string line = fmt::format("{}Z {}\n", FormatTime(os::UtcNow()), facts);
    const Text log = os::ErrorEventLog();
    // A standard user cannot write the installation's log, so he has one of his own.
    if (AppendBounded(log, line) == E_ACCESSDENIED) {
      AppendBounded(os::UserRunPath(FileName(log)), line);
    }
  });
}

}  // namespace zv
