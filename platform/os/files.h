// Files and folders. Any thread may call.
#pragma once

#include <optional>

#include "platform/os/hresult.h"
#include "platform/os/system_time.h"
#include "platform/os/types.h"

namespace zv::os {

// Who besides the owner may use a file or folder. The umask has no say. In a folder for everyone,
// which is sticky, anyone may make a file, and only its owner may remove it.
enum class Sharing { kPrivate, kReadable, kEveryone };

struct FileInfo {
  std::uint64_t size = 0;
  SystemTime last_write;  // UTC
  bool writable_by_others = false;
};

// The path as the system takes it: UTF-8, with forward slashes.
std::string NativePath(TextView path);

HRESULT GetFileInfo(TextView path, FileInfo& info);
bool FileExists(TextView path);

HRESULT ReadFile(TextView path, std::string& contents);

// Replaces the file in one step: after a crash it holds the old contents or the new.
HRESULT WriteFile(TextView path, std::string_view contents, Sharing sharing);

// Appends in one write, so that the lines of several processes do not mix. Refuses a file that
// belongs to another user, unless the caller is root.
HRESULT AppendToFile(TextView path, std::string_view contents, Sharing sharing);

// Moves the file over whatever is at `to`, durably.
HRESULT RenameFile(TextView from, TextView to);
HRESULT RemoveFile(TextView path);

// Makes the folder and any missing parents.
HRESULT CreateDirectoryPath(TextView path, Sharing sharing);

// A folder that could not be trusted, and why: "another user owns it".
struct FolderRefusal {
  Text folder;
  std::string reason;
};

// Makes the folders of `path` below `base` where they are missing, each below the one before, the
// last one shared as `sharing` and the others readable. It reaches none of them through a symbolic
// link. It refuses, with E_ACCESSDENIED and the reason, a folder from `base` down that another user
// owns or that others can write, unless that is the last one and it is for everyone.
HRESULT CreateTrustedFolders(TextView base, TextView path, Sharing sharing, FolderRefusal& refusal);

}  // namespace zv::os
