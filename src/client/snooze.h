// The snooze dialog and the jobs that it arms. It belongs to one thread.
#pragma once

#include <span>

#include "platform/kq/object.h"
#include "sdk/suite/message_dialog.h"
#include "sdk/zvDataPr/snooze.h"

namespace zv {

class Snooze final : public Object<IDialogCallback, ISnooze> {
 public:
  HRESULT SnoozeFeatures(WindowHandle parent, const DWORD* ids, DWORD count,
                         const std::int32_t* new_values) override;
  HRESULT SnoozeFeaturesNoValues(WindowHandle parent, const DWORD* ids, DWORD count) override;

  bool OnDialogCommand(WindowHandle dialog, DWORD command) override;

 private:
  HRESULT AskAndArm(WindowHandle parent, std::span<const DWORD> ids,
                    std::span<const std::int32_t> new_values);

  DWORD help_topic_ = 0;  // Of the feature listed last.
};

}  // namespace zv
