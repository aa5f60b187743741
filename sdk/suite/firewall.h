// The firewall service's channel. Its settings are a bag of DWORDs under their option numbers.
#pragma once

#include "platform/os/guid.h"

namespace zv::firewall {

inline constexpr TextView kChannel = u"FWAlert";

// Request: the options to change, or none. Reply: all settings, after the change.
inline constexpr Guid kSettingsRequest = "{2328D657-7EC5-492E-B522-8191CF5C4CBA}"_guid;

// Pushed after every change: all settings.
inline constexpr Guid kSettingsNotification = "{6719C197-144C-46C0-A043-A7245C036080}"_guid;

// The firewall is on while this option is 1.
inline constexpr DWORD kSwitchOption = 4;

// The IService that serves the channel.
inline constexpr TextView kServiceModule = u"zvFWSvc.dll";
inline constexpr Guid kServiceClass = "{3D0A6F71-92C4-4B5E-8A13-C6E7F2045B98}"_guid;

}  // namespace zv::firewall
