// The hub, in the service host: it relays each posted event to its subscribers.
#include "platform/kq/bag_codec.h"
#include "platform/kq/class_factory.h"
#include "platform/os/text.h"
#include "platform/os/user.h"
#include "suite/common/siblings.h"
#include "suite/global_events/events.h"

namespace zv::suite {
namespace {

class Hub final : public Object<IService> {
 public:
  HRESULT Start() override {
    return Guarded(E_OUTOFMEMORY, [&] {
      const auto relay = [this](const Peer& peer, const PropertyBag& event, OptionalBag&) {
        Bytes encoded;
        EncodeBag(event, encoded);
        const auto id = event.Get<Guid>(kIdField);
        if (!id || encoded.size() > kMaxPostSize) return E_INVALIDARG;
        Audience audience{.topic = *id};
        if (!peer.full_rights) audience.user = peer.user;
        return channel_->Publish(kEventMessage, audience, {}, event);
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

}  // namespace

Text AnswerChannel(const Guid& event) {
  return Concat(kHubChannel, u"_", os::CurrentUser(), u"_", GuidToString(event));
}

PropertyBag ToBag(const GlobalEvent& event) {
  return {{kIdField, event.id}, {kFlagsField, event.flags}, {kDataField, event.data}};
}

GlobalEvent FromBag(const PropertyBag& bag) {
  return {bag.Get<Guid>(kIdField).value_or(kNullGuid), bag.GetDword(kFlagsField).value_or(0),
          bag.Get<PropertyBag>(kDataField).value_or(PropertyBag())};
}

Ref<IClassFactory> MakeHubFactory() { return MakeFactory<Hub>(); }

}  // namespace zv::suite
