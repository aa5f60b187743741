#include "platform/os/protection.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/descriptor.h"
#include "platform/os/files.h"
#include "platform/os/on_demand/crypto_backend.h"
#include "platform/os/trace.h"
#include "platform/os/user.h"

namespace zv::os {
namespace {

struct SecretKey : CryptoBackend::Key {
  ~SecretKey() { Wipe(*this); }
};

Text KeyFile() { return AppendPath(UserDataFolder(), u"protection.key"); }

HRESULT CreateMissingKeyFile(const CryptoBackend& crypto) {
  if (FileExists(KeyFile())) return S_OK;
  const HRESULT made = CreateDirectoryPath(UserDataFolder(), Sharing::kPrivate);
  if (Failed(made)) return made;
  // Of several processes that come here at once, only the first may write.
  const Descriptor folder(open(NativePath(UserDataFolder()).c_str(), O_RDONLY | O_CLOEXEC));
  if (!folder || flock(folder.get(), LOCK_EX) != 0) return ResultFromSystemError(errno);
  if (FileExists(KeyFile())) return S_OK;
  SecretKey key{};
  if (!crypto.Random(key)) return E_FAIL;
  return WriteFile(KeyFile(), {reinterpret_cast<const char*>(key.data()), key.size()},
                   Sharing::kPrivate);
}

HRESULT ReadKeyFile(SecretKey& key) {
  const Descriptor file(open(NativePath(KeyFile()).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!file || fstat(file.get(), &status) != 0) return ResultFromSystemError(errno);
  if (status.st_uid != CurrentUser() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return E_ACCESSDENIED;
  }
  return read(file.get(), key.data(), key.size()) == std::ssize(key) ? S_OK : E_FILE_CORRUPT;
}

// The key for this user and this entropy.
HRESULT DeriveKey(const CryptoBackend& crypto, std::span<const std::uint8_t> entropy,
                  SecretKey& out) {
  SecretKey master{};
  if (const HRESULT read = ReadKeyFile(master); Failed(read)) {
    trace::Warning("cannot use {}: {}", KeyFile(), trace::Code{read});
    return read;
  }
  const std::string sid = ToUtf8(SidText(CurrentUser()));
  SecretKey user{};
  const bool derived = crypto.DeriveKey(master, Bytes(sid.begin(), sid.end()), user) &&
                       crypto.DeriveKey(user, entropy, out);
  return derived ? S_OK : E_FAIL;
}

HRESULT CipherMemory(std::span<std::uint8_t> data, MemoryBlock block, bool encrypt) {
  const auto block_size = static_cast<std::size_t>(block);
  if (data.empty() || data.size() % block_size != 0) return E_INVALIDARG;
  const auto* crypto = LoadBackend<CryptoBackend>();
  return crypto && crypto->CipherInPlace(data, block_size, encrypt) ? S_OK : E_FAIL;
}

}  // namespace

void Wipe(void* data, std::size_t size) {
  if (size != 0) explicit_bzero(data, size);
}

HRESULT ProtectData(std::string_view plain, std::span<const std::uint8_t> entropy,
                    std::string& blob) {
  const auto* crypto = LoadBackend<CryptoBackend>();
  if (!crypto) return E_PROC_NOT_FOUND;
  SecretKey key{};
  HRESULT result = CreateMissingKeyFile(*crypto);
  if (Succeeded(result)) result = DeriveKey(*crypto, entropy, key);
  if (Failed(result)) return result;
  auto sealed = crypto->Seal(key, plain);
  if (!sealed) return E_FAIL;
  blob = std::move(*sealed);
  return S_OK;
}

HRESULT UnprotectData(std::string_view blob, std::span<const std::uint8_t> entropy,
                      std::string& plain) {
  const auto* crypto = LoadBackend<CryptoBackend>();
  SecretKey key{};
  if (!crypto || Failed(DeriveKey(*crypto, entropy, key))) return kDecryptionFailed;
  auto opened = crypto->Open(key, blob);
  if (!opened) return kDecryptionFailed;
  plain = *opened;
  Wipe(*opened);
  return S_OK;
}

HRESULT ProtectMemory(std::span<std::uint8_t> data, MemoryBlock block) {
  return CipherMemory(data, block, /*encrypt=*/true);
}

HRESULT UnprotectMemory(std::span<std::uint8_t> data, MemoryBlock block) {
  return CipherMemory(data, block, /*encrypt=*/false);
}

std::optional<Bytes> Sha1(std::string_view data) {
  const auto* crypto = LoadBackend<CryptoBackend>();
  return crypto ? crypto->Sha1(data) : std::nullopt;
}

std::optional<std::string> EncodeBase64(std::string_view data) {
  const auto* crypto = LoadBackend<CryptoBackend>();
  return crypto ? std::optional(crypto->EncodeBase64(data)) : std::nullopt;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  const auto* crypto = LoadBackend<CryptoBackend>();
  return crypto ? crypto->DecodeBase64(text) : std::nullopt;
}

}  // namespace zv::os
