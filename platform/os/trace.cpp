#include "platform/os/trace.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/os/text.h"

namespace zv::trace {
namespace {

Level LevelFromEnvironment() {
  const char* setting = std::getenv("ZV_TRACE");
  if (!setting) return Level::kOff;
  const std::string_view name = setting;
  if (name == "error") return Level::kError;
  if (name == "warning") return Level::kWarning;
  if (name == "info") return Level::kInfo;
  if (name == "verbose") return Level::kVerbose;
  return LevelFromNumber(std::strtoul(setting, nullptr, 10));
}

spdlog::level::level_enum LoggerLevel(Level level) {
  switch (level) {
    case Level::kError: return spdlog::level::err;
    case Level::kWarning: return spdlog::level::warn;
    case Level::kInfo: return spdlog::level::info;
    default: return spdlog::level::debug;
  }
}

spdlog::logger& Logger() {
  static auto* const logger = [] {  // Never destroyed: threads may trace while the process ends.
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto made = std::make_unique<spdlog::logger>("zv", std::move(sink));
    made->set_pattern("%H:%M:%S.%e %P/%t %-7l %v", spdlog::pattern_time_type::utc);
    made->set_level(spdlog::level::debug);
    return made.release();
  }();
  return *logger;
}

}  // namespace

std::atomic<Level> detail::level = LevelFromEnvironment();

void SetLevel(Level level) { detail::level = level; }

bool IsOn() { return detail::level != Level::kOff; }

Level LevelFromNumber(DWORD number) {
  return static_cast<Level>(std::min(number, static_cast<DWORD>(Level::kVerbose)));
}

std::string detail::Printable(TextView text) { return text.empty() ? "<NULL>" : ToUtf8(text); }
std::string detail::Printable(const char16_t* text) {
  return text ? Printable(TextView(text)) : "NULL";
}
std::string detail::Printable(const Guid& guid) { return ToUtf8(GuidToString(guid)); }
std::string detail::Printable(const SystemTime& time) { return FormatTime(time); }
std::string detail::Printable(Code code) { return Hex(code.result); }

void detail::Write(Level level, const std::source_location& where, const char* format,
                   fmt::format_args args) {
  Logger().log(LoggerLevel(level), "{}:{}: {}", SourceFileName(where), where.line(),
               fmt::vformat(format, args));
}

void detail::NoteLostMessage() noexcept { std::fputs("(a trace message was lost)\n", stderr); }

std::string_view SourceFileName(const std::source_location& where) {
  const std::string_view path = where.file_name();
  return path.substr(path.rfind('/') + 1);
}

}  // namespace zv::trace
