// Whatever decodes as a bag must encode to the same bytes.
#include <algorithm>
#include <cstdlib>

#include "platform/kq/bag_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span input(data, size);
  const zv::OptionalBag bag = zv::DecodeBag(input);
  if (!bag) return 0;
  zv::Bytes again;
  zv::EncodeBag(*bag, again);
  if (!std::ranges::equal(again, input) || zv::DecodeBag(again) != bag) std::abort();
  for (const auto& [key, value] : bag->entries()) {
    value.TextForm();
    value.Get<zv::DWORD>();
  }
  return 0;
}
