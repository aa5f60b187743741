// zvctl as a user interface: its data provider, and the elements it has read.
#pragma once

#include <functional>
#include <span>

#include "apps/common/failure.h"
#include "sdk/zvDataPr/data_provider.h"

namespace zv::apps {

// The failure when no host serves the root, the same for every command: the root's own fault, if
// it has one.
Failure NoService();
Failure NotServed(DWORD id);

// Throws NoService when no host serves the root.
void RequireHost();

// Throws NoService for a result that comes of finding nobody to serve, while no host serves the
// root: the host may have stopped midway.
void CheckHostAfter(HRESULT result);

// Check, after CheckHostAfter.
void CheckReached(HRESULT result, const std::string& what);

// What fails throws Failure.
class Session {
 public:
  // Throws NoService before it loads anything.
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
  std::vector<ElementSubscription> followed_;
};

}  // namespace zv::apps
