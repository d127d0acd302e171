/*
 * Computes, writes and checks the truncated HMAC in a message's authentication field. Signing and
 * verifying share one path: FieldFits checks the place, the field is zeroed, and MessageDigest
 * runs over the result. An empty digest stands for failure throughout, and both callers turn it
 * into false.
 */
#include "usm/usm_auth.h"

#include <gcrypt.h>

#include <memory>

#include "usm/gcrypt_support.h"

namespace zanrip::usm {

namespace {

int GcryptMac(AuthProtocol protocol) {
  switch (protocol) {
    case AuthProtocol::Md5: return GCRY_MAC_HMAC_MD5;
    case AuthProtocol::Sha1: return GCRY_MAC_HMAC_SHA1;
    case AuthProtocol::Sha224: return GCRY_MAC_HMAC_SHA224;
    case AuthProtocol::Sha256: return GCRY_MAC_HMAC_SHA256;
    case AuthProtocol::Sha384: return GCRY_MAC_HMAC_SHA384;
    case AuthProtocol::Sha512: return GCRY_MAC_HMAC_SHA512;
    case AuthProtocol::None: break;
  }
  return GCRY_MAC_NONE;
}

struct TMacClose {
  // Lets the unique_ptr in MessageDigest close the handle on each early return.
  void operator()(gcry_mac_hd_t hd) const { gcry_mac_close(hd); }
};

bool FieldFits(AuthProtocol protocol, std::string_view message, std::size_t fieldOffset) {
  const std::size_t length = DigestLength(protocol);
  // The offset is tested first so that the subtraction can't wrap. With a 12-byte digest and a
  // 100-byte message, offset 88 fits and 89 does not.
  return length != 0 && fieldOffset <= message.size() && message.size() - fieldOffset >= length;
}

}  // namespace

std::size_t DigestLength(AuthProtocol protocol) {
  switch (protocol) {
    case AuthProtocol::Md5:
    case AuthProtocol::Sha1: return 12;
    case AuthProtocol::Sha224: return 16;
    case AuthProtocol::Sha256: return 24;
    case AuthProtocol::Sha384: return 32;
    case AuthProtocol::Sha512: return 48;
    case AuthProtocol::None: break;
  }
  return 0;
}

std::string MessageDigest(AuthProtocol protocol, const SecretBytes& key, std::string_view message) {
  detail::EnsureGcrypt();
  // The key must be a whole localised key, such as 20 bytes for SHA-1.
  if (protocol == AuthProtocol::None || key.size() != HashLength(protocol)) return {};
  gcry_mac_hd_t raw = nullptr;
  if (gcry_mac_open(&raw, GcryptMac(protocol), 0, nullptr) != 0) return {};
  const std::unique_ptr<std::remove_pointer_t<gcry_mac_hd_t>, TMacClose> mac(raw);
  if (gcry_mac_setkey(mac.get(), key.data(), key.size()) != 0) return {};
  if (gcry_mac_write(mac.get(), message.data(), message.size()) != 0) return {};
  std::string full(HashLength(protocol), '\0');
  // Passed in as the buffer's size and set by libgcrypt to the bytes written.
  std::size_t length = full.size();
  if (gcry_mac_read(mac.get(), full.data(), &length) != 0 || length != full.size()) return {};
  full.resize(DigestLength(protocol));
  return full;
}

bool SignMessage(AuthProtocol protocol, const SecretBytes& key, std::string& message, std::size_t fieldOffset) {
  if (!FieldFits(protocol, message, fieldOffset)) return false;
  const std::size_t length = DigestLength(protocol);
  // Same-length replacement leaves the other bytes and offsets in place. If no digest can be made,
  // the field stays zeroed.
  message.replace(fieldOffset, length, length, '\0');
  const std::string digest = MessageDigest(protocol, key, message);
  if (digest.empty()) return false;
  message.replace(fieldOffset, length, digest);
  return true;
}

bool VerifyMessage(AuthProtocol protocol, const SecretBytes& key, std::string_view message, std::size_t fieldOffset) {
  if (!FieldFits(protocol, message, fieldOffset)) return false;
  const std::size_t length = DigestLength(protocol);
  // The zeroing is done on a copy, so the received digest is still in message for the comparison.
  std::string zeroed(message);
  zeroed.replace(fieldOffset, length, length, '\0');
  const std::string digest = MessageDigest(protocol, key, zeroed);
  return !digest.empty() && ConstantTimeEqual(digest, message.substr(fieldOffset, length));
}

}  // namespace zanrip::usm
