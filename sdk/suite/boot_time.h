// The channel of the service that protects the machine while it starts.
#pragma once

#include "platform/os/guid.h"

namespace zv::boot_time {

inline constexpr TextView kChannel = u"VRAX_{4467AB8F-68C8-4ab5-9B48-B3E6EB65F6A1}";

// In the reply to a read and in the request of a write: a bool.
inline constexpr DWORD kDisabledKey = 0;

inline constexpr Guid kReadRequest = "{E11736B8-D180-458B-8BDC-86D7365DA9C0}"_guid;

// E_INVALIDARG when the service does not take it.
inline constexpr Guid kWriteRequest = "{1DF47A54-810E-456D-8240-D029357C7125}"_guid;

// The IService that serves the channel.
inline constexpr TextView kServiceModule = u"zvBoot.dll";
inline constexpr Guid kServiceClass = "{A58E2C09-6D37-4F81-B2A4-0E9C51D7F346}"_guid;

}  // namespace zv::boot_time
