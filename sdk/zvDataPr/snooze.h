// Asks the user when features that are being switched off should come back, and arms the jobs that
// bring them back. It does not switch anything: the caller writes the new values afterwards. It
// runs on the user interface's thread, and blocks it while the dialog is open.
#pragma once

#include "platform/kq/interface.h"
#include "platform/os/desktop.h"
#include "sdk/zvDataPr/element_ids.h"

namespace zv {

class ISnooze : public IObject {
 public:
  static constexpr Guid kIid = "{ACD05031-81D7-43C0-AF66-6E5F46B972D2}"_guid;

  // For features that are being switched back it only cancels the jobs. S_FALSE when the user
  // cancelled; E_FAIL without a dialog, and when a feature would not come back.
  virtual HRESULT SnoozeFeatures(WindowHandle parent, const DWORD* ids, DWORD count,
                                 const std::int32_t* new_values) = 0;

  // Each feature goes into its snoozed state.
  virtual HRESULT SnoozeFeaturesNoValues(WindowHandle parent, const DWORD* ids, DWORD count) = 0;
};

inline constexpr Guid kSnoozeClass = ISnooze::kIid;

// Most features are snoozed by switching them off; these three by switching them on.
constexpr std::int32_t SnoozedValueOf(DWORD id) {
  return id == id::OBD || id == id::SilentModeManual || id == id::GamerModeManual;
}

}  // namespace zv
