// The SNMPv3 message: its layout against bytes built by hand (lengths
// computed by the helpers, not by the encoder), the decoder's refusals, one
// table of malformed messages each a good one with one piece changed, Report
// recognition, and the USM's sign/encrypt and verify/decrypt round trip.
#include "usm/snmp_v3_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "unit/codec_helpers.h"
#include "usm/usm_auth.h"
#include "usm/usm_keys.h"
#include "usm/usm_security.h"

namespace zanrip::usm {
namespace {

using test::Hex;
using test::Int;
using test::Seq;
using test::Tlv;
using test::TlvDeclaring;
using test::ToHex;

std::string Octets(std::string_view contents) { return Tlv(0x04, contents); }

// A GetRequest for sysDescr.0 with a NULL value.
const std::string kPdu = Tlv(0xA0, Int("2A") + Int("00") + Int("00") +
                                       Seq(Seq(Tlv(0x06, Hex("2B 06 01 02 01 01 01 00")) + Hex("05 00"))));
// Serves as the authoritative engine, as the context engine and as the engine the keys in User are
// localized to. These have to agree for the round trips below.
const std::string kEngineId = Hex("80 00 1F 88 80 01 02 03 04 05 06 07 08");

// Every piece of a message as its encoding, so that a case changes one piece.
struct TParts {
  // The defaults describe one message the decoder accepts, and the encoder tests use the same
  // values, so changing a default here means changing the fields set there.
  std::string version = Int("03");
  std::string msgId = Int("01 00");
  // 65507, with a leading zero byte because FF E3 alone would be a negative INTEGER.
  std::string maxSize = Int("00 FF E3");
  // 04 is reportable, 02 privacy and 01 authentication, so 05 is an authenticated request with a
  // plain ScopedPDU.
  std::string flags = Octets("\x05");
  std::string model = Int("03");
  std::string engineId = Octets(kEngineId);
  std::string boots = Int("09");
  std::string time = Int("01 02 03");
  std::string user = Octets("walker");
  // Empty although the flags ask for authentication. Decoding does not object to that; the digest
  // is a matter for OpenMessage.
  std::string auth = Octets("");
  std::string priv = Octets("");
  std::string usmTail;  // after the USM SEQUENCE, inside its OCTET STRING
  std::string data = Seq(Octets(kEngineId) + Octets("vlan-5") + kPdu);
  std::string trailing;  // after the message

