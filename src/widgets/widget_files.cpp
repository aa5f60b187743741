#include "src/widgets/widget_files.h"

#include "platform/kq/bag_codec.h"
#include "platform/kq/result.h"
#include "platform/os/files.h"
#include "platform/os/protection.h"
#include "platform/os/trace.h"

namespace zv {

HRESULT ProtectAndWriteFile(TextView path, std::string_view data, const Entropy& entropy) {
  std::string blob;
  HRESULT result = os::ProtectData(data, entropy.bytes(), blob);
  if (Succeeded(result)) result = os::WriteFile(path, blob, os::Sharing::kPrivate);
  if (Failed(result)) trace::Error("cannot write {}: {}", path, trace::Code{result});
  return result;
}

HRESULT ReadAndUnprotectFile(TextView path, const Entropy& entropy, std::string& out) {
  std::string blob;
  HRESULT result = os::ReadFile(path, blob);
  if (Succeeded(result)) result = os::UnprotectData(blob, entropy.bytes(), out);
  if (Failed(result)) trace::Info("cannot read {}: {}", path, trace::Code{result});
  return result;
}

HRESULT LoadPropertyBagFile(TextView path, PropertyBag& out) {
  std::string contents;
  ZV_RETURN_IF_FAILED(os::ReadFile(path, contents));
  OptionalBag bag =
      DecodeBag({reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()});
  if (!bag) return STG_E_READFAULT;
  out = std::move(*bag);
  return S_OK;
}

}  // namespace zv
