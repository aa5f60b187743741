/*
 * Turns results into words for people, and errno values into results. Both mappings lose detail,
 * since several codes share one answer and the rest fall to a default; that is why Describe adds
 * the number to the words.
 */
#include "platform/os/hresult.h"

#include <fmt/format.h>

#include <cerrno>

namespace zv {
namespace {

const char* Meaning(HRESULT result) {
  switch (result) {
    case S_OK: return "done";
    case S_FALSE: return "not handled";
    case E_NOTIMPL: return "not supported";
    case E_ABORT: return "not permitted";
    case E_FILE_NOT_FOUND:
    case E_PATH_NOT_FOUND:
    case E_NOT_FOUND: return "not found";
    case E_ACCESSDENIED: return "access denied";
    case E_BAD_FORMAT: return "bad format";
    case E_OUTOFMEMORY: return "out of memory";
    case E_INVALIDARG: return "invalid argument";
    case E_BROKEN_PIPE: return "the connection is lost";
    // Only a channel refuses a connection so, for a standard user's budget (sdk/suite/ipc.h).
    case E_REQ_NOT_ACCEPTED: return "too many connections of this user (at most 64)";
    case E_DISK_FULL: return "the disk is full";
    case E_ALREADY_EXISTS: return "already in use";
    case E_FILE_EXISTS: return "a file that is not its socket is in its place";
    case E_FILE_CORRUPT: return "the file is damaged";
    case E_NOT_ENOUGH_QUOTA: return "over the size limit";
    // The limit is the settings store's (sdk/suite/settings.h).
    case E_TOO_MANY_EDITS: return "too many edits in one write (at most 256)";
    // Only a service that takes nothing of a request times out.
    case E_TIMEOUT: return "the service does not answer";
    default: return "failed";
  }
}

}  // namespace

std::string Hex(HRESULT result) {
  // Formatted as unsigned, because a failure is negative: E_FAIL would otherwise come out as
  // "0x-7FFFBFFB".
  return fmt::format("0x{:08X}", static_cast<std::uint32_t>(result));
}

std::string Describe(HRESULT result) {
  return fmt::format("{} ({})", Meaning(result), Hex(result));
}

// ENOENT, for example, becomes E_FILE_NOT_FOUND, which Describe shows as "not found (0x80070002)".
HRESULT os::ResultFromSystemError(int error) {
  switch (error) {
    case ENOENT: return E_FILE_NOT_FOUND;
    case ENOTDIR: return E_PATH_NOT_FOUND;
    // CreateTrustedFolders compares with E_ACCESSDENIED to tell a refusal from other failures, so
    // a change to this group changes what it reports.
    case EACCES:
    case EPERM:
    case EROFS: return E_ACCESSDENIED;
    case ENOMEM: return E_OUTOFMEMORY;
    case EINVAL:
    case ENAMETOOLONG: return E_INVALIDARG;
    case ENOEXEC: return E_BAD_FORMAT;
    case EEXIST:
    case EADDRINUSE: return E_ALREADY_EXISTS;
    case ENOSPC: return E_DISK_FULL;
    case EPIPE:
    case ECONNRESET: return E_BROKEN_PIPE;
    // Even 0 lands here, so an errno that was never set still gives a failure and not S_OK.
    default: return E_FAIL;
  }
}

}  // namespace zv
