// The sources of named options of the anti-virus engine: each option is one data event, and the
// setting of one element.
#pragma once

#include "src/sources/engine_source.h"

namespace zv {

class AvOptionsSource : public EngineSource<IAvOptions, IAvOptionsSink> {
 public:
  struct Option {
    DWORD element;
    TextView event;
    TextView engine_name;
    TextView consent_key = {};  // Where a write is recorded as the user's own choice.
  };

  HRESULT ApplyRequest(PropertyBag& bag) override;

 protected:
  AvOptionsSource(ElementDescriptor descriptor, std::span<const Option> options)
      : EngineSource(std::move(descriptor)), options_(options) {}

 private:
  void Start() override;
  void OnOptionChanged(TextView name, DWORD value) override;

  const std::span<const Option> options_;
  std::vector<Ref<DataEvent>> events_;  // In the order of the options.
};

class AggScanOptions final : public AvOptionsSource {
 public:
  explicit AggScanOptions(ElementDescriptor descriptor);

 private:
  Result CreateEngine(Ref<IAvOptions>& out) override { return LoadAvScanOptions(out); }
};

class AggTrustProfile final : public AvOptionsSource {
 public:
  explicit AggTrustProfile(ElementDescriptor descriptor);

 private:
  Result CreateEngine(Ref<IAvOptions>& out) override {
    return CreateAvOptions<IGlobalOptions>(out);
  }
};

}  // namespace zv
