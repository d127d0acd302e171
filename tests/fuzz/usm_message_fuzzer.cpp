// Fuzz target for the SNMPv3 message reader and the USM's processing of an
// incoming datagram. Untrusted bytes go through DecodeV3Message, the
// ScopedPDU and Report readers, and OpenMessage for users of every level (so
// that digests are checked and ciphertexts decrypted); sanitizers catch any
// read outside the data, the checks below broken promises of the decoder.
//
// Built as a libFuzzer target with clang, and with replay_main.cpp as a plain
// program that replays the seed corpus under any compiler.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "usm/snmp_v3_message.h"
#include "usm/usm_keys.h"
#include "usm/usm_security.h"

namespace {

using namespace zanrip::usm;
using zanrip::fuzz::Check;

// The users' keys are stretched once per process, not per input. The engine
// ID is the corpus's.
const std::vector<TUsmUser>& Users() {
  static const std::vector<TUsmUser> users = [] {
    const std::string engine("\x80\x00\x1F\x88\x80\x01\x02\x03\x04\x05\x06\x07\x08", 13);
    auto user = [&engine](SecurityLevel level, AuthProtocol auth, PrivProtocol priv) {
      TUsmUser u;
      u.Name = "walker";
      u.Level = level;
      u.Auth = auth;
      u.Priv = priv;
      if (level != SecurityLevel::NoAuthNoPriv) u.AuthKey = LocalizeKey(auth, PasswordToKey(auth, "authpass123"), engine);
      if (level == SecurityLevel::AuthPriv)
        u.PrivKey = PrivacyKey(priv, auth, LocalizeKey(auth, PasswordToKey(auth, "privpass123"), engine), engine);
      return u;
    };
    return std::vector<TUsmUser>{user(SecurityLevel::NoAuthNoPriv, AuthProtocol::None, PrivProtocol::None),
                                 user(SecurityLevel::AuthPriv, AuthProtocol::Md5, PrivProtocol::Des),
                                 user(SecurityLevel::AuthPriv, AuthProtocol::Sha1, PrivProtocol::Aes128)};
  }();
  return users;
}

void FuzzMessage(std::string_view bytes) {
  const auto decoded = DecodeV3Message(bytes);
  if (!decoded) return;
  const TV3Message& m = decoded->Message;
  // Nothing kept is longer than the input, and the field's place is true.
  Check(m.Usm.EngineId.size() <= 32 && m.Usm.UserName.size() <= 32);
  Check(decoded->AuthOffset + m.Usm.AuthParameters.size() <= bytes.size());
  Check(bytes.substr(decoded->AuthOffset, m.Usm.AuthParameters.size()) == m.Usm.AuthParameters);
  Check(m.Scoped.Pdu.size() + m.EncryptedPdu.size() <= bytes.size());
  // What the reader accepted, the writer writes so that it reads back alike.
  const TEncodedV3 again = EncodeV3Message(m);
  const auto back = DecodeV3Message(again.Bytes);
  Check(back.has_value());
  Check(back->AuthOffset == again.AuthOffset);
  Check(back->Message.MsgId == m.MsgId && back->Message.Flags == m.Flags &&
        back->Message.Usm.EngineBoots == m.Usm.EngineBoots && back->Message.Usm.EngineTime == m.Usm.EngineTime &&
        back->Message.Usm.AuthParameters == m.Usm.AuthParameters && back->Message.Scoped.Pdu == m.Scoped.Pdu &&
        back->Message.EncryptedPdu == m.EncryptedPdu);
  if (!m.Scoped.Pdu.empty()) ReadReport(m.Scoped.Pdu);
  for (const TUsmUser& user : Users()) {
    const TOpened opened = OpenMessage(bytes, user);
    if (opened.Status == OpenStatus::Ok) ReadReport(opened.Scoped.Pdu);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FuzzMessage(bytes);
  // The same bytes as a decrypted ScopedPDU and as a PDU.
  DecodeScopedPdu(bytes, true);
  ReadReport(bytes);
  return 0;
}
