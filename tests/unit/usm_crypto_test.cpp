// USM keys, digests and ciphers against known answers.
//
// Where the answers come from: RFC 3414 A.3.1 and A.3.2 print the MD5 and SHA
// keys of "maplesyrup" for engine 000000000000000000000002; every other value
// was computed once by tests/unit/usm_fixtures.py with pysnmp 4.4.12 (its
// rfc3414 localkey, rfc3826/eso AES and rfc3414 DES services, which use
// pycryptodome's ciphers) and Python's hashlib/hmac, and pasted here.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/snmp_fixtures.h"
#include "usm/secret_bytes.h"
#include "usm/usm_auth.h"
#include "usm/usm_keys.h"
#include "usm/usm_privacy.h"

namespace zanrip::usm {
namespace {

using testing::Hex;
using testing::LowerHex;

// Every localised key, digest and ciphertext below was computed for these twelve bytes, so
// changing one of them makes all the tables wrong at once.
const std::string kEngine = Hex("000000000000000000000002");
// Differs from "maplesyrup", which is why the key cache test can count it as one more stretch.
const std::string kPrivPassphrase = "privacy passphrase";

std::string Lower(const SecretBytes& key) { return LowerHex(key.view()); }

// Goes through PasswordToKey and LocalizeKey directly, without TKeyCache, so that the cache test
// has an expected value the cache took no part in.
SecretBytes MapleKul(AuthProtocol protocol) {
  return LocalizeKey(protocol, PasswordToKey(protocol, "maplesyrup"), kEngine);
}

TEST(UsmKeys, PasswordToKeyAndLocalisationGiveTheKnownKeys) {
  struct Row {
    AuthProtocol protocol;
    std::string ku;
    std::string kul;
  };
  // Each key is as long as its hash: 32 hex digits are 16 bytes for MD5, 40 are 20 bytes for
  // SHA-1, up to 128 digits, or 64 bytes, for SHA-512.
  const std::vector<Row> rows = {
      {AuthProtocol::Md5, "9faf3283884e92834ebc9847d8edd963", "526f5eed9fcce26f8964c2930787d82b"},
      {AuthProtocol::Sha1, "9fb5cc0381497b3793528939ff788d5d79145211", "6695febc9288e36282235fc7151f128497b38f3f"},
      {AuthProtocol::Sha224, "282a5867ee9aac639ad59df9572c7d3ac0fbc13a905b6df07dbbf00b",
       "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be682075674"},
      {AuthProtocol::Sha256, "ab51014d1e077f6017df2b12bee5f5aa72993177e9bb569c4dff5a4ca0b4afac",
       "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b"},
      {AuthProtocol::Sha384,
       "e06eccdf2c68a06ed034723c9c26e0db3b669e1e2efed49150b55377a2e98f383c86fb836857444654b287c93f51ff64",
       "3b298f16164a11184279d5432bf169e2d2a48307de02b3d3f7e2b4f36eb6f0455a53689a3937eea07319a633d2ccba78"},
      {AuthProtocol::Sha512,
       "7e4396de5aadc77be853819b98c9406265b3a9c37cc3176569847a4e4f6fba63"
       "dd3a73d04924d31a63f95a601f9385af6be4ed1b37f87d040f7c6ed6f8d38a91",
       "22a5a36cedfcc085807a128d7bc6c2382167ad6c0dbc5fdff856740f3d84c099"
       "ad1ea87a8db096714d9788bd544047c9021e4229ce27e4c0a69250adfcffbb0b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ku);
    // The computed key, not the table's, goes on into LocalizeKey: a wrong stretch fails both
    // checks, a wrong localisation only the second.
    const SecretBytes ku = PasswordToKey(row.protocol, "maplesyrup");
    EXPECT_EQ(Lower(ku), row.ku);
    EXPECT_EQ(Lower(LocalizeKey(row.protocol, ku, kEngine)), row.kul);
  }
}

// A localised key has the length of its hash, 16 bytes for MD5 and 20 for SHA-1, while the cipher
// sets the length it needs. DES with SHA-1 drops the last 4 bytes, AES-128 with MD5 takes all 16,
// and AES-192 with MD5 must grow 16 to 24.
TEST(UsmKeys, PrivacyKeysAreCutOrExtendedAsEachDraftSays) {
  struct Row {
    PrivProtocol priv;
    AuthProtocol auth;
    std::string key;
  };
  // The two ways of extending agree as far as the localised key reaches and part after it. For
  // AES-192 with SHA-1 both rows share 20 bytes, up to a3f6137e, then one goes on with 3abff5e2
  // and the other with d451e7e6.
  const std::vector<Row> rows = {
      {PrivProtocol::Des, AuthProtocol::Sha1, "732fff24431979dce5a1b8ef8d282f0b"},
      {PrivProtocol::Aes128, AuthProtocol::Md5, "0a03e856c70de26e57337f1c9ea2ca94"},
      {PrivProtocol::Aes192, AuthProtocol::Md5, "0a03e856c70de26e57337f1c9ea2ca943965875f874ec8cb"},
      {PrivProtocol::Aes192, AuthProtocol::Sha1, "732fff24431979dce5a1b8ef8d282f0ba3f6137e3abff5e2"},
      {PrivProtocol::Aes256, AuthProtocol::Md5, "0a03e856c70de26e57337f1c9ea2ca943965875f874ec8cb106b8486356196d9"},
      {PrivProtocol::Aes256, AuthProtocol::Sha1, "732fff24431979dce5a1b8ef8d282f0ba3f6137e3abff5e2c9295fc3515989ce"},
      {PrivProtocol::Aes192Reeder, AuthProtocol::Md5, "0a03e856c70de26e57337f1c9ea2ca9407178c5aa1993fca"},
      {PrivProtocol::Aes192Reeder, AuthProtocol::Sha1, "732fff24431979dce5a1b8ef8d282f0ba3f6137ed451e7e6"},
      {PrivProtocol::Aes256Reeder, AuthProtocol::Md5,
       "0a03e856c70de26e57337f1c9ea2ca9407178c5aa1993fca8096b5fa4077548c"},
      {PrivProtocol::Aes256Reeder, AuthProtocol::Sha1,
       "732fff24431979dce5a1b8ef8d282f0ba3f6137ed451e7e63321590e8203a9bc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // The privacy passphrase is stretched and localised with the authentication hash, so the same
    // cipher gets another key under MD5 than under SHA-1.
    const SecretBytes kul = LocalizeKey(row.auth, PasswordToKey(row.auth, kPrivPassphrase), kEngine);
    EXPECT_EQ(Lower(PrivacyKey(row.priv, row.auth, kul, kEngine)), row.key);
  }
}

TEST(UsmAuth, DigestsAreTheTruncatedHmacsAndOnlyTheRightOneVerifies) {
  struct Row {
    AuthProtocol protocol;
    std::string digest;  // HMAC of the bytes 00..3F under Kul of maplesyrup
  };
  // The length kept depends on the hash: 12 bytes for MD5 and SHA-1, then 16, 24, 32 and 48 for
  // SHA-224 to SHA-512.
  const std::vector<Row> rows = {
      {AuthProtocol::Md5, "e9950435bdcce0350b4de17a"},
      {AuthProtocol::Sha1, "83786e0d5de03ff3fe8eb804"},
      {AuthProtocol::Sha224, "5ad4b0561553616f240bebce6b73c3aa"},
      {AuthProtocol::Sha256, "4f9c72cdaa9f82c3aef49fa897224cd6cf49e967d4fb3e6d"},
      {AuthProtocol::Sha384, "4ef994a784f996fe3196fa6bc4b134ee886cf80330162e11004a5232039d0cb6"},
      {AuthProtocol::Sha512,
       "e4a254427842478e5d42afb95e1484669777cd48c9f2a5a4eb18c3b0749bd4ca363dee5e839a25859c07d704d9773b14"},
  };
  std::string message;
  // The first byte is NUL, so code that took the message for a C string would digest nothing of
  // it.
  for (int i = 0; i < 64; ++i) message += static_cast<char>(i);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.digest);
    const SecretBytes key = MapleKul(row.protocol);
    EXPECT_EQ(LowerHex(MessageDigest(row.protocol, key, message)), row.digest);

    // Signing in place: a message with a zeroed field, signed, verifies; any
    // flipped bit in the digest or the body, or another key, does not.
    const std::size_t length = DigestLength(row.protocol);
    // Four bytes, the digest field, four bytes. With MD5 the message has 20 bytes and the field
    // covers offsets 4 to 15.
    std::string framed = "head" + std::string(length, '\0') + "tail";
    ASSERT_TRUE(SignMessage(row.protocol, key, framed, 4));
    // The digest is taken over the message while its field is still zero, and only then written
    // into the field; the expected value is therefore computed over a fresh copy with zeros.
    EXPECT_EQ(LowerHex(framed.substr(4, length)),
              LowerHex(MessageDigest(row.protocol, key, "head" + std::string(length, '\0') + "tail")));
    EXPECT_TRUE(VerifyMessage(row.protocol, key, framed, 4));
    // One byte before the field, its first and last byte, and the last byte of the message: 0, 4,
    // 15 and 19 with MD5. The two ends of the field show that the whole digest is compared.
    for (std::size_t flip : {std::size_t{0}, std::size_t{4}, 4 + length - 1, framed.size() - 1}) {
      std::string bad = framed;
      bad[flip] ^= 0x01;
      EXPECT_FALSE(VerifyMessage(row.protocol, key, bad, 4)) << "flipped byte " << flip;
    }
    // Works on a copy, as the right key is needed again below.
    SecretBytes other = key;
    other.data()[0] ^= 0x80;
    EXPECT_FALSE(VerifyMessage(row.protocol, other, framed, 4));
    // A field running past the end, or a key of another hash's length.
    EXPECT_FALSE(VerifyMessage(row.protocol, key, framed, framed.size() - length + 1));
    // A key one byte short, 15 bytes for MD5, must make signing report false instead of producing
    // a digest.
    EXPECT_FALSE(SignMessage(row.protocol, key.Prefix(key.size() - 1), framed, 4));
  }
}

TEST(UsmPrivacy, CiphersGiveTheSecondImplementationsCiphertext) {
  struct Row {
    PrivProtocol priv;
    AuthProtocol auth;
    std::uint64_t salt;
    std::string privParameters;
    std::string ciphertext;  // of the bytes 00..1C, boots 7, time 12345
  };
  // The DES parameters are the boots, 7, in four bytes followed by the salt in four: 00000007 and
  // a1b2c3d4. The AES parameters are the 64-bit salt alone, high byte first.
  const std::vector<Row> rows = {
      // DES's plaintext is padded to 32 bytes.
      {PrivProtocol::Des, AuthProtocol::Md5, 0xA1B2C3D4, "00000007a1b2c3d4",
       "fc51e7065c62c7b30f8bb95ea11a6873af978126f6e95d7fad61b271f767811d"},
      {PrivProtocol::Aes128, AuthProtocol::Sha1, 0x0102030405060708, "0102030405060708",
       "b9833635ad9bb583df9a107e26e4a4e38d8ccaec26eb294256bff9f531"},
      {PrivProtocol::Aes192, AuthProtocol::Sha1, 0x0102030405060708, "0102030405060708",
       "ee668c3197d90d439f0b10d6278cd24918d762ac71eb8dc04ac100165f"},
      {PrivProtocol::Aes256Reeder, AuthProtocol::Md5, 0x0102030405060708, "0102030405060708",
       "bba9548a6c8d0894efde80bc8353e3a62f2ca371d9291e8100717eb0a5"},
  };
  std::string plain;
  // 29 is a multiple of neither 8 nor 16, so both ciphers meet an incomplete last block: DES fills
  // it up to 32 bytes, AES returns 29.
  for (int i = 0; i < 29; ++i) plain += static_cast<char>(i);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ciphertext);
    const SecretBytes kul = LocalizeKey(row.auth, PasswordToKey(row.auth, kPrivPassphrase), kEngine);
    const SecretBytes key = PrivacyKey(row.priv, row.auth, kul, kEngine);
    // The salt is passed in instead of being drawn from NextSalt, since the ciphertext can only be
    // compared with a known one if the IV is fixed.
    const auto encrypted = Encrypt(row.priv, key, 7, 12345, plain, row.salt);
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(LowerHex(encrypted->PrivParameters), row.privParameters);
    EXPECT_EQ(LowerHex(encrypted->Ciphertext), row.ciphertext);

