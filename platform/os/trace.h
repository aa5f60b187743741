// The trace: lines on standard error, for a person to read. While it is off a call costs one test,
// since arguments are formatted only after that. Tracing never throws. Never trace a secret.
//
//   trace::Error("cannot open {}: {}", path, trace::Code{result});
#pragma once

#include <fmt/core.h>

#include <atomic>
#include <concepts>
#include <source_location>
#include <type_traits>

#include "platform/os/guid.h"
#include "platform/os/hresult.h"
#include "platform/os/system_time.h"

namespace zv::trace {

enum class Level { kOff = 0, kError = 2, kWarning = 3, kInfo = 4, kVerbose = 5 };

// The level starts as ZV_TRACE says, by number or by name.
void SetLevel(Level level);
bool IsOn();

// A level given by number; one above the highest is the highest.
Level LevelFromNumber(DWORD number);

// Marks a result, to be shown in hexadecimal: an HRESULT, or a code of a family of its own that
// gives its bits through HResultBitsOf.
struct Code {
  constexpr Code(HRESULT result) : result(result) {}
  template <class Family>
    requires requires(Family code) {
      { HResultBitsOf(code) } -> std::same_as<HRESULT>;
    }
  constexpr Code(Family code) : result(HResultBitsOf(code)) {}

  HRESULT result;
};

namespace detail {

[[gnu::visibility("default")]] extern std::atomic<Level> level;

std::string Printable(TextView text);
std::string Printable(const char16_t* text);
std::string Printable(const Guid& guid);
std::string Printable(const SystemTime& time);
std::string Printable(Code code);

template <class T>
  requires std::is_enum_v<T>
auto Printable(T value) {
  return static_cast<std::underlying_type_t<T>>(value);
}

template <class T>
  requires std::is_arithmetic_v<T> || std::is_convertible_v<const T&, std::string_view>
const T& Printable(const T& value) {
  return value;
}

template <class T>
using PrintableType = decltype(Printable(std::declval<const T&>()));

// A format, checked against the arguments while compiling, with the place where it stands.
template <class... Args>
struct Message {
  consteval Message(const char* text, std::source_location where = std::source_location::current())
      : text(text), where(where) {
    static_cast<void>(fmt::format_string<Args...>(text));
  }
  const char* text;
  std::source_location where;
};

void Write(Level level, const std::source_location& where, const char* format,
           fmt::format_args args);
void NoteLostMessage() noexcept;

template <Level kLevel>
struct Tracer {
  template <class... Args>
  void operator()(Message<PrintableType<Args>...> message, const Args&... args) const noexcept {
    if (level.load(std::memory_order_relaxed) < kLevel) [[likely]] {
      return;
    }
    try {
      Write(kLevel, message.where, message.text, fmt::make_format_args(Printable(args)...));
    } catch (const std::exception&) {
      NoteLostMessage();
    }
  }
};

}  // namespace detail

inline constexpr detail::Tracer<Level::kError> Error;
inline constexpr detail::Tracer<Level::kWarning> Warning;
inline constexpr detail::Tracer<Level::kInfo> Info;
inline constexpr detail::Tracer<Level::kVerbose> Verbose;

// "agg_ap.cpp" for a place in that file.
std::string_view SourceFileName(const std::source_location& where);

}  // namespace zv::trace
