/*
 * Builds a warning from two localized strings and the brand name and shows it modally on the
 * caller's thread. ShowBrowserError runs the work under Guarded, so a failed step or an exception
 * ends as a failure code and a trace line.
 */
#include "platform/kq/error_event.h"
#include "platform/kq/error_report.h"
#include "platform/kq/module_manager.h"
#include "platform/os/trace.h"
#include "sdk/suite/message_dialog.h"
#include "src/client/actions/browser.h"
#include "src/common/mui_resource_loader.h"
#include "src/common/placeholder.h"
#include "src/common/zv_version.h"

namespace zv {
namespace {

constexpr DWORD kHeadingString = 60000;
constexpr DWORD kMessageString = 60001;

HRESULT ShowErrorDialog() {
  const auto heading = kqMUIResourceLoader::LoadString(kHeadingString);
  const auto message = kqMUIResourceLoader::LoadString(kMessageString);
  // Both texts must be there before a dialog is created, so none appears with a part missing.
  if (!heading || !message) return E_FAIL;

  Ref<IMessageDialog> dialog;
  const Result created = GetComponentRegistry().CreateInstance(kMessageDialogClass, dialog);
  if (Failed(created)) return ResultToHResultNoTrace(created);
  if (!dialog) {
    RaiseFailure(E_POINTER, ErrorFlags::kUrgent);
    return E_POINTER;
  }

  // The chain stops at the first setter that returns false, and a dialog prepared only in part is
  // not shown.
  const bool prepared =
      dialog->SetCaption(GetBrandName()) &&
      dialog->SetIcon(GetBrandResources(), IMessageDialog::kBrandIcon) &&
      dialog->SetStyle(IMessageDialog::Style::kWarning) && dialog->SetHeading(*heading) &&
      dialog->SetText(SubstitutePlaceholder(*message, GetBrandName())) &&
      dialog->SetButtons(IMessageDialog::LeftButtons::kNone, IMessageDialog::RightButtons::kOk);
  if (!prepared) return E_FAIL;
  // The dialog has no owner window, and with OK as its only button there is no answer to read.
  dialog->ShowModal(kNoWindow);
  return S_OK;
}

}  // namespace

HRESULT ShowBrowserError() {
  const HRESULT shown = Guarded(E_FAIL, ShowErrorDialog);
  if (Failed(shown)) trace::Error("cannot show the browser error: {}", trace::Code{shown});
  return shown;
}

}  // namespace zv
