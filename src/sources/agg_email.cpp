#include "src/sources/agg_email.h"

#include "platform/kq/error_event.h"

namespace zv {
namespace {

constexpr TextView kUseOehOption = u"AV_EMAILSCAN_UseOEH";

}  // namespace

void AggEmail::Start() {
  incoming_ = Produce(u"EmailIn");
  outgoing_ = Produce(u"EmailOut");
  use_oeh_ = Produce(u"EmailUseOEH");

  ConnectPatiently(/*without_object=*/Attempt::kRetryAtOnce);
  Update(/*fire=*/false, [&](Changes& changes) {
    if (const auto engine = engine_.Load()) return ReadEngineState(*engine, changes);
    for (const auto& event : {incoming_, outgoing_, use_oeh_}) changes.SetDword(event, kNone);
  });
  Source::Start();
}

void AggEmail::ReadEngineState(IEmailScanner& engine, Changes& changes) {
  bool incoming = false;
  bool outgoing = false;
  if (Failed(engine.GetIncoming(incoming))) trace::Error("cannot read the incoming switch");
  if (Failed(engine.GetOutgoing(outgoing))) trace::Error("cannot read the outgoing switch");
  changes.SetDword(incoming_, incoming);
  changes.SetDword(outgoing_, outgoing);

  IEmailScanner::Options options;
  if (const HRESULT read = engine.GetOptions(options); Failed(read)) return RaiseFailure(read);
  const auto option = options.find(kUseOehOption);
  if (option == options.end()) return trace::Error("cannot read {}", kUseOehOption);
  changes.SetDword(use_oeh_, option->second);
}

void AggEmail::OnOptionChanged(TextView name, DWORD value) {
  if (name == kUseOehOption) Report(use_oeh_, value);
}

HRESULT AggEmail::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  const auto engine = engine_.Load();
  if (!engine || !request.IsWrite()) return kNotHandled;
  switch (*request.element) {
    case id::EmailIn: return engine->SetIncoming(request.WantsOn());
    case id::EmailOut: return engine->SetOutgoing(request.WantsOn());
    case id::EmailUseOEH: return request.IsSet() ? SetUseOeh(*engine, *request.value) : kNotHandled;
    default: return kNotHandled;
  }
}

HRESULT AggEmail::SetUseOeh(IEmailScanner& engine, DWORD value) {
  IEmailScanner::Options options;
  if (const HRESULT read = engine.GetOptions(options); Failed(read)) {
    ReportFailure(read);
    return read;
  }
  options[Text(kUseOehOption)] = value;
  return engine.ApplyOptions(options);
}

}  // namespace zv
