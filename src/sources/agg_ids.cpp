#include "src/sources/agg_ids.h"

#include "src/common/module_loader.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

using ids::Property;

// In the order of the sub-codes with which their failures are reported: from 1, and from 0.
constexpr Guid kEvents[] = {ids::kStateEvent, ids::kSecondStateEvent, ids::kBrowserIEEvent,
                            ids::kBrowserFFEvent};
constexpr Property kShownProperties[] = {Property::kEnabled, Property::kBrowserIE,
                                         Property::kBrowserFF};

constexpr DWORD kNoObjectToWrite = 1;
constexpr DWORD kNoObjectToRead = 3;

Result CreateIdsObject(ModuleLoader& loader, Ref<ids::IInterface>& out) {
  Result result = rc::kFail;
  for (const TextView token : {ids::kDefinitionsModuleToken, ids::kFrameworkModuleToken}) {
    result = loader.LoadFromPathToken(token);
    if (Succeeded(result)) result = loader.CreateObject(ids::kInterfaceClass, out);
    if (Succeeded(result)) break;
    loader.Unload();
  }
  return result;
}

}  // namespace

void AggIDS::Start() {
  enabled_ = Produce(u"IDS");
  browser_ie_ = Produce(u"BrowserIE");
  browser_ff_ = Produce(u"BrowserFF");
  browser_composite_ = Produce(u"BrowserComposite");
  error_ = Produce(MakeErrorName(id()));
  for (const Property property : kShownProperties) EventFor(property)->SetDword(kNone);

  if (!subscriber_) SubscribeToEvents();
  ReadState();
  Source::Start();
}

void AggIDS::SubscribeToEvents() {
  Ref<IGlobalEvents> events;
  HRESULT result = HResultBitsOf(CreateGlobalEventObject(events));
  if (Succeeded(result)) result = events->GetSubscriber(subscriber_);
  if (!subscriber_) return ReportFailure(result);
  DWORD sub_code = 0;
  for (const Guid& event : kEvents) {
    ++sub_code;
    DWORD cookie = 0;
    result = subscriber_->Subscribe(event, this, IGlobalEventSubscriber::Role::kListener, cookie);
    if (Succeeded(result)) {
      subscriptions_.emplace_back(subscriber_, cookie);
      continue;
    }
    ReportFailure(result, sub_code);
  }
}

void AggIDS::Disconnect() {
  subscriptions_.clear();
  subscriber_ = nullptr;
}

Ref<DataEvent> AggIDS::EventFor(Property property) const {
  switch (property) {
    case Property::kEnabled: return enabled_;
    case Property::kBrowserIE: return browser_ie_;
    case Property::kBrowserFF: return browser_ff_;
    default: return nullptr;
  }
}

void AggIDS::ReadState(bool fire) {
  ModuleLoader loader;
  Ref<ids::IInterface> object;
  const Result created = CreateIdsObject(loader, object);
  if (!object) ReportFailure(HResultBitsOf(created), kNoObjectToRead);
  const bool ready = object && ConnectWithRetries([&] {
                       return object->IsReady() ? Attempt::kConnected : Attempt::kRetry;
                     });

  std::vector<Property> unset;
  Update(fire, [&](Changes& changes) {
    changes.SetDword(error_,
                     HResultBitsOf(ready ? ReadProperties(*object, changes, unset) : created));
    UpdateComposite(changes);
    expected_ = enabled_->GetDword();
  });
  for (const Property property : unset) object->SetProperty(property, 1);
}

// The result is that of the last read. A property without a value counts as on.
Result AggIDS::ReadProperties(ids::IInterface& object, Changes& changes,
                              std::vector<Property>& unset) {
  Result result = rc::kOk;
  DWORD sub_code = 0;
  for (const Property property : kShownProperties) {
    DWORD value = kNone;
    result = object.GetProperty(property, value);
    if (result == ids::kNoValueYet) {
      value = 1;
      unset.push_back(property);
    } else if (Failed(result)) {
      ReportFailure(HResultBitsOf(result), sub_code);
    }
    changes.SetDword(EventFor(property), value);
    ++sub_code;
  }
  return result;
}

void AggIDS::OnEvent(GlobalEvent& event) {
  const auto on = event.data.Get<bool>(ids::kOnKey);
  Update(/*fire=*/true, [&](Changes& changes) {
    if (event.id == ids::kStateEvent || event.id == ids::kSecondStateEvent) {
      changes.SetDword(enabled_, JudgeStateEvent(on.value_or(false)));
    } else if (on && event.id == ids::kBrowserIEEvent) {
      changes.SetDword(browser_ie_, *on);
    } else if (on && event.id == ids::kBrowserFFEvent) {
      changes.SetDword(browser_ff_, *on);
    }
    UpdateComposite(changes);
  });
}

// The first event that disagrees with what is expected means off, whatever it says.
bool AggIDS::JudgeStateEvent(bool on) {
  if (overruled_once_ || on == (expected_ != 0)) return on;
  overruled_once_ = true;
  return false;
}

void AggIDS::UpdateComposite(Changes& changes) {
  changes.SetDword(browser_composite_,
                   browser_ie_->GetDword() != 0 && browser_ff_->GetDword() != 0);
}

HRESULT AggIDS::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (!request.element) return kNotHandled;
  if (!request.IsWrite()) return S_OK;
  const DWORD value = request.NewValue();
  if (request.element == id::SubmissionEnabled) return SetProperty(Property::kSubmission, value);
  if (request.element != id::BrowserIE) return SetProperty(Property::kEnabled, value);
  const HRESULT first = SetProperty(Property::kBrowserIE, value);
  return Failed(first) ? first : SetProperty(Property::kBrowserFF, value);
}

HRESULT AggIDS::SetProperty(Property property, DWORD value) {
  const auto expect = [&](DWORD state) {
    if (property == Property::kEnabled) {
      Update(/*fire=*/false, [&](Changes&) { expected_ = state; });
    }
  };
  ModuleLoader loader;
  Ref<ids::IInterface> object;
  Result result = CreateIdsObject(loader, object);
  {
    const std::lock_guard lock(write_mutex_);
    if (object) {
      expect(value);  // Beforehand, since the write's own event may come before it returns.
      result = object->SetProperty(property, value);
    }
    if (Failed(result)) expect(kNone);
  }
  const auto event = EventFor(property);
  if (Failed(result)) {
    ReportFailure(HResultBitsOf(result), object ? 0 : kNoObjectToWrite);
    if (event) Report(event, kNone);
  } else if (event && event->GetDword() == kNone) {
    // A refused write left the property without a value. This write may have stored what the back
    // end held all along, which brings no event, so the property is read again.
    Update(/*fire=*/true, [&](Changes& changes) {
      DWORD value = kNone;
      if (Succeeded(object->GetProperty(property, value))) changes.SetDword(event, value);
      UpdateComposite(changes);
    });
  }
  return ResultToHResult(result);
}

}  // namespace zv
