// USM keys: from a passphrase to the key an engine uses.
//
// PasswordToKey stretches a passphrase into Ku (1,048,576 bytes of the
// repeated passphrase hashed, RFC 3414 A.2.1; RFC 7860 takes the same steps
// with SHA-2); LocalizeKey makes Kul = H(Ku || engineID || Ku) (A.2.2).
// PrivacyKey cuts or extends a localised privacy key to what its cipher needs:
// AES-192/256 extend it as the Blumenthal draft does (append H of the key so
// far) or, for the "Reeder" forms, as the 3DES draft does (append the
// localisation of PasswordToKey of the key so far).
//
// TKeyCache runs PasswordToKey once per (passphrase, protocol) and localises
// (and extends a privacy key) once per engine ID; it is safe to share between threads. Every key comes
// back as SecretBytes, and the cache wipes what it holds when it goes.
// Nothing here throws on any input; an empty passphrase gives an empty key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "usm/secret_bytes.h"

namespace zanrip::usm {

enum class AuthProtocol { None, Md5, Sha1, Sha224, Sha256, Sha384, Sha512 };
// Aes192/Aes256 extend the key as the Blumenthal draft does, the Reeder forms
// as the 3DES draft does.
enum class PrivProtocol { None, Des, Aes128, Aes192, Aes256, Aes192Reeder, Aes256Reeder };

// Bytes of the whole hash (the key length of Ku and Kul); 0 for None.
std::size_t HashLength(AuthProtocol protocol);
// Bytes of key a cipher takes: DES 16 (key and pre-IV), AES 16/24/32; 0 for None.
std::size_t PrivacyKeyLength(PrivProtocol protocol);

SecretBytes PasswordToKey(AuthProtocol protocol, std::string_view passphrase);
SecretBytes LocalizeKey(AuthProtocol protocol, const SecretBytes& ku, std::string_view engineId);
// The localised privacy key kul cut or extended to PrivacyKeyLength(priv).
SecretBytes PrivacyKey(PrivProtocol priv, AuthProtocol auth, const SecretBytes& kul, std::string_view engineId);

class TKeyCache {
 public:
  // Kul of passphrase under protocol for engineId.
  SecretBytes Localized(AuthProtocol protocol, std::string_view passphrase, std::string_view engineId);
  // The privacy key of passphrase for engineId, ready for the cipher.
  SecretBytes Privacy(PrivProtocol priv, AuthProtocol auth, std::string_view passphrase, std::string_view engineId);
  // How many times PasswordToKey has run for this cache.
  std::size_t PasswordToKeyRuns() const;

 private:
  struct TPrivacy {
    PrivProtocol Protocol;
    SecretBytes Key;
  };
  struct TLocalized {
    std::string EngineId;
    SecretBytes Key;
    std::vector<TPrivacy> Privacy;
  };
  struct TEntry {
    AuthProtocol Protocol;
    SecretBytes Passphrase;
    SecretBytes Ku;
    std::vector<TLocalized> Localized;
  };
  // With mutex_ held. The reference lives until the next call.
  TLocalized& Find(AuthProtocol protocol, std::string_view passphrase, std::string_view engineId);

  mutable std::mutex mutex_;
  std::vector<TEntry> entries_;
  std::size_t passwordToKeyRuns_ = 0;
};

}  // namespace zanrip::usm
