#include "src/elements/element_privacy_control.h"

#include "sdk/zvDataPr/action_ids.h"

namespace zv {
namespace {

constexpr DWORD kPrivacyUiKind = 6;

ElementDescriptor WithLoginAddress(ElementDescriptor descriptor) {
  descriptor.second_source_id = id::Gardlet_Login_URLSource;
  descriptor.second_source_item = u"Gardlet_Login_URL";
  return descriptor;
}

}  // namespace

ElementPrivacyControl::ElementPrivacyControl(ElementDescriptor descriptor)
    : ElementLink(WithLoginAddress(std::move(descriptor))) {}

HRESULT ElementPrivacyControl::ComputeData() {
  if (!usable_item()) return E_FAIL;
  SetPermissionsForAll({.options = 1, .launch = 1});

  // Anew each time: an action left over from being on would be run in place of the link.
  const bool on = usable_item()->GetDword() == 1;
  data() = {{key::Value, DWORD{on}}, {key::UiKind, kPrivacyUiKind}};
  if (on) {
    data().SetDword(key::Action, action::ShowOptions);
  } else if (const auto login = GetLinkValue(key::LinkWithParameters)) {
    data().Set(key::LinkWithParameters, login->text);
  }
  return S_OK;
}

}  // namespace zv
