// Ciphers, digests and Base64 on OpenSSL. A sealed blob is AES-256-GCM: nonce, cipher text, tag.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "platform/os/on_demand/crypto_backend.h"

namespace zv::os {
namespace {

constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr std::size_t kAesBlockSize = 16;
constexpr std::size_t kMaxDataSize = INT32_MAX / 2;  // OpenSSL counts in int.

const std::uint8_t* BytesOf(std::string_view data) {
  return reinterpret_cast<const std::uint8_t*>(data.data());
}
std::uint8_t* BytesOf(std::string& data) { return reinterpret_cast<std::uint8_t*>(data.data()); }

// One pass of a cipher whose output is as long as its input.
class Cipher {
 public:
  Cipher(const EVP_CIPHER* cipher, const std::uint8_t* key, const std::uint8_t* iv, bool encrypt)
      : sound_(context_ && EVP_CipherInit(context_.get(), cipher, key, iv, encrypt) == 1 &&
               EVP_CIPHER_CTX_set_padding(context_.get(), 0) == 1) {}

  bool Run(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    int written = 0;
    return sound_ && size <= kMaxDataSize &&
           EVP_CipherUpdate(context_.get(), out, &written, in, static_cast<int>(size)) == 1 &&
           EVP_CipherFinal(context_.get(), out + written, &written) == 1;
  }

  bool Tag(int control, std::uint8_t* tag) {
    return sound_ && EVP_CIPHER_CTX_ctrl(context_.get(), control, kTagSize, tag) == 1;
  }

 private:
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context_{
      EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
  const bool sound_;
};

class OpenSslBackend final : public CryptoBackend {
 public:
  bool MakeProcessKey() { return Random(process_key_) && Random(process_iv_); }

  bool Random(std::span<std::uint8_t> out) const override {
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
  }

  std::optional<Bytes> Sha1(std::string_view data) const override {
    Bytes digest(SHA_DIGEST_LENGTH);
    if (!SHA1(BytesOf(data), data.size(), digest.data())) return std::nullopt;
    return digest;
  }

  bool DeriveKey(const Key& master, ByteView context, Key& out) const override {
    return HMAC(EVP_sha256(), master.data(), static_cast<int>(master.size()), context.data(),
                context.size(), out.data(), nullptr);
  }

  std::optional<std::string> Seal(const Key& key, std::string_view plain) const override {
    std::string blob(kNonceSize + plain.size() + kTagSize, '\0');
    std::uint8_t* const nonce = BytesOf(blob);
    std::uint8_t* const sealed = nonce + kNonceSize;
    if (!Random({nonce, kNonceSize})) return std::nullopt;
    Cipher cipher(EVP_aes_256_gcm(), key.data(), nonce, /*encrypt=*/true);
    if (!cipher.Run(BytesOf(plain), plain.size(), sealed) ||
        !cipher.Tag(EVP_CTRL_GCM_GET_TAG, sealed + plain.size())) {
      return std::nullopt;
    }
    return blob;
  }

  std::optional<std::string> Open(const Key& key, std::string_view blob) const override {
    if (blob.size() < kNonceSize + kTagSize) return std::nullopt;
    std::string plain(blob.size() - kNonceSize - kTagSize, '\0');
    std::string tag(blob.substr(kNonceSize + plain.size()));
    Cipher cipher(EVP_aes_256_gcm(), key.data(), BytesOf(blob), /*encrypt=*/false);
    if (cipher.Tag(EVP_CTRL_GCM_SET_TAG, BytesOf(tag)) &&
        cipher.Run(BytesOf(blob) + kNonceSize, plain.size(), BytesOf(plain))) {
      return plain;
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }

  // The data must keep its size, so the cipher is the one that has the caller's block size.
  bool CipherInPlace(std::span<std::uint8_t> data, std::size_t block_size,
                     bool encrypt) const override {
    const EVP_CIPHER* kind = block_size == kAesBlockSize ? EVP_aes_256_cbc() : EVP_des_ede3_cbc();
    return Cipher(kind, process_key_.data(), process_iv_.data(), encrypt)
        .Run(data.data(), data.size(), data.data());
  }

  std::string EncodeBase64(std::string_view data) const override {
    if (data.size() > kMaxDataSize) throw std::bad_alloc();
    std::string text((data.size() + 2) / 3 * 4 + 1, '\0');
    text.resize(EVP_EncodeBlock(BytesOf(text), BytesOf(data), static_cast<int>(data.size())));
    return text;
  }

  std::optional<std::string> DecodeBase64(std::string_view text) const override {
    const std::size_t padding = text.size() - std::min(text.find('='), text.size());
    if (text.size() > kMaxDataSize || text.size() % 4 != 0 || padding > 2) return std::nullopt;
    std::string data(text.size() / 4 * 3, '\0');
    const int size = EVP_DecodeBlock(BytesOf(data), BytesOf(text), static_cast<int>(text.size()));
    if (size != std::ssize(data)) return std::nullopt;
    data.resize(data.size() - padding);
    return data;
  }

 private:
  Key process_key_{};
  std::array<std::uint8_t, kAesBlockSize> process_iv_{};
};

}  // namespace

extern "C" [[gnu::visibility("default")]] const CryptoBackend* GetBackend() {
  static OpenSslBackend backend;
  static const bool ready = backend.MakeProcessKey();
  return ready ? &backend : nullptr;
}

}  // namespace zv::os
