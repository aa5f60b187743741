#include "platform/kq/error_event.h"

#include <fmt/format.h>

#include "platform/kq/error_report.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv {
namespace {

std::string OrDash(TextView text) { return text.empty() ? "-" : ToUtf8(text); }

}  // namespace

void RaiseErrorEvent(const ErrorEvent& event, std::source_location where) noexcept {
  Guarded([&] {
    std::string facts =
        fmt::format("at={}:{} code={} sub-code={} result={} flags={:03b} component={}",
                    trace::SourceFileName(where), where.line(), OrDash(event.code), event.sub_code,
                    Hex(event.result), static_cast<int>(event.flags), OrDash(event.component));
    for (const auto& [name, value] : event.fields) facts += ToUtf8(Concat(u" ", name, u"=", value));
    trace::Error("error event {}", facts);
    const std::string line = fmt::format("{}Z {}\n", FormatTime(os::UtcNow()), facts);
    const Text log = os::ErrorEventLog();
    // A standard user cannot write the installation's log, so he has one of his own.
    if (os::AppendToFile(log, line, os::Sharing::kReadable) == E_ACCESSDENIED) {
      os::AppendToFile(os::UserRunPath(FileName(log)), line, os::Sharing::kReadable);
    }
  });
}

}  // namespace zv
