// The source of intrusion prevention and browser protection. Changes arrive as global events; the
// interface object exists only for the first reading and for each write.
#pragma once

#include "platform/kq/lock_order.h"
#include "sdk/suite/global_events.h"
#include "sdk/suite/intrusion_prevention.h"
#include "src/sources/source.h"

namespace zv {

class AggIDS final : public Extends<Source, IGlobalEventSink> {
 public:
  using Extends::Extends;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  void Disconnect() override;
  void OnEvent(GlobalEvent& event) override;
  void OnEventsMissed() override { ReadState(/*fire=*/true); }

  void SubscribeToEvents();
  void ReadState(bool fire = false);
  HRESULT SetProperty(ids::Property property, DWORD value);

  // Null for a property that is only written.
  Ref<DataEvent> EventFor(ids::Property property) const;

  // These run inside Update.
  Result ReadProperties(ids::IInterface& object, Changes& changes,
                        std::vector<ids::Property>& unset);
  bool JudgeStateEvent(bool on);
  void UpdateComposite(Changes& changes);

  Ref<DataEvent> enabled_;
  Ref<DataEvent> browser_ie_;
  Ref<DataEvent> browser_ff_;
  Ref<DataEvent> browser_composite_;
  Ref<DataEvent> error_;

  Ref<IGlobalEventSubscriber> subscriber_;
  std::vector<GlobalEventSubscription> subscriptions_;

  // Keeps `expected_` in the order in which the writes reach the back end. Held across a write, and
  // taken before the update lock.
  RankedMutex<LockRank::kBackEndCall> write_mutex_{"AggIDS's write lock"};

  // Under Update's lock.
  DWORD expected_ = kNone;  // The state as it was read at the start, or written last.
  bool overruled_once_ = false;
};

}  // namespace zv
