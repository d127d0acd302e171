// USM message authentication: HMAC-MD5-96, HMAC-SHA-96 (RFC 3414 §6, §7) and
// HMAC-SHA-224-128, -256-192, -384-256, -512-384 (RFC 7860).
//
// The MAC covers the whole message as it goes on the wire, with the
// msgAuthenticationParameters contents zero-filled; the field holds the first
// DigestLength bytes of the HMAC. SignMessage fills that field in place,
// VerifyMessage checks it without changing the message, comparing in constant
// time. A key of the wrong length or a field outside the message never signs
// and never verifies. Nothing here throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "usm/secret_bytes.h"
#include "usm/usm_keys.h"

namespace zanrip::usm {

// Bytes in msgAuthenticationParameters: 12, 12, 16, 24, 32, 48; 0 for None.
std::size_t DigestLength(AuthProtocol protocol);

// The truncated HMAC of message under the localised key; empty when the key's
// length is not the hash's.
std::string MessageDigest(AuthProtocol protocol, const SecretBytes& key, std::string_view message);

// message holds DigestLength zero bytes at fieldOffset (0-based); they are
// replaced with the digest. False (message unchanged) when they do not fit.
bool SignMessage(AuthProtocol protocol, const SecretBytes& key, std::string& message, std::size_t fieldOffset);

// The DigestLength bytes at fieldOffset are the digest of message with them
// zeroed.
bool VerifyMessage(AuthProtocol protocol, const SecretBytes& key, std::string_view message, std::size_t fieldOffset);

}  // namespace zanrip::usm
