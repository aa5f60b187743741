// HRESULT, the result of nearly every operation: negative is a failure.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

using HRESULT = std::int32_t;

constexpr bool Failed(HRESULT result) { return result < 0; }
constexpr bool Succeeded(HRESULT result) { return result >= 0; }
constexpr HRESULT MakeResult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeResult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeResult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFF);
inline constexpr HRESULT E_FILE_NOT_FOUND = MakeResult(0x80070002);
inline constexpr HRESULT E_PATH_NOT_FOUND = MakeResult(0x80070003);
inline constexpr HRESULT E_ACCESSDENIED = MakeResult(0x80070005);
inline constexpr HRESULT E_HANDLE = MakeResult(0x80070006);
inline constexpr HRESULT E_BAD_FORMAT = MakeResult(0x8007000B);
inline constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057);
inline constexpr HRESULT E_REQ_NOT_ACCEPTED = MakeResult(0x80070047);
inline constexpr HRESULT E_BROKEN_PIPE = MakeResult(0x8007006D);
inline constexpr HRESULT E_DISK_FULL = MakeResult(0x80070070);
inline constexpr HRESULT E_INSUFFICIENT_BUFFER = MakeResult(0x8007007A);
inline constexpr HRESULT E_PROC_NOT_FOUND = MakeResult(0x8007007F);
inline constexpr HRESULT E_TOO_MANY_THREADS = MakeResult(0x8007009B);
inline constexpr HRESULT E_ALREADY_EXISTS = MakeResult(0x800700B7);
inline constexpr HRESULT E_POSSIBLE_DEADLOCK = MakeResult(0x8007046B);
inline constexpr HRESULT E_NOT_FOUND = MakeResult(0x80070490);
inline constexpr HRESULT E_INTERNAL_ERROR = MakeResult(0x8007054F);
inline constexpr HRESULT E_FILE_CORRUPT = MakeResult(0x80070570);
inline constexpr HRESULT E_NOT_ENOUGH_QUOTA = MakeResult(0x80070718);
// Not the system's: the settings store refused a standard user's write of too many edits at once.
inline constexpr HRESULT E_TOO_MANY_EDITS = MakeResult(0x80040301);
inline constexpr HRESULT E_TIMEOUT = MakeResult(0x800705B4);
inline constexpr HRESULT E_FILE_EXISTS = MakeResult(0x80070050);

// "0x80004005"
std::string Hex(HRESULT result);

// A few words for a person, followed by the number: "access denied (0x80070005)".
std::string Describe(HRESULT result);

namespace os {

// The closest HRESULT to an errno value.
HRESULT ResultFromSystemError(int error);

}  // namespace os
}  // namespace zv
