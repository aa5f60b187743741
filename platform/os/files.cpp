/*
 * Wraps the system's file calls, taking paths through NativePath and turning errno into an
 * HRESULT. Whole-file writes go to a draft that is synced and then renamed over the target.
 * CreateTrustedFolders walks down from open folder to open folder and checks each one, while
 * CreateDirectoryPath works by path and checks no owner. Nothing is shared between calls but the
 * file system.
 */
#include "platform/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os/descriptor.h"
#include "platform/os/text.h"

namespace zv::os {
namespace {

// Call it right after the failed call, before another one can change errno.
HRESULT LastError() { return ResultFromSystemError(errno); }

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

mode_t FileMode(Sharing sharing) { return sharing == Sharing::kPrivate ? 0600 : 0644; }

mode_t FolderMode(Sharing sharing) {
  switch (sharing) {
    case Sharing::kPrivate: return 0700;
    case Sharing::kReadable: return 0755;
    case Sharing::kEveryone: return 01777;
  }
  return 0700;
}

// Why the open folder cannot be trusted; nothing when it can.
std::optional<std::string> Distrust(const Descriptor& folder, bool for_everyone) {
  // Examines the open folder and not its path, so what is checked is what the caller goes on to
  // use.
  struct stat status {};
  if (fstat(folder.get(), &status) != 0) return "it cannot be examined";
  // This holds for root too: run as root, it refuses a folder that belongs to a user.
  if (status.st_uid != geteuid()) return "another user owns it";
  if ((status.st_mode & kWritableByOthers) != 0 && !for_everyone) return "others can write it";
  return std::nullopt;
}

// Why `name` in `parent` did not open as a folder, when that is a reason to refuse it.
std::optional<std::string> WhyNotOpened(const Descriptor& parent, const std::string& name) {
  // Saved first, since fstatat may overwrite it.
  const int error = errno;
  struct stat status {};
  if (fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(status.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(status.st_mode)) return "it is not a folder";
  }
  if (error == EACCES) return "it cannot be opened";
  return std::nullopt;
}

// A write may take only part: if 6 of 10 bytes go out, the view moves on to the last 4. An
// interrupted write is tried again, and empty contents succeed without a write.
HRESULT WriteAll(const Descriptor& file, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = write(file.get(), contents.data(), contents.size());
    if (written < 0 && errno != EINTR) return LastError();
    if (written > 0) contents.remove_prefix(written);
  }
  return S_OK;
}

HRESULT RenameDurably(const std::string& from, const std::string& to) {
  const std::size_t slash = to.rfind('/');
  // The slash is kept, so "a/b" gives "a/" and "/b" gives "/" rather than an empty name.
  const std::string parent = slash == std::string::npos ? "." : to.substr(0, slash + 1);
  if (rename(from.c_str(), to.c_str()) != 0) return LastError();
  // The new name lives in the folder, so the folder must be synced as well. If that fails, the
  // failure is returned although the file has already moved.
  const Descriptor folder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder && fsync(folder.get()) == 0 ? S_OK : LastError();
}

}  // namespace

std::string NativePath(TextView path) {
  std::string native = ToUtf8(path);
  std::ranges::replace(native, '\\', '/');
  return native;
}

HRESULT GetFileInfo(TextView path, FileInfo& info) {
  struct stat status {};
  if (stat(NativePath(path).c_str(), &status) != 0) return LastError();
  const auto written =
      std::chrono::seconds(status.st_mtim.tv_sec) +
      std::chrono::floor<Duration>(std::chrono::nanoseconds(status.st_mtim.tv_nsec));
  info = {static_cast<std::uint64_t>(status.st_size), ToSystemTime(TimePoint(written)),
          (status.st_mode & (S_IWGRP | S_IWOTH)) != 0};
  return S_OK;
}

// True for a folder too, and false whenever stat fails, for instance because a parent may not be
// searched.
bool FileExists(TextView path) {
  FileInfo info;
  return Succeeded(GetFileInfo(path, info));
}

