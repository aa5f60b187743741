// What data protection and hashing ask of their library (see backends.h).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "platform/os/on_demand/backends.h"

namespace zv::os {

class CryptoBackend {
 public:
  static constexpr TextView kLibrary = u"libzv_os_crypto.so";
  using Key = std::array<std::uint8_t, 32>;
  using ByteView = std::span<const std::uint8_t>;

  virtual bool Random(std::span<std::uint8_t> out) const = 0;
  virtual std::optional<Bytes> Sha1(std::string_view data) const = 0;
  virtual bool DeriveKey(const Key& master, ByteView context, Key& out) const = 0;

  // Authenticated encryption: Open gives nothing for another key or for any change to the blob.
  virtual std::optional<std::string> Seal(const Key& key, std::string_view plain) const = 0;
  virtual std::optional<std::string> Open(const Key& key, std::string_view blob) const = 0;

  // In place, under a key that is made for this process and never leaves it.
  virtual bool CipherInPlace(std::span<std::uint8_t> data, std::size_t block_size,
                             bool encrypt) const = 0;

  virtual std::string EncodeBase64(std::string_view data) const = 0;
  virtual std::optional<std::string> DecodeBase64(std::string_view text) const = 0;

 protected:
  ~CryptoBackend() = default;
};

}  // namespace zv::os
