// A source whose back end is one object of the anti-virus engine, to which it is the sink. It
// connects in Start and never again.
#pragma once

#include "src/common/av_objects.h"
#include "src/sources/source.h"

namespace zv {

template <class Engine, class Sink>
class EngineSource : public Extends<Source, Sink> {
 public:
  using Extends<Source, Sink>::Extends;

 protected:
  using Attempt = Source::Attempt;

  virtual Result CreateEngine(Ref<Engine>& out) = 0;

  // Tries until an object takes the sink, and gives the result of the last step taken. A refusal is
  // not reported, since an engine that is still starting refuses.
  HRESULT ConnectPatiently(Attempt without_object = Attempt::kGiveUp,
                           std::source_location where = std::source_location::current()) {
    HRESULT result = E_FAIL;
    this->ConnectWithRetries([&] {
      Ref<Engine> engine;
      const Result created = CreateEngine(engine);
      if (!engine) {
        // The error event keeps the code as it is; the caller gets its HRESULT.
        this->ReportFailure(HResultBitsOf(created), 0, where);
        result = ResultToHResultNoTrace(created);
        return without_object;
      }
      result = engine->RegisterCallback(this);
      if (Failed(result)) return Attempt::kRetry;
      engine_.Store(engine);
      return Attempt::kConnected;
    });
    return result;
  }

  // An object that refuses the sink is kept: it can still be read and written.
  void ConnectOnce(DWORD refusal_sub_code = 0,
                   std::source_location where = std::source_location::current()) {
    Ref<Engine> engine;
    const Result created = CreateEngine(engine);
    if (!engine) return this->ReportFailure(HResultBitsOf(created), 0, where);
    engine_.Store(engine);
    const HRESULT registered = engine->RegisterCallback(this);
    if (Failed(registered)) this->ReportFailure(registered, refusal_sub_code, where);
  }

  void Disconnect() override {
    if (const auto engine = engine_.Take()) engine->UnregisterCallback();
  }

  SharedRef<Engine> engine_;
};

}  // namespace zv
