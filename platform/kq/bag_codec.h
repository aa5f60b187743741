// The one byte form of a PropertyBag, on the wire and in files. Equal bags have equal bytes, and
// bytes that decode encode to themselves. All numbers are little-endian.
//
//   bag     u32 count, then for each entry in ascending key order: u32 key, value
//   value   u8 type code (18 for an object list), then:
//             bool            one byte, 0 or 1
//             fixed size      its bytes
//             text, bytes     u32 count, then the code units
//             text object     bool narrow, then the text
//             object          a bag
//             object list     u32 count, then the values
#pragma once

#include "platform/kq/property_bag.h"

namespace zv {

// What DecodeBag accepts. They bound its stack and its memory, whatever the input claims.
inline constexpr int kMaxBagDepth = 32;
inline constexpr std::size_t kMaxBagValues = 65536;

// Appends to `out`.
void EncodeBag(const PropertyBag& bag, Bytes& out);

// Nothing unless the bytes are exactly one well-formed bag within the limits.
OptionalBag DecodeBag(std::span<const std::uint8_t> bytes);

}  // namespace zv
