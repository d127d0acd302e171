#include "usm/usm_privacy.h"

#include <gcrypt.h>

#include <atomic>
#include <memory>
#include <random>

#include "usm/gcrypt_support.h"

namespace zanrip::usm {

namespace {

constexpr std::size_t kSaltLength = 8;
constexpr std::size_t kDesBlock = 8;

struct TCipherClose {
  void operator()(gcry_cipher_hd_t hd) const { gcry_cipher_close(hd); }
};
using TCipher = std::unique_ptr<std::remove_pointer_t<gcry_cipher_hd_t>, TCipherClose>;

bool IsDes(PrivProtocol protocol) { return protocol == PrivProtocol::Des; }

int GcryptCipher(PrivProtocol protocol) {
  switch (PrivacyKeyLength(protocol)) {
    case 16: return IsDes(protocol) ? GCRY_CIPHER_DES : GCRY_CIPHER_AES128;
    case 24: return GCRY_CIPHER_AES192;
    case 32: return GCRY_CIPHER_AES256;
    default: return GCRY_CIPHER_NONE;
  }
}

void PutUint32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::string SaltBytes(PrivProtocol protocol, std::uint32_t engineBoots, std::uint64_t salt) {
  std::string bytes;
  if (IsDes(protocol)) {
    PutUint32(bytes, engineBoots);
    PutUint32(bytes, static_cast<std::uint32_t>(salt));
  } else {
    PutUint32(bytes, static_cast<std::uint32_t>(salt >> 32));
    PutUint32(bytes, static_cast<std::uint32_t>(salt));
  }
  return bytes;
}

// The cipher set up with key and IV, or nothing. Key and IV are copied into
// libgcrypt's context, which wipes them when closed.
TCipher OpenCipher(PrivProtocol protocol, const SecretBytes& key, std::uint32_t engineBoots,
                   std::uint32_t engineTime, std::string_view privParameters) {
  detail::EnsureGcrypt();
  const std::size_t keyLength = PrivacyKeyLength(protocol);
  if (keyLength == 0 || key.size() < keyLength || privParameters.size() != kSaltLength) return nullptr;
  gcry_cipher_hd_t raw = nullptr;
  const int mode = IsDes(protocol) ? GCRY_CIPHER_MODE_CBC : GCRY_CIPHER_MODE_CFB;
  if (gcry_cipher_open(&raw, GcryptCipher(protocol), mode, 0) != 0) return nullptr;
  TCipher cipher(raw);
  SecretBytes iv;
  gcry_error_t error = 0;
  if (IsDes(protocol)) {
    iv = SecretBytes(key.view().substr(kDesBlock, kDesBlock));
    for (std::size_t i = 0; i < kDesBlock; ++i) iv.data()[i] ^= static_cast<std::uint8_t>(privParameters[i]);
    error = gcry_cipher_setkey(cipher.get(), key.data(), kDesBlock);
  } else {
    std::string head;
    PutUint32(head, engineBoots);
    PutUint32(head, engineTime);
    iv = SecretBytes(head).Concat(privParameters);
    error = gcry_cipher_setkey(cipher.get(), key.data(), keyLength);
  }
  // A weak DES key is still the key the agent was given: use it.
  if (error != 0 && gcry_err_code(error) != GPG_ERR_WEAK_KEY) return nullptr;
  if (gcry_cipher_setiv(cipher.get(), iv.data(), iv.size()) != 0) return nullptr;
  return cipher;
}

std::atomic<std::uint64_t>& SaltCounter(PrivProtocol protocol) {
  // Random starting points, so that two runs (or a restart) do not reuse the
  // salts of the last one with the same key. A salt need only be unique, not
  // secret: the system's generator serves, and libgcrypt's own pool is not
  // started for it (on Windows its first use polls the whole system, which
  // under Wine beside other programs can take minutes).
  auto start = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  };
  static std::atomic<std::uint64_t> des{start()};
  static std::atomic<std::uint64_t> aes{start()};
  return IsDes(protocol) ? des : aes;
}

}  // namespace

std::optional<TEncrypted> Encrypt(PrivProtocol protocol, const SecretBytes& key, std::uint32_t engineBoots,
                                  std::uint32_t engineTime, std::string_view plaintext, std::uint64_t salt) {
  TEncrypted out;
  out.PrivParameters = SaltBytes(protocol, engineBoots, salt);
  const TCipher cipher = OpenCipher(protocol, key, engineBoots, engineTime, out.PrivParameters);
  if (!cipher) return std::nullopt;
  out.Ciphertext = plaintext;
  if (IsDes(protocol)) out.Ciphertext.resize((plaintext.size() + kDesBlock - 1) / kDesBlock * kDesBlock, '\0');
  if (gcry_cipher_encrypt(cipher.get(), out.Ciphertext.data(), out.Ciphertext.size(), nullptr, 0) != 0)
    return std::nullopt;
  return out;
}

std::optional<std::string> Decrypt(PrivProtocol protocol, const SecretBytes& key, std::uint32_t engineBoots,
                                   std::uint32_t engineTime, std::string_view privParameters,
                                   std::string_view ciphertext) {
  // RFC 3414 8.3.2: a DES ciphertext not a multiple of 8 is a decryption error.
  if (IsDes(protocol) && ciphertext.size() % kDesBlock != 0) return std::nullopt;
  const TCipher cipher = OpenCipher(protocol, key, engineBoots, engineTime, privParameters);
  if (!cipher) return std::nullopt;
  std::string plain(ciphertext);
  if (gcry_cipher_decrypt(cipher.get(), plain.data(), plain.size(), nullptr, 0) != 0) return std::nullopt;
  return plain;
}

std::uint64_t NextSalt(PrivProtocol protocol) { return SaltCounter(protocol).fetch_add(1); }

}  // namespace zanrip::usm
