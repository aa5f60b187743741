// zvctl as a user interface: its data provider, and the elements it has read.
#pragma once

#include <functional>
#include <span>

#include "apps/common/failure.h"
#include "sdk/zvDataPr/data_provider.h"

namespace zv::apps {

// The failure for `result` when no service runs on the root.
Failure NoService(HRESULT result);
Failure NotServed(DWORD id);

// What fails throws Failure.
class Session {
 public:
  Session();
  ~Session();

  // Null for an id that is not served.
  std::vector<Ref<IElementData>> Read(std::span<const DWORD> ids);
  Ref<IElementData> ReadServed(DWORD id);

  // Calls back on the delivery thread after each change, until the session ends.
  void Follow(const Ref<IElementData>& element, std::function<void()> on_change);

 private:
  Ref<IDataProvider> provider_;
  Ref<IClientElementCache> cache_;
  std::vector<std::pair<Ref<IElementData>, Ref<ElementDataListener>>> followed_;
};

}  // namespace zv::apps
