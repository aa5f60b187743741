// Suite\Email: "Incoming", "Outgoing", and each option under its own name.
#include "suite/tulsen/engine_object.h"

namespace zv::suite {
namespace {

constexpr TextView kIncoming = u"Incoming";
constexpr TextView kOutgoing = u"Outgoing";

class EmailScanner final : public EngineObject<IEmailScannerSink, IEmailScanner> {
 public:
  EmailScanner() : EngineObject(u"Email") {}

  HRESULT SetIncoming(bool on) override { return state_.Set(kIncoming, DWORD{on}); }
  HRESULT GetIncoming(bool& on) override { return state_.Get(kIncoming, on); }
  HRESULT SetOutgoing(bool on) override { return state_.Set(kOutgoing, DWORD{on}); }
  HRESULT GetOutgoing(bool& on) override { return state_.Get(kOutgoing, on); }

  HRESULT GetOptions(Options& out) override {
    return state_.ForEachDword([&](TextView name, DWORD value) {
      if (!EqualsIgnoreCase(name, kIncoming) && !EqualsIgnoreCase(name, kOutgoing)) {
        out[Text(name)] = value;
      }
    });
  }

  HRESULT ApplyOptions(const Options& options) override {
    return Guarded(E_OUTOFMEMORY,
                   [&] { return state_.SetAll(State::Values(options.begin(), options.end())); });
  }

 private:
  void Notify(IEmailScannerSink& sink, TextView name) override {
    DWORD value = 0;
    if (Failed(state_.Get(name, value))) return;
    if (EqualsIgnoreCase(name, kIncoming)) return sink.OnIncomingChanged(value != 0);
    if (EqualsIgnoreCase(name, kOutgoing)) return sink.OnOutgoingChanged(value != 0);
    sink.OnOptionChanged(name, value);
  }
};

}  // namespace

Ref<IClassFactory> MakeEmailScannerFactory() { return MakeFactory<EmailScanner>(); }

}  // namespace zv::suite
