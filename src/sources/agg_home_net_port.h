// The source of the home network's port. Its module announces nothing, so the source reads once and
// publishes its own writes.
#pragma once

#include "sdk/suite/home_network.h"
#include "src/sources/source.h"

namespace zv {

class AggHomeNetPort final : public Source {
 public:
  // In place of an element id: the request says that the firewall has been reset.
  static constexpr DWORD kFirewallWasReset = 527;

  using Source::Source;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  void Disconnect() override { network_.Take(); }

  Ref<DataEvent> port_;
  SharedRef<IHomeNetwork> network_;
};

}  // namespace zv