    const auto back = Decrypt(row.priv, key, 7, 12345, encrypted->PrivParameters, encrypted->Ciphertext);
    ASSERT_TRUE(back);
    // Compares the first 29 bytes only, so that the 3 bytes of DES padding do not matter.
    EXPECT_EQ(back->substr(0, plain.size()), plain);
    // AES's IV holds boots and time; DES's only what privParameters carry.
    const auto later = Decrypt(row.priv, key, 7, 12346, encrypted->PrivParameters, encrypted->Ciphertext);
    // A time that is off by one is no error to the cipher: decryption succeeds and, with AES,
    // gives other bytes. Noticing a wrong message is the digest's work.
    ASSERT_TRUE(later);
    EXPECT_EQ(*later == *back, row.priv == PrivProtocol::Des);
  }
}

TEST(UsmPrivacy, UnusableParametersOrLengthsDecryptToNothing) {
  // As long as the longest key any row asks for; each row cuts its own length from it.
  const SecretBytes key(32);
  struct Row {
    std::string name;
    PrivProtocol priv;
    std::size_t keyLength;
    std::string privParameters;
    std::string ciphertext;
  };
  // Apart from the point its name gives, a row's values are usable, so that a refusal can be
  // traced to that one check.
  const std::vector<Row> rows = {
      {"DES ciphertext not whole blocks", PrivProtocol::Des, 16, std::string(8, 'p'), std::string(12, 'c')},
      {"DES parameters of 7 bytes", PrivProtocol::Des, 16, std::string(7, 'p'), std::string(16, 'c')},
      {"AES parameters of 9 bytes", PrivProtocol::Aes128, 16, std::string(9, 'p'), std::string(16, 'c')},
      {"AES-256 with a 24-byte key", PrivProtocol::Aes256, 24, std::string(8, 'p'), std::string(16, 'c')},
      {"no cipher", PrivProtocol::None, 32, std::string(8, 'p'), std::string(16, 'c')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(Decrypt(row.priv, key.Prefix(row.keyLength), 1, 1, row.privParameters, row.ciphertext));
  }
  // Encryption checks the key length as well: AES-192 needs 24 bytes and gets 16.
  EXPECT_FALSE(Encrypt(PrivProtocol::Aes192, key.Prefix(16), 1, 1, "x", 0));
}

// Salts come from one counter per cipher shared by every thread: no two
// messages of a run get the same IV.
TEST(UsmPrivacy, SaltsNeverRepeatAcrossThreads) {
  for (PrivProtocol priv : {PrivProtocol::Des, PrivProtocol::Aes128}) {
    // One list for each thread, so the threads need no lock of their own that could hide a race in
    // NextSalt. The outer vector has its full size before the first thread takes a reference into
    // it.
    std::vector<std::vector<std::uint64_t>> taken(4);
    std::vector<std::thread> threads;
    for (auto& mine : taken)
      threads.emplace_back([&mine, priv] {
        for (int i = 0; i < 2000; ++i) mine.push_back(NextSalt(priv));
      });
    // The lists may be read only after every writer has ended.
    for (auto& t : threads) t.join();
    std::set<std::uint64_t> distinct;
    for (const auto& mine : taken) distinct.insert(mine.begin(), mine.end());
    // Four threads draw 2000 salts each. The set drops duplicates, so a single repeated salt would
    // leave fewer than 8000.
    EXPECT_EQ(distinct.size(), 8000u);
  }
}

TEST(UsmKeyCache, StretchesOncePerPassphraseAndHashAndLocalisesPerEngine) {
  TKeyCache cache;
  const std::string otherEngine = Hex("800000090300AABBCCDDEEFF");
  EXPECT_EQ(Lower(cache.Localized(AuthProtocol::Md5, "maplesyrup", kEngine)), Lower(MapleKul(AuthProtocol::Md5)));
  EXPECT_EQ(Lower(cache.Localized(AuthProtocol::Md5, "maplesyrup", otherEngine)),
            Lower(LocalizeKey(AuthProtocol::Md5, PasswordToKey(AuthProtocol::Md5, "maplesyrup"), otherEngine)));
  // Two engines, one run: the stretched key does not depend on the engine, only its localisation
  // does.
  EXPECT_EQ(cache.PasswordToKeyRuns(), 1u);
  // The same passphrase under another hash, and another passphrase, are new.
  EXPECT_EQ(Lower(cache.Localized(AuthProtocol::Sha1, "maplesyrup", kEngine)), Lower(MapleKul(AuthProtocol::Sha1)));
  // The key itself is not looked at; the call is made for its effect on the count.
  cache.Localized(AuthProtocol::Md5, "maplesyrup2", kEngine);
  // The three are "maplesyrup" under MD5, the same under SHA-1, and "maplesyrup2" under MD5.
  EXPECT_EQ(cache.PasswordToKeyRuns(), 3u);
  // A privacy key reuses its passphrase's stretch.
  EXPECT_EQ(Lower(cache.Privacy(PrivProtocol::Aes256Reeder, AuthProtocol::Md5, kPrivPassphrase, kEngine)),
            "0a03e856c70de26e57337f1c9ea2ca9407178c5aa1993fca8096b5fa4077548c");
  // Neither this repeat nor the next call, which asks for an authentication key on another engine,
  // may stretch the passphrase again.
  cache.Privacy(PrivProtocol::Aes256Reeder, AuthProtocol::Md5, kPrivPassphrase, kEngine);
  cache.Localized(AuthProtocol::Md5, kPrivPassphrase, otherEngine);
  // Three calls with the privacy passphrase under MD5 added one run to the three before.
  EXPECT_EQ(cache.PasswordToKeyRuns(), 4u);

  // Shared by threads: one stretch, whoever asks first.
  TKeyCache shared;
  std::vector<std::thread> threads;
  // Sized before the threads start, because each thread writes through a reference to its own
  // element and growth would move the elements.
  std::vector<std::string> keys(4);
  for (auto& key : keys)
    threads.emplace_back([&shared, &key] { key = LowerHex(shared.Localized(AuthProtocol::Sha1, "maplesyrup", kEngine).view()); });
  for (auto& t : threads) t.join();
  for (const auto& key : keys) EXPECT_EQ(key, "6695febc9288e36282235fc7151f128497b38f3f");
  EXPECT_EQ(shared.PasswordToKeyRuns(), 1u);
}

TEST(SecretBytes, WipesItsBytesAndCopiesAreIndependent) {
  SecretBytes secret(std::string_view("key material"));
  SecretBytes copy = secret;
  // Different addresses show that the copy has a buffer of its own, without which wiping one would
  // wipe the other.
  std::uint8_t* const storage = secret.data();
  ASSERT_NE(storage, copy.data());
  // WipeMemory is what Wipe() and the destructor run over the buffer.
  std::string buffer = "sensitive";
  // The zeroing is checked on a plain string, whose bytes can still be read afterwards; a wiped
  // SecretBytes is empty and shows none.
  WipeMemory(buffer.data(), buffer.size());
  EXPECT_EQ(buffer, std::string(9, '\0'));
  secret.Wipe();
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(copy.view(), "key material");
  SecretBytes moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a move leaves no second holder
  EXPECT_EQ(moved.view(), "key material");
  EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
  // Different lengths compare as unequal, even where the shorter text is the start of the longer.
  EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
}

}  // namespace
}  // namespace zanrip::usm
