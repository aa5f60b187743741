// The keys of an element's data and of a request, and the numbers that stand under them.
#pragma once

#include <optional>

#include "platform/os/types.h"

namespace zv {

// -1: a source has no value, or a field is not set.
inline constexpr DWORD kNone = 0xFFFFFFFF;

// The longest text, in characters, that a stored setting takes as its value. Standard users may
// write some texts, and one reply must still hold every element.
inline constexpr std::size_t kMaxStoredText = 4096;

namespace key {

inline constexpr DWORD Id = 0;

// Permissions: present and not 0 when the user may.
inline constexpr DWORD MaySet = 1;
inline constexpr DWORD MayFix = 2;
inline constexpr DWORD MayShowOptions = 3;
inline constexpr DWORD MayLaunch = 4;
inline constexpr DWORD MayIgnoreHealth = 6;

inline constexpr DWORD Value = 1000;
inline constexpr DWORD DefaultValue = 1001;
inline constexpr DWORD Status = 1002;
inline constexpr DWORD IgnoreHealth = 1003;
inline constexpr DWORD SubStatus = 1004;
inline constexpr DWORD ItemGuid = 1005;
inline constexpr DWORD Delegate = 1045;  // The element that carries out this one's actions.
inline constexpr DWORD ChildrenStatus = 2000;
// 2001 to 2011 hold extra values, whose meaning is the element's own.
inline constexpr DWORD UiKind = 2100;
inline constexpr DWORD Action = 2101;  // An action id, or the path of a program.
inline constexpr DWORD ProgramArguments = 2102;
inline constexpr DWORD Link = 2103;
inline constexpr DWORD LinkWithLanguage = 2104;
inline constexpr DWORD LinkWithParameters = 2105;
inline constexpr DWORD FixAction = 2107;
inline constexpr DWORD RawState = 2108;
inline constexpr DWORD SourceError = 2109;

// In a request, beside Id and Value.
inline constexpr DWORD Operation = 2106;
inline constexpr DWORD SubItem = 2110;

}  // namespace key

// The sub-items of an ignore-health flag: who has asked for the health to be ignored.
namespace sub_item {
inline constexpr DWORD User = 0;
inline constexpr DWORD GamerMode = 2;
}  // namespace sub_item

// The action types of a client element, which are also the operations of a request.
namespace op {

inline constexpr DWORD Set = 0;
inline constexpr DWORD Fix = 1;  // Switch on, or restore the default.
inline constexpr DWORD ShowOptions = 2;
inline constexpr DWORD Launch = 3;
inline constexpr DWORD IgnoreHealth = 4;
inline constexpr DWORD Delete = 5;

}  // namespace op

// The key that permits an operation; nothing for one that no key permits.
constexpr std::optional<DWORD> PermissionKeyFor(DWORD operation) {
  switch (operation) {
    case op::Set:
    case op::Delete: return key::MaySet;
    case op::Fix: return key::MayFix;
    case op::ShowOptions: return key::MayShowOptions;
    case op::Launch: return key::MayLaunch;
    case op::IgnoreHealth: return key::MayIgnoreHealth;
    default: return std::nullopt;
  }
}

namespace status {

inline constexpr DWORD Good = 1;
inline constexpr DWORD Warning = 2;
inline constexpr DWORD AtRisk = 3;
// Either of these decides a combined status at once.
inline constexpr DWORD Pending = 4;
inline constexpr DWORD Unavailable = 5;

}  // namespace status

// Why a backup or tune-up element has its status.
namespace sub_status {

inline constexpr DWORD Normal = 0;
inline constexpr DWORD NotConfigured = 1;
inline constexpr DWORD NeverRun = 2;
inline constexpr DWORD InGrace = 3;
inline constexpr DWORD Optional = 4;  // Not configured, and not expected to be.
inline constexpr DWORD LowStorage = 6;
inline constexpr DWORD NoStorage = 7;
inline constexpr DWORD SwitchedOff = 14;

}  // namespace sub_status

namespace user_class {

inline constexpr DWORD FullRights = 0;
inline constexpr DWORD Standard = 1;

}  // namespace user_class

}  // namespace zv
