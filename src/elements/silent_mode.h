// Silent mode pauses the scheduled jobs: automatically while something is being detected, or by
// hand. Its elements and those of gamer mode share one state, an automatic and a manual flag.
#pragma once

#include <memory>

#include "platform/kq/data_lock.h"
#include "sdk/zvDataPr/silent_mode.h"
#include "src/elements/user_element.h"

namespace zv {

class SilentModeBase : public UserElement {
 public:
  // All elements of the mode get the same mutex. A request reads the state, acts on it and writes
  // it, so they take their requests one at a time.
  SilentModeBase(ElementDescriptor descriptor, std::shared_ptr<RequestMutex> requests)
      : UserElement(std::move(descriptor)), requests_(std::move(requests)) {}

  HRESULT ApplyRequest(PropertyBag& bag) final;

  // What gamer mode left switched off while neither side is on: at the start of the service, since
  // the automatic side does not outlive it, and a restore may have failed or not been handled.
  // Comes back as at the end of the mode.
  HRESULT RestoreLeftOverFeatures();

 protected:
  void Start() override;

  // Runs under the mutex. It checks the request before it looks for the items that it reads.
  virtual HRESULT Apply(PropertyBag& bag) = 0;

  // The value, and what every element of the mode shows beside it.
  void Show(bool on, const Permissions& permissions = {.set = 1, .options = 1});

  // Forwards to a stored value, and has its item show the write before the next request looks.
  HRESULT Store(DWORD source_id, PropertyBag& bag);

  HRESULT PostSilentModeEvent(const SilentModeEvent& event) const;

  // Restores what gamer mode switched off, with `answer` the restore's. False while the mode cannot
  // let go of what it holds, as when the store refuses: then the side that ends stays on.
  bool RestoreAsTheModeEnds(HRESULT& answer);

  bool HasFlags() const { return automatic_ && manual_; }
  bool HasAutomaticFlag() const { return automatic_ != nullptr; }
  bool HasFullScreenCount() const { return full_screen_count_ != nullptr; }
  // A side is on for any value of its flag but 0, as the display, the jobs and the start all read
  // it: a value that no element writes may still be stored.
  bool IsAutomatic() const { return IsOn(automatic_); }
  bool IsManual() const { return IsOn(manual_); }
  std::int32_t FullScreenCount() const { return DwordOf(full_screen_count_, 0); }

  // The values that a request may give a side or an option: 1 on, 0 off.
  static bool IsModeValue(DWORD value) { return value <= 1; }

 private:
  const std::shared_ptr<RequestMutex> requests_;
  Ref<DataEvent> automatic_;
  Ref<DataEvent> manual_;
  Ref<DataEvent> full_screen_count_;
};

// Whether either side is on.
class ElementSilentMode final : public SilentModeBase {
 public:
  using SilentModeBase::SilentModeBase;

 private:
  HRESULT ComputeData() override;
  HRESULT Apply(PropertyBag& /*bag*/) override { return E_NOTIMPL; }
};

// The automatic side, which takes the detection reports.
class ElementSilentModeAuto : public SilentModeBase {
 public:
  using SilentModeBase::SilentModeBase;

 protected:
  // The counts and the announcement. The jobs and the automatic flag are the caller's, for the
  // side to begin or end as `active` says.
  HRESULT HandleAutoModeRequest(const PropertyBag& report, bool& active);

  // When the automatic side begins the mode.
  HRESULT PauseForAutomaticSide();

  // Clears the automatic flag, and when that ends the mode, first restores what gamer mode switched
  // off and then resumes the jobs: the flags are shared, so the side that gamer mode began may end
  // here. A feature that does not come back stays saved for the next end of the mode or the next
  // start, its health heeded, and the side ends with its failure as the answer. But while the mode
  // cannot let go of what it holds, a health ignored or a state saved, the side stays on, jobs
  // paused and flag set, and the next end tries again.
  HRESULT EndAutomaticSide();

 private:
  void Start() override;
  HRESULT ComputeData() override;
  HRESULT Apply(PropertyBag& bag) override;

  void ClearCounts();

  // True when any count is above 0 afterwards.
  bool UpdateDetectionCounts(const PropertyBag& report, SilentModeEvent& event);

  std::vector<Ref<DataEvent>> counts_;  // In the order of kCounts.
};

class ElementSilentModeManual : public SilentModeBase {
 public:
  using SilentModeBase::SilentModeBase;

 protected:
  // Ending the manual side while the automatic one is off ends the mode, and so restores what gamer
  // mode switched off, whichever of the two manual elements began it. As for the automatic side,
  // the side stays on while the mode cannot let go of what it holds.
  HRESULT Apply(PropertyBag& bag) override;

 private:
  HRESULT ComputeData() override;
  HRESULT SwitchManualSide(const Request& request, PropertyBag& bag);
};

}  // namespace zv
