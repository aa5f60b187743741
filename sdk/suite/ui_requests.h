// What the suite's user-interface processes can be asked to show. Each serves one session.
#pragma once

#include "platform/os/guid.h"
#include "platform/os/text.h"

namespace zv::ui {

// ---- The main user interface's channel

// It holds this name while it is getting ready.
inline Text ReadyMutexName(DWORD session) {
  return Concat(u"UI.IPC.Ready.{93102221-81C0-4c5c-8682-5BE4E92D8A1A}", session);
}

inline Text MainChannelName(DWORD session) {
  return Concat(u"{436E95FE-192E-469f-8F34-5038FBA89BF4}", session);
}

inline constexpr Guid ShowPanelRequest = "{7558CD7E-89F0-4C84-BCDA-ED9713E0DF91}"_guid;

namespace panel_key {
inline constexpr DWORD Panel = 0;
inline constexpr DWORD IsMainWindow = 1;
inline constexpr DWORD Mode = 2;
inline constexpr DWORD Parent = 3;  // An int.
inline constexpr DWORD FromElement = 4;
}  // namespace panel_key

inline constexpr DWORD kModalPanelMode = 0;
inline constexpr DWORD kDefaultPanelMode = 1;  // Not sent.

inline constexpr Guid kMainPanel = "{0B373551-AADD-451B-B1AB-A6AD72097AD5}"_guid;
inline constexpr Guid kOtherMainPanel = "{5ABC34AE-1037-4F5D-BF93-B2B74C80B5F7}"_guid;
inline constexpr Guid kDetailsPanel = "{5D307D63-5395-435D-BA04-D9E50F7EB3E9}"_guid;
inline constexpr Guid kFixPanel = "{325980EC-F1DD-446F-905C-224BCE3F3F32}"_guid;
inline constexpr Guid kExtraPanel = "{381540C9-C249-4F18-B443-60F4CCE7E44A}"_guid;

// ---- The main user interface's global events

inline constexpr Guid UiCommandEvent = "{B55D031D-8DDD-4A1B-9998-99583461BAF0}"_guid;

namespace command_key {
inline constexpr DWORD Parent = 0;
inline constexpr DWORD Session = 1;
inline constexpr DWORD List = 2;
inline constexpr DWORD Accepted = 3;  // In the reply.

// In each bag of the list; and in the arguments of kScanCommand.
inline constexpr DWORD Code = 0;
inline constexpr DWORD Arguments = 1;
inline constexpr DWORD ScanSwitch = 1;
}  // namespace command_key

inline constexpr DWORD kScanCommand = 1;

inline constexpr Guid CommandSwitchEvent = "{C549D8DA-60DB-4A4F-888E-0A8DEF7027B8}"_guid;

namespace switch_key {
inline constexpr DWORD Switch = 0;
inline constexpr DWORD Parent = 1;
inline constexpr DWORD Session = 2;
}  // namespace switch_key

inline constexpr char16_t kQuickScanSwitch[] = u"/QUICK";
inline constexpr char16_t kFullScanSwitch[] = u"/L";

// ---- The channels of the message centre, the options window and the scanless window

inline constexpr TextView kMessageCenterChannel = u"RaRareSession_MessageCenter_";
inline constexpr TextView kOptionsChannel = u"RaRareSession_Options_";
inline constexpr TextView kScanlessChannel = u"RaRareSession_Scanless_";

inline Text SessionChannelName(TextView prefix, DWORD session) {
  return Concat(prefix, session < 10 ? u"0" : u"", session);
}

inline constexpr Guid GetProcessIdRequest = "{0B724835-D4CB-4014-AD03-7157FFB002B1}"_guid;
inline constexpr DWORD kProcessIdKey = 0;

inline constexpr Guid ShowMessageCenterRequest = "{1A563770-AD27-4FD1-8686-C8C51733D018}"_guid;
inline constexpr Guid ShowOptionsRequest = "{D3BA1778-BA32-41D0-BD25-B67DB0E13E5B}"_guid;
inline constexpr Guid ShowScanlessRequest = "{295EC76D-9CE4-4ACA-99D2-4A116E9644AD}"_guid;
inline constexpr DWORD kSubjectKey = 5;  // The message centre's command line, or the options' page.

// Views of the message centre.
inline constexpr Guid kQuarantineView = "{5A002166-E96D-4817-BA3C-379555140F57}"_guid;
inline constexpr Guid kUnresolvedRisksView = "{002F1D4B-400A-4BC3-82D4-2BAB1B0E8870}"_guid;
inline constexpr Guid kResolvedRisksView = "{300C45C0-ACA0-45DE-BEDA-83A7900F1617}"_guid;
inline constexpr Guid kPerformanceView = "{29878629-E137-4F63-A89F-288288AE4ABB}"_guid;
inline constexpr Guid kRecentHistoryView = "{D95BE975-071A-4825-B454-C8DC81BD63D8}"_guid;

}  // namespace zv::ui
