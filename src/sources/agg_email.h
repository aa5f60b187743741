// The source of the e-mail scanner's two switches and its one option.
#pragma once

#include "src/sources/engine_source.h"

namespace zv {

class AggEmail final : public EngineSource<IEmailScanner, IEmailScannerSink> {
 public:
  using EngineSource::EngineSource;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  Result CreateEngine(Ref<IEmailScanner>& out) override {
    return CreateAvObject(kEmailScannerClass, out);
  }

  void OnIncomingChanged(bool on) override { Report(incoming_, on); }
  void OnOutgoingChanged(bool on) override { Report(outgoing_, on); }
  void OnOptionChanged(TextView name, DWORD value) override;

  void ReadEngineState(IEmailScanner& engine, Changes& changes);
  HRESULT SetUseOeh(IEmailScanner& engine, DWORD value);

  Ref<DataEvent> incoming_;
  Ref<DataEvent> outgoing_;
  Ref<DataEvent> use_oeh_;
};

}  // namespace zv
