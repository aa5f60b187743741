// Where things are. An installation is one folder, the root:
//
//   registry.db               the registry
//   registry-copy.db          what everyone else reads of it
//   kqSetMgr/                 the settings store
//   error-events.log          one line for each error event
//   <uid>-error-events.log    the same for those that a standard user's requests caused
//   run/                      sockets and named objects; only users with full rights can write here
//   run/users/                the same for everyone else, each name prefixed with the user's number
#pragma once

#include "platform/os/files.h"
#include "platform/os/hresult.h"
#include "platform/os/types.h"
#include "platform/os/user.h"

namespace zv::os {

// What SetRoot was given, else ZV_ROOT, else a folder under the user's XDG state directory.
Text Root();

// Chooses the root of this process and of the programs it starts. Call it before any thread runs.
void SetRoot(TextView folder);

// Changes with each SetRoot, so that what was found out about one installation is not taken for
// another's. A program keeps to one root; a test moves to a new one.
std::uint64_t RootGeneration();

// Makes the root's folders and its empty log, where they are missing. It refuses, with
// E_ACCESSDENIED and the reason, a root or folder that another user owns, that others can write
// (but for the users' folder, which is sticky), or that is a symbolic link.
HRESULT CreateRootFolders(FolderRefusal* refusal = nullptr);

// Root and the owner of the root have full rights; everyone else is a standard user.
std::optional<UserId> InstallationOwner();
bool OwnsInstallation(UserId user);
bool HasFullRights(UserId user);

Text RegistryFile();
Text RegistryCopyFile();
Text ErrorEventLog();
Text ErrorEventLogOf(UserId standard_user);

// The place of a socket or lock that only users with full rights can have made, and of one that
// belongs to the calling user. Any name is safe: it cannot lead out of the folder.
Text SharedRunPath(TextView name);
Text UserRunPath(TextView name);
Text SharedRunFolder();

// The folder that holds the programs and modules.
Text ProgramFolder();

// "zvDataPr" under the calling user's XDG data directory.
Text UserDataFolder();

}  // namespace zv::os
