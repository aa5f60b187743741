// zvError.dll: keeps the user's two choices about error reports, and submits nothing.
#include "sdk/suite/error_submitter.h"
#include "platform/kq/class_factory.h"
#include "suite/common/state.h"

namespace zv::suite {
namespace {

constexpr TextView kAllowedName = u"SubmissionsAllowed";
constexpr TextView kConsentName = u"QualityConsent";

class Submitter final : public Object<ErrorSubmitter> {
 public:
  HRESULT GetOptions(PropertyBag& out) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      // A missing or unreadable permission is reported as false, whereas a missing consent is left
      // out of the bag, so the caller can tell that no choice is stored.
      out = {{kSubmissionsAllowed, state_.GetOr(kAllowedName, false)}};
      if (DWORD consent = 0; Succeeded(state_.Get(kConsentName, consent))) {
        out.SetDword(kQualityConsent, consent);
      }
      return S_OK;
    });
  }

  HRESULT SetOptions(const PropertyBag& options) override {
    const auto store = [&](DWORD option, TextView name) {
      const auto value = options.GetDword(option);
      // An option absent from the bag keeps its stored value and counts as success.
      return value ? state_.Set(name, *value) : S_OK;
    };
    // Each option is its own commit: if the second fails, the first stays written.
    const HRESULT first = store(kSubmissionsAllowed, kAllowedName);
    return Failed(first) ? first : store(kQualityConsent, kConsentName);
  }

 private:
  State state_{u"ErrorSubmission"};
};

constexpr ClassEntry kClasses[] = {{kErrorSubmitterClass, MakeFactory<Submitter>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
