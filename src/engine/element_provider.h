// What an element may ask of the provider that owns it: the other elements, the data events, the
// requests and saved values, and the clients, to whom it publishes. Elements reach each other only
// through it, and it knows the element only by its interface, so neither file needs the other's.
// Any thread may call.
#pragma once

#include <optional>

#include "platform/kq/property_bag.h"
#include "src/engine/calendar_alarm.h"
#include "src/engine/data_event.h"

namespace zv {

class ElementImpl;

class ElementProvider : public IObject {
 public:
  virtual bool IsStopping() const = 0;

  // Elements

  // A later element replaces an earlier one with the same id.
  virtual Result RegisterElement(const Ref<ElementImpl>& element, bool add_to_map) = 0;

  // The element, started, which can take minutes. Null when there is none, or when stopping.
  virtual Ref<ElementImpl> GetElement(DWORD id) = 0;
  bool EnsureElement(DWORD id) { return GetElement(id) != nullptr; }

  // Whether clients may reach that id here, by the element directory.
  virtual bool IsElementEnabled(DWORD id) = 0;
  virtual Ref<ElementImpl> GetEnabledElement(DWORD id) = 0;

  // Element id to provider name. Loaded on first need; null while that fails.
  virtual const PropertyBag* GetElementDirectory() = 0;
  virtual std::optional<Text> GetProviderModule(DWORD id) = 0;

  // Wakes the elements whose data the calendar changes.
  virtual CalendarAlarm& calendar() = 0;

  // Data events

  // For producers: creates it where it is missing. Null only after the provider has shut down.
  virtual Ref<DataEvent> GetDataEvent(TextView name) = 0;

  // For consumers: null, or kNone, unless a producer has created it.
  virtual Ref<DataEvent> FindDataEvent(TextView name) const = 0;
  virtual DWORD GetDataEventDword(TextView name) const = 0;

  // The same after starting the producer, unless its id is 0 or kNone. When that start was cut
  // short it throws, so that the consumer too starts again rather than stay without a value. An
  // element that wants to hear of changes uses ElementImpl::Bind.
  virtual Ref<DataEvent> BindDataEvent(DWORD source_id, TextView name) = 0;

  // Requests and saved values; each gives E_FAIL when the element or the key is missing

  // The request names `addressed_id`, or the target when that is 0.
  virtual HRESULT SendRequest(DWORD target_id, DWORD operation, Value value, DWORD addressed_id = 0,
                              DWORD sub_item = 0) = 0;
  virtual HRESULT SetSilentModeAutoActive(bool active) = 0;
  virtual HRESULT SetElementInt(DWORD id, std::int32_t value) = 0;

  // Switching off saves the source's value; switching on brings the saved value, or 1, back.
  virtual HRESULT SwitchDependentElement(bool on, DWORD dependent_id, DWORD source_id,
                                         TextView name) = 0;

  virtual HRESULT SaveElementValue(DWORD id, DWORD value) = 0;
  virtual HRESULT LoadElementValue(DWORD id, DWORD& value) = 0;  // Leaves `value` when none is.

  // The clients

  // Queues an element's pushed form for every client.
  virtual void PublishElementData(const PropertyBag& data) = 0;

 protected:
  ~ElementProvider() = default;
};

}  // namespace zv
