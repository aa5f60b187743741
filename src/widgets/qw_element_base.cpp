#include "src/widgets/qw_element_base.h"

#include "platform/kq/paths.h"
#include "platform/kq/result.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/keys.h"
#include "src/client/actions/browser.h"
#include "src/common/iso_time.h"
#include "src/common/placeholder.h"
#include "src/common/siblings.h"
#include "src/common/zv_version.h"
#include "src/widgets/qw_session_data.h"
#include "src/widgets/widget_files.h"

namespace zv {
namespace {

constexpr TextView kWidgetsFolder = u"%APPDATA%\\QorWidgets";
constexpr DWORD kBrandPageAddress = 5007;

HRESULT OpenNumberedPage(const PropertyBag* arguments) {
  // Whoever asks may have sent the number as any integer type, or even as a bool.
  const std::optional<DWORD> number = arguments ? arguments->GetDword(key::Value) : std::nullopt;
  if (!number) return E_INVALIDARG;
  const auto address = LoadBrandString(kBrandPageAddress);
  if (!address) {
    trace::Error("the brand has no string {}", kBrandPageAddress);
    return E_FAIL;
  }
  return OpenInBrowser(SubstitutePlaceholder(*address, Concat(*number)));
}

}  // namespace

QW_ElementBase::QW_ElementBase(PropertyBag data, PathTokens& tokens, TextView folder_name,
                               TextView file_name)
    : WidgetElement(std::move(data)),
      widgets_folder_(tokens.Expand(kWidgetsFolder)),
      folder_name_(folder_name),
      file_name_(file_name) {}

Result QW_ElementBase::Initialize() {
  ZV_RETURN_IF_FAILED(ElementBase::Initialize());
  return Guarded(rc::kOutOfMemory, [&] {
    if (!widgets_folder_) {
      trace::Error("cannot expand {}", kWidgetsFolder);
      return rc::kFail;
    }
    const Text folder = AppendPath(*widgets_folder_, folder_name_);
    if (const HRESULT made = os::CreateDirectoryPath(folder, os::Sharing::kPrivate); Failed(made)) {
      trace::Error("cannot create {}: {}", folder, trace::Code{made});
      return rc::kPathNotFound;
    }
    data_file_ = AppendPath(folder, file_name_);
    return rc::kOk;
  });
}

HRESULT QW_ElementBase::GetData(PropertyBag& out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    PropertyBag data = OwnData();
    PropertyBag content;
    const HRESULT loaded = LoadPropertyBagFile(data_file_, content);
    if (Succeeded(loaded)) {
      data.Set(key::Value, std::move(content));
    } else {
      data.Remove(key::Value);  // The service's own value is a time, not the widget's content.
    }
    if (os::FileInfo file; Succeeded(os::GetFileInfo(data_file_, file))) {
      data.Set(widget_key::Time, file.last_write);
    }
    out = std::move(data);
    return UnlessLost(loaded);
  });
}

HRESULT QW_ElementBase::ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    switch (type) {
      case op::Set: return ForwardToAccountRecords(arguments, out);
      case widget_op::NoteViewed:
      case widget_op::NoteUpdated: return StoreCurrentTime(out);
      case widget_op::OpenBrandPage: return OpenNumberedPage(arguments);
      default: return ElementBase::ExecuteAction(type, arguments, out);
    }
  });
}

HRESULT QW_ElementBase::ForwardToAccountRecords(PropertyBag* arguments, OptionalBag* out) {
  Ref<IElementData> records;
  ZV_RETURN_IF_FAILED(
      GetElementFromHost(id::OnlineAccount, kWidgetElementWait, records, &closing()));
  if (arguments) arguments->SetDword(account_key::Widget, id());
  return records->ExecuteAction(op::Set, arguments, out);
}

HRESULT QW_ElementBase::StoreCurrentTime(OptionalBag* out) {
  PropertyBag request{{key::Value, StringObject{FormatIsoTime(os::UtcNow())}}};
  return ElementBase::ExecuteAction(op::Set, &request, out);
}

}  // namespace zv
