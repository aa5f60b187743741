// What an element can ask the client to do, under key::Action or key::FixAction.
#pragma once

#include "platform/os/types.h"

namespace zv::action {

inline constexpr DWORD SwitchQuickScan = 1002;
inline constexpr DWORD SwitchFullScan = 1003;
inline constexpr DWORD SwitchDefault = 1004;
inline constexpr DWORD RunTool = 1005;
inline constexpr DWORD ShowMessageCenter = 1006;
inline constexpr DWORD ShowMessagesA = 1007;
inline constexpr DWORD ShowMessagesB = 1008;
inline constexpr DWORD ShowMessagesC = 1009;
inline constexpr DWORD ShowMessagesD = 1010;
inline constexpr DWORD ShowMessagesE = 1011;
inline constexpr DWORD ShowNetworkMap = 1012;
inline constexpr DWORD OpenFirstBrandPage = 1013;
inline constexpr DWORD RunUiModule = 1014;
inline constexpr DWORD OpenSecondBrandPage = 1015;
inline constexpr DWORD ShowMainUi = 1016;
inline constexpr DWORD ShowOptions = 1017;
inline constexpr DWORD RunScanTask = 1018;
inline constexpr DWORD ShowCommandLineRules = 1019;
inline constexpr DWORD ShowCodeInjectionRules = 1020;
inline constexpr DWORD ShowWindowMessageRules = 1021;
inline constexpr DWORD ShowDirectAccessRules = 1022;
inline constexpr DWORD ShowActiveDesktopRules = 1023;
inline constexpr DWORD ShowUncommonRules = 1024;
inline constexpr DWORD ShowComponentRules = 1025;
inline constexpr DWORD ShowLaunchRules = 1026;
inline constexpr DWORD ShowKeyLoggerRules = 1027;
inline constexpr DWORD ShowDetails = 1028;
inline constexpr DWORD ToggleOn = 1029;
inline constexpr DWORD ToggleOff = 1030;
inline constexpr DWORD ShowScanless = 1032;
inline constexpr DWORD CommandQuickScan = 1033;
inline constexpr DWORD CommandFullScan = 1034;
inline constexpr DWORD CommandList = 1035;
inline constexpr DWORD Command7 = 1036;
inline constexpr DWORD Launch50001 = 1037;
inline constexpr DWORD Command5 = 1038;
inline constexpr DWORD Command4 = 1039;
inline constexpr DWORD Command2 = 1040;
inline constexpr DWORD Command6 = 1041;
inline constexpr DWORD Command3 = 1042;
inline constexpr DWORD CommandListToFix = 1043;
inline constexpr DWORD Launch50002 = 1044;
inline constexpr DWORD ShowComControlRules = 1046;
inline constexpr DWORD Launch50004 = 1047;
inline constexpr DWORD ShowFixPanel = 1048;
inline constexpr DWORD ShowExtraPanel = 1050;

// The keys of a local action's arguments. Each is optional.
namespace argument {
inline constexpr DWORD StopWaiting = 1;  // The number of an os::EventHandle, for RunTool.
inline constexpr DWORD Wait = 3;  // Until the program has ended, or the switch is carried out.
inline constexpr DWORD ParentWindow = 4;
inline constexpr DWORD Subject = 5;  // What to show: a text, a page number or a list of commands.
}  // namespace argument

// A switch that was waited for leaves its result number here, when the caller's out bag exists.
inline constexpr DWORD kSwitchResultKey = 3;

// The only action types of id::Statistics.
inline constexpr DWORD SwitchStatistics = 1001;  // Off with a key::Value other than 0, else on.
inline constexpr DWORD ReadStatistics = 1002;    // The out bag is described in statistics_rows.h.

}  // namespace zv::action
