// The one place where exceptions are caught, reported and turned into a result.
//
//   return Guarded(E_OUTOFMEMORY, [&] { ... });
#pragma once

#include <exception>
#include <source_location>
#include <type_traits>

#include "platform/os/hresult.h"

namespace zv {

// The framework's exception.
class [[gnu::visibility("default")]] HResultException : public std::exception {
 public:
  explicit HResultException(HRESULT result) : result_(result) {}
  HRESULT result() const { return result_; }
  const char* what() const noexcept override;

 private:
  HRESULT result_;
};

// What is known of a caught exception, and where it was caught.
class ErrorReport {
 public:
  enum class Kind { kOutOfMemory = 19, kFramework = 21 };

  ErrorReport(const std::exception& error, std::source_location where);

  Kind kind() const { return kind_; }
  std::string GetText() const;

 private:
  const std::exception& error_;
  std::source_location where_;
  Kind kind_;
};

// Writes the report to the trace, as one message at error level.
void LogErrorReport(const ErrorReport& report) noexcept;

// The result of `body`, or `failure` when it throws.
template <class Failure, class Body>
auto Guarded(Failure failure, const Body& body,
             std::source_location where = std::source_location::current())
    -> std::invoke_result_t<Body>
  requires std::is_invocable_v<Body>
{
  try {
    return body();
  } catch (const std::exception& error) {
    LogErrorReport({error, where});
    return failure;
  }
}

// For a body without a result. False when it threw.
template <class Body>
  requires std::is_void_v<std::invoke_result_t<Body>>
bool Guarded(const Body& body, std::source_location where = std::source_location::current()) {
  const auto run = [&] {
    body();
    return true;
  };
  return Guarded(false, run, where);
}

}  // namespace zv
