// SNMPv3's per-run and per-message crypto costs: password to key per hash
// (once per passphrase and hash in a run), and per 1,400-byte message (about
// a GetBulk reply's size) the HMAC of each protocol and each cipher's
// encryption and decryption.
#include <benchmark/benchmark.h>

#include <string>

#include "usm/secret_bytes.h"
#include "usm/usm_auth.h"
#include "usm/usm_keys.h"
#include "usm/usm_privacy.h"

namespace {

using namespace zanrip::usm;

// 1,400 bytes are 175 blocks of 8, so the DES runs need no padding.
constexpr std::size_t kMessage = 1400;
// The length is given because the second byte is zero: without it the string would end after one
// byte.
const std::string kEngine("\x80\x00\x1F\x88\x80\x01\x02\x03\x04\x05\x06\x07\x08", 13);

// Registers the arguments 0 to count - 1. The benchmarks use them directly as table indexes, so
// count must not exceed the table's length: 6 hashes, 4 ciphers.
void Args(benchmark::internal::Benchmark* b, int count) {
  for (int i = 0; i < count; ++i) b->Arg(i);
}

// Matched by position with kHashNames, so a change of order or length here must be made there too.
const AuthProtocol kHashes[] = {AuthProtocol::Md5,    AuthProtocol::Sha1,   AuthProtocol::Sha224,
                                AuthProtocol::Sha256, AuthProtocol::Sha384, AuthProtocol::Sha512};
const char* const kHashNames[] = {"MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"};
const PrivProtocol kCiphers[] = {PrivProtocol::Des, PrivProtocol::Aes128, PrivProtocol::Aes192, PrivProtocol::Aes256};
const char* const kCipherNames[] = {"DES", "AES", "AES-192", "AES-256"};

void BM_PasswordToKey(benchmark::State& state) {
  const AuthProtocol hash = kHashes[state.range(0)];
  state.SetLabel(kHashNames[state.range(0)]);
  // The derivation runs anew in each pass; handing its size to DoNotOptimize keeps the result in
  // use.
  for (auto _ : state) benchmark::DoNotOptimize(PasswordToKey(hash, "authpass123").size());
}
BENCHMARK(BM_PasswordToKey)->Apply([](auto* b) { Args(b, 6); })->Unit(benchmark::kMillisecond);

void BM_Hmac(benchmark::State& state) {
  const AuthProtocol hash = kHashes[state.range(0)];
  state.SetLabel(kHashNames[state.range(0)]);
  // The key is derived and localized to kEngine before the loop, so the passes time SignMessage
  // alone.
  const SecretBytes key = LocalizeKey(hash, PasswordToKey(hash, "authpass123"), kEngine);
  std::string message(kMessage, '\x5A');
  for (auto _ : state) benchmark::DoNotOptimize(SignMessage(hash, key, message, 100));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessage));
}
BENCHMARK(BM_Hmac)->Apply([](auto* b) { Args(b, 6); })->Unit(benchmark::kMicrosecond);

void BM_Encrypt(benchmark::State& state) {
  const PrivProtocol cipher = kCiphers[state.range(0)];
  state.SetLabel(kCipherNames[state.range(0)]);
  // SHA-256 serves all four ciphers, so the runs differ in the cipher only. The whole derivation
  // is done before timing starts.
  const SecretBytes key =
      PrivacyKey(cipher, AuthProtocol::Sha256, LocalizeKey(AuthProtocol::Sha256, PasswordToKey(AuthProtocol::Sha256, "privpass123"), kEngine), kEngine);
  const std::string plain(kMessage, '\x5A');
  // NextSalt is called in each pass, so its cost is part of the figure.
  for (auto _ : state) benchmark::DoNotOptimize(Encrypt(cipher, key, 3, 1200, plain, NextSalt(cipher)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessage));
}
BENCHMARK(BM_Encrypt)->Apply([](auto* b) { Args(b, 4); })->Unit(benchmark::kMicrosecond);

void BM_Decrypt(benchmark::State& state) {
  const PrivProtocol cipher = kCiphers[state.range(0)];
  state.SetLabel(kCipherNames[state.range(0)]);
  const SecretBytes key =
      PrivacyKey(cipher, AuthProtocol::Sha256, LocalizeKey(AuthProtocol::Sha256, PasswordToKey(AuthProtocol::Sha256, "privpass123"), kEngine), kEngine);
  // One message is encrypted up front with the fixed salt 1. Decrypt must get the same key, 3 and
  // 1200, plus the PrivParameters this call returned.
  const auto encrypted = Encrypt(cipher, key, 3, 1200, std::string(kMessage, '\x5A'), 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(Decrypt(cipher, key, 3, 1200, encrypted->PrivParameters, encrypted->Ciphertext));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessage));
}
BENCHMARK(BM_Decrypt)->Apply([](auto* b) { Args(b, 4); })->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
