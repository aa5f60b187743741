// The public entry of the client side. All data providers of a process share one cache, which lives
// as long as any of them.
#pragma once

#include "platform/kq/module_manager.h"
#include "src/client/client_element_cache.h"

namespace zv {

// `kGetCache` takes the host and gives the process's cache.
template <Ref<ClientElementCache> (*kGetCache)(IHost*)>
class DataProvider final : public Object<IDataProvider> {
 public:
  Result Initialize() override {
    cache_ = kGetCache(&GetModuleManager());
    return cache_ ? rc::kOk : rc::kOutOfMemory;
  }

  HRESULT GetElementsWait(const DWORD* ids, DWORD count, Ref<IElementData>* out, Duration timeout,
                          const os::Event* abort) override {
    return cache_ ? cache_->GetElementsWait(ids, count, out, timeout, abort) : E_POINTER;
  }

  HRESULT GetElements(const DWORD* ids, DWORD count, Ref<IElementData>* out) override {
    return cache_ ? cache_->GetElements(ids, count, out) : E_POINTER;
  }

 private:
  Ref<ClientElementCache> cache_;
};

}  // namespace zv
