// The element provider of the service: it owns the service's elements and data events, knows which
// ids are served, and speaks to the clients. Elements reach each other only through it.
//
// The host's thread initializes, connects and shuts it down; everything else may be called from any
// thread. No lock of it is held while an element runs.
#pragma once

#include <map>
#include <shared_mutex>

#include "platform/kq/lock_order.h"
#include "sdk/suite/ipc.h"
#include "src/engine/element_impl.h"
#include "src/engine/element_provider.h"
#include "src/engine/work_item_pool.h"

namespace zv {

class ServerComm final : public Object<IMessageHandler, ElementProvider> {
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
  bool IsStopping() const override { return stopping_; }

  // Elements

  Result RegisterElement(const Ref<ElementImpl>& element, bool add_to_map) override;
  std::vector<DWORD> ElementIds() const;
  Ref<ElementImpl> GetElement(DWORD id) override;
  bool IsElementEnabled(DWORD id) override;
  Ref<ElementImpl> GetEnabledElement(DWORD id) override;
  const PropertyBag* GetElementDirectory() override;
  std::optional<Text> GetProviderModule(DWORD id) override;
  CalendarAlarm& calendar() override { return calendar_; }

  // Data events

  Ref<DataEvent> GetDataEvent(TextView name) override { return data_events_.GetOrCreate(name); }
  Ref<DataEvent> FindDataEvent(TextView name) const override;
  DWORD GetDataEventDword(TextView name) const override;
  Ref<DataEvent> BindDataEvent(DWORD source_id, TextView name) override;

  // Requests and saved values

  HRESULT SendRequest(DWORD target_id, DWORD operation, Value value, DWORD addressed_id = 0,
                      DWORD sub_item = 0) override;
  HRESULT SetSilentModeAutoActive(bool active) override;
  HRESULT SetElementInt(DWORD id, std::int32_t value) override;
  HRESULT SwitchDependentElement(bool on, DWORD dependent_id, DWORD source_id,
                                 TextView name) override;
  HRESULT SaveElementValue(DWORD id, DWORD value) override;
  HRESULT LoadElementValue(DWORD id, DWORD& value) override;

  // The channel

  void PublishElementData(const PropertyBag& data) override;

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
