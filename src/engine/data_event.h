// A named cell through which a producer hands a value to elements. Any thread may call. Setting
// never fires; listeners run on the thread that fires, with no lock of the cell held.
#pragma once

#include <map>

#include "platform/kq/listener_list.h"
#include "platform/kq/lock_order.h"
#include "platform/kq/object.h"
#include "platform/kq/property_bag.h"

namespace zv {

class DataEvent;

class DataEventListener : public IObject {
 public:
  virtual void OnDataChanged(DataEvent& event) = 0;
};

// It keeps a DWORD, a time and a text side by side, and knows which was set last.
class DataEvent : public ObjectBase {
 public:
  // Throws for an empty name.
  explicit DataEvent(TextView name);

  const Text& name() const { return name_; }

  HRESULT Subscribe(const Ref<DataEventListener>& listener);
  HRESULT Unsubscribe(DataEventListener* listener);
  void Fire();

  DWORD GetDword() const;
  SystemTime GetTime() const;
  std::optional<Text> GetString() const;  // Only when a text was set last.
  std::optional<StringObject> GetStringObject() const;
  Value GetValue() const;  // Whichever was set last.

  // True when that changed the value, or which kind of value the cell holds.
  bool SetDword(DWORD value);
  bool SetTime(const SystemTime& time);
  bool SetString(TextView text);
  bool SetStringFromObject(const StringObject& object);

  // In one step: an empty text, a zero time, and `value` for those who read the DWORD.
  bool SetMissing(DWORD value);

  // SetDword, and Fire when it changed something.
  void Publish(DWORD value);

  // Takes a bool, DWORD, time or text from the bag; E_FAIL for anything else.
  HRESULT UpdateFromBag(DWORD key, const PropertyBag& bag, bool fire);

 protected:
  virtual void OnFirstListener() {}
  virtual void OnLastListener() {}

 private:
  enum class Kind { kDword, kTime, kText };

  template <class Field, class Given>
  bool Store(Kind kind, Field& field, const Given& value);

  const Text name_;
  SubscriberList<DataEventListener, DataEvent*> listeners_{[this] { OnFirstListener(); },
                                                           [this] { OnLastListener(); }};

  mutable LeafMutex value_mutex_{"a data event's value"};
  Kind kind_ = Kind::kDword;
  DWORD dword_ = 0;
  SystemTime time_;
  Text text_;
};

// All data events of the service, by their case-sensitive names. Any thread may call.
class DataEventRegistry {
 public:
  // Both give null for an empty name, and after Close.
  Ref<DataEvent> GetOrCreate(TextView name);
  Ref<DataEvent> Find(TextView name) const;

  void Close();

 private:
  mutable LeafMutex mutex_{"the data events' registry"};
  std::map<Text, Ref<DataEvent>, std::less<>> events_;
  bool closed_ = false;
};

// The names that sources and elements share, each followed by an element id.
Text MakeHealthName(DWORD id);
Text MakeIgnoreHealthName(DWORD id);
Text MakeIgnoreHealthName(DWORD id, DWORD sub_item);  // One of the flags that it combines.
Text MakeErrorName(DWORD source_id);

}  // namespace zv