  // The order of the six fields is fixed by the protocol. usmTail is added after the SEQUENCE is
  // closed, so it lies inside the OCTET STRING without being counted in the SEQUENCE's length.
  std::string Usm() const { return Seq(engineId + boots + time + user + auth + priv) + usmTail; }
  // Lengths are worked out anew on each call, so a longer or shorter piece leaves the wrappers
  // around it correct. A refusal then comes from the changed piece and not from an outer length
  // that no longer fits.
  std::string Build() const {
    return Seq(version + Seq(msgId + maxSize + flags + model) + Octets(Usm()) + data) + trailing;
  }
};

TEST(SnmpV3Message, EncodesTheLayoutOfRfc3412AndReadsItBack) {
  TV3Message message;
  message.MsgId = 256;
  message.Flags = kFlagAuth | kFlagReportable;
  // Twelve zero bytes stand in the authentication field, the place a digest is written to later.
  // MaxSize and SecurityModel keep their defaults, which the byte comparison covers too.
  message.Usm = {kEngineId, 9, 0x010203, "walker", std::string(12, '\0'), ""};
  message.Scoped = {kEngineId, "vlan-5", kPdu};

  TParts parts;
  parts.flags = Octets("\x05");
  parts.auth = Octets(std::string(12, '\0'));
  const TEncodedV3 encoded = EncodeV3Message(message);
  EXPECT_EQ(ToHex(encoded.Bytes), ToHex(parts.Build()));
  // The field sits right after its OCTET STRING header, before privParameters.
  EXPECT_EQ(encoded.Bytes.substr(encoded.AuthOffset - 2, 14), Octets(std::string(12, '\0')));
  EXPECT_EQ(encoded.Bytes.substr(encoded.AuthOffset + 12), Octets("") + parts.data);

  const auto decoded = DecodeV3Message(encoded.Bytes);
  ASSERT_TRUE(decoded);
  const TV3Message& back = decoded->Message;
  // Reader and writer must name the same place, since one side fills in the digest there and the
  // other checks it there.
  EXPECT_EQ(decoded->AuthOffset, encoded.AuthOffset);
  EXPECT_EQ(back.MsgId, 256);
  EXPECT_EQ(back.MaxSize, kMsgMaxSize);
  EXPECT_EQ(back.Flags, kFlagAuth | kFlagReportable);
  EXPECT_EQ(back.SecurityModel, kSecurityModelUsm);
  EXPECT_EQ(ToHex(back.Usm.EngineId), ToHex(kEngineId));
  EXPECT_EQ(back.Usm.EngineBoots, 9);
  EXPECT_EQ(back.Usm.EngineTime, 0x010203);
  EXPECT_EQ(back.Usm.UserName, "walker");
  EXPECT_EQ(back.Usm.AuthParameters, std::string(12, '\0'));
  EXPECT_EQ(back.Scoped.ContextName, "vlan-5");
  EXPECT_EQ(ToHex(back.Scoped.Pdu), ToHex(kPdu));
  // Encoding the decoded message again catches a field that was lost or altered but is not
  // compared above.
  EXPECT_EQ(ToHex(EncodeV3Message(back).Bytes), ToHex(encoded.Bytes));
}

TEST(SnmpV3Message, AnEncryptedMessageCarriesItsPduAsAnOctetString) {
  TV3Message message;
  // 2^31 - 1, the highest msgID allowed.
  message.MsgId = 0x7FFFFFFF;
  message.Flags = kFlagAuth | kFlagPriv | kFlagReportable;
  message.Usm.PrivParameters = Hex("00 00 00 09 11 22 33 44");
  // With the privacy flag set, the encoder writes this string in place of Scoped. 300 is 01 2C
  // hex, so the header is 04 82 01 2C.
  message.EncryptedPdu = std::string(300, '\xC3');  // two length bytes
  TParts parts;
  parts.msgId = Int("7F FF FF FF");
  parts.flags = Octets("\x07");
  // The message leaves these USM fields unset, so the defaults of TParts give way to empty strings
  // and zeros.
  parts.engineId = Octets("");
  parts.boots = Int("00");
  parts.time = Int("00");
  parts.user = Octets("");
  parts.priv = Octets(message.Usm.PrivParameters);
  parts.data = Octets(message.EncryptedPdu);
  const std::string bytes = EncodeV3Message(message).Bytes;
  EXPECT_EQ(ToHex(bytes), ToHex(parts.Build()));
  const auto decoded = DecodeV3Message(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->Message.EncryptedPdu, message.EncryptedPdu);
  // Decoding needs no key: it hands over the ciphertext as it stands and leaves Scoped empty until
  // the message is opened.
  EXPECT_TRUE(decoded->Message.Scoped.Pdu.empty());
}

// An engine that gets a request with an empty engine ID answers with a Report carrying its own ID,
// and it does so only if the request is reportable. This is why 04 is set and nothing else is
// filled in. The two arguments are the msgID and the PDU's request id.
TEST(SnmpV3Message, TheDiscoveryRequestIsReportableAndCarriesNoIdentity) {
  TParts parts;
  parts.msgId = Int("12 34");
  parts.flags = Octets("\x04");
  parts.engineId = Octets("");
  parts.boots = Int("00");
  parts.time = Int("00");
  parts.user = Octets("");
  parts.data = Seq(Octets("") + Octets("") + Tlv(0xA0, Int("56") + Int("00") + Int("00") + Seq("")));
  EXPECT_EQ(ToHex(EncodeDiscoveryRequest(0x1234, 0x56)), ToHex(parts.Build()));
}

TEST(SnmpV3Message, RefusesEveryMalformedMessage) {
  struct Row {
    std::string name;
    TParts parts;
    bool accepted;
  };
  // Starts from fresh default parts for each row and returns them by value, so no change leaks
  // into the next row.
  auto with = [](auto change) {
    TParts parts;
    change(parts);
    return parts;
  };
  // Several rows sit just past a limit: msgMaxSize 01 E3 is 483 against a minimum of 484,
  // engineBoots 00 80 00 00 00 is 2^31, and both 33-byte strings exceed 32. The six-byte INTEGER
  // holds only the value 1 and is refused for its size. A longer length form than needed is
  // allowed (82 00 06), but not the indefinite form 80 or five length bytes. The flags also decide
  // the last item: a SEQUENCE without privacy, an OCTET STRING with it.
  const std::vector<Row> rows = {
      {"the good message", TParts{}, true},
      {"two length bytes where one would do", with([](TParts& p) { p.user = Hex("04 82 00 06") + "walker"; }), true},
      {"SNMPv2c's version", with([](TParts& p) { p.version = Int("01"); }), false},
      {"version as an OCTET STRING", with([](TParts& p) { p.version = Octets("\x03"); }), false},
      {"a negative msgID", with([](TParts& p) { p.msgId = Int("FF"); }), false},
      {"msgMaxSize below 484", with([](TParts& p) { p.maxSize = Int("01 E3"); }), false},
      {"msgFlags of two bytes", with([](TParts& p) { p.flags = Octets(std::string("\x05\x00", 2)); }), false},
      {"msgFlags empty", with([](TParts& p) { p.flags = Octets(""); }), false},
      {"privacy without authentication", with([](TParts& p) { p.flags = Octets("\x02"); }), false},
      {"security model 2", with([](TParts& p) { p.model = Int("02"); }), false},
      {"an INTEGER of no bytes", with([](TParts& p) { p.model = Hex("02 00"); }), false},
      {"an INTEGER of six bytes", with([](TParts& p) { p.msgId = Int("00 00 00 00 00 01"); }), false},
      {"engineBoots past 2^31-1", with([](TParts& p) { p.boots = Int("00 80 00 00 00"); }), false},
      {"a byte after the USM SEQUENCE", with([](TParts& p) { p.usmTail = Hex("00"); }), false},
      {"no privParameters", with([](TParts& p) { p.priv = ""; }), false},
      {"an engine ID of 33 bytes", with([](TParts& p) { p.engineId = Octets(std::string(33, 'e')); }), false},
      {"a user name of 33 bytes", with([](TParts& p) { p.user = Octets(std::string(33, 'u')); }), false},
      {"a user name running past the USM SEQUENCE",
       with([](TParts& p) { p.user = TlvDeclaring(0x04, 40, "walker"); }), false},
      {"an indefinite length", with([](TParts& p) { p.user = Hex("04 80") + "walker" + Hex("00 00"); }), false},
      {"a length of five bytes", with([](TParts& p) { p.user = Hex("04 85 00 00 00 00 06") + "walker"; }), false},
      {"a multi-byte tag", with([](TParts& p) { p.user = Hex("1F 04 06") + "walker"; }), false},
      {"a PDU that is no context-class item",
       with([](TParts& p) { p.data = Seq(Octets("") + Octets("") + Octets("pdu")); }), false},
      {"a byte after the PDU",
       with([](TParts& p) { p.data = Seq(Octets("") + Octets("") + kPdu + Hex("00")); }), false},
      {"no PDU", with([](TParts& p) { p.data = Seq(Octets("") + Octets("")); }), false},
      {"an encrypted PDU without the privacy flag", with([](TParts& p) { p.data = Octets("cipher"); }), false},
      {"a plain ScopedPDU with the privacy flag", with([](TParts& p) { p.flags = Octets("\x07"); }), false},
      {"a byte after the message", with([](TParts& p) { p.trailing = Hex("00"); }), false},
      // The last item claims more than is left: a reader that looked inside
      // before checking would read past the datagram.
      {"a ScopedPDU running past the datagram",
       with([](TParts& p) { p.data = TlvDeclaring(0x30, 100, Octets("") + Octets("")); }), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A buffer of exactly the message's size, so that the sanitizer build
    // sees any read past it.
    const std::string built = row.parts.Build();
    // A vector instead of the string itself, because a std::string has a terminating zero behind
    // its contents and a read one byte too far would go unnoticed.
    const std::vector<char> exact(built.begin(), built.end());
    EXPECT_EQ(DecodeV3Message(std::string_view(exact.data(), exact.size())).has_value(), row.accepted);
  }
}

// A reader that trusted a length would read past the end of a cut datagram;
// each cut is a buffer of its own, so that the sanitizer build sees such a
// read.
TEST(SnmpV3Message, EveryTruncationOfAGoodMessageIsRefused) {
  const std::string good = TParts{}.Build();
  // Without this, a decoder that refused everything would pass the loop below.
  ASSERT_TRUE(DecodeV3Message(good));
  for (std::size_t size = 0; size < good.size(); ++size) {
    SCOPED_TRACE(size);
    const std::vector<char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(DecodeV3Message(std::string_view(cut.data(), cut.size())));
  }
}

// A PDU with one counter binding. The request id is 00 9A, or 154, with the zero byte to keep it
// positive. The tag can be changed so that the same contents arrive as another kind of PDU.
std::string ReportPdu(std::string_view oidBytes, std::uint8_t tag = 0xA8) {
  return Tlv(tag, Int("00 9A") + Int("00") + Int("00") +
                      Seq(Seq(Tlv(0x06, Hex(oidBytes)) + Tlv(0x41, Hex("03")))));
}

TEST(SnmpV3Message, ReportsAreToldByTheCounterTheyCarry) {
  struct Row {
    std::string name;
    std::string pdu;
    // UsmStatsCounter::Other still means a Report, only with a counter outside the six known ones;
    // nothing means the PDU is no Report or cannot be read as one.
    std::optional<UsmStatsCounter> counter;  // nothing: no Report at all
  };
  // This is 1.3.6.1.6.3.15.1.1; the rows add the counter's number and the instance 0. The trailing
  // space keeps the hex bytes apart when they are joined.
  const std::string stats = "2B 06 01 06 03 0F 01 01 ";
  // The name has to match in full. With 04 but no instance behind it the counter is Other, not
  // UnknownEngineIds.
  const std::vector<Row> rows = {
      {"unsupportedSecLevels", ReportPdu(stats + "01 00"), UsmStatsCounter::UnsupportedSecLevels},
      {"notInTimeWindows", ReportPdu(stats + "02 00"), UsmStatsCounter::NotInTimeWindows},
      {"unknownUserNames", ReportPdu(stats + "03 00"), UsmStatsCounter::UnknownUserNames},
      {"unknownEngineIDs", ReportPdu(stats + "04 00"), UsmStatsCounter::UnknownEngineIds},
      {"wrongDigests", ReportPdu(stats + "05 00"), UsmStatsCounter::WrongDigests},
      {"decryptionErrors", ReportPdu(stats + "06 00"), UsmStatsCounter::DecryptionErrors},
      {"a counter past the six", ReportPdu(stats + "07 00"), UsmStatsCounter::Other},
      {"the counter without its instance", ReportPdu(stats + "04"), UsmStatsCounter::Other},
      {"snmpUnknownPDUHandlers", ReportPdu("2B 06 01 06 03 0B 02 01 03 00"), UsmStatsCounter::Other},
      {"a GetResponse", ReportPdu(stats + "04 00", 0xA2), std::nullopt},
      {"no bindings", Tlv(0xA8, Int("01") + Int("00") + Int("00") + Seq("")), std::nullopt},
      {"a binding list running past the PDU",
       Tlv(0xA8, Int("01") + Int("00") + Int("00") + TlvDeclaring(0x30, 9, "")), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto report = ReadReport(row.pdu);
    ASSERT_EQ(report.has_value(), row.counter.has_value());
    if (!report) continue;
    EXPECT_EQ(report->Counter, *row.counter);
    // Holds for each row that gets this far, since the rows with request id 1 yield no Report.
    EXPECT_EQ(report->RequestId, 0x9A);
  }
}

// --- the USM's processing ---------------------------------------------------

TUsmUser User(SecurityLevel level, AuthProtocol auth, PrivProtocol priv) {
  TUsmUser user;
  user.Name = "walker";
  user.Level = level;
  user.Auth = auth;
  user.Priv = priv;
  // The password is first stretched into a key and then bound to the engine ID, so the result is
  // of use with kEngineId only. At NoAuthNoPriv the key stays empty, which the NoKey cases rely
  // on.
  if (level != SecurityLevel::NoAuthNoPriv) user.AuthKey = LocalizeKey(auth, PasswordToKey(auth, "authpass123"), kEngineId);
  if (level == SecurityLevel::AuthPriv) {
    // The privacy password goes through the same two steps with the authentication protocol's
    // hash. PrivacyKey then brings the result to the length the cipher needs: SHA-1 gives 20
    // bytes, for example, where AES-256 takes 32.
    const SecretBytes kul = LocalizeKey(auth, PasswordToKey(auth, "privpass123"), kEngineId);
    user.PrivKey = PrivacyKey(priv, auth, kul, kEngineId);
  }
  return user;
}

TEST(UsmSecurity, WhatOneSideSecuresTheOtherOpensAndAnyFaultIsNamed) {
  struct Row {
    std::string name;
    SecurityLevel level;
    AuthProtocol auth;
    PrivProtocol priv;
  };
  const std::vector<Row> rows = {
      {"noAuthNoPriv", SecurityLevel::NoAuthNoPriv, AuthProtocol::None, PrivProtocol::None},
      {"authNoPriv MD5", SecurityLevel::AuthNoPriv, AuthProtocol::Md5, PrivProtocol::None},
      {"authNoPriv SHA-384", SecurityLevel::AuthNoPriv, AuthProtocol::Sha384, PrivProtocol::None},
      {"authPriv MD5 DES", SecurityLevel::AuthPriv, AuthProtocol::Md5, PrivProtocol::Des},
      {"authPriv SHA AES", SecurityLevel::AuthPriv, AuthProtocol::Sha1, PrivProtocol::Aes128},
      {"authPriv SHA-256 AES-192-C", SecurityLevel::AuthPriv, AuthProtocol::Sha256, PrivProtocol::Aes192Reeder},
      {"authPriv SHA-512 AES-256", SecurityLevel::AuthPriv, AuthProtocol::Sha512, PrivProtocol::Aes256},
  };
  const TEngineState engine{kEngineId, 9, 4000};
  const TScopedPdu scoped{kEngineId, "vlan-5", kPdu};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TUsmUser user = User(row.level, row.auth, row.priv);
    const auto datagram = EncodeSecureRequest(77, engine, user, scoped);
    ASSERT_TRUE(datagram);
    const auto decoded = DecodeV3Message(*datagram);
    ASSERT_TRUE(decoded);
    const bool auth = row.level != SecurityLevel::NoAuthNoPriv;
    const bool priv = row.level == SecurityLevel::AuthPriv;
    // Reportable is expected at each level, while the other two bits follow from the user's level.
    EXPECT_EQ(decoded->Message.Flags, kFlagReportable | (auth ? kFlagAuth : 0) | (priv ? kFlagPriv : 0));
    EXPECT_EQ(decoded->Message.Usm.EngineBoots, 9);
    EXPECT_EQ(decoded->Message.Usm.EngineTime, 4000);
    // DES and AES both send an 8-byte salt here, whatever the key length.
    EXPECT_EQ(decoded->Message.Usm.PrivParameters.size(), priv ? 8u : 0u);
    // The plaintext never travels when it is encrypted.
    EXPECT_EQ(datagram->find("vlan-5") == std::string::npos, priv);

    const TOpened opened = OpenMessage(*datagram, user);
    ASSERT_EQ(opened.Status, OpenStatus::Ok);
    EXPECT_EQ(opened.Message.MsgId, 77);
    EXPECT_EQ(opened.Scoped.ContextName, "vlan-5");
    EXPECT_EQ(ToHex(opened.Scoped.Pdu), ToHex(kPdu));
    // Without authentication there is no digest to spoil and no key to lack, so the remaining
    // checks do not apply.
    if (!auth) continue;

    std::string flipped = *datagram;
    // Offset 3 lies inside the digest for each protocol in the table, the shortest field being 12
    // bytes.
    flipped[decoded->AuthOffset + 3] ^= 0x01;
    EXPECT_EQ(OpenMessage(flipped, user).Status, OpenStatus::WrongDigest);
    flipped = *datagram;
    flipped.back() ^= 0x01;  // the body: the PDU or its ciphertext
    // In the encrypted rows this damages ciphertext, yet the answer is WrongDigest and not
    // DecryptionError: the digest is checked before anything is decrypted.
    EXPECT_EQ(OpenMessage(flipped, user).Status, OpenStatus::WrongDigest);
    TUsmUser other = User(row.level, row.auth, row.priv);
    // The keys are the right ones, so only the name can lead to UnknownUser.
    other.Name = "intruder";
    EXPECT_EQ(OpenMessage(*datagram, other).Status, OpenStatus::UnknownUser);
    // This user has the right name but no keys, while the message asks for authentication.
    EXPECT_EQ(OpenMessage(*datagram, User(SecurityLevel::NoAuthNoPriv, row.auth, row.priv)).Status,
              OpenStatus::NoKey);
    if (!priv) continue;
    TUsmUser wrongPriv = user;
    // DES ignores the lowest bit of each key byte, so flipping 01 would leave the key working. The
    // authentication key is untouched, so the digest still matches and the message gets as far as
    // decryption.
    wrongPriv.PrivKey.data()[0] ^= 0x80;  // not DES's parity bit
    EXPECT_EQ(OpenMessage(*datagram, wrongPriv).Status, OpenStatus::DecryptionError);
    // The digest can be checked here but the privacy key is absent, which is told apart from a
    // wrong key.
    EXPECT_EQ(OpenMessage(*datagram, User(SecurityLevel::AuthNoPriv, row.auth, row.priv)).Status,
              OpenStatus::NoKey);
  }
  EXPECT_EQ(OpenMessage("not a message", User(SecurityLevel::NoAuthNoPriv, AuthProtocol::None, PrivProtocol::None)).Status,
            OpenStatus::Malformed);
}

TEST(UsmSecurity, ALevelWithoutItsKeySendsNothing) {
  const TEngineState engine{kEngineId, 1, 1};
  TUsmUser noAuthKey = User(SecurityLevel::AuthNoPriv, AuthProtocol::Sha256, PrivProtocol::None);
  // SHA-256 localizes to 32 bytes, so a key of 20 is present but has the wrong length. It must
  // count as unusable, not be used as it is.
  noAuthKey.AuthKey = noAuthKey.AuthKey.Prefix(20);  // a SHA-1 sized key for SHA-256
  EXPECT_FALSE(EncodeSecureRequest(1, engine, noAuthKey, {}));
  TUsmUser noPrivKey = User(SecurityLevel::AuthPriv, AuthProtocol::Sha1, PrivProtocol::Aes256);
  // The authentication key stays intact, so the missing privacy key alone stops the request. An
  // empty result shows there is no fallback to sending it authenticated but unencrypted.
  noPrivKey.PrivKey.Wipe();
  EXPECT_FALSE(EncodeSecureRequest(1, engine, noPrivKey, {}));
}

}  // namespace
}  // namespace zanrip::usm
