/*
 * Derives USM keys with libgcrypt and caches them. A passphrase is stretched into Ku, Ku is bound
 * to an engine ID to give Kul, and a privacy key is Kul cut or extended to the cipher's length.
 * The cache mirrors these stages as nested lists, so a new engine reuses Ku and a new cipher
 * reuses Kul. Empty keys signal failure and pass through the later stages as empty.
 */
#include "usm/usm_keys.h"

#include <gcrypt.h>

#include <cstring>
#include <memory>

#include "usm/gcrypt_support.h"

namespace zanrip::usm {

namespace {

// Total bytes of repeated passphrase hashed into Ku, fed in 64-byte pieces.
constexpr std::size_t kStretchedLength = 1048576;
// PasswordToKey needs this to divide kStretchedLength exactly; otherwise its loop would hash too
// many bytes. Here it makes 16384 pieces.
constexpr std::size_t kPiece = 64;

// Frees an open hash context and wipes its state with it.
struct TMdClose {
  void operator()(gcry_md_hd_t hd) const { gcry_md_close(hd); }
};
using TMd = std::unique_ptr<std::remove_pointer_t<gcry_md_hd_t>, TMdClose>;

}  // namespace

std::size_t HashLength(AuthProtocol protocol) {
  switch (protocol) {
    case AuthProtocol::Md5: return 16;
    case AuthProtocol::Sha1: return 20;
    case AuthProtocol::Sha224: return 28;
    case AuthProtocol::Sha256: return 32;
    case AuthProtocol::Sha384: return 48;
    case AuthProtocol::Sha512: return 64;
    case AuthProtocol::None: break;
  }
  return 0;
}

std::size_t PrivacyKeyLength(PrivProtocol protocol) {
  switch (protocol) {
    case PrivProtocol::Des:
    case PrivProtocol::Aes128: return 16;
    case PrivProtocol::Aes192:
    case PrivProtocol::Aes192Reeder: return 24;
    case PrivProtocol::Aes256:
    case PrivProtocol::Aes256Reeder: return 32;
    case PrivProtocol::None: break;
  }
  return 0;
}

SecretBytes PasswordToKey(AuthProtocol protocol, std::string_view passphrase) {
  detail::EnsureGcrypt();
  if (protocol == AuthProtocol::None || passphrase.empty()) return {};
  gcry_md_hd_t raw = nullptr;
  if (gcry_md_open(&raw, detail::GcryptHash(protocol), 0) != 0) return {};
  const TMd md(raw);
  // The passphrase repeated to one piece beyond its own length: the piece
  // starting at any offset into the passphrase is then contiguous.
  SecretBytes ring(passphrase.size() + kPiece);
  for (std::size_t i = 0; i < ring.size(); ++i) ring.data()[i] = static_cast<std::uint8_t>(passphrase[i % passphrase.size()]);
  // done % passphrase.size() is the phase of the repetition at which the next piece starts. With a
  // 10-byte passphrase the second piece starts at 64 % 10 = 4 and ends within the 74-byte ring.
  for (std::size_t done = 0; done < kStretchedLength; done += kPiece)
    gcry_md_write(md.get(), ring.data() + done % passphrase.size(), kPiece);
  // The digest returned by gcry_md_read belongs to the context, so it is copied out before md
  // closes.
  return SecretBytes(std::string_view(reinterpret_cast<const char*>(gcry_md_read(md.get(), 0)), HashLength(protocol)));
}

SecretBytes LocalizeKey(AuthProtocol protocol, const SecretBytes& ku, std::string_view engineId) {
  if (ku.empty()) return {};
  // Built from SecretBytes so that the joined key material is wiped on return.
  const SecretBytes joined = ku.Concat(engineId).Concat(ku.view());
  return detail::Digest(protocol, joined.view());
}

SecretBytes PrivacyKey(PrivProtocol priv, AuthProtocol auth, const SecretBytes& kul, std::string_view engineId) {
  const std::size_t wanted = PrivacyKeyLength(priv);
  if (wanted == 0 || kul.empty()) return {};
  SecretBytes key = kul;
  // With SHA-1 and AES-256, 20 bytes grow to 40 and are cut to 32; SHA-512 already gives 64 and
  // skips the loop.
  while (key.size() < wanted) {
    // Each step appends to the whole key so far, as both drafts do.
    const bool reeder = priv == PrivProtocol::Aes192Reeder || priv == PrivProtocol::Aes256Reeder;
    const SecretBytes more =
        reeder ? LocalizeKey(auth, PasswordToKey(auth, key.view()), engineId) : detail::Digest(auth, key.view());
    // An empty addition would leave the size unchanged and the loop would never end.
    if (more.empty()) return {};
    key = key.Concat(more.view());
  }
  return key.Prefix(wanted);
}

TKeyCache::TLocalized& TKeyCache::Find(AuthProtocol protocol, std::string_view passphrase,
                                       std::string_view engineId) {
  TEntry* entry = nullptr;
  for (TEntry& e : entries_)
    if (e.Protocol == protocol && ConstantTimeEqual(e.Passphrase.view(), passphrase)) entry = &e;
  if (entry == nullptr) {
    ++passwordToKeyRuns_;
    // push_back may move the entries, which is why references from Find don't outlast the next
    // call.
    entries_.push_back(TEntry{protocol, SecretBytes(passphrase), PasswordToKey(protocol, passphrase), {}});
    entry = &entries_.back();
  }
  for (TLocalized& l : entry->Localized)
    if (l.EngineId == engineId) return l;
  // The engine ID was not found under this passphrase, so Kul is derived from the stored Ku
  // without stretching again.
  entry->Localized.push_back(TLocalized{std::string(engineId), LocalizeKey(protocol, entry->Ku, engineId), {}});
  return entry->Localized.back();
}

SecretBytes TKeyCache::Localized(AuthProtocol protocol, std::string_view passphrase, std::string_view engineId) {
  const std::lock_guard lock(mutex_);
  // The key is copied while the lock is still held, so the caller's copy doesn't depend on later
  // changes to the cache.
  return Find(protocol, passphrase, engineId).Key;
}

SecretBytes TKeyCache::Privacy(PrivProtocol priv, AuthProtocol auth, std::string_view passphrase,
                               std::string_view engineId) {
  const std::lock_guard lock(mutex_);
  TLocalized& localized = Find(auth, passphrase, engineId);
  for (const TPrivacy& p : localized.Privacy)
    if (p.Protocol == priv) return p.Key;
  // Adding to this list doesn't move localized itself, so the reference stays valid. The
  // derivation runs under the lock, and other callers wait for it.
  localized.Privacy.push_back(TPrivacy{priv, PrivacyKey(priv, auth, localized.Key, engineId)});
  return localized.Privacy.back().Key;
}

std::size_t TKeyCache::PasswordToKeyRuns() const {
  const std::lock_guard lock(mutex_);
  return passwordToKeyRuns_;
}

}  // namespace zanrip::usm
