// Keeping secrets: on the disk for one user, in memory for one process. Any thread may call.
#pragma once

#include <optional>
#include <span>

#include "platform/os/hresult.h"
#include "platform/os/types.h"

namespace zv::os {

inline constexpr HRESULT kDecryptionFailed = MakeResult(0x80071771);

// Overwrites with zeros, in a way that the compiler does not remove.
void Wipe(void* data, std::size_t size);
template <class Container>
void Wipe(Container& data) {
  Wipe(data.data(), data.size() * sizeof *data.data());
}

// The blob opens only for the same user with the same entropy, and only while it is unchanged. The
// user's key is the file "protection.key" in his data folder, which the first ProtectData makes.
HRESULT ProtectData(std::string_view plain, std::span<const std::uint8_t> entropy,
                    std::string& blob);
HRESULT UnprotectData(std::string_view blob, std::span<const std::uint8_t> entropy,
                      std::string& plain);

enum class MemoryBlock : std::size_t { kShort = 8, kLong = 16 };

// In place, on a whole number of blocks, under a key that never leaves the process.
HRESULT ProtectMemory(std::span<std::uint8_t> data, MemoryBlock block);
HRESULT UnprotectMemory(std::span<std::uint8_t> data, MemoryBlock block);

std::optional<Bytes> Sha1(std::string_view data);

// Without line breaks.
std::optional<std::string> EncodeBase64(std::string_view data);
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace zv::os
