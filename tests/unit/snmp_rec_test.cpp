/*
 * Checks how TSNMPRec turns an SNMP message record into wire bytes and back. Many expected bytes
 * are hex literals or built with the codec helpers, so the encoder is not measured only against
 * its own decoder. The encoding tests fill a record, call EncodeMessage and compare hex; the
 * decoding tests hand bytes to DecodeMessage and look at its result and at the fields.
 * DecodeMessage writes into an existing record: a refusal leaves that record as it was, while
 * success replaces the single fields but appends to Bindings. The later tests turn to malformed,
 * deeply nested, full-sized and cut-off input.
 */
#include "snmp/snmp_rec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "unit/codec_helpers.h"

namespace zanrip {
namespace {

using test::Hex;
using test::Int;
using test::Message;
using test::Oid;
using test::Seq;
using test::ToHex;
using test::Tlv;
using test::TlvDeclaring;
using test::VarBind;
using testing::kFdbTable;

// Each byte is above 7F, so a codec that treated the community as ASCII text instead of raw bytes
// would change it.
const std::string kCommunity = "\xc1\xc2\xc3\xc4\xc5\xc6";
// The lengths nest: 27 hex is 39 bytes, made of the version (3), the community (8) and the PDU
// (28). Changing the name or the community means correcting each length around it.
const std::string kWorkedExample = Hex(
    "30 27 02 01 00 04 06 c1 c2 c3 c4 c5 c6 A1 1A 02 01 01 02 01 00 02 01 00 "
    "30 0F 30 0D 06 09 2B 06 01 02 01 11 04 03 01 05 00");

// A record whose every field differs from what any decode below produces, so
// that an untouched field shows.
TSNMPRec Sentinel() {
  TSNMPRec rec;
  rec.Version = 9;
  rec.Community = "old";
  rec.PduType = TTag{99};
  rec.RequestId = 4242;
  rec.ErrorStatus = 7;
  rec.ErrorIndex = 8;
  // Decoding appends, so this binding must still be first in the list after a successful decode.
  rec.AddBinding("9.9", "kept", TTag::OctetString);
  return rec;
}

// Uses EXPECT rather than ASSERT, so one run reports each field that differs. Callers in a loop
// set SCOPED_TRACE, because the failure line alone points only here.
void ExpectSameRecord(const TSNMPRec& a, const TSNMPRec& b) {
  EXPECT_EQ(a.Version, b.Version);
  EXPECT_EQ(a.Community, b.Community);
  EXPECT_EQ(a.PduType, b.PduType);
  EXPECT_EQ(a.RequestId, b.RequestId);
  EXPECT_EQ(a.ErrorStatus, b.ErrorStatus);
  EXPECT_EQ(a.ErrorIndex, b.ErrorIndex);
  EXPECT_EQ(a.Bindings, b.Bindings);
}

TEST(TSNMPRec, StartsEmptyWithRequestIdOneAndClearKeepsRequestId) {
  TSNMPRec rec = Sentinel();
  rec.Clear();
  EXPECT_EQ(rec.Version, 0);
  EXPECT_EQ(rec.Community, "");
  EXPECT_EQ(rec.PduType, TTag{0});
  EXPECT_EQ(rec.ErrorStatus, 0);
  EXPECT_EQ(rec.ErrorIndex, 0);
  EXPECT_TRUE(rec.Bindings.empty());
  // The request id is the one field Clear leaves alone; a reused record goes on from its old
  // number instead of falling back to 1.
  EXPECT_EQ(rec.RequestId, 4242);

  const TSNMPRec fresh;
  EXPECT_EQ(fresh.RequestId, 1);
  EXPECT_EQ(fresh.PduType, TTag{0});
  EXPECT_TRUE(fresh.Bindings.empty());
}

// Version and RequestId are not set here, so the expected bytes also depend on a new record
// starting with version 0 and request id 1.
TEST(TSNMPRec, EncodesTheWorkedGetNextRequest) {
  TSNMPRec rec;
  rec.Community = kCommunity;
  rec.PduType = TTag::GetNextRequest;
  rec.AddBinding(kFdbTable, "", TTag::Null);
  EXPECT_EQ(ToHex(rec.EncodeMessage()), ToHex(kWorkedExample));
  // Guards the constant itself: 39 bytes of contents plus the two header bytes.
  ASSERT_EQ(kWorkedExample.size(), 41u);
}

TEST(TSNMPRec, DecodesTheWorkedGetNextRequest) {
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(kWorkedExample));
  EXPECT_EQ(rec.Version, 0);
  EXPECT_EQ(rec.Community, kCommunity);
  EXPECT_EQ(rec.PduType, TTag::GetNextRequest);
  EXPECT_EQ(rec.RequestId, 1);
  ASSERT_EQ(rec.Bindings.size(), 1u);
  EXPECT_EQ(rec.Bindings[0].Oid, kFdbTable);
  EXPECT_EQ(rec.Bindings[0].Value, "");
  EXPECT_EQ(rec.Bindings[0].ValueType, TTag::Null);
}

TEST(TSNMPRec, WritesEachValueTypeFromItsText) {
  struct Row {
    std::string name;
    std::int32_t type;
    std::string value;
    std::string item;  // hex of the value item
  };
  // Numbers that do not fit a signed 32-bit integer are written as 0, even for Counter, so
  // 4294967295 gives 00 while -1 gives FF FF FF FF. Counter 128 is the single byte 80, with no
  // leading zero. An IpAddress part keeps its low eight bits: 300 is 12C hex, which leaves 2C. The
  // text splits into at most four parts, so in "1.2.3.4.5" the fourth is "4.5", no number, and
  // becomes 0. BOOLEAN and ENUMERATED are not converted: "1" goes out as the character 31.
  const std::vector<Row> rows = {
      {"INTEGER", 2, "42", "02 01 2A"},
      {"INTEGER negative in four bytes", 2, "-1", "02 04 FF FF FF FF"},
      {"INTEGER no number", 2, "abc", "02 01 00"},
      {"INTEGER out of range", 2, "2147483648", "02 01 00"},
      {"NULL ignores Value", 5, "ignored", "05 00"},
      {"OID", 6, "1.3.6.1", "06 03 2B 06 01"},
      {"IpAddress", 64, "10.0.0.1", "40 04 0A 00 00 01"},
      {"IpAddress keeps low 8 bits", 64, "192.168.1.300", "40 04 C0 A8 01 2C"},
      {"IpAddress short text", 64, "1.2", "40 04 01 02 00 00"},
      {"IpAddress fourth part with a dot", 64, "1.2.3.4.5", "40 04 01 02 03 00"},
      {"IpAddress empty", 64, "", "40 04 00 00 00 00"},
      {"Counter", 65, "128", "41 01 80"},
      {"Counter negative text", 65, "-1", "41 04 FF FF FF FF"},
      {"Counter above 2147483647 is no number", 65, "4294967295", "41 01 00"},
      {"Gauge", 66, "65535", "42 02 FF FF"},
      {"TimeTicks", 67, "0", "43 01 00"},
      {"BOOLEAN sends the characters", 1, "1", "01 01 31"},
      {"ENUMERATED sends the characters", 10, "-7", "0A 02 2D 37"},
      {"OCTET STRING raw", 4, std::string("a\0b", 3), "04 03 61 00 62"},
      {"Opaque raw", 68, "xy", "44 02 78 79"},
      {"unknown type raw", 0x9F, "z", "9F 01 7A"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TSNMPRec rec;
    rec.PduType = TTag::GetNextRequest;
    rec.AddBinding("1.3", row.value, TTag{row.type});
    const std::string wire = rec.EncodeMessage();
    const std::string item = Hex(row.item);
    // With one binding the value item is the message's last item.
    ASSERT_GE(wire.size(), item.size());
    // Lengths stand in front of their contents and nothing follows the last one, so the tail of
    // the message is the value item alone. For INTEGER 42 that is the last three bytes, 02 01 2A.
    EXPECT_EQ(ToHex(wire.substr(wire.size() - item.size())), ToHex(item));
  }
}

TEST(TSNMPRec, EmptyBindingListIsWrittenAsEmptySequence) {
  TSNMPRec rec;
  rec.PduType = TTag::GetNextRequest;
  const std::string wire = rec.EncodeMessage();
  // The list keeps its header 30 00 when there are no bindings, and an empty community likewise
  // stays as 04 00. The PDU holds three integers of 3 bytes and the 2-byte list, 11 bytes or 0B.
  EXPECT_EQ(ToHex(wire), "30 12 02 01 00 04 00 A1 0B 02 01 01 02 01 00 02 01 00 30 00");
}

TEST(TSNMPRec, LongMessagesUseLongFormLengths) {
  TSNMPRec rec;
  rec.PduType = TTag::GetResponse;
  rec.AddBinding("1.3.6.1", std::string(300, 'v'), TTag::OctetString);
  const std::string wire = rec.EncodeMessage();
  // Each wrapper around the 300-byte value needs the four-byte header 82 xx xx: value item 304,
  // VarBind 313, list 317, PDU 330. With 5 bytes for version and community that makes 335, or 01
  // 4F.
  EXPECT_EQ(ToHex(wire.substr(0, 4)), "30 82 01 4F");
  TSNMPRec back;
  ASSERT_TRUE(back.DecodeMessage(wire));
  ExpectSameRecord(back, rec);
}

// Encode, decode, compare the fields; where writer and reader differ by
// design, the row says what comes back.
TEST(TSNMPRec, DecodeOfEncodeGivesEveryFieldBack) {
  TSNMPRec sent;
  sent.Version = 0;
  // The size is given because the constructor from a plain literal would stop at the zero byte and
  // lose "lic".
  sent.Community = std::string("pub\0lic", 7);
  sent.PduType = TTag::GetResponse;
  sent.RequestId = -5;
  sent.ErrorStatus = 2;
  sent.ErrorIndex = 1;
  struct Binding {
    TSNMPMib sent;
    // Value as it reads after the trip, which need not be the text that was sent.
    std::string back;
  };
  // Three rows change or look odd on the way. The address part 300 is cut to 44 by the writer.
  // Counter -1 travels as FF FF FF FF and is read back as a signed number. BOOLEAN "1" travels as
  // the character 31 hex, which the reader takes as the number 49.
  const std::vector<Binding> bindings = {
      {{"1.3.6.1.2.1.1.1.0", "Switch\x01", TTag::OctetString}, "Switch\x01"},
      {{"1.3.6.1.2.1.17.4.3.1.2.0.1.2.3.4.5", "-2147483648", TTag::Integer}, "-2147483648"},
      {{"1.3.6.1.2.1.1.2.0", "1.3.6.1.4.1.9", TTag::ObjectId}, "1.3.6.1.4.1.9"},
      {{"1.3.6.1.2.1.4.20.1.1", "192.168.1.300", TTag::IpAddress}, "192.168.1.44"},
      {{"1.3.6.1.2.1.2.2.1.10.1", "-1", TTag::Counter}, "-1"},
      {{"1.3.6.1.2.1.1.3.0", "123456", TTag::TimeTicks}, "123456"},
      {{"1.3.6.1.2.1.1.9.0", "1", TTag::Boolean}, "49"},
      {{"1.3.6.1.2.1.1.8.0", "", TTag::Null}, ""},
      {{"1", "", TTag::Null}, ""},
  };
  for (const Binding& b : bindings) sent.AddBinding(b.sent.Oid, b.sent.Value, b.sent.ValueType);

  TSNMPRec back;
  ASSERT_TRUE(back.DecodeMessage(sent.EncodeMessage()));
  EXPECT_EQ(back.Version, 0);
  EXPECT_EQ(back.Community, sent.Community);
  EXPECT_EQ(back.PduType, TTag::GetResponse);
  EXPECT_EQ(back.RequestId, -5);
  EXPECT_EQ(back.ErrorStatus, 2);
  EXPECT_EQ(back.ErrorIndex, 1);
  ASSERT_EQ(back.Bindings.size(), bindings.size());
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    SCOPED_TRACE(bindings[i].sent.Oid);
    // The first byte of an encoded OID joins two arcs as 40 * first + second, so a name of one arc
    // cannot be told from one with a second arc 0: "1" becomes 40 and reads as 1.0.
    const std::string wantOid = bindings[i].sent.Oid == "1" ? "1.0" : bindings[i].sent.Oid;
    EXPECT_EQ(back.Bindings[i].Oid, wantOid);
    EXPECT_EQ(back.Bindings[i].Value, bindings[i].back);
    EXPECT_EQ(back.Bindings[i].ValueType, bindings[i].sent.ValueType);
  }
}

// Wire bytes as a standard agent sends them must survive decode and encode
// unchanged; an encoder and decoder that merely agree with each other would
// not pass this.
TEST(TSNMPRec, RemarshalGivesTheWireBytesBack) {
  struct Row {
    std::string name, wire;
  };
  // The inputs use the forms the writer produces, or they could not come back unchanged: 255 as 00
  // FF, since FF alone would be -1, and the negative INTEGER in four bytes. The unsigned types
  // have their top bit set in some rows to show that no zero byte is added in front.
  const std::vector<Row> rows = {
      {"worked GetNextRequest", kWorkedExample},
      {"GetResponse with a MAC, a port and a status",
       Message("mardex", 0xA2, "2A", "00", "00",
               VarBind(Oid("2B 06 01 02 01 11 04 03 01 01 00 11 22 33 44 55"), Tlv(0x04, Hex("00 11 22 33 44 55"))) +
                   VarBind(Oid("2B 06 01 02 01 11 04 03 01 02 00 11 22 33 44 55"), Int("07")) +
                   VarBind(Oid("2B 06 01 02 01 11 04 03 01 03 00 11 22 33 44 55"), Int("03")))},
      {"GetResponse with every value type",
       Message("public", 0xA2, "00 FF", "00", "00",
               VarBind(Oid("2B 06 01 02 01 01 05 00"), Tlv(0x04, std::string(200, 'n'))) +
                   VarBind(Oid("2B 06 01 02 01 01 02 00"), Oid("2B 06 01 04 01 89 37")) +
                   VarBind(Oid("2B 06 01 02 01 01 03 00"), Tlv(0x43, Hex("80 00 00 01"))) +
                   VarBind(Oid("2B 06 01 02 01 04 14 01 01"), Tlv(0x40, Hex("7F 00 00 01"))) +
                   VarBind(Oid("2B 06 01 02 01 02 02 01 0A 01"), Tlv(0x41, Hex("FF FF FF FF"))) +
                   VarBind(Oid("2B 06 01 02 01 02 02 01 05 01"), Tlv(0x42, Hex("3B 9A CA 00"))) +
                   VarBind(Oid("2B 06 01 02 01 02 02 01 08 01"), Int("FF FF FF FE")) +
                   VarBind(Oid("2B 06 01 02 01 01 04 00"), Tlv(0x44, Hex("00 01"))))},
      {"noSuchName at the end of the MIB",
       Message("mardex", 0xA2, "05", "02", "01", VarBind(Oid("2B 06 01 02 01 11 04 03 01"), Tlv(0x05, "")))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TSNMPRec rec;
    ASSERT_TRUE(rec.DecodeMessage(row.wire));
    EXPECT_EQ(ToHex(rec.EncodeMessage()), ToHex(row.wire));
  }
}

// The three refusals are fewer than two bytes, a first byte without the constructed bit 20 hex,
// and fewer bytes than the declared length L plus 2. Nothing further inside the message can cause
// one.
TEST(TSNMPRec, DecodeMessageRejectsOnlyTheThreeCases) {
  struct Row {
    std::string name, data;
    bool accepted;
  };
  // The size check counts two header bytes even when the length takes more. In "30 81 03 02 01" L
  // is 3, so five bytes are enough although the contents lack one; with four bytes it fails. For L
  // = 2^32 - 1 the sum L + 2 would wrap to 1 in 32 bits and let the message through, so it has to
  // be formed in a wider type.
  const std::vector<Row> rows = {
      {"empty", "", false},
      {"single byte 30", "30", false},
      {"first byte without bit 0x20", "04 00", false},
      {"shorter than L + 2", "30 05 02 01 00", false},
      {"empty SEQUENCE", "30 00", true},
      {"any constructed first tag", "A2 00", true},
      {"long form, complete", "30 81 03 02 01 00", true},
      {"long form lacking one byte still passes", "30 81 03 02 01", true},
      {"long form lacking two bytes", "30 81 03 02", false},
      {"length of 2^32 - 1", "30 84 FF FF FF FF 00", false},
      {"length octets cut off read as 0", "30 84 00 00", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TSNMPRec rec = Sentinel();
    // Copied before the call, so that a refused decode which had already written some fields would
    // show.
    const TSNMPRec before = rec;
    EXPECT_EQ(rec.DecodeMessage(Hex(row.data)), row.accepted);
    if (!row.accepted) ExpectSameRecord(rec, before);
  }
}

TEST(TSNMPRec, EmptySequenceSetsNumbersToZeroAndPduTypeToNull) {
  TSNMPRec rec = Sentinel();
  ASSERT_TRUE(rec.DecodeMessage(Hex("30 00")));
  EXPECT_EQ(rec.Version, 0);
  EXPECT_EQ(rec.Community, "");
  // Missing items read as type Null, 5, which differs from the 0 that Clear and a new record give.
  // Code that looks for an unset PduType has to know both.
  EXPECT_EQ(rec.PduType, TTag::Null);
  EXPECT_EQ(rec.RequestId, 0);
  EXPECT_EQ(rec.ErrorStatus, 0);
  EXPECT_EQ(rec.ErrorIndex, 0);
  ASSERT_EQ(rec.Bindings.size(), 1u) << "only the binding that was there before";
  EXPECT_EQ(rec.Bindings[0].Value, "kept");
}

// DecodeMessage does not empty Bindings. Whoever reuses a record for the next reply must call
// Clear first, or old bindings stay in front of the new ones.
TEST(TSNMPRec, DecodeAppendsBehindBindingsAlreadyThere) {
  TSNMPRec rec = Sentinel();
  ASSERT_TRUE(rec.DecodeMessage(kWorkedExample));
  ASSERT_EQ(rec.Bindings.size(), 2u);
  EXPECT_EQ(rec.Bindings[0].Oid, "9.9");
  EXPECT_EQ(rec.Bindings[1].Oid, kFdbTable);
}

TEST(TSNMPRec, ReplyFieldsAndTrailingBytes) {
  const std::string reply =
      Message("mardex", 0xA2, "07", "02", "01", VarBind(Oid("2B 06 01 02 01 11 04 03 01"), Tlv(0x05, "")));
  TSNMPRec rec;
  // The tail begins with a complete VarBind (empty name, NULL value) before its stray last byte. A
  // reader that went on past the declared length would report it as a second binding.
  ASSERT_TRUE(rec.DecodeMessage(reply + Hex("30 04 06 00 05 00 FF")));
  EXPECT_EQ(rec.PduType, TTag::GetResponse);
  EXPECT_EQ(rec.RequestId, 7);
  EXPECT_EQ(rec.ErrorStatus, 2);
  EXPECT_EQ(rec.ErrorIndex, 1);
  EXPECT_EQ(rec.Bindings.size(), 1u) << "bytes after the message are ignored";
}

// Malformed replies, each a good message except for one thing. All are
// accepted (only the three checks reject); the row says what is read.
TEST(TSNMPRec, MalformedMessagesDecodeToDefinedFields) {
  const std::string name = Oid("2B 06 01");
  struct Row {
    std::string label, wire;
    std::int32_t requestId;
    std::vector<TSNMPMib> bindings;
  };
  // A value whose length overruns keeps its type but loses its contents, even the bytes that are
  // present, whereas a value that is absent altogether reads as Null. In the row with the empty
  // VarBind, the message is L + 2 bytes long and its last two bytes begin at zero-based offset L,
  // where the reader has already stopped.
  const std::vector<Row> rows = {
      {"value length says 5, two bytes present",
       Message("c", 0xA2, "01", "00", "00", VarBind(name, TlvDeclaring(0x04, 5, "AB"))), 1,
       {{"1.3.6.1", "", TTag::OctetString}}},
      {"request-id is an OCTET STRING",
       Seq(Int("00") + Tlv(0x04, "c") + Tlv(0xA2, Tlv(0x04, "ab") + Int("00") + Int("00") + Seq(""))), 0, {}},
      {"constructed value is entered and its contents read as bindings",
       Message("c", 0xA2, "01", "00", "00", VarBind(name, Seq(VarBind(Oid("2B 06 02"), Int("05"))))), 1,
       {{"1.3.6.1", VarBind(Oid("2B 06 02"), Int("05")), TTag::Sequence}, {"1.3.6.2", "5", TTag::Integer}}},
      {"trailing empty VarBind starts behind position L and is not read",
       Message("c", 0xA2, "01", "00", "00", VarBind(name, Int("01")) + Seq("")), 1, {{"1.3.6.1", "1", TTag::Integer}}},
      {"VarBind length runs past the end: the name is still read, the value is missing",
       Message("c", 0xA2, "01", "00", "00", TlvDeclaring(0x30, 40, name)), 1, {{"1.3.6.1", "", TTag::Null}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TSNMPRec rec;
    ASSERT_TRUE(rec.DecodeMessage(row.wire));
    EXPECT_EQ(rec.RequestId, row.requestId);
    // Compares the whole list, so an extra binding or a changed order fails as well.
    EXPECT_EQ(rec.Bindings, row.bindings);
  }
}

// A hostile reply that fills one datagram: one ordinary binding, then some
// 16,000 SEQUENCE headers nested in one another. Every constructed item is
// entered and its contents come back as text, so each further binding would
// copy most of the datagram twice.
struct TNestedReply {
  std::string wire;
  std::vector<std::size_t> contents;  // contents size of each nested level, outermost first
};

// Builds from the inside out, wrapping what exists in one more SEQUENCE each time. The size is
// noted before the wrapping, because it is the contents of the new level; the list therefore grows
// innermost first and is reversed at the end.
TNestedReply NestedReply() {
  TNestedReply reply;
  std::string nested;
  for (int level = 0; level < 16000; ++level) {
    reply.contents.push_back(nested.size());
    nested = Seq(nested);
  }
  std::reverse(reply.contents.begin(), reply.contents.end());
  const std::string first = VarBind(Oid("2B 06 01 02 01 11 04 03 01 01 00 11 22 33 44 55"),
                                    Tlv(0x04, Hex("00 11 22 33 44 55")));
  reply.wire = Message("mardex", 0xA2, "01", "00", "00", first + nested);
  return reply;
}

TEST(TSNMPRec, NestedSequencesStopTheBindingsAtSixteenTimesTheDatagram) {
  const TNestedReply nested = NestedReply();
  // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP
  // header.
  ASSERT_LE(nested.wire.size(), 65507u);
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(nested.wire));
  EXPECT_EQ(rec.RequestId, 1);
  ASSERT_GE(rec.Bindings.size(), 2u);
  // The binding before the nesting decodes as it always has.
  EXPECT_EQ(rec.Bindings[0].Oid, "1.3.6.1.2.1.17.4.3.1.1.0.17.34.51.68.85");
  EXPECT_EQ(ToHex(rec.Bindings[0].Value), "00 11 22 33 44 55");
  EXPECT_EQ(rec.Bindings[0].ValueType, TTag::OctetString);

  // Binding i reads three levels: its VarBind (entered), its name and its
  // value, each the contents of a level.
  const std::uint64_t limit = 16 * static_cast<std::uint64_t>(nested.wire.size());
  std::uint64_t total = rec.Bindings[0].Oid.size() + rec.Bindings[0].Value.size();
  std::size_t readPastLimit = 0;
  for (std::size_t i = 1; i < rec.Bindings.size(); ++i) {
    SCOPED_TRACE(i);
    // Looks at the total before binding i is added. The last binding may carry the total over the
    // limit, but none may be started once it is there.
    if (total >= limit) ++readPastLimit;
    const TSNMPMib& mib = rec.Bindings[i];
    // Binding 1 uses levels 0, 1 and 2, with its name at 1 and its value at 2; binding 2 starts at
    // level 3, so its name is at 4 and its value at 5.
    EXPECT_EQ(mib.Oid.size(), nested.contents[3 * (i - 1) + 1]);
    EXPECT_EQ(mib.Value.size(), nested.contents[3 * (i - 1) + 2]);
    EXPECT_EQ(mib.ValueType, TTag::Sequence);
    total += mib.Oid.size() + mib.Value.size();
  }
  EXPECT_EQ(readPastLimit, 0u) << "bindings read after the texts reached the limit";
  // Together with the check above this fixes the stopping point exactly: neither one binding too
  // many nor one too few.
  EXPECT_GE(total, limit) << "reading stopped before the texts reached the limit";
}

// The densest texts a real message gives (OID arcs of one byte each, all 127,
// and IpAddress bytes of 255: four characters per byte) stay far below the
// limit, so a full datagram of them decodes whole.
TEST(TSNMPRec, DenseFullDatagramDecodesEveryBinding) {
  // 2B reads as "1.3" and each 7F as ".127", so 101 bytes become 403 characters. The value's 100
  // bytes become 399.
  std::string arcs = "2B";
  for (int i = 0; i < 100; ++i) arcs += " 7F";
  const std::string binding = VarBind(Oid(arcs), Tlv(0x40, std::string(100, '\xff')));
  std::string varBinds;
  std::size_t count = 0;
  // Stopping at 65400 leaves room for the list, PDU and message headers below 65507. About 314
  // bindings of 802 characters fit, some 250,000 characters against a limit of about 1,045,000.
  while (varBinds.size() + binding.size() < 65400) {
    varBinds += binding;
    ++count;
  }
  const std::string wire = Message("mardex", 0xA2, "01", "00", "00", varBinds);
  ASSERT_LE(wire.size(), 65507u);
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(wire));
  ASSERT_EQ(rec.Bindings.size(), count);
  std::string dotted255;
  for (int i = 0; i < 100; ++i) dotted255 += i == 0 ? "255" : ".255";
  // The last binding is the one a limit set too low would drop or damage.
  EXPECT_EQ(rec.Bindings.back().Value, dotted255);
  EXPECT_EQ(rec.Bindings.back().Oid.size(), 3 + 4 * 100u);
}

TEST(TSNMPRec, EveryPrefixOfAReplyDecodesWithoutHarm) {
  TSNMPRec full;
  full.Community = "mardex";
  full.PduType = TTag::GetResponse;
  full.AddBinding("1.3.6.1.2.1.17.4.3.1.1.0.17.34.51.68.85", std::string("\0\x11\x22\x33\x44\x55", 6),
                  TTag::OctetString);
  full.AddBinding("1.3.6.1.2.1.17.4.3.1.2.0.17.34.51.68.85", "7", TTag::Integer);
  // The contents must stay below 128 bytes, here 75. With a long-form length, L + 2 is less than
  // the full size, and a message lacking only its last byte would be accepted.
  const std::string wire = full.EncodeMessage();
  for (std::size_t n = 0; n < wire.size(); ++n) {
    SCOPED_TRACE(n);
    TSNMPRec rec;
    // Every proper prefix lacks at least one byte of L + 2.
    EXPECT_FALSE(rec.DecodeMessage(std::string_view(wire).substr(0, n)));
  }
}

}  // namespace
}  // namespace zanrip
