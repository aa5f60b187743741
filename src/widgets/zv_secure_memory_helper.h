// The widgets' secrets. The password is protected for this process; the cookie and the cached reply
// are protected for this user and his login. Any thread may call.
#pragma once

#include "platform/kq/property_bag.h"
#include "platform/os/hresult.h"

namespace zv {

// Narrow text that leaves nothing behind. It never grows, so it has only ever had one buffer.
class SecureStringA {
 public:
  SecureStringA() = default;
  explicit SecureStringA(std::initializer_list<std::string_view> pieces);
  SecureStringA(const SecureStringA&) = default;
  SecureStringA(SecureStringA&&) = default;
  SecureStringA& operator=(SecureStringA other) noexcept {
    characters_.swap(other.characters_);
    return *this;
  }
  ~SecureStringA();

  // These wipe their argument.
  static SecureStringA Take(std::string& text);
  static SecureStringA Take(Text& text);

  std::string_view view() const { return {characters_.data(), characters_.size()}; }
  bool empty() const { return characters_.empty(); }

 private:
  std::vector<char> characters_;
};

// What binds stored secrets to a login: the SHA-1 digest of "name+password".
class Entropy {
 public:
  static HRESULT Derive(std::string_view name, std::string_view password, Entropy& out);

  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(digest_.view().data()), digest_.view().size()};
  }
  bool empty() const { return digest_.empty(); }

 private:
  SecureStringA digest_;
};

// The text is padded with zeros to whole blocks: of 16 bytes, or of 8 on an older system.
HRESULT ProtectInMemory(std::string_view text, Bytes& out);
HRESULT UnprotectInMemoryToString(const Bytes& protected_text, SecureStringA& out);

inline constexpr HRESULT kEncodingFailed = MakeResult(0x8007203C);
inline constexpr HRESULT kDecodingFailed = MakeResult(0x8007203D);

// The protected form is Base64, in lines of 76 characters.
HRESULT ProtectString(std::string_view text, const Entropy& entropy, Text& out);
HRESULT UnprotectString(TextView protected_text, const Entropy& entropy, SecureStringA& out);

}  // namespace zv
