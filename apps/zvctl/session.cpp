#include "apps/zvctl/session.h"

#include "apps/common/modules.h"
#include "apps/zvctl/components.h"
#include "platform/os/files.h"
#include "sdk/zvDataPr/change_listener.h"

namespace zv::apps {

Failure NoService(HRESULT result) {
  return {"cannot reach the service of " + os::NativePath(os::Root()), "zvhost is not running",
          result};
}

Failure NotServed(DWORD id) { return {"element " + std::to_string(id), "not served", E_NOT_FOUND}; }

Session::Session()
    : provider_(CreateObject<IDataProvider>(kDataProviderModule, kDataProviderClass)),
      cache_(CreateObject<IClientElementCache>(kDataProviderModule, kClientElementCacheClass)) {
  RegisterComponents();
}

Session::~Session() {
  for (const auto& [element, listener] : followed_) element->Unsubscribe(listener.get());
  cache_->Shutdown();  // A widget may still be refreshing.
}

std::vector<Ref<IElementData>> Session::Read(std::span<const DWORD> ids) {
  std::vector<Ref<IElementData>> elements(ids.size());
  const HRESULT read = provider_->GetElements(ids.data(), ids.size(), elements.data());
  if (read == kServiceUnreachable) throw NoService(read);
  Check(read, "cannot read the elements");
  return elements;
}

Ref<IElementData> Session::ReadServed(DWORD id) {
  Ref<IElementData> element = Read({&id, 1}).front();
  if (!element) throw NotServed(id);
  return element;
}

void Session::Follow(const Ref<IElementData>& element, std::function<void()> on_change) {
  const auto listener = MakeRef<ChangeListener>(std::move(on_change));
  followed_.emplace_back(element, listener);
  Check(element->Subscribe(listener, 0), "cannot follow an element");
}

}  // namespace zv::apps