HRESULT ReadFile(TextView path, std::string& contents) {
  const Descriptor file(open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return LastError();
  // Cleared only once the file is open: a failed open leaves the caller's string as it was, a
  // failed read leaves the part that came.
  contents.clear();
  std::array<char, 16384> buffer;
  for (ssize_t size; (size = read(file.get(), buffer.data(), buffer.size())) != 0;) {
    if (size < 0 && errno != EINTR) return LastError();
    if (size > 0) contents.append(buffer.data(), size);
  }
  return S_OK;
}

HRESULT WriteFile(TextView path, std::string_view contents, Sharing sharing) {
  const std::string target = NativePath(path);
  // The draft lies beside the target because rename cannot cross file systems. mkostemp puts a
  // unique ending in place of the X's and opens the file for its owner alone, so others cannot
  // read it before fchmod.
  std::string draft = target + ".XXXXXX";
  const Descriptor file(mkostemp(draft.data(), O_CLOEXEC));
  if (!file) return LastError();
  HRESULT result = WriteAll(file, contents);
  // The contents must reach the disk before the rename; otherwise a crash could leave the new name
  // on an incomplete file.
  if (Succeeded(result) && (fchmod(file.get(), FileMode(sharing)) != 0 || fsync(file.get()) != 0)) {
    result = LastError();
  }
  if (Succeeded(result)) result = RenameDurably(draft, target);
  if (Failed(result)) unlink(draft.c_str());
  return result;
}

HRESULT AppendToFile(TextView path, std::string_view contents, Sharing sharing) {
  // O_NOFOLLOW refuses a symbolic link at the end of the path, and O_NONBLOCK keeps the open from
  // waiting on a pipe that has no reader.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const Descriptor file(open(NativePath(path).c_str(), kFlags, FileMode(sharing)));
  // Only a file's owner or root may change its mode, so this call is what refuses another user's
  // file. It also undoes the umask.
  if (!file || fchmod(file.get(), FileMode(sharing)) != 0) return LastError();
  return WriteAll(file, contents);
}

HRESULT RenameFile(TextView from, TextView to) {
  return RenameDurably(NativePath(from), NativePath(to));
}

HRESULT RemoveFile(TextView path) {
  return unlink(NativePath(path).c_str()) == 0 ? S_OK : LastError();
}

// Each folder is made and opened relative to the descriptor of the one above, so renaming or
// replacing a folder higher up cannot divert the walk. For "run/users" with kEveryone, "run" gets
// 0755 and "users" 01777.
HRESULT CreateTrustedFolders(TextView base, TextView path, Sharing sharing,
                             FolderRefusal& refusal) {
  std::string reached = NativePath(base);
  const auto refuse = [&](std::string reason) {
    refusal = {FromUtf8(reached), std::move(reason)};
    return E_ACCESSDENIED;
  };
  // The base may lie below symbolic links, but is no link itself.
  Descriptor folder(open(reached.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    // Taken before lstat can change errno.
    const HRESULT failed = LastError();
    struct stat status {};
    if (lstat(reached.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      return refuse("it is a symbolic link");
    }
    return failed == E_ACCESSDENIED ? refuse("it cannot be opened") : failed;
  }
  const Text below = FromUtf8(NativePath(path));
  std::vector<std::string> names;
  for (const TextView name : Split(below, u'/')) {
    // Empty names are dropped, so doubled or trailing slashes make no difference.
    if (!name.empty()) names.push_back(ToUtf8(name));
  }
  // The base may be writable by others only when it is itself the last folder, that is, when
  // `path` names nothing below it.
  if (const auto reason = Distrust(folder, sharing == Sharing::kEveryone && names.empty())) {
    return refuse(*reason);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const Sharing wanted = last ? sharing : Sharing::kReadable;
    reached += '/' + names[i];
    const bool made = mkdirat(folder.get(), names[i].c_str(), FolderMode(wanted)) == 0;
    // A folder that exists already is no error, but it goes through the same open and the same
    // checks as a new one.
    if (!made && errno != EEXIST) return LastError();
    Descriptor next(
        openat(folder.get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      const HRESULT failed = LastError();
      const auto reason = WhyNotOpened(folder, names[i]);
      return reason ? refuse(*reason) : failed;
    }
    if (const auto reason = Distrust(next, wanted == Sharing::kEveryone)) return refuse(*reason);
    // The umask had a say in what mkdir made. A folder for everyone is put right each time.
    if ((made || wanted == Sharing::kEveryone) && fchmod(next.get(), FolderMode(wanted)) != 0) {
      return LastError();
    }
    // The swap in the assignment hands the old parent to a temporary, which closes it.
    folder = std::move(next);
  }
  return S_OK;
}

HRESULT CreateDirectoryPath(TextView path, Sharing sharing) {
  // The added slash lets the loop reach the last folder too: "/a/b" becomes "/a/b/", which yields
  // "/a" and then "/a/b". The search starts at index 1, so a leading slash gives no empty name.
  const std::string native = NativePath(path) + '/';
  struct stat status {};
  if (stat(native.c_str(), &status) == 0) return S_OK;
  for (std::size_t end = 0; (end = native.find('/', end + 1)) != std::string::npos;) {
    const std::string folder = native.substr(0, end);
    if (mkdir(folder.c_str(), FolderMode(sharing)) == 0) {
      // Only folders made here get the mode, free of the umask; those that were there keep theirs.
      if (chmod(folder.c_str(), FolderMode(sharing)) != 0) return LastError();
    } else if (errno != EEXIST) {
      return LastError();
    }
  }
  // EEXIST is also what a plain file gives, so this last look, with its trailing slash, makes sure
  // that a folder is there.
  return stat(native.c_str(), &status) == 0 ? S_OK : LastError();
}

}  // namespace zv::os
