// The USM's processing of one outgoing or incoming SNMPv3 message (RFC 3414
// §3.1, §3.2), for a user whose keys are already localised to the engine.
//
// EncodeSecureRequest encrypts the ScopedPDU (with the privacy level, salt
// from NextSalt) and signs the message (with authentication) as the user's
// level demands; it gives nothing when the user lacks a key of the right
// length for that level. OpenMessage decodes a datagram and, as its msgFlags
// demand, checks the digest and decrypts, in that order; its status says
// which step refused it. It does not judge what a walk judges: that the
// engine ID, msgID or level are the expected ones, or the time window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "usm/secret_bytes.h"
#include "usm/snmp_v3_message.h"
#include "usm/usm_keys.h"

namespace zanrip::usm {

enum class SecurityLevel { NoAuthNoPriv, AuthNoPriv, AuthPriv };

struct TUsmUser {
  std::string Name;
  SecurityLevel Level = SecurityLevel::NoAuthNoPriv;
  AuthProtocol Auth = AuthProtocol::None;
  PrivProtocol Priv = PrivProtocol::None;
  SecretBytes AuthKey;  // LocalizeKey()'s output for the engine
  SecretBytes PrivKey;  // PrivacyKey()'s output for the engine
};

// What the USM knows of the remote engine, as the request carries it.
struct TEngineState {
  std::string EngineId;
  std::int32_t Boots = 0;
  std::int32_t Time = 0;
};

std::optional<std::string> EncodeSecureRequest(std::int32_t msgId, const TEngineState& engine, const TUsmUser& user,
                                               const TScopedPdu& scoped, bool reportable = true);

enum class OpenStatus {
  Ok,
  Malformed,        // not an SNMPv3 USM message (DecodeV3Message refused it)
  UnknownUser,      // authenticated, but for another user name than ours
  NoKey,            // authenticated or encrypted, and we hold no key for it
  WrongDigest,      // the digest does not match
  DecryptionError,  // the privacy parameters or the plaintext are unusable
};

struct TOpened {
  OpenStatus Status = OpenStatus::Malformed;
  TV3Message Message;  // as decoded (with Status Ok or a later step's refusal)
  TScopedPdu Scoped;   // the plaintext ScopedPDU, with Status Ok
};

TOpened OpenMessage(std::string_view datagram, const TUsmUser& user);

}  // namespace zanrip::usm
