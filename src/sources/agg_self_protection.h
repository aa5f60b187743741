// The source of the self-protection's switch. Its module is verified and loaded anew for the one
// reading and for each write. Writes take turns; each runs on a thread of its own, for which the
// request waits.
#pragma once

#include "sdk/suite/self_protection.h"
#include "src/common/module_loader.h"
#include "src/sources/source.h"

namespace zv {

class AggSelfProtection final : public Source {
 public:
  using Source::Source;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;

  // Hands `use` a new object for each try. A module or object that is missing ends the tries.
  void WithBackEnd(const std::function<Attempt(ISelfProtection&)>& use);

  DWORD ReadState(bool first_setup);
  HRESULT WriteState(DWORD state);

  Ref<DataEvent> state_;
};

}  // namespace zv
