/*
 * Sorts a caught exception into one of two kinds and traces it as text, or as the bare kind when
 * building the text runs out of memory.
 */
#include "platform/kq/error_report.h"

#include <fmt/format.h>

#include <new>

#include "platform/os/trace.h"

namespace zv {

const char* HResultException::what() const noexcept { return "HRESULT exception"; }

// Keeps only a reference, so the report must not outlive the exception. Whatever is not a
// bad_alloc becomes kFramework, so a std::runtime_error gets 21.
ErrorReport::ErrorReport(const std::exception& error, std::source_location where)
    : error_(error),
      where_(where),
      kind_(dynamic_cast<const std::bad_alloc*>(&error) ? Kind::kOutOfMemory : Kind::kFramework) {}

std::string ErrorReport::GetText() const {
  const auto* framework = dynamic_cast<const HResultException*>(&error_);
  const char* name = kind_ == Kind::kOutOfMemory ? "std::bad_alloc"
                     : framework                 ? "CAtlException"
                                                 : "std::exception";
  // An HResultException shows its result, since its what() is the same for every code.
  return fmt::format("kind {}, {}: {}, at {}:{}", static_cast<int>(kind_), name,
                     framework ? Hex(framework->result()) : error_.what(),
                     trace::SourceFileName(where_), where_.line());
}

void LogErrorReport(const ErrorReport& report) noexcept {
  try {
    trace::Error("caught an exception: {}", report.GetText());
  } catch (const std::bad_alloc&) {
    trace::Error("caught an exception of kind {}", report.kind());
  }
}

}  // namespace zv
