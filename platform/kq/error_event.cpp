#include "platform/kq/error_event.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <utility>

#include "platform/kq/error_report.h"
#include "platform/kq/lock_order.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"
#include "platform/os/thread.h"
#include "platform/os/trace.h"

namespace zv {
namespace {

// The log and its one predecessor, `.old`, each stay below this.
constexpr std::uint64_t kMaxLogSize = std::uint64_t{1} << 20;

// The same event from the same place makes one line in this time; the next line counts the rest.
constexpr Duration kRepeatInterval = 1s;
constexpr std::size_t kMaxTrackedEvents = 1024;

std::string OrDash(TextView text) { return text.empty() ? "-" : ToUtf8(text); }

os::PerThreadSlot& ServedUsers() {
  static auto& slot = *new os::PerThreadSlot;
  return slot;
}

// Holds back the repeats of each event in this process, for each user apart, so that nobody's
// events are counted in another's line, nor a flood of one user's makes the filter forget
// another's.
class RepeatFilter {
 public:
  static RepeatFilter& Get() {
    static auto& filter = *new RepeatFilter;
    return filter;
  }

  // Nothing when the event is left out; else how many were left out since its last line.
  std::optional<std::uint64_t> Admit(os::UserId user, const std::string& facts) {
    const Duration now = os::Uptime();
    const std::lock_guard lock(mutex_);
    Events& events = users_[user];
    if (events.size() >= kMaxTrackedEvents) Forget(events, now);
    auto [event, fresh] = events.try_emplace(facts);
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
  using Events = std::map<std::string, Seen>;

  // What is older than the interval, and everything when a flood of distinct events leaves no
  // room. A count that is forgotten is lost, not wrong.
  static void Forget(Events& events, Duration now) {
    std::erase_if(events,
                  [&](const auto& event) { return now - event.second.written >= kRepeatInterval; });
    if (events.size() >= kMaxTrackedEvents) events.clear();
  }

  LeafMutex mutex_{"the error-event log's repeats"};
  std::map<os::UserId, Events> users_;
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

ServedUser::ServedUser(os::UserId user, bool full_rights)
    : user_(user), full_rights_(full_rights), outer_(Current()) {
  ServedUsers().Set(this);
}

ServedUser::~ServedUser() { ServedUsers().Set(outer_); }

const ServedUser* ServedUser::Current() {
  return static_cast<const ServedUser*>(ServedUsers().Get());
}

void RaiseErrorEvent(const ErrorEvent& event, std::source_location where) noexcept {
  Guarded([&] {
    const ServedUser* served = ServedUser::Current();
    const os::UserId user = served ? served->user() : os::CurrentUser();
    std::string facts = fmt::format(
        "at={}:{} code={} sub-code={} result={} flags={:03b} component={} user={}",
        trace::SourceFileName(where), where.line(), OrDash(event.code), event.sub_code,
        Hex(event.result), static_cast<int>(event.flags), OrDash(event.component), user);
    for (const auto& [name, value] : event.fields) facts += ToUtf8(Concat(u" ", name, u"=", value));
    const auto left_out = RepeatFilter::Get().Admit(user, facts);
    if (!left_out) return;
    if (*left_out > 0) facts += fmt::format(" left-out={}", *left_out);
    trace::Error("error event {}", facts);
    const std::string line = fmt::format("{}Z {}\n", FormatTime(os::UtcNow()), facts);
    const Text log = !served || served->full_rights() ? os::ErrorEventLog()
                                                      : os::ErrorEventLogOf(served->user());
    // A standard user's own processes cannot write the installation's logs, so he has one of his
    // own among his run files.
    if (AppendBounded(log, line) == E_ACCESSDENIED) {
      AppendBounded(os::UserRunPath(FileName(os::ErrorEventLog())), line);
    }
  });
}

}  // namespace zv
