#include "src/sources/source.h"

#include "platform/kq/error_event.h"

namespace zv {

Ref<DataEvent> Source::Produce(TextView name) {
  Ref<DataEvent> event = provider().GetDataEvent(name);
  if (!event) throw HResultException(E_FAIL);
  return event;
}

bool Source::ConnectWithRetries(const std::function<Attempt()>& attempt, int max_tries) {
  for (int tries = 0; tries < max_tries && !IsStopping(); ++tries) {
    switch (attempt()) {
      case Attempt::kConnected: return true;
      case Attempt::kGiveUp: return false;
      case Attempt::kRetry: stop_event().Wait(kRetryPause); break;
      case Attempt::kRetryAtOnce: break;
    }
  }
  trace::Warning("source {} did not connect", id());
  return false;
}

void Source::ReportFailure(HRESULT result, DWORD sub_code, std::source_location where) const {
  if (!IsStopping()) RaiseErrorEvent({.sub_code = sub_code, .result = result}, where);
}

}  // namespace zv
