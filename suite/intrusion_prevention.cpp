// zvIPS.dll: the interface object of intrusion prevention, and the service that announces changes.
// Suite\IntrusionPrevention: each property under its decimal number.
#include "sdk/suite/intrusion_prevention.h"
#include "platform/kq/class_factory.h"
#include "sdk/suite/global_events.h"
#include "sdk/suite/service.h"
#include "suite/common/siblings.h"
#include "suite/common/state.h"

namespace zv::suite {
namespace {

constexpr TextView kStateName = u"IntrusionPrevention";

constexpr std::pair<ids::Property, Guid> kAnnounced[] = {
    {ids::Property::kEnabled, ids::kStateEvent},
    {ids::Property::kBrowserIE, ids::kBrowserIEEvent},
    {ids::Property::kBrowserFF, ids::kBrowserFFEvent},
};

Text NameOf(ids::Property property) { return Concat(static_cast<DWORD>(property)); }

class Properties final : public Object<ids::IInterface> {
 public:
  Result GetProperty(ids::Property property, DWORD& value) override {
    return Guarded(rc::kOutOfMemory, [&] {
      const HRESULT read = state_.Get(NameOf(property), value);
      if (read == E_NOT_FOUND) return ids::kNoValueYet;
      return Failed(read) ? rc::kFail : rc::kOk;
    });
  }

  Result SetProperty(ids::Property property, DWORD value) override {
    return Guarded(rc::kOutOfMemory, [&] {
      return Failed(state_.Set(NameOf(property), value)) ? rc::kFail : rc::kOk;
    });
  }

  bool IsReady() override {
    os::KeyContents contents;
    const HRESULT read = state_.Read(contents);
    return Succeeded(read) || read == E_NOT_FOUND;
  }

 private:
  State state_{kStateName};
};

class Announcer final : public Object<IService> {
 public:
  HRESULT Start() override {
    return Guarded(E_OUTOFMEMORY,
                   [&] { return state_.Watch([this](TextView name) { Announce(name); }); });
  }

  void Stop() override {
    state_.Unwatch();
    sender_ = nullptr;
  }

 private:
  void Announce(TextView name) {
    for (const auto& [property, event] : kAnnounced) {
      bool on = false;
      if (name != NameOf(property) || Failed(state_.Get(name, on)) || !Connect()) continue;
      sender_->Post({.id = event, .data = {{ids::kOnKey, on}}});
    }
  }

  // On first need: most runs of the host never see a change.
  bool Connect() {
    Ref<IGlobalEvents> events;
    if (!sender_ && Succeeded(CreateSharedObject(kGlobalEventModule, kGlobalEventsClass, events))) {
      events->GetSender(sender_);
    }
    return static_cast<bool>(sender_);
  }

  Ref<IGlobalEventSender> sender_;
  State state_{kStateName};
};

constexpr ClassEntry kClasses[] = {
    {ids::kInterfaceClass, MakeFactory<Properties>},
    {ids::kServiceClass, MakeFactory<Announcer>},
};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
