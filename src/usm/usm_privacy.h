// USM privacy: DES-CBC (RFC 3414 §8) and AES-CFB-128 with 128-, 192- and
// 256-bit keys (RFC 3826; the longer keys as the AES drafts use them).
//
// The key is PrivacyKey()'s output. DES takes its first 8 bytes as the key
// and the next 8 as the pre-IV; its msgPrivacyParameters are engineBoots ||
// a 32-bit local salt, its IV the pre-IV XOR them, and the plaintext is
// zero-padded to a multiple of 8. AES's IV is engineBoots || engineTime ||
// a 64-bit local salt, the salt being msgPrivacyParameters; nothing is padded.
//
// Encrypt takes the salt as a value so that it can be checked against known
// answers; NextSalt() hands out the run's salts: one process-wide counter per
// cipher (DES and AES), started at a value from the system's random
// generator, never repeating within a run (DES's wraps after 2^32
// messages). Decrypt gives nothing for parameters or lengths the cipher
// cannot take; it cannot tell a wrong key, that shows only in the plaintext.
// Nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "usm/secret_bytes.h"
#include "usm/usm_keys.h"

namespace zanrip::usm {

struct TEncrypted {
  std::string Ciphertext;
  std::string PrivParameters;  // the 8 bytes of msgPrivacyParameters
};

// DES uses the low 32 bits of salt. Nothing when the key is too short.
std::optional<TEncrypted> Encrypt(PrivProtocol protocol, const SecretBytes& key, std::uint32_t engineBoots,
                                  std::uint32_t engineTime, std::string_view plaintext, std::uint64_t salt);

// The plaintext, DES padding included.
std::optional<std::string> Decrypt(PrivProtocol protocol, const SecretBytes& key, std::uint32_t engineBoots,
                                   std::uint32_t engineTime, std::string_view privParameters,
                                   std::string_view ciphertext);

// The next salt of the process for this cipher; thread-safe.
std::uint64_t NextSalt(PrivProtocol protocol);

}  // namespace zanrip::usm
