// kqGEvt.dll. A posted event goes to the hub, which pushes it to everyone. A sent event goes
// straight to a channel that its answerer serves, so the sender learns at once when that is missing
// or dies.
#include "sdk/suite/global_events.h"

#include "platform/kq/class_factory.h"
#include "platform/kq/listener_list.h"
#include "sdk/suite/message_handler.h"
#include "sdk/suite/service.h"
#include "suite/common/siblings.h"

namespace zv::suite {
namespace {

constexpr TextView kHubChannel = u"kqGEvt";
constexpr Guid kEventMessage = "{5F2B8C71-0A4D-4E93-9B16-7D3C5A8E20F4}"_guid;

enum Field : DWORD { kId, kFlags, kData, kReply, kResult, kOnlyForUser };

Text AnswerChannel(const Guid& event) {
  return Concat(kHubChannel, u"_", os::CurrentUser(), u"_", GuidToString(event));
}

PropertyBag ToBag(const GlobalEvent& event) {
  return {{kId, event.id}, {kFlags, event.flags}, {kData, event.data}};
}

GlobalEvent FromBag(const PropertyBag& bag) {
  return {bag.Get<Guid>(kId).value_or(kNullGuid), bag.GetDword(kFlags).value_or(0),
          bag.Get<PropertyBag>(kData).value_or(PropertyBag())};
}

class Hub final : public Object<IService> {
 public:
  HRESULT Start() override {
    return Guarded(E_OUTOFMEMORY, [&] {
      const auto relay = [this](const Peer& peer, PropertyBag event, OptionalBag&) {
        if (!peer.full_rights) event.SetDword(kOnlyForUser, peer.user);
        return channel_->Broadcast(kEventMessage, event);
      };
      return Serve(kHubChannel, {{kEventMessage, relay}}, channel_);
    });
  }

  void Stop() override {
    if (channel_) channel_->Close();
  }

 private:
  Ref<IServerChannel> channel_;
};

class Sender final : public Object<IGlobalEventSender> {
 public:
  explicit Sender(Ref<IClientChannel> hub) : hub_(std::move(hub)) {}

  HRESULT Send(GlobalEvent& event) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      Ref<IClientChannel> answerer;
      OptionalBag answer;
      HRESULT result = OpenChannel(AnswerChannel(event.id), answerer);
      if (Succeeded(result)) result = answerer->Call(kEventMessage, ToBag(event), answer);
      if (answer) {
        event.reply = answer->Get<PropertyBag>(kReply);
        event.result = answer->Get<std::int32_t>(kResult).value_or(0);
      }
      return result;
    });
  }

  HRESULT Post(const GlobalEvent& event) override {
    OptionalBag unused;
    return Guarded(E_OUTOFMEMORY, [&] { return hub_->Call(kEventMessage, ToBag(event), unused); });
  }

 private:
  const Ref<IClientChannel> hub_;
};

HRESULT ServeAnswers(const Guid& id, const Ref<IGlobalEventSink>& sink, Ref<IServerChannel>& out) {
  const auto answer = [sink](const Peer& peer, const PropertyBag& request, OptionalBag& reply) {
    if (peer.user != os::CurrentUser()) return E_ACCESSDENIED;
    GlobalEvent event = FromBag(request);
    sink->OnEvent(event);
    reply = PropertyBag{{kResult, event.result}};
    if (event.reply) reply->Set(kReply, *event.reply);
    return S_OK;
  };
  return Serve(AnswerChannel(id), {{kEventMessage, answer}}, out);
}

class Subscriber final : public Object<IGlobalEventSubscriber> {
 public:
  HRESULT Connect() {
    const auto deliver = [sinks = sinks_](const Peer&, const PropertyBag& event, OptionalBag&) {
      const auto user = event.GetDword(kOnlyForUser);
      if (!user || user == os::CurrentUser()) sinks->Deliver(FromBag(event));
      return S_OK;
    };
    const HRESULT opened = OpenChannel(kHubChannel, hub_);
    return Failed(opened) ? opened : hub_->RegisterHandler(kEventMessage, MakeHandler(deliver));
  }

  HRESULT Subscribe(const Guid& id, Ref<IGlobalEventSink> sink, Role role, DWORD& cookie) override {
    if (!sink) return E_POINTER;
    return Guarded(E_OUTOFMEMORY, [&] {
      Ref<IServerChannel> answers;  // The callback owns it, so it closes with the subscription.
      const HRESULT serving = role == Role::kAnswerer ? ServeAnswers(id, sink, answers) : S_OK;
      if (Failed(serving)) return serving;
      cookie = sinks_->Add([id, sink, answers](GlobalEvent event) {
        if (event.id == id) sink->OnEvent(event);
      });
      return S_OK;
    });
  }

  HRESULT Unsubscribe(DWORD cookie) override { return sinks_->Remove(cookie) ? S_OK : E_NOT_FOUND; }

 private:
  const std::shared_ptr<CallbackList<GlobalEvent>> sinks_ =
      std::make_shared<CallbackList<GlobalEvent>>();
  Ref<IClientChannel> hub_;
};

class GlobalEvents final : public Object<IGlobalEvents> {
 public:
  GlobalEvents() : opened_(OpenChannel(kHubChannel, hub_)) {}

  bool IsReady() override { return Succeeded(opened_); }

  HRESULT GetSender(Ref<IGlobalEventSender>& out) override {
    if (!IsReady()) return opened_;
    return Guarded([&] { out = MakeRef<Sender>(hub_); }) ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT GetSubscriber(Ref<IGlobalEventSubscriber>& out) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      const auto subscriber = MakeRef<Subscriber>();
      const HRESULT connected = subscriber->Connect();
      if (Succeeded(connected)) out = subscriber;
      return connected;
    });
  }

 private:
  Ref<IClientChannel> hub_;
  const HRESULT opened_;
};

constexpr ClassEntry kClasses[] = {
    {kGlobalEventsClass, MakeFactory<GlobalEvents>},
    {kGlobalEventHubClass, MakeFactory<Hub>},
};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
