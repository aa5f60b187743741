/*
 * Ties one zvctl command to the running service and turns what fails on the way into a Failure.
 * Results from the provider and from a subscription pass through CheckReached, which looks for the
 * host again only after a result that an absent service gives. So a host that stops midway is
 * reported in the same words as one that never ran.
 */
#include "apps/zvctl/session.h"

#include <algorithm>

#include "apps/common/host_lock.h"
#include "apps/common/modules.h"
#include "apps/common/root_access.h"
#include "apps/zvctl/components.h"
#include "platform/os/files.h"
#include "sdk/suite/ipc.h"
#include "sdk/zvDataPr/change_listener.h"

namespace zv::apps {
namespace {

// What the layers below answer when nobody serves: the channel, a lost connection, the data
// provider and the settings store.
const HRESULT kNobodyServes[] = {kNoSuchChannel, E_BROKEN_PIPE, kServiceUnreachable,
                                 ResultToHResultNoTrace(rc::kServiceNotRunning)};

}  // namespace

Failure NoService() {
  const std::string what = "cannot reach the service of " + os::NativePath(os::Root());
  if (const auto refused = CheckServedRoot()) return {what, refused->why, refused->result};
  return {what, "zvhost is not running", kNoSuchChannel};
}

Failure NotServed(DWORD id) { return {"element " + std::to_string(id), "not served", E_NOT_FOUND}; }

void RequireHost() {
  if (!HostIsRunning()) throw NoService();
}

// E_BROKEN_PIPE while a host still runs passes through here without a throw; CheckReached then
// reports it under its caller's own text.
void CheckHostAfter(HRESULT result) {
  if (std::ranges::find(kNobodyServes, result) != std::end(kNobodyServes)) RequireHost();
}

void CheckReached(HRESULT result, const std::string& what) {
  CheckHostAfter(result);
  Check(result, what);
}

Session::Session() {
  RequireHost();
  provider_ = CreateObject<IDataProvider>(kDataProviderModule, kDataProviderClass);
  cache_ = CreateObject<IClientElementCache>(kDataProviderModule, kClientElementCacheClass);
  RegisterComponents();
}

Session::~Session() {
  // The subscriptions go first, while the cache and the provider that they came from still exist.
  followed_.clear();
  cache_->Shutdown();  // A widget may still be refreshing.
}

std::vector<Ref<IElementData>> Session::Read(std::span<const DWORD> ids) {
  // Sized beforehand, since GetElements fills the slots through a bare pointer: three ids need
  // three slots.
  std::vector<Ref<IElementData>> elements(ids.size());
  CheckReached(provider_->GetElements(ids.data(), ids.size(), elements.data()),
               "cannot read the elements");
  return elements;
}

Ref<IElementData> Session::ReadServed(DWORD id) {
  Ref<IElementData> element = Read({&id, 1}).front();
  if (!element) throw NotServed(id);
  return element;
}

void Session::Follow(const Ref<IElementData>& element, std::function<void()> on_change) {
  const auto listener = MakeRef<ChangeListener>(std::move(on_change));
  CheckReached(element->Subscribe(listener, 0), "cannot follow an element");
  // Kept only once Subscribe has succeeded, so a refused subscription leaves nothing to undo.
  followed_.emplace_back(element, listener.get());
}

}  // namespace zv::apps
