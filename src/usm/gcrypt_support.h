// The one place that talks to libgcrypt's setup and its digests, for the
// other USM modules (not for callers outside src/usm).
//
// EnsureGcrypt() initialises the library once per process, from any thread;
// Digest and every USM function that calls libgcrypt run it first. Secure
// memory stays off: key material lives in SecretBytes, which wipes it itself.
#pragma once

#include <string_view>

#include "usm/secret_bytes.h"
#include "usm/usm_keys.h"

namespace zanrip::usm::detail {

void EnsureGcrypt();

// libgcrypt's GCRY_MD_* number of the protocol's hash.
int GcryptHash(AuthProtocol protocol);

// H(data) with the protocol's hash, whole (not truncated).
SecretBytes Digest(AuthProtocol protocol, std::string_view data);

}  // namespace zanrip::usm::detail
