// The process's client elements, one object for each id. What it holds it hands out at once; the
// rest it fetches with one request to each provider. Any thread may call.
#pragma once

#include <map>
#include <shared_mutex>
#include <span>
#include <unordered_map>

#include "platform/kq/lock_order.h"
#include "platform/kq/paths.h"
#include "src/client/element_base.h"

namespace zv {

class ClientElementCache : public Object<IClientElementCache> {
 public:
  // Constructs the right class of element for an id. It runs, as does the element's Initialize,
  // under the map lock, so neither may read elements. The elements of one reply share `tokens`.
  using ElementMaker = Ref<ElementBase> (*)(DWORD id, PropertyBag data, PathTokens& tokens);

  explicit ClientElementCache(ElementMaker make_element) : make_element_(make_element) {}

  void Uninitialize() override { Shutdown(); }

  HRESULT GetElementsWait(const DWORD* ids, DWORD count, Ref<IElementData>* out, Duration timeout,
                          const os::Event* abort) override;
  HRESULT GetElements(const DWORD* ids, DWORD count, Ref<IElementData>* out) override;
  void Shutdown() override;

 protected:
  // Gives up the subscriptions, so that a successor can take them.
  void Withdraw();

 private:
  using Found = std::unordered_map<DWORD, Ref<IElementData>>;

  bool FindElements(std::span<const DWORD> ids, Ref<IElementData>* out) const;
  HRESULT FetchElements(std::span<const DWORD> ids, const Ref<IIpcConnection>& connection,
                        Found& found);
  HRESULT Connect(IIpcConnection& connection);
  std::optional<TextView> ProviderOf(DWORD id) const;

  HRESULT RequestServiceElements(std::span<const DWORD> ids, const Ref<IIpcConnection>& connection,
                                 Found& found);
  Ref<ElementBase> CreateServiceElement(DWORD id, const PropertyBag& data, PathTokens& tokens);
  HRESULT RequestProviderElements(TextView name, std::span<const DWORD> ids, Found& found);

  const ElementMaker make_element_;

  RankedMutex<LockRank::kCacheConnect> connect_mutex_{"the cache's connect lock"};
  std::atomic<bool> connected_ = false;
  PropertyBag directory_;  // Never changes once connected.

  mutable RankedSharedMutex<LockRank::kCacheMap> map_mutex_{"the cache's map"};
  std::atomic<bool> shut_down_ = false;
  std::unordered_map<DWORD, Ref<ElementBase>> elements_;
  Ref<IIpcConnection> connection_;  // Held with the elements, so that it never ends under the lock.

  RankedMutex<LockRank::kProviders> providers_mutex_{"the cache's other providers"};
  std::map<Text, Ref<IDataProvider>, std::less<>> providers_;
};

}  // namespace zv
