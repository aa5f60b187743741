// The element provider: it owns the service's elements and data events, knows which ids are served,
// and speaks to the clients. Elements reach each other only through it.
//
// The host's thread initializes, connects and shuts it down; everything else may be called from any
// thread. No lock of it is held while an element runs.
#pragma once

#include <map>
#include <shared_mutex>

#include "platform/kq/lock_order.h"
#include "sdk/suite/ipc.h"
#include "src/engine/calendar_alarm.h"
#include "src/engine/element_impl.h"
#include "src/engine/work_item_pool.h"

namespace zv {

class ServerComm final : public Object<IMessageHandler> {
 public:
  // Where elements keep a value while another has switched them off.
  static constexpr TextView kSavedValuesKey = u"Dynamic\\Zovalis\\Settings\\Elements";

  // Registers every element and starts none.
  using Catalogue = std::function<void(ServerComm&)>;

  explicit ServerComm(Catalogue create_elements) : create_elements_(std::move(create_elements)) {}

  Result Initialize() override;

  // Opens the element channel. Shutdown is due after Initialize whether or not this succeeds.
  HRESULT Connect();
  void Shutdown();
  bool IsStopping() const { return stopping_; }

  // Elements

  // A later element replaces an earlier one with the same id.
  Result RegisterElement(const Ref<ElementImpl>& element, bool add_to_map);
  std::vector<DWORD> ElementIds() const;

  // The element, started, which can take minutes. Null when there is none, or when stopping.
  Ref<ElementImpl> GetElement(DWORD id);
  bool EnsureElement(DWORD id) { return GetElement(id) != nullptr; }

  // Whether clients may reach that id here, by the element directory.
  bool IsElementEnabled(DWORD id);
  Ref<ElementImpl> GetEnabledElement(DWORD id);

  // Element id to provider name. Loaded on first need; null while that fails.
  const PropertyBag* GetElementDirectory();
  std::optional<Text> GetProviderModule(DWORD id);

  // Wakes the elements whose data the calendar changes.
  CalendarAlarm& calendar() { return calendar_; }

  // Data events

  // For producers: creates it where it is missing. Null only after Shutdown.
  Ref<DataEvent> GetDataEvent(TextView name) { return data_events_.GetOrCreate(name); }

  // For consumers: null, or kNone, unless a producer has created it.
  Ref<DataEvent> FindDataEvent(TextView name) const;
  DWORD GetDataEventDword(TextView name) const;

  // The same after starting the producer, unless its id is 0 or kNone. When that start was cut
  // short it throws, so that the consumer too starts again rather than stay without a value. An
  // element that wants to hear of changes uses ElementImpl::Bind.
  Ref<DataEvent> BindDataEvent(DWORD source_id, TextView name);

  // Requests and saved values; each gives E_FAIL when the element or the key is missing

  // The request names `addressed_id`, or the target when that is 0.
  HRESULT SendRequest(DWORD target_id, DWORD operation, Value value, DWORD addressed_id = 0,
                      DWORD sub_item = 0);
  HRESULT SetSilentModeAutoActive(bool active);
  HRESULT SetElementInt(DWORD id, std::int32_t value);

  // Switching off saves the source's value; switching on brings the saved value, or 1, back.
  HRESULT SwitchDependentElement(bool on, DWORD dependent_id, DWORD source_id, TextView name);

  HRESULT SaveElementValue(DWORD id, DWORD value);
  HRESULT LoadElementValue(DWORD id, DWORD& value);  // Leaves `value` when none is saved.

  // The channel

  // Queues an element's pushed form for every client.
  void PublishElementData(const PropertyBag& data);

  HRESULT OnMessage(const Guid& message, const Peer& peer, const OptionalBag& request,
                    OptionalBag& reply) override;

 private:
  bool WaitForSettings();
  bool LoadElementRegistrations();

  void Disconnect();
  PropertyBag ReadElements(const Peer& peer, const PropertyBag& request);
  HRESULT ApplyElementRequest(const Peer& peer, PropertyBag request);
  void RefreshDateElements();

  const Catalogue create_elements_;
  std::atomic<bool> stopping_ = false;
  os::Event stop_event_;

  mutable RankedSharedMutex<LockRank::kLeaf> map_mutex_{"ServerComm's element map"};
  std::map<DWORD, Ref<ElementImpl>> elements_;

  RankedMutex<LockRank::kBackEndCall> registration_mutex_{"ServerComm's registration lock"};
  std::atomic<bool> directory_loaded_ = false;
  PropertyBag directory_;  // Never changes once it is loaded.

  DataEventRegistry data_events_;
  CalendarAlarm calendar_;
  SharedRef<IServerChannel> channel_;
  WorkItemPool pool_;
};

}  // namespace zv
