// kqGEvt.dll: events between the processes of the suite, through a hub in the service host. Any
// thread may call.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"
#include "platform/kq/subscription.h"

namespace zv {

inline constexpr TextView kGlobalEventModule = u"kqGEvt.dll";
inline constexpr Guid kGlobalEventsClass = "{852D6D25-4C8D-485F-9D2B-9E578F2FB319}"_guid;
inline constexpr Guid kGlobalEventHubClass =
    "{D41C6A08-93F5-4E27-B6A9-1C50E8F7D232}"_guid;  // IService

// Far above what the suite posts, which is a few short texts at most.
inline constexpr std::size_t kMaxPostSize = std::size_t{64} << 10;

struct GlobalEvent {
  static constexpr DWORD kPosted = 2;
  static constexpr DWORD kAwaited = 5;

  Guid id;
  DWORD flags = kPosted;
  PropertyBag data;

  // What the receiver of an awaited event fills in.
  OptionalBag reply;
  std::int32_t result = 0;
};

class IGlobalEventSink : public IObject {
 public:
  static constexpr Guid kIid = "{06D64BBC-B31A-4B5F-8D10-9E600B44EB41}"_guid;

  // On the module's threads. Posted events of one id come in order, on one thread.
  virtual void OnEvent(GlobalEvent& event) = 0;

  // The hub was lost and found again, so events may have been missed: the sink reads afresh what
  // they would have told it. On the thread of OnEvent.
  virtual void OnEventsMissed() {}
};

class IGlobalEventSender : public IObject {
 public:
  // Waits, without limit, for the calling user's answering sink, and fills in `reply` and `result`.
  // Fails at once when there is none, and when it dies.
  virtual HRESULT Send(GlobalEvent& event) = 0;

  // Reaches every subscriber of the event; from a standard user, only his own. The event, with
  // its data, may take kMaxPostSize bytes; a larger one is refused with E_INVALIDARG.
  virtual HRESULT Post(const GlobalEvent& event) = 0;
};

class IGlobalEventSubscriber : public IObject {
 public:
  // An answering sink also gets what its user sends. A user has one for each event at most.
  enum class Role { kListener, kAnswerer };

  // The subscriber holds the sink until it is unsubscribed, which waits for a running call of it,
  // unless that is the caller.
  virtual HRESULT Subscribe(const Guid& event, Ref<IGlobalEventSink> sink, Role role,
                            DWORD& cookie) = 0;
  virtual HRESULT Unsubscribe(DWORD cookie) = 0;
};

// Ends a sink's subscription, given by its cookie, when it goes.
using GlobalEventSubscription = Subscription<IGlobalEventSubscriber, DWORD>;

class IGlobalEvents : public IObject {
 public:
  static constexpr Guid kIid = "{9E28EDF3-392D-4EB6-B0D6-D0D99361105F}"_guid;

  // Whether the hub could be reached. Without it there is neither sender nor subscriber.
  virtual bool IsReady() = 0;
  virtual HRESULT GetSender(Ref<IGlobalEventSender>& out) = 0;
  virtual HRESULT GetSubscriber(Ref<IGlobalEventSubscriber>& out) = 0;
};

}  // namespace zv
