// The module's classes that the suite's job manager runs; see sdk/suite/job_manager.h.
#pragma once

#include "platform/os/guid.h"

namespace zv {

// Sets an element's value. Its parameters are the two below.
inline constexpr Guid kSetElementValueActionClass = "{383933C3-7099-4361-82B2-2F4776B27F97}"_guid;
inline constexpr DWORD kElementParameter = 0;
inline constexpr DWORD kValueParameter = 1;

// Has the service compute its date and job elements again.
inline constexpr Guid kServiceNotifyJobClass = "{A83D78BC-A26A-4CD7-8F33-428E9E3A26CB}"_guid;

// Ends a grace period. The parameter may name another value than "Grace".
inline constexpr Guid kHealthGraceResetClass = "{1024CFDA-EAEE-4BB0-BD71-431A2710F99A}"_guid;
inline constexpr DWORD kGraceNameParameter = 0;

// Fixes a list of elements.
inline constexpr Guid kRefreshJobClass = "{BC0A6B87-61A5-4CDC-BF12-8A89D0FCB2FF}"_guid;

}  // namespace zv
