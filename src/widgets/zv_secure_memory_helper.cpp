#include "src/widgets/zv_secure_memory_helper.h"

#include <algorithm>

#include "platform/kq/result.h"
#include "platform/kq/system_checks.h"
#include "platform/os/protection.h"
#include "platform/os/text.h"

namespace zv {
namespace {

constexpr std::size_t kBase64LineLength = 76;

os::MemoryBlock MemoryBlockOfSystem() {
  return IsOsVersionAtLeast(1) ? os::MemoryBlock::kLong : os::MemoryBlock::kShort;
}

// The text that the buffer holds up to its first zero. The buffer is wiped.
template <class Buffer>
SecureStringA TakeTerminated(Buffer& buffer) {
  const std::string_view all(reinterpret_cast<const char*>(buffer.data()), buffer.size());
  SecureStringA text({all.substr(0, all.find('\0'))});
  os::Wipe(buffer);
  return text;
}

}  // namespace

SecureStringA::SecureStringA(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  characters_.reserve(size);
  for (const std::string_view piece : pieces) {
    characters_.insert(characters_.end(), piece.begin(), piece.end());
  }
}

SecureStringA::~SecureStringA() { os::Wipe(characters_); }

SecureStringA SecureStringA::Take(std::string& text) { return TakeTerminated(text); }

SecureStringA SecureStringA::Take(Text& text) {
  // Character by character into a buffer that is large enough: a growing one would leave copies.
  constexpr std::size_t kMaxBytesPerUnit = 3;
  std::string narrow;
  narrow.reserve(text.size() * kMaxBytesPerUnit);
  for (TextView rest = text; !rest.empty();) {
    const TextView character = FirstCharacter(rest);
    narrow += ToUtf8(character);
    rest.remove_prefix(character.size());
  }
  os::Wipe(text);
  return Take(narrow);
}

HRESULT Entropy::Derive(std::string_view name, std::string_view password, Entropy& out) {
  auto digest = os::Sha1(SecureStringA({name, "+", password}).view());
  if (!digest) return E_FAIL;
  out.digest_ = SecureStringA({{reinterpret_cast<const char*>(digest->data()), digest->size()}});
  os::Wipe(*digest);
  return S_OK;
}

HRESULT ProtectInMemory(std::string_view text, Bytes& out) {
  const os::MemoryBlock block = MemoryBlockOfSystem();
  const auto block_size = static_cast<std::size_t>(block);
  const std::size_t blocks = std::max<std::size_t>((text.size() + block_size - 1) / block_size, 1);
  out.assign(blocks * block_size, 0);
  std::ranges::copy(text, out.begin());
  if (Succeeded(os::ProtectMemory(out, block))) return S_OK;
  os::Wipe(out);
  out.clear();
  return E_FAIL;
}

HRESULT UnprotectInMemoryToString(const Bytes& protected_text, SecureStringA& out) {
  Bytes plain = protected_text;
  const bool opened = Succeeded(os::UnprotectMemory(plain, MemoryBlockOfSystem()));
  out = TakeTerminated(plain);
  if (!opened) out = {};
  return opened ? S_OK : E_FAIL;
}

HRESULT ProtectString(std::string_view text, const Entropy& entropy, Text& out) {
  std::string blob;
  ZV_RETURN_IF_FAILED(os::ProtectData(text, entropy.bytes(), blob));
  const auto encoded = os::EncodeBase64(blob);
  if (!encoded) return kEncodingFailed;
  out.clear();
  for (std::size_t start = 0; start < encoded->size(); start += kBase64LineLength) {
    if (start != 0) out += u"\r\n";
    out += FromUtf8(encoded->substr(start, kBase64LineLength));
  }
  return S_OK;
}

HRESULT UnprotectString(TextView protected_text, const Entropy& entropy, SecureStringA& out) {
  std::string encoded = ToUtf8(protected_text);
  std::erase_if(encoded, [](char c) { return c == '\r' || c == '\n'; });
  const auto blob = os::DecodeBase64(encoded);
  if (!blob) return kDecodingFailed;
  std::string plain;
  const HRESULT opened = os::UnprotectData(*blob, entropy.bytes(), plain);
  if (Succeeded(opened)) out = SecureStringA::Take(plain);
  return opened;
}

}  // namespace zv
