// Elements that other provider modules of the suite serve. The element directory names the module
// of each, and they are read through that module's own data provider.
#pragma once

#include "platform/os/types.h"

namespace zv::foreign {

inline constexpr DWORD Site = 10003;
inline constexpr DWORD WebProtectionPage = 20000;
inline constexpr DWORD WebProtection = 20030;
inline constexpr DWORD RunBackup = 50001;
inline constexpr DWORD SetUpBackup = 50002;
inline constexpr DWORD BuyStorage = 50004;
inline constexpr DWORD BackupConfigured = 50005;
inline constexpr DWORD BackupSets = 50011;
inline constexpr DWORD OnlineStorage = 50012;
inline constexpr DWORD BackupDisabled = 50013;
inline constexpr DWORD BackupMigration = 50017;
inline constexpr DWORD DiskDefrag = 60001;
inline constexpr DWORD RegClean = 60002;
inline constexpr DWORD WindowsTemp = 60003;
inline constexpr DWORD IETemp = 60004;
inline constexpr DWORD IEHistory = 60005;

// Of BackupSets: a bag with a bag for each set, and the keys of a set.
inline constexpr DWORD kSetsKey = 2004;
inline constexpr DWORD kSetTimeKey = 2007;
inline constexpr DWORD kSetComponentTimesKey = 2010;  // A bag of times, under any keys.
inline constexpr DWORD kSetDestinationKey = 2011;
inline constexpr DWORD kOnlineDestination = 3;

// Of OnlineStorage. The sizes are in bytes and have 64 bits.
inline constexpr DWORD kStorageTotalKey = 2000;
inline constexpr DWORD kStorageLeftKey = 2001;
inline constexpr DWORD kStorageValueKey = 2002;

// Of a tune-up task, in UTC.
inline constexpr DWORD kLastRunKey = 2105;

// The backup feature's own settings file, and the one value of it that concerns others: 1 when a
// backup that is not set up counts against the health.
inline constexpr TextView kBackupTuningFolder = u"%APPDATA%\\Product";
inline constexpr TextView kBackupTuningFile = u"BkonTuning.dat";
inline constexpr TextView kBackupTuningKey = u"BkonTuning";
inline constexpr TextView kBackupConfigHealth = u"BackupConfigHealth";

}  // namespace zv::foreign
