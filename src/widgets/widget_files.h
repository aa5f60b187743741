// The files in a widget's folder. Any thread may call.
#pragma once

#include "src/widgets/zv_secure_memory_helper.h"

namespace zv {

inline constexpr HRESULT STG_E_READFAULT = MakeResult(0x8003001E);

// The file holds the protected bytes and nothing else, and is replaced in one step.
HRESULT ProtectAndWriteFile(TextView path, std::string_view data, const Entropy& entropy);
HRESULT ReadAndUnprotectFile(TextView path, const Entropy& entropy, std::string& out);

// STG_E_READFAULT for a file that is not the byte form of a bag.
HRESULT LoadPropertyBagFile(TextView path, PropertyBag& out);

}  // namespace zv
