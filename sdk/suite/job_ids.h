// The jobs that the suite installs in its job manager.
#pragma once

#include "platform/os/guid.h"

namespace zv::job {

inline constexpr Guid Streaming = "{F3F51FA5-04B2-449C-9EC4-DA67A7223A58}"_guid;
inline constexpr Guid AutomaticUpdate = "{4866D22F-1492-483A-9F6A-B8DFD70C20BC}"_guid;
inline constexpr Guid IdleScan = "{EC105AE4-0B68-43D9-9A54-2B0BC7589EC3}"_guid;
inline constexpr Guid ScanlessFiles = "{B21458B3-E09C-4B7D-B787-DE6D4AF937C2}"_guid;
inline constexpr Guid OneTimeDefinitions = "{F5F6C8C7-88A6-447F-A4D5-71AE74ECBCFD}"_guid;
inline constexpr Guid QuickScan = "{A56E85B7-93E4-4A9C-868C-D3F0867B686C}"_guid;
inline constexpr Guid WindowsTemp = "{514497FA-123A-4AB3-A297-1F04CC38D1AD}"_guid;
inline constexpr Guid IETemp = "{4293CBF3-A78C-4755-9B31-E429ECFD5317}"_guid;
inline constexpr Guid IEHistory = "{8292CE11-2729-42F5-935A-FBE778EFDF92}"_guid;
inline constexpr Guid DiskDefrag = "{3885295C-6802-4067-AF59-BBF01179D06C}"_guid;
inline constexpr Guid RegClean = "{6AFB1D6E-27C1-47AB-9266-82A9A6B39C55}"_guid;
inline constexpr Guid Wupx = "{93EABF57-913B-4AF4-ADFC-23D14401B17C}"_guid;

// Has the data provider's service look at its dates again, once a day.
inline constexpr Guid ServiceNotify = "{D93C3AF1-28D9-4A95-BA01-15DD24C06767}"_guid;

// Each brings one snoozed element back.
inline constexpr Guid RestoreAQU = "{0BA22E80-4A83-4EE9-8BD9-6E9CC0467C22}"_guid;
inline constexpr Guid RestoreAP = "{C00D36A8-FEED-4D44-B8D7-A5205EC08473}"_guid;
inline constexpr Guid RestoreShields = "{2A3426D9-46B2-41FD-95F6-E8AC21AEE0E5}"_guid;
inline constexpr Guid RestoreAPPortal = "{C13D2426-C342-48F0-AEBB-B9769B54D0B5}"_guid;
inline constexpr Guid RestoreEmailIn = "{71442413-7933-4B53-9F06-A4A15DEAF723}"_guid;
inline constexpr Guid RestoreEmailOut = "{CA35D83E-8227-4639-8D61-8AEFBD3BD857}"_guid;
inline constexpr Guid RestoreFW = "{B4F2C868-C59A-4F50-8BCB-B9DFD8971E90}"_guid;
inline constexpr Guid RestoreIDS = "{B91FBC78-9696-479C-A7F2-AC34883F9C2D}"_guid;
inline constexpr Guid RestoreOBD = "{BB5AEB30-B216-456A-BF84-69BFA9307EAB}"_guid;
inline constexpr Guid RestoreSilentMode = "{FAD12BB4-6626-40DE-8E0D-8ABA67FC866E}"_guid;
inline constexpr Guid RestoreGamerMode = "{8F574B39-4CCA-4052-A35F-5CE0B969942D}"_guid;
inline constexpr Guid RestoreBrowser = "{6BD0BEEE-0843-4C7A-B0C5-A6CF7E7F4D4C}"_guid;
inline constexpr Guid RestoreTAS = "{1BFEBB83-39E0-475D-B0CD-F9C595AED769}"_guid;
inline constexpr Guid RestoreQorProtect = "{A4525F1E-175A-4672-A61F-03607C0C76A1}"_guid;
inline constexpr Guid RestoreSpyware = "{1C12E4A1-C028-4B6B-9DDA-85C634A3D353}"_guid;

}  // namespace zv::job
