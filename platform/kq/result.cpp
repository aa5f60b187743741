/*
 * Turns result codes into HRESULTs by searching one table from the top. The tracing form only adds
 * a trace for failures and then uses the silent one, so both give the same answer.
 */
#include "platform/kq/result.h"

#include <utility>

#include "platform/os/trace.h"

namespace zv {
namespace {

constexpr HRESULT kComNotInitialized = MakeResult(0x800401F0);
constexpr HRESULT kComVersionMismatch = MakeResult(0x80010110);
constexpr HRESULT kComServiceNotRunning = MakeResult(0x80004011);
constexpr HRESULT kComTypeMismatch = MakeResult(0x80028CA0);
constexpr HRESULT kInvalidUserBuffer = MakeResult(0x800706F8);

// The table cannot be read backwards, since kTypeMismatch and kBadType share one HRESULT. A code
// listed twice would get its first row.
constexpr std::pair<Result, HRESULT> kHResults[] = {
    {rc::kOk, S_OK},
    {rc::kFail, E_FAIL},
    {rc::kInvalidArgument, E_INVALIDARG},
    {rc::kNoInterface, E_NOINTERFACE},
    {rc::kOutOfMemory, E_OUTOFMEMORY},
    {rc::kNotImplemented, E_NOTIMPL},
    {rc::kAccessDenied, E_ACCESSDENIED},
    {rc::kPathNotFound, E_PATH_NOT_FOUND},
    {rc::kProcedureNotFound, E_PROC_NOT_FOUND},
    {rc::kBadFormat, E_BAD_FORMAT},
    {rc::kFalse, S_FALSE},
    {rc::kNotFound, E_NOT_FOUND},
    {rc::kBufferTooSmall, E_INSUFFICIENT_BUFFER},
    {rc::kInternalError, E_INTERNAL_ERROR},
    {rc::kNotInitialized, kComNotInitialized},
    {rc::kVersionMismatch, kComVersionMismatch},
    {rc::kInvalidBuffer, kInvalidUserBuffer},
    {rc::kServiceNotRunning, kComServiceNotRunning},
    {rc::kTypeMismatch, kComTypeMismatch},
    {rc::kUnexpected, E_UNEXPECTED},
    {rc::kBadType, kComTypeMismatch},
    {rc::kDiskFull, E_DISK_FULL},
    {rc::kOverQuota, E_NOT_ENOUGH_QUOTA},
    {rc::kNoAnswer, E_TIMEOUT},
    {rc::kTooManyConnections, E_REQ_NOT_ACCEPTED},
    {rc::kTooManyEdits, E_TOO_MANY_EDITS},
};

}  // namespace

HRESULT ResultToHResult(Result result) {
  // Traced before the lookup, because the HRESULT may no longer tell which code it came from.
  if (Failed(result)) trace::Error("result {}", trace::Code{result});
  return ResultToHResultNoTrace(result);
}

HRESULT ResultToHResultNoTrace(Result result) {
  for (const auto& [code, hresult] : kHResults) {
    if (code == result) return hresult;
  }
  // This holds for successes too: a code with the bits 0x00010002 has no row and would come out as
  // a failure, so a new success code needs a row.
  return E_FAIL;
}

}  // namespace zv
