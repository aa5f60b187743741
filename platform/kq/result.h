// The result codes of the object model and of the common library. Like an HRESULT, a negative one
// is a failure; unlike there, plain success is not zero.
#pragma once

#include "platform/os/hresult.h"

namespace zv {

using Result = std::int32_t;

namespace rc {

inline constexpr Result kOk = 0x00010000;
inline constexpr Result kFalse = 0x00010001;
inline constexpr Result kFail = MakeResult(0x8001FFFF);
inline constexpr Result kNoInterface = MakeResult(0x80010200);
inline constexpr Result kOutOfMemory = MakeResult(0x80010201);
inline constexpr Result kNotImplemented = MakeResult(0x80010202);
inline constexpr Result kInvalidArgument = MakeResult(0x80010203);
inline constexpr Result kAccessDenied = MakeResult(0x80010204);
inline constexpr Result kPathNotFound = MakeResult(0x80010300);
inline constexpr Result kProcedureNotFound = MakeResult(0x80010302);
inline constexpr Result kBadFormat = MakeResult(0x80010303);

inline constexpr Result kNotFound = MakeResult(0x80000100);
inline constexpr Result kBufferTooSmall = MakeResult(0x80000200);
inline constexpr Result kBadType = MakeResult(0x80000201);
inline constexpr Result kInternalError = MakeResult(0x80000202);
inline constexpr Result kNotInitialized = MakeResult(0x80000203);
inline constexpr Result kVersionMismatch = MakeResult(0x80000204);
inline constexpr Result kUnexpected = MakeResult(0x80000205);
inline constexpr Result kInvalidBuffer = MakeResult(0x80000206);
inline constexpr Result kServiceNotRunning = MakeResult(0x80000207);
inline constexpr Result kTypeMismatch = MakeResult(0x80000208);

}  // namespace rc

// The HRESULT for a result code; E_FAIL for a code that has none, a system error's HRESULT among
// them. The first form traces a failure.
HRESULT ResultToHResult(Result result);
HRESULT ResultToHResultNoTrace(Result result);

}  // namespace zv

// Passes a failure up: the calling function returns the result of `expression`, unchanged, when it
// is a failure. A Result and an HRESULT are the same type to it, so it never converts between them:
// a caller that returns the other kind converts itself.
#define ZV_RETURN_IF_FAILED(expression)                                            \
  do {                                                                             \
    if (const ::zv::HRESULT zv_failure_ = (expression); ::zv::Failed(zv_failure_)) \
      return zv_failure_;                                                          \
  } while (false)
