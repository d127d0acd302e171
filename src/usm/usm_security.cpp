/*
 * Builds one outgoing SNMPv3 message and opens one incoming one for a given user. Sending encrypts
 * first, then encodes the whole message, then signs the encoded bytes; opening goes the other way,
 * checking the digest over the raw datagram before decrypting. The user's level decides the steps
 * when sending, the message's own flags when opening. Nothing is kept between calls here; only the
 * salt counter behind NextSalt advances.
 */
#include "usm/usm_security.h"

#include "usm/usm_auth.h"
#include "usm/usm_privacy.h"

namespace zanrip::usm {

namespace {

bool HasAuth(SecurityLevel level) { return level != SecurityLevel::NoAuthNoPriv; }
bool HasPriv(SecurityLevel level) { return level == SecurityLevel::AuthPriv; }

}  // namespace

std::optional<std::string> EncodeSecureRequest(std::int32_t msgId, const TEngineState& engine, const TUsmUser& user,
                                               const TScopedPdu& scoped, bool reportable) {
  TV3Message message;
  message.MsgId = msgId;
  message.Flags = reportable ? kFlagReportable : 0;
  message.Usm.EngineId = engine.EngineId;
  message.Usm.EngineBoots = engine.Boots;
  message.Usm.EngineTime = engine.Time;
  message.Usm.UserName = user.Name;
  if (HasAuth(user.Level)) {
    if (user.AuthKey.empty() || user.AuthKey.size() != HashLength(user.Auth)) return std::nullopt;
    message.Flags |= kFlagAuth;
    // Zeros hold the digest's place, so the encoded length is already final when SignMessage works
    // at AuthOffset.
    message.Usm.AuthParameters.assign(DigestLength(user.Auth), '\0');
  }
  if (HasPriv(user.Level)) {
    // Boots and time must be the values put in the header above, since the receiver builds the AES
    // IV from that header. With DES a 45-byte ScopedPDU comes back as 48 bytes.
    const auto encrypted = Encrypt(user.Priv, user.PrivKey, static_cast<std::uint32_t>(engine.Boots),
                                   static_cast<std::uint32_t>(engine.Time), EncodeScopedPdu(scoped),
                                   NextSalt(user.Priv));
    if (!encrypted) return std::nullopt;
    message.Flags |= kFlagPriv;
    message.EncryptedPdu = encrypted->Ciphertext;
    message.Usm.PrivParameters = encrypted->PrivParameters;
  } else {
    message.Scoped = scoped;
  }
  TEncodedV3 encoded = EncodeV3Message(message);
  if (HasAuth(user.Level) && !SignMessage(user.Auth, user.AuthKey, encoded.Bytes, encoded.AuthOffset))
    return std::nullopt;
  return std::move(encoded.Bytes);
}

TOpened OpenMessage(std::string_view datagram, const TUsmUser& user) {
  TOpened out;
  auto decoded = DecodeV3Message(datagram);
  if (!decoded) return out;
  // Only Message is moved out; decoded->AuthOffset stays valid for the digest check below.
  out.Message = std::move(decoded->Message);
  const TV3Message& m = out.Message;
  // A message without this flag skips the name and key checks, and can end in Ok even for an
  // AuthPriv user, so callers must compare the level themselves.
  if ((m.Flags & kFlagAuth) != 0) {
    if (m.Usm.UserName != user.Name) {
      out.Status = OpenStatus::UnknownUser;
      return out;
    }
    if (!HasAuth(user.Level) || user.AuthKey.size() != HashLength(user.Auth)) {
      out.Status = OpenStatus::NoKey;
      return out;
    }
    // RFC 3414 §3.2 step 6: the field must be exactly the digest's length.
    if (m.Usm.AuthParameters.size() != DigestLength(user.Auth) ||
        !VerifyMessage(user.Auth, user.AuthKey, datagram, decoded->AuthOffset)) {
      out.Status = OpenStatus::WrongDigest;
      return out;
    }
  }
  if ((m.Flags & kFlagPriv) != 0) {
    if (!HasPriv(user.Level) || user.PrivKey.size() != PrivacyKeyLength(user.Priv)) {
      out.Status = OpenStatus::NoKey;
      return out;
    }
    const auto plain = Decrypt(user.Priv, user.PrivKey, static_cast<std::uint32_t>(m.Usm.EngineBoots),
                               static_cast<std::uint32_t>(m.Usm.EngineTime), m.Usm.PrivParameters, m.EncryptedPdu);
    // A wrong key shows here: the plaintext is no ScopedPDU.
    auto scoped = plain ? DecodeScopedPdu(*plain, true) : std::nullopt;
    // Both failures end here: a 13-byte DES ciphertext makes Decrypt give nothing (13 % 8 is 5),
    // and undecodable plaintext leaves scoped empty.
    if (!scoped) {
      out.Status = OpenStatus::DecryptionError;
      return out;
    }
    out.Scoped = std::move(*scoped);
  } else {
    out.Scoped = m.Scoped;
  }
  out.Status = OpenStatus::Ok;
  return out;
}

}  // namespace zanrip::usm
