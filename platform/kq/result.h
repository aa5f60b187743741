// The result codes of the object model and of the common library. Like an HRESULT, a negative one
// is a failure; unlike there, plain success is not zero. A Result is a type of its own, so that a
// code of one family never passes for one of the other: a place that means to hand on the bits
// says so with HResultBitsOf or ResultFromBits, and one that means the nearest HRESULT asks the
// table, ResultToHResult. scripts/check-results refuses any other way between the two.
#pragma once

#include <fmt/core.h>

#include <type_traits>

#include "platform/os/hresult.h"

namespace zv {

// The only ways between the families are the named functions below: HResultBitsOf and
// ResultFromBits carry the bits, ResultToHResult looks them up. Nothing
// else converts, nor makes a Result but from another, a code of rc:: or ResultFromBits.
class Result {
 public:
  constexpr bool operator==(const Result&) const = default;

 private:
  constexpr explicit Result(std::int32_t bits) : bits_(bits) {}

  friend constexpr bool Failed(Result result);
  friend constexpr HRESULT HResultBitsOf(Result result);
  friend constexpr Result ResultFromBits(HRESULT bits);

  std::int32_t bits_;
};

// It crosses a module's C entry points as the number that it holds.
static_assert(std::is_trivially_copyable_v<Result> && std::is_standard_layout_v<Result> &&
              sizeof(Result) == sizeof(std::int32_t));

constexpr bool Failed(Result result) { return result.bits_ < 0; }
constexpr bool Succeeded(Result result) { return !Failed(result); }

// The same 32 bits read as the other family, as they cross a frame, a stored value or an
// interface that carries either. Neither is the table: rc::kOk's bits are not S_OK.
constexpr HRESULT HResultBitsOf(Result result) { return result.bits_; }
constexpr Result ResultFromBits(HRESULT bits) { return Result(bits); }

namespace rc {

constexpr Result FromBits(std::uint32_t bits) { return ResultFromBits(MakeResult(bits)); }

inline constexpr Result kOk = FromBits(0x00010000);
inline constexpr Result kFalse = FromBits(0x00010001);
inline constexpr Result kFail = FromBits(0x8001FFFF);
inline constexpr Result kNoInterface = FromBits(0x80010200);
inline constexpr Result kOutOfMemory = FromBits(0x80010201);
inline constexpr Result kNotImplemented = FromBits(0x80010202);
inline constexpr Result kInvalidArgument = FromBits(0x80010203);
inline constexpr Result kAccessDenied = FromBits(0x80010204);
inline constexpr Result kPathNotFound = FromBits(0x80010300);
inline constexpr Result kProcedureNotFound = FromBits(0x80010302);
inline constexpr Result kBadFormat = FromBits(0x80010303);

inline constexpr Result kNotFound = FromBits(0x80000100);
inline constexpr Result kBufferTooSmall = FromBits(0x80000200);
inline constexpr Result kBadType = FromBits(0x80000201);
inline constexpr Result kInternalError = FromBits(0x80000202);
inline constexpr Result kNotInitialized = FromBits(0x80000203);
inline constexpr Result kVersionMismatch = FromBits(0x80000204);
inline constexpr Result kUnexpected = FromBits(0x80000205);
inline constexpr Result kInvalidBuffer = FromBits(0x80000206);
inline constexpr Result kServiceNotRunning = FromBits(0x80000207);
inline constexpr Result kTypeMismatch = FromBits(0x80000208);

// The settings store's own: the disk is full, a write would take more room than it may, or its
// service takes nothing of the request.
inline constexpr Result kDiskFull = FromBits(0x80000209);
inline constexpr Result kOverQuota = FromBits(0x8000020A);
inline constexpr Result kNoAnswer = FromBits(0x8000020B);
// The store's service refused the caller's user one more connection.
inline constexpr Result kTooManyConnections = FromBits(0x8000020C);
// It refused a standard user's write of more edits than one commit of his may have.
inline constexpr Result kTooManyEdits = FromBits(0x8000020D);

}  // namespace rc

// The HRESULT for a result code; E_FAIL for a code that has none. The store's own codes become the
// system's HRESULTs for them, E_DISK_FULL, E_NOT_ENOUGH_QUOTA and E_TIMEOUT, so that whoever is
// told of a failed write, of the store or of an element, hears why. The first form traces a
// failure.
HRESULT ResultToHResult(Result result);
HRESULT ResultToHResultNoTrace(Result result);

}  // namespace zv

// A Result prints as its number, as an HRESULT does.
template <>
struct fmt::formatter<zv::Result> : fmt::formatter<std::int32_t> {
  auto format(zv::Result result, format_context& context) const {
    return fmt::formatter<std::int32_t>::format(zv::HResultBitsOf(result), context);
  }
};

// Passes a failure up: the calling function returns the result of `expression`, unchanged and of
// its own family, when it is a failure. So a function that returns the other family does not
// compile with it, and converts itself.
#define ZV_RETURN_IF_FAILED(expression)                                                       \
  do {                                                                                        \
    if (const auto zv_failure_ = (expression); ::zv::Failed(zv_failure_)) return zv_failure_; \
  } while (false)
