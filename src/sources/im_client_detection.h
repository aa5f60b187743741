// Has the messenger module look for instant-messaging clients, two minutes after messenger
// protection is on and silent mode is off. It follows both as a client of the service.
//
// The plug-in's thread starts and stops it, the timer's thread detects, and the delivery thread
// reports changes. Its lock is never held while it waits for any of them.
#pragma once

#include "platform/kq/lock_order.h"
#include "platform/kq/object.h"
#include "platform/os/timer.h"
#include "sdk/suite/im_config.h"
#include "sdk/zvDataPr/data_provider.h"

namespace zv {

class IMClientDetection final : public Object<ElementDataListener> {
 public:
  static constexpr Duration kDelay = 120000ms;

  IMClientDetection();

  // Arms or disarms the timer by the last known values.
  void Evaluate();
  void Stop();

 private:
  struct Watched {
    DWORD id;
    DWORD value;
    Ref<IElementData> element;
    ElementSubscription subscription;
  };

  void OnTimer(const os::Event& stop);
  void OnElementDataChanged(Cookie cookie) override;
  void Subscribe();

  // These need the lock.
  void ReadValues();
  bool ConditionsHold() const;

  RankedMutex<LockRank::kFollower> mutex_{"IMClientDetection's lock"};
  Watched silent_mode_;
  Watched protection_;
  bool armed_ = false;  // Stays set after the expiry, until the conditions cease to hold.

  // Used by the timer's thread alone, until Stop has ended it.
  Ref<IDataProvider> provider_;
  Ref<IImConfig> config_;

  os::Timer timer_;
};

}  // namespace zv
