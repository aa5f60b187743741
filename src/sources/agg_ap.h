// The source of the auto-protect engine's state and options.
#pragma once

#include "sdk/suite/av_engine.h"
#include "src/sources/source.h"

namespace zv {

class AggAP final : public Extends<Source, IAutoProtectSink> {
 public:
  using Extends::Extends;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  void Disconnect() override;

  void OnStateChanged(DWORD state) override;
  void OnOptionsChanged(TextView name, DWORD value) override;

  Attempt Connect();
  void ReadEngineState(bool fire);

  Ref<DataEvent> enabled_;
  Ref<DataEvent> raw_state_;
  Ref<DataEvent> error_;
  std::vector<Ref<DataEvent>> options_;  // In the order of kOptions.
  SharedRef<IAutoProtect> engine_;
};

}  // namespace zv
