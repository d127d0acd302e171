/*
 * Sets libgcrypt up once for the process and computes plain digests with it. Digest runs
 * EnsureGcrypt itself, so its callers need no set-up first.
 */
#include "usm/gcrypt_support.h"

#include <gcrypt.h>

#include <mutex>

namespace zanrip::usm::detail {

void EnsureGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Another part of the process may have set the library up already.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
    // This call starts the library's subsystems, so it precedes the controls below;
    // INITIALIZATION_FINISHED closes the set-up and must stay last.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

int GcryptHash(AuthProtocol protocol) {
  switch (protocol) {
    case AuthProtocol::Md5: return GCRY_MD_MD5;
    case AuthProtocol::Sha1: return GCRY_MD_SHA1;
    case AuthProtocol::Sha224: return GCRY_MD_SHA224;
    case AuthProtocol::Sha256: return GCRY_MD_SHA256;
    case AuthProtocol::Sha384: return GCRY_MD_SHA384;
    case AuthProtocol::Sha512: return GCRY_MD_SHA512;
    case AuthProtocol::None: break;
  }
  return GCRY_MD_NONE;
}

SecretBytes Digest(AuthProtocol protocol, std::string_view data) {
  EnsureGcrypt();
  if (protocol == AuthProtocol::None) return {};
  SecretBytes out(HashLength(protocol));
  // The library writes the algorithm's full digest, so HashLength must agree with GcryptHash: 20
  // bytes for Sha1.
  gcry_md_hash_buffer(GcryptHash(protocol), out.data(), data.data(), data.size());
  return out;
}

}  // namespace zanrip::usm::detail
