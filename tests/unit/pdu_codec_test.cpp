// The arcs codec: requests against the text codec's bytes and hand-built
// bytes, replies against the text reader (one model, support/codec_agreement.h),
// strict rejection of malformed input, and decode-encode round trips.
#include "snmp/pdu_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "snmp/snmp_rec.h"
#include "support/codec_agreement.h"
#include "unit/codec_helpers.h"

namespace zanrip {
namespace {

using pdu::TDecodeStatus;
using test::ArcsFromText;
using test::ArcsText;
using test::Hex;
using test::Int;
using test::Message;
using test::Oid;
using test::Seq;
using test::Tlv;
using test::TlvDeclaring;
using test::ToHex;
using test::VarBind;

using TArcVector = std::vector<std::uint32_t>;

// One request in a form that both encoders can take, so a test describes it once and compares the
// two outputs. The two numbers after the request-id are named by position because their meaning
// depends on the PDU type; for types other than GetBulkRequest the tests leave them at 0.
struct TRequestRow {
  std::int32_t Version = 0;
  std::string Community;
  TTag Type = TTag::GetNextRequest;
  std::int32_t RequestId = 0;
  std::int32_t Field6 = 0;  // non-repeaters
  std::int32_t Field7 = 0;  // max-repetitions
  std::vector<TArcVector> Names;
};

// Encodes the row with the codec under test. An empty result means the request was refused, for
// example because one of its names is no valid OID.
std::string ArcsEncode(const TRequestRow& row) {
  const std::vector<pdu::TArcs> names(row.Names.begin(), row.Names.end());
  const pdu::TRequest request{row.Type, row.RequestId, row.Field6, row.Field7, names};
  return pdu::EncodeCommunityRequest(row.Version, row.Community, request);
}

// Encodes the same row with the text codec as the reference. Names go in as dotted text, each with
// a Null value, and the two bulk counts travel in ErrorStatus and ErrorIndex, which take the same
// places in the PDU.
std::string TextEncode(const TRequestRow& row) {
  TSNMPRec rec;
  rec.Version = row.Version;
  rec.Community = row.Community;
  rec.PduType = row.Type;
  rec.RequestId = row.RequestId;
  rec.ErrorStatus = row.Field6;
  rec.ErrorIndex = row.Field7;
  for (const TArcVector& name : row.Names) rec.AddBinding(ArcsText(name), "", TTag::Null);
  return rec.EncodeMessage();
}

// Both halves of a decode; the views point into the caller's bytes.
struct TDecoded {
  TDecodeStatus Status = TDecodeStatus::Ok;
  pdu::TCommunityMessage Message;
  pdu::TPdu Pdu;
};

// Decodes in two steps, first the community message and then the PDU bytes found in it, and
// returns the first status that is not Ok. When the message step fails, the PDU step is skipped
// and out.Pdu keeps what it held before, so read it only after Ok. The wire bytes must outlive any
// use of the views in out.
TDecodeStatus Decode(std::string_view wire, TDecoded& out) {
  out.Status = pdu::DecodeCommunityMessage(wire, out.Message);
  if (out.Status == TDecodeStatus::Ok) out.Status = pdu::DecodePdu(out.Message.Pdu, out.Pdu);
  return out.Status;
}

// Reads the wire a second time with the text codec and compares the outcomes. An empty string
// means agreement; otherwise the text names the difference, which is why callers expect "" and get
// the reason printed on failure. Call it after a Decode that returned Ok.
std::string TextAgreement(std::string_view wire, const TDecoded& decoded) {
  TSNMPRec rec;
  if (!rec.DecodeMessage(wire)) return "the text reader rejects it";
  return test::Disagreement(decoded.Message, decoded.Pdu, rec);
}

// Pads the prefix with copies of arc up to total arcs, the prefix included: {1, 3} with total 128
// gives 1.3 and 126 more arcs. A total below the prefix's length would cut it.
TArcVector Repeated(TArcVector prefix, std::size_t total, std::uint32_t arc) {
  prefix.resize(total, arc);
  return prefix;
}

// The two columns differ in their last arc alone, 2 and 3, the same numbers that EntryOid takes as
// its column.
const TArcVector kPortColumn = ArcsFromText("1.3.6.1.2.1.17.7.1.2.2.1.2");
const TArcVector kStatusColumn = ArcsFromText("1.3.6.1.2.1.17.7.1.2.2.1.3");

// A Q-BRIDGE entry's OID: column, VLAN, MAC; 20 arcs.
TArcVector EntryOid(std::uint32_t column, std::uint32_t n) {
  // The prefix has 12 arcs and the loop below adds 8: the column, the VLAN and six MAC bytes.
  TArcVector arcs = ArcsFromText("1.3.6.1.2.1.17.7.1.2.2.1");
  // Both the VLAN and the last MAC byte follow n, so each n gives a different OID. VLANs from 1000
  // up need two bytes as a sub-identifier; with n = 24 the VLAN is 1024 and the last byte 76,
  // still one byte.
  for (std::uint32_t arc : {column, 1000 + n, 0u, 27u, 33u, 10u, 18u, 52u + n}) arcs.push_back(arc);
  return arcs;
}

// Rows with hand-built bytes pin the format itself, and the text codec then has to give the same
// bytes for every row. In the third row 2.100 becomes 2 * 40 + 100 = 180, which is above 127 and
// so takes two bytes, 81 34.
TEST(PduCodecEncode, RequestsMatchHandBuiltBytesAndTheTextCodec) {
  struct Row {
    std::string name;
    TRequestRow request;
    std::string want;  // empty: compared with the text codec only
  };
  // Each entry's OID takes 20 content bytes, so its VarBind is 26 bytes long with the Null value
  // and the headers. Twenty-five of them make 650 bytes, a length that needs the long form 82 02
  // 8A.
  std::vector<TArcVector> bulk25;
  // Columns 2 and 3 alternate, as they would in a bulk walk over both.
  for (std::uint32_t i = 0; i < 25; ++i) bulk25.push_back(EntryOid(2 + i % 2, i));
  const std::vector<Row> rows = {
      {"the window's GetNextRequest",
       {0, "\xc1\xc2\xc3\xc4\xc5\xc6", TTag::GetNextRequest, 1, 0, 0, {ArcsFromText(testing::kFdbTable)}},
       Hex("30 27 02 01 00 04 06 c1 c2 c3 c4 c5 c6 A1 1A 02 01 01 02 01 00 02 01 00 "
           "30 0F 30 0D 06 09 2B 06 01 02 01 11 04 03 01 05 00")},
      {"GetBulkRequest: counts in the error fields' places",
       {1, "public", TTag::GetBulkRequest, 300, 0, 25, {kPortColumn, kStatusColumn}},
       Seq(Int("01") + Tlv(0x04, "public") +
           Tlv(0xA5, Int("01 2C") + Int("00") + Int("19") +
                         Seq(VarBind(Oid("2B 06 01 02 01 11 07 01 02 02 01 02"), Hex("05 00")) +
                             VarBind(Oid("2B 06 01 02 01 11 07 01 02 02 01 03"), Hex("05 00")))))},
      {"GetRequest, largest request-id, multi-byte arcs, first arc 2",
       {1, "", TTag::GetRequest, INT32_MAX, 0, 0,
        {ArcsFromText("1.3.6.1.4.1.9.128.16384.2147483647"), ArcsFromText("2.100.3")}},
       Seq(Int("01") + Tlv(0x04, "") +
           Tlv(0xA0, Int("7F FF FF FF") + Int("00") + Int("00") +
                         Seq(VarBind(Oid("2B 06 01 04 01 09 81 00 81 80 00 87 FF FF FF 7F"), Hex("05 00")) +
                             VarBind(Oid("81 34 03"), Hex("05 00")))))},
      {"GetBulkRequest of 25 entry OIDs: long-form lengths",
       {1, "public", TTag::GetBulkRequest, 77, 1, 10, bulk25},
       ""},
      {"no names: an empty VarBindList", {0, "c", TTag::GetNextRequest, 5, 0, 0, {}}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = ArcsEncode(row.request);
    // An empty want marks a row too long or too plain to spell out, not an expected empty message.
    if (!row.want.empty()) {
      EXPECT_EQ(ToHex(bytes), ToHex(row.want));
    }
    // This also runs for the rows with hand-built bytes, so there both codecs are held to the same
    // text of the format.
    EXPECT_EQ(ToHex(bytes), ToHex(TextEncode(row.request)));
  }
}

// The text codec writes a negative INTEGER in four bytes; the arcs codec in
// the fewest, as X.690 asks. Positive values and INT32_MIN agree.
TEST(PduCodecEncode, NegativeNumbersTakeTheFewestBytes) {
  // The two items are the whole request-id element as hex, tag and length included, as each codec
  // writes it for the value.
  struct Row {
    std::int32_t value;
    std::string arcsItem, textItem;
  };
  // The values sit at the edges of a byte count. One byte holds -128 but not -129, which becomes
  // FF 7F; two bytes hold down to -32768, so -32769 needs three. The sign bit of the first byte
  // must stay set, or the number would read back as positive.
  const std::vector<Row> rows = {
      {-1, "02 01 FF", "02 04 FF FF FF FF"},
      {-128, "02 01 80", "02 04 FF FF FF 80"},
      {-129, "02 02 FF 7F", "02 04 FF FF FF 7F"},
      {-32769, "02 03 FF 7F FF", "02 04 FF FF 7F FF"},
      {INT32_MIN, "02 04 80 00 00 00", "02 04 80 00 00 00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    const TRequestRow request{0, "c", TTag::GetNextRequest, row.value, 0, 0, {kPortColumn}};
    // Builds the expected message around a given request-id element. Seq and Tlv work out the
    // outer lengths anew, so the longer element of the text codec changes these too.
    const auto message = [&](const std::string& id) {
      return Seq(Int("00") + Tlv(0x04, "c") +
                 Tlv(0xA1, id + Int("00") + Int("00") +
                               Seq(VarBind(Oid("2B 06 01 02 01 11 07 01 02 02 01 02"), Hex("05 00")))));
    };
    EXPECT_EQ(ToHex(ArcsEncode(request)), ToHex(message(Hex(row.arcsItem))));
    EXPECT_EQ(ToHex(TextEncode(request)), ToHex(message(Hex(row.textItem))));
  }
}

// Takes each name through the three ways of encoding, the whole message, the size query and the
// write into a caller's buffer, which must agree on whether the name is valid. Refusals show as an
// empty string, a size of 0 and false.
TEST(PduCodecEncode, RefusesNamesThatAreNoOid) {
  struct Row {
    std::string name;
    TArcVector arcs;
    bool valid;
  };
  // Under first arcs 0 and 1 the second arc must stay below 40, as the two share one
  // sub-identifier: 1.40 would become 80, which reads back as 2.0. Under 2 there is no such limit,
  // so 2.4294967295 is valid although its joined value, 4294967375, exceeds 32 bits. The arc count
  // may reach 128.
  const std::vector<Row> rows = {
      {"empty", {}, false},
      {"one arc", {1}, false},
      {"first arc 3", {3, 1}, false},
      {"second arc 40 under 1", {1, 40}, false},
      {"second arc 39 under 1", {1, 39}, true},
      {"second arc 2^32-1 under 2", {2, 0xFFFFFFFF}, true},
      {"128 arcs", Repeated({1, 3}, 128, 5), true},
      {"129 arcs", Repeated({1, 3}, 129, 5), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The bad name behind a good one: nothing of the request is written.
    const TRequestRow request{1, "public", TTag::GetNextRequest, 9, 0, 0, {kPortColumn, row.arcs}};
    // The same names as in ArcsEncode, built again here because the size query and the write take
    // the request without its message.
    const std::vector<pdu::TArcs> names(request.Names.begin(), request.Names.end());
    const pdu::TRequest pduRequest{request.Type, request.RequestId, 0, 0, names};
    const std::string message = ArcsEncode(request);
    const std::size_t size = pdu::RequestPduSize(pduRequest);
    // A refused request has size 0, so it gets 64 bytes of filler to show whether anything was
    // written. A valid one gets exactly the size asked for.
    std::string room(size == 0 ? 64 : size, '\x55');
    EXPECT_EQ(pdu::WriteRequestPdu(pduRequest, room), row.valid);
    if (!row.valid) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(size, 0u);
      // The filler must be untouched, although the first name of the request is good: the check of
      // all names comes before the first byte is written.
      EXPECT_EQ(room, std::string(64, '\x55'));
      continue;
    }
    // The PDU written on its own is the message's tail, byte for byte.
    ASSERT_GE(message.size(), size);
    EXPECT_EQ(ToHex(room), ToHex(message.substr(message.size() - size)));
    // One byte too many must be refused as well, since the room has to match the PDU's size
    // exactly and not merely be large enough.
    room.push_back('\0');
    EXPECT_FALSE(pdu::WriteRequestPdu(pduRequest, room)) << "room of another size";
    TDecoded back;
    ASSERT_EQ(Decode(message, back), TDecodeStatus::Ok);
    ASSERT_EQ(back.Pdu.Bindings.size(), 2u);
    // Binding 1 is the row's own name; binding 0 is the good one in front of it.
    EXPECT_EQ(ArcsText(back.Pdu.Arcs(back.Pdu.Bindings[1].Name)), ArcsText(row.arcs));
  }
}

// Random arcs drawn from every byte-count of a sub-identifier; the text
// codec reads arcs up to 2^31-1 only, so both sides stay below that.
TArcVector RandomOid(std::mt19937& rng) {
  // With up to 38 further arcs a name has 2 to 40 arcs, well under the limit of 128.
  std::uniform_int_distribution<std::uint32_t> first(0, 2), small(0, 39), count(0, 38), pick(0, 3);
  // The first three limits are the largest values of one, two and three 7-bit groups. The last
  // reaches into four and five bytes: anything above 268435455 takes five.
  const std::uint32_t limits[] = {127, 16383, 2097151, INT32_MAX};
  TArcVector arcs{first(rng)};
  // Under first arc 2 the second may go up to 1000, giving a joined sub-identifier of up to 1080
  // and so two bytes; under 0 and 1 it has to stay below 40.
  arcs.push_back(arcs[0] == 2 ? std::uniform_int_distribution<std::uint32_t>(0, 1000)(rng) : small(rng));
  for (std::uint32_t n = count(rng); n > 0; --n)
    arcs.push_back(std::uniform_int_distribution<std::uint32_t>(0, limits[pick(rng)])(rng));
  return arcs;
}

// The size may be 0 and may reach maxSize itself. Zero bytes and bytes with the top bit set occur
// too, so a codec that treats the text as a C string or as signed numbers would show up.
std::string RandomBytes(std::mt19937& rng, std::size_t maxSize) {
  std::string bytes(std::uniform_int_distribution<std::size_t>(0, maxSize)(rng), '\0');
  for (char& c : bytes) c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
  return bytes;
}

TEST(PduCodecEncode, RandomRequestsMatchTheTextCodecAndDecodeBack) {
  // A fixed seed repeats the same rows from run to run with the same standard library, so the
  // index in the trace is enough to find a failing case again.
  std::mt19937 rng(20261221);
  const TTag types[] = {TTag::GetRequest, TTag::GetNextRequest, TTag::GetBulkRequest};
  TDecoded back;  // reused: each decode replaces what the last one left
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    TRequestRow row;
    row.Version = std::uniform_int_distribution<int>(0, 1)(rng);
    row.Community = RandomBytes(rng, 40);
    row.Type = types[std::uniform_int_distribution<int>(0, 2)(rng)];
    // Negative ids are left out because the two codecs write most of them in different lengths,
    // and this test compares bytes.
    row.RequestId = std::uniform_int_distribution<std::int32_t>(0, INT32_MAX)(rng);
    // The other two types keep 0 in both fields.
    if (row.Type == TTag::GetBulkRequest) {
      row.Field6 = std::uniform_int_distribution<std::int32_t>(0, 3)(rng);
      row.Field7 = std::uniform_int_distribution<std::int32_t>(0, 300)(rng);
    }
    for (int n = std::uniform_int_distribution<int>(0, 30)(rng); n > 0; --n) row.Names.push_back(RandomOid(rng));

    const std::string bytes = ArcsEncode(row);
    // A mismatch ends the test here, as the decode checks below would say little about wrong
    // bytes.
    ASSERT_EQ(ToHex(bytes), ToHex(TextEncode(row)));
    ASSERT_EQ(Decode(bytes, back), TDecodeStatus::Ok);
    EXPECT_EQ(back.Message.Version, row.Version);
    EXPECT_EQ(back.Message.Community, row.Community);
    EXPECT_EQ(back.Pdu.Type, row.Type);
    EXPECT_EQ(back.Pdu.RequestId, row.RequestId);
    // The decoder has one pair of fields for these places whatever the PDU type, so a bulk
    // request's counts come back as ErrorStatus and ErrorIndex.
    EXPECT_EQ(back.Pdu.ErrorStatus, row.Field6);
    EXPECT_EQ(back.Pdu.ErrorIndex, row.Field7);
    ASSERT_EQ(back.Pdu.Bindings.size(), row.Names.size());
    for (std::size_t n = 0; n < row.Names.size(); ++n) {
      const pdu::TBinding& b = back.Pdu.Bindings[n];
      EXPECT_EQ(ArcsText(back.Pdu.Arcs(b.Name)), ArcsText(row.Names[n]));
      EXPECT_EQ(b.Type, TTag::Null);
    }
    EXPECT_EQ(TextAgreement(bytes, back), "");
  }
}

// Wraps ready-made VarBinds in a GetResponse (tag A2) with version field 1, request-id 42 and no
// error. Nothing checks the VarBinds here, so a test can pass broken ones and still have a correct
// envelope around them.
std::string Response(std::string_view varBinds) {
  return Seq(Int("01") + Tlv(0x04, "public") + Tlv(0xA2, Int("2A") + Int("00") + Int("00") + Seq(varBinds)));
}

// Sends one value per row in an otherwise fixed reply and checks each field of the binding. A
// number too large for its type does not fail the decode; it is marked by ValueFits, so the rest
// of the message stays readable.
TEST(PduCodecDecode, ValuesOfEveryTypeAndWhetherTheyFit) {
  struct Row {
    std::string name, item;  // item: hex of the value
    // Wider than the 32 bits of an INTEGER, so that 2^31 can be expected as read although it does
    // not fit. It is 0 for the other types.
    std::int64_t integer;
    // Set for the counter, gauge and tick rows and 0 elsewhere: 41 01 80 gives 128 here, where the
    // same contents under an INTEGER tag would be -128.
    std::uint64_t magnitude;
    std::string oid;  // an OID value as dotted arcs
    bool fits;
  };
  // Width is judged by value and not by the number of bytes: 5 in nine bytes fits, as the leading
  // zeros carry nothing. A number beyond 32 bits but within 64 keeps its value with fits false;
  // one beyond 64 bits is reported as 0. An arc that is too large is held at 2^32-1.
  const std::vector<Row> rows = {
      {"INTEGER", "02 01 07", 7, 0, "", true},
      {"INTEGER -1 in one byte", "02 01 FF", -1, 0, "", true},
      {"INTEGER -1 in four bytes, as the window writes it", "02 04 FF FF FF FF", -1, 0, "", true},
      {"INTEGER with a redundant leading zero", "02 02 00 05", 5, 0, "", true},
      {"INTEGER largest", "02 04 7F FF FF FF", INT32_MAX, 0, "", true},
      {"INTEGER smallest", "02 04 80 00 00 00", INT32_MIN, 0, "", true},
      {"INTEGER 2^31 does not fit", "02 05 00 80 00 00 00", 2147483648LL, 0, "", false},
      {"INTEGER -2^31-1 does not fit", "02 05 FF 7F FF FF FF", -2147483649LL, 0, "", false},
      {"INTEGER beyond 64 bits", "02 09 01 00 00 00 00 00 00 00 00", 0, 0, "", false},
      {"INTEGER -1 in nine bytes: redundant sign bytes", "02 09 FF FF FF FF FF FF FF FF FF", -1, 0, "", true},
      {"INTEGER 5 in nine bytes: redundant zero bytes", "02 09 00 00 00 00 00 00 00 00 05", 5, 0, "", true},
      {"Counter32 2^32-1 with its leading zero", "41 05 00 FF FF FF FF", 0, 4294967295u, "", true},
      {"Counter32 top bit set without a leading zero", "41 01 80", 0, 128, "", true},
      {"Counter32 5 in nine bytes", "41 09 00 00 00 00 00 00 00 00 05", 0, 5, "", true},
      {"Gauge32 2^32 does not fit", "42 05 01 00 00 00 00", 0, 4294967296u, "", false},
      {"TimeTicks 0", "43 01 00", 0, 0, "", true},
      {"Counter64 2^64-1", "46 09 00 FF FF FF FF FF FF FF FF", 0, UINT64_MAX, "", true},
      {"Counter64 beyond 64 bits", "46 09 01 00 00 00 00 00 00 00 00", 0, 0, "", false},
      {"OCTET STRING with a zero byte", "04 03 61 00 62", 0, 0, "", true},
      {"IpAddress", "40 04 0A 00 00 01", 0, 0, "", true},
      {"Opaque", "44 02 00 01", 0, 0, "", true},
      {"NULL", "05 00", 0, 0, "", true},
      {"noSuchObject", "80 00", 0, 0, "", true},
      {"noSuchInstance", "81 00", 0, 0, "", true},
      {"endOfMibView", "82 00", 0, 0, "", true},
      {"unknown application tag", "47 01 41", 0, 0, "", true},
      {"OID", "06 06 2B 06 01 04 01 09", 0, 0, "1.3.6.1.4.1.9", true},
      {"OID under arc 2: 180 is 2.100, not 4.20", "06 03 81 34 03", 0, 0, "2.100.3", true},
      {"OID arc 2^32 does not fit, held as 2^32-1", "06 06 2B 90 80 80 80 00", 0, 0, "1.3.4294967295", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string item = Hex(row.item);
    const std::string wire = Response(VarBind(Oid("2B 06 01 02 01 01 03 00"), item));
    TDecoded d;
    ASSERT_EQ(Decode(wire, d), TDecodeStatus::Ok);
    ASSERT_EQ(d.Pdu.Bindings.size(), 1u);
    const pdu::TBinding& b = d.Pdu.Bindings[0];
    EXPECT_EQ(ArcsText(d.Pdu.Arcs(b.Name)), "1.3.6.1.2.1.1.3.0");
    EXPECT_TRUE(b.NameFits);
    // The tag must arrive as the byte sent, even for 47, which is no known type. The cast to
    // unsigned char keeps tags such as 80 from turning negative.
    EXPECT_EQ(static_cast<int>(b.Type), static_cast<unsigned char>(item[0]));
    EXPECT_EQ(b.ValueFits, row.fits);
    // Each item has a one-byte tag and a one-byte length, so cutting two bytes leaves the
    // contents. Bytes holds them as received, redundant zeros included.
    EXPECT_EQ(ToHex(b.Bytes), ToHex(item.substr(2)));
    EXPECT_EQ(b.Integer, row.integer);
    EXPECT_EQ(b.Unsigned, row.magnitude);
    EXPECT_EQ(ArcsText(d.Pdu.Arcs(b.OidValue)), row.oid);
    EXPECT_EQ(TextAgreement(wire, d), "");
  }
}

// The first sub-identifier X stands for two arcs: below 40 it is 0.X, from 40 to 79 it is 1.(X -
// 40), and from 80 up 2.(X - 80). So 4F, which is 79, gives 1.39 and 50 gives 2.0.
TEST(PduCodecDecode, NamesSplitTheFirstSubIdentifierAsX690Says) {
  struct Row {
    std::string bytes, arcs;
    bool fits;
  };
  // 90 80 80 80 4F is 2^32 + 79, and after taking off 80 the second arc is 4294967295, which just
  // fits; one more does not. The check must therefore come after the split. The last row has a
  // sub-identifier wider than 64 bits: it is held at the maximum, and the arc 5 behind it still
  // reads correctly.
  const std::vector<Row> rows = {
      {"00", "0.0", true},
      {"27", "0.39", true},
      {"4F", "1.39", true},
      {"50", "2.0", true},
      {"81 34 03", "2.100.3", true},
      {"90 80 80 80 4F", "2.4294967295", true},
      {"90 80 80 80 50", "2.4294967295", false},
      {"2B 8F FF FF FF 7F", "1.3.4294967295", true},
      {"2B FF FF FF FF FF FF FF FF FF FF 7F 05", "1.3.4294967295.5", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    const std::string wire = Response(VarBind(Oid(row.bytes), Hex("05 00")));
    TDecoded d;
    ASSERT_EQ(Decode(wire, d), TDecodeStatus::Ok);
    ASSERT_EQ(d.Pdu.Bindings.size(), 1u);
    EXPECT_EQ(ArcsText(d.Pdu.Arcs(d.Pdu.Bindings[0].Name)), row.arcs);
    EXPECT_EQ(d.Pdu.Bindings[0].NameFits, row.fits);
    EXPECT_EQ(TextAgreement(wire, d), "");
  }
}

// Each a good reply except for one thing.
TEST(PduCodecDecode, RejectsMalformedMessagesStrictly) {
  const std::string name = Oid("2B 06 01");
  const std::string good = VarBind(name, Int("05"));
  // Puts any bytes where the PDU belongs, for rows that break the PDU itself or its surroundings,
  // which Response cannot do.
  const auto pduWith = [](std::string_view contents) { return Seq(Int("01") + Tlv(0x04, "public") + std::string(contents)); };
  // The request-id and the two error fields, all valid, to go before a list that is put in the
  // wrong place or shape.
  const auto fields = Int("2A") + Int("00") + Int("00");
  // 2B alone stands for the two arcs 1.3, so with 127 more the name has 129 arcs, one over the
  // limit. Cutting the last three characters, " 01", leaves 128.
  std::string manyArcs = "2B";
  for (int i = 0; i < 127; ++i) manyArcs += " 01";
  struct Row {
    std::string name, wire;
    TDecodeStatus want;
  };
  // The status tells the kind of fault: BadLength for elements that do not fill or fit the space
  // around them, BadTag for an element of the wrong type, BadContents for one whose contents are
  // not valid for its type. The row with a length one too large declares 35 where 34 bytes follow.
  // An over-long name is still checked to its end, hence the unfinished 129-arc row, while an OID
  // value over the limit is refused outright.
  const std::vector<Row> rows = {
      {"the good reply itself", Response(good), TDecodeStatus::Ok},
      {"value length says 5, two bytes present", Response(VarBind(name, TlvDeclaring(0x04, 5, "AB"))),
       TDecodeStatus::BadLength},
      {"a byte behind the value inside its VarBind", Response(VarBind(name, Int("05") + Hex("00"))),
       TDecodeStatus::BadLength},
      {"a byte behind the message", Response(good) + Hex("00"), TDecodeStatus::BadLength},
      {"a byte behind the VarBindList inside the PDU", pduWith(Tlv(0xA2, fields + Seq(good) + Hex("00"))),
       TDecodeStatus::BadLength},
      {"a byte behind the PDU inside the message", pduWith(Tlv(0xA2, fields + Seq(good)) + Hex("00")),
       TDecodeStatus::BadLength},
      {"message length one more than present",
       TlvDeclaring(0x30, static_cast<std::uint32_t>(Response(good).size() - 1), Response(good).substr(2)),
       TDecodeStatus::BadLength},
      {"indefinite length", Response(VarBind(name, Hex("04 80"))), TDecodeStatus::BadLength},
      {"five length octets", Seq(Int("01") + Hex("04 85 00 00 00 00 01 41") + Tlv(0xA2, fields + Seq(good))),
       TDecodeStatus::BadLength},
      {"length octets cut off", Hex("30 84 00 00"), TDecodeStatus::BadLength},
      {"a VarBind without its value", Response(Seq(name)), TDecodeStatus::BadLength},
      {"an empty VarBind", Response(Seq("")), TDecodeStatus::BadLength},
      {"message not a SEQUENCE", Tlv(0xA2, Response(good).substr(2)), TDecodeStatus::BadTag},
      {"community an INTEGER", Seq(Int("01") + Int("05") + Tlv(0xA2, fields + Seq(good))), TDecodeStatus::BadTag},
      {"request-id an OCTET STRING", pduWith(Tlv(0xA2, Tlv(0x04, "a") + Int("00") + Int("00") + Seq(good))),
       TDecodeStatus::BadTag},
      {"SNMPv1 Trap", pduWith(Tlv(0xA4, fields + Seq(good))), TDecodeStatus::BadTag},
      {"PDU a SEQUENCE", pduWith(Seq(fields + Seq(good))), TDecodeStatus::BadTag},
      {"VarBindList an OCTET STRING", pduWith(Tlv(0xA2, fields + Tlv(0x04, good))), TDecodeStatus::BadTag},
      {"name an OCTET STRING", Response(VarBind(Tlv(0x04, Hex("2B 06 01")), Int("05"))), TDecodeStatus::BadTag},
      {"multi-byte tag", Response(VarBind(name, Hex("1F 01 00"))), TDecodeStatus::BadTag},
      {"constructed value", Response(VarBind(name, Seq(Int("05")))), TDecodeStatus::BadTag},
      {"request-id empty", pduWith(Tlv(0xA2, Tlv(0x02, "") + Int("00") + Int("00") + Seq(good))),
       TDecodeStatus::BadContents},
      {"request-id 2^31", pduWith(Tlv(0xA2, Int("00 80 00 00 00") + Int("00") + Int("00") + Seq(good))),
       TDecodeStatus::BadContents},
      {"version 2^31", Seq(Int("00 80 00 00 00") + Tlv(0x04, "public") + Tlv(0xA2, fields + Seq(good))),
       TDecodeStatus::BadContents},
      {"NULL with contents", Response(VarBind(name, Hex("05 01 00"))), TDecodeStatus::BadContents},
      {"endOfMibView with contents", Response(VarBind(name, Hex("82 01 00"))), TDecodeStatus::BadContents},
      {"INTEGER value empty", Response(VarBind(name, Hex("02 00"))), TDecodeStatus::BadContents},
      {"Counter32 empty", Response(VarBind(name, Hex("41 00"))), TDecodeStatus::BadContents},
      {"name empty", Response(VarBind(Oid(""), Int("05"))), TDecodeStatus::BadContents},
      {"name's last sub-identifier unfinished", Response(VarBind(Oid("2B 86"), Int("05"))),
       TDecodeStatus::BadContents},
      {"name's sub-identifier starting 0x80", Response(VarBind(Oid("2B 80 01"), Int("05"))),
       TDecodeStatus::BadContents},
      {"OID value unfinished", Response(VarBind(name, Oid("2B 86"))), TDecodeStatus::BadContents},
      {"name of 128 arcs", Response(VarBind(Oid(manyArcs.substr(0, manyArcs.size() - 3)), Int("05"))),
       TDecodeStatus::Ok},
      {"name of 129 arcs, unfinished after them", Response(VarBind(Oid(manyArcs + " 86"), Int("05"))),
       TDecodeStatus::BadContents},
      {"OID value of 129 arcs", Response(VarBind(name, Oid(manyArcs))), TDecodeStatus::BadContents},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TDecoded d;
    EXPECT_EQ(Decode(row.wire, d), row.want);
  }
}

// A name of more arcs than SMI allows is no reason to refuse the message:
// the caller is told, with the first kMaxArcs arcs, so that it can say what
// the agent sent.
TEST(PduCodecDecode, NameOfMoreThanMaxArcsKeepsItsFirstArcs) {
  struct Row {
    const char* name;
    int arcs;  // after 1.3
    bool whole;
  };
  // 2B brings two arcs, so 126 more reach the limit of 128 exactly and 127 pass it by one.
  const std::vector<Row> rows = {
      {"128 arcs", 126, true},
      {"129 arcs", 127, false},
      {"1,000 arcs of two bytes each", 998, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string name = "2B";
    // The long row uses 81 00, which is the arc 128 in two bytes, so there a byte count cannot
    // pass for an arc count.
    for (int i = 0; i < row.arcs; ++i) name += row.arcs > 200 ? " 81 00" : " 01";
    // The second binding shows that the reader steps over the whole first name, including the arcs
    // it does not keep.
    const std::string wire = Response(VarBind(Oid(name), Int("05")) + VarBind(Oid("2B 06 01"), Int("07")));
    TDecoded d;
    ASSERT_EQ(Decode(wire, d), TDecodeStatus::Ok);
    ASSERT_EQ(d.Pdu.Bindings.size(), 2u);
    const pdu::TBinding& first = d.Pdu.Bindings[0];
    EXPECT_EQ(first.NameWhole, row.whole);
    // Too many arcs and an arc too large are separate findings: NameWhole may be false here, but
    // each arc fits.
    EXPECT_TRUE(first.NameFits);
    const pdu::TArcs kept = d.Pdu.Arcs(first.Name);
    // All arcs are kept up to the limit, and past it just the first kMaxArcs: 1,000 arcs leave
    // 128.
    ASSERT_EQ(kept.size(), std::min<std::size_t>(static_cast<std::size_t>(row.arcs) + 2, pdu::kMaxArcs));
    EXPECT_EQ(kept[0], 1u);
    EXPECT_EQ(kept[1], 3u);
    EXPECT_EQ(kept.back(), row.arcs > 200 ? 128u : 1u);
    EXPECT_EQ(first.Integer, 5);
    // The binding after it reads as usual.
    EXPECT_TRUE(d.Pdu.Bindings[1].NameWhole);
    EXPECT_EQ(ArcsText(d.Pdu.Arcs(d.Pdu.Bindings[1].Name)), "1.3.6.1");
    EXPECT_EQ(d.Pdu.Bindings[1].Integer, 7);
    EXPECT_EQ(TextAgreement(wire, d), "");
  }
}

// The outer length covers the entire reply, so a cut at any place, the empty input included, has
// to be noticed.
TEST(PduCodecDecode, EveryProperPrefixOfAReplyIsRejected) {
  const std::string wire =
      Response(VarBind(Oid("2B 06 01 02 01 11 04 03 01 01 00 11 22 33 44 55"), Tlv(0x04, Hex("00 11 22 33 44 55"))) +
               VarBind(Oid("2B 06 01 02 01 11 04 03 01 02 00 11 22 33 44 55"), Int("07")));
  TDecoded d;
  // The full reply must decode first; otherwise the loop would pass for a reply that was broken
  // anyway.
  ASSERT_EQ(Decode(wire, d), TDecodeStatus::Ok);
  for (std::size_t n = 0; n < wire.size(); ++n) {
    SCOPED_TRACE(n);
    // A copy of exactly n bytes, so that a read past its end shows under the sanitizers.
    const std::string prefix = wire.substr(0, n);
    EXPECT_NE(Decode(prefix, d), TDecodeStatus::Ok);
  }
}

// A hostile reply that fills one datagram with SEQUENCE headers nested in one
// another (the text reader enters and copies each) is rejected where a name
// should be; the densest real datagram decodes whole, within its size.
TEST(PduCodecDecode, MemoryStaysWithinTheDatagramsSize) {
  std::string nested;
  // Each round wraps the former result once more, ending near 64,000 bytes, which is made up of
  // headers alone.
  for (int level = 0; level < 16000; ++level) nested = Seq(nested);
  // The first VarBind is good. The nested block then stands as the second, whose first element is
  // a SEQUENCE and not an OID, so the reader can stop there without going down the levels.
  const std::string hostile = Response(VarBind(Oid("2B 06 01"), Int("05")) + nested);
  TDecoded d;
  EXPECT_EQ(Decode(hostile, d), TDecodeStatus::BadTag);

  std::string arcs = "2B";
  for (int i = 0; i < 100; ++i) arcs += " 7F";
  // 2B and 100 one-byte arcs make 102 arcs in a VarBind of 107 bytes, close to one arc for each
  // byte, with an empty value to waste no room.
  const std::string binding = VarBind(Oid(arcs), Tlv(0x04, ""));
  std::string varBinds;
  std::size_t count = 0;
  // Stops at 611 bindings, or 65,377 bytes, which leaves room for the headers that Response adds
  // within a datagram.
  while (varBinds.size() + binding.size() < 65400) {
    varBinds += binding;
    ++count;
  }
  const std::string dense = Response(varBinds);
  // A new object, so that the capacity measured below comes from this decode alone.
  TDecoded fresh;
  ASSERT_EQ(Decode(dense, fresh), TDecodeStatus::Ok);
  EXPECT_EQ(fresh.Pdu.Bindings.size(), count);
  EXPECT_EQ(fresh.Pdu.ArcStore.size(), count * 102);
  // Capacity counts arcs, not bytes. The 62,322 arcs must be stored without much spare room: a
  // vector grown by doubling from one would reach 65,536, which is more than the message's size.
  EXPECT_LE(fresh.Pdu.ArcStore.capacity(), dense.size());

  // A smaller reply into the same PDU replaces the bindings in the storage already there.
  const std::uint32_t* const store = fresh.Pdu.ArcStore.data();
  // Taken before the second decode, to be compared with the addresses after it.
  const pdu::TBinding* const bindings = fresh.Pdu.Bindings.data();
  // The reply is a temporary that is gone after this statement, so the checks below look at sizes
  // and addresses and not at the views into its bytes.
  ASSERT_EQ(Decode(Response(binding), fresh), TDecodeStatus::Ok);
  EXPECT_EQ(fresh.Pdu.Bindings.size(), 1u);
  EXPECT_EQ(fresh.Pdu.ArcStore.size(), 102u);
  // The same addresses prove that no new storage was allocated, which matters for a caller that
  // decodes many replies into one object.
  EXPECT_EQ(fresh.Pdu.ArcStore.data(), store);
  EXPECT_EQ(fresh.Pdu.Bindings.data(), bindings);
}

// Decode, encode again, compare with the wire: canonical messages come back
// byte for byte; the text encoder's unsigned values without a leading zero
// come back with it.
TEST(PduCodecRoundTrip, DecodedMessagesEncodeToTheirWireBytes) {
  struct Row {
    std::string name, wire, back;  // back: empty when the same as wire
  };
  // The rows use shortest lengths and numbers, so re-encoding has one correct result. The last row
  // is the exception: 80 00 00 01 lacks the zero byte that keeps an unsigned value from looking
  // negative, and it comes back as 00 80 00 00 01, with the outer lengths grown to match.
  const std::vector<Row> rows = {
      {"the window's GetNextRequest",
       Hex("30 27 02 01 00 04 06 c1 c2 c3 c4 c5 c6 A1 1A 02 01 01 02 01 00 02 01 00 "
           "30 0F 30 0D 06 09 2B 06 01 02 01 11 04 03 01 05 00"),
       ""},
      {"GetResponse with a MAC, a port and a status",
       Message("mardex", 0xA2, "2A", "00", "00",
               VarBind(Oid("2B 06 01 02 01 11 04 03 01 01 00 11 22 33 44 55"), Tlv(0x04, Hex("00 11 22 33 44 55"))) +
                   VarBind(Oid("2B 06 01 02 01 11 04 03 01 02 00 11 22 33 44 55"), Int("07")) +
                   VarBind(Oid("2B 06 01 02 01 11 04 03 01 03 00 11 22 33 44 55"), Int("03"))),
       ""},
      {"GetResponse with every SNMPv2 type and a long OCTET STRING",
       Response(VarBind(Oid("2B 06 01 02 01 01 05 00"), Tlv(0x04, std::string(200, 'n'))) +
                VarBind(Oid("2B 06 01 02 01 01 02 00"), Oid("2B 06 01 04 01 89 37")) +
                VarBind(Oid("2B 06 01 02 01 01 03 00"), Tlv(0x43, Hex("00 80 00 00 01"))) +
                VarBind(Oid("2B 06 01 02 01 04 14 01 01"), Tlv(0x40, Hex("7F 00 00 01"))) +
                VarBind(Oid("2B 06 01 02 01 02 02 01 0A 01"), Tlv(0x41, Hex("00 FF FF FF FF"))) +
                VarBind(Oid("2B 06 01 02 01 1F 01 01 01 06 01"), Tlv(0x46, Hex("01 00 00 00 00 00")))
                + VarBind(Oid("2B 06 01 02 01 02 02 01 08 01"), Int("FE")) +
                VarBind(Oid("2B 06 01 02 01 01 04 00"), Tlv(0x44, Hex("00 01"))) +
                VarBind(Oid("2B 06 01 02 01 11 07 01 02 02 01 02"), Tlv(0x82, ""))),
       ""},
      {"noSuchName at the end of the MIB",
       Message("mardex", 0xA2, "05", "02", "01", VarBind(Oid("2B 06 01 02 01 11 04 03 01"), Tlv(0x05, ""))), ""},
      {"the text encoder's TimeTicks with its top bit set",
       Response(VarBind(Oid("2B 06 01 02 01 01 03 00"), Tlv(0x43, Hex("80 00 00 01")))),
       Response(VarBind(Oid("2B 06 01 02 01 01 03 00"), Tlv(0x43, Hex("00 80 00 00 01"))))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TDecoded d;
    ASSERT_EQ(Decode(row.wire, d), TDecodeStatus::Ok);
    EXPECT_EQ(TextAgreement(row.wire, d), "");
    // The encoder works from the decoded PDU, and row.wire is still alive here, as the community
    // and value views need.
    const std::string again = pdu::EncodeCommunityMessage(d.Message.Version, d.Message.Community, d.Pdu);
    EXPECT_EQ(ToHex(again), ToHex(row.back.empty() ? row.wire : row.back));
  }
}

// A caller may build a TPdu by hand, so its slices need not match its arc store. The encoder has
// to check them and give an empty string instead of reading past the store.
TEST(PduCodecRoundTrip, EncodeRefusesSlicesOutsideTheStore) {
  pdu::TPdu built;
  built.Type = TTag::GetResponse;
  built.ArcStore = {1, 3, 6};
  built.Bindings.push_back({});
  built.Bindings[0].Name = {0, 3};
  // The untouched binding encodes, so each refusal below comes from the one thing changed.
  EXPECT_NE(pdu::EncodeCommunityMessage(1, "c", built), "");
  // With three arcs stored, {1, 3} ends one past them and {4, 0} starts beyond the end though it
  // is empty. For {0xFFFFFFFF, 2} the sum of offset and count wraps to 1 in 32 bits, so a plain
  // test of the sum would let it through.
  for (const pdu::TArcSlice slice : {pdu::TArcSlice{1, 3}, pdu::TArcSlice{4, 0}, pdu::TArcSlice{0xFFFFFFFF, 2}}) {
    built.Bindings[0].Name = slice;
    EXPECT_EQ(pdu::EncodeCommunityMessage(1, "c", built), "") << slice.Offset << "+" << slice.Count;
  }
  // The name is made valid again, leaving the OID value as the sole reason for refusal. Its slice
  // lies inside the store.
  built.Bindings[0].Name = {0, 3};
  built.Bindings[0].Type = TTag::ObjectId;
  built.Bindings[0].OidValue = {2, 1};  // a single arc: no OID
  EXPECT_EQ(pdu::EncodeCommunityMessage(1, "c", built), "");
}

// Replies written by the text encoder from random values: the arcs reader
// accepts every one, agrees with the text reader, and what it encodes again
// reads back the same.
TEST(PduCodecRoundTrip, RandomRepliesAgreeWithTheTextReader) {
  std::mt19937 rng(4711);
  // The draw of a type below uses the index range 0 to 11, so it has to change along with this
  // list.
  const TTag types[] = {TTag::Integer,   TTag::OctetString, TTag::Null,          TTag::ObjectId,
                        TTag::IpAddress, TTag::Counter,     TTag::Gauge,         TTag::TimeTicks,
                        TTag::Opaque,    TTag::NoSuchObject, TTag::NoSuchInstance, TTag::EndOfMibView};
  TDecoded d, again;
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    TSNMPRec rec;
    rec.Version = kSnmpVersion2c;
    rec.Community = RandomBytes(rng, 20);
    rec.PduType = TTag::GetResponse;
    // Negative ids are welcome here, since this test compares what is read and not the bytes
    // written.
    rec.RequestId = std::uniform_int_distribution<std::int32_t>(INT32_MIN, INT32_MAX)(rng);
    rec.ErrorStatus = std::uniform_int_distribution<std::int32_t>(0, 5)(rng);
    rec.ErrorIndex = std::uniform_int_distribution<std::int32_t>(0, 30)(rng);
    for (int n = std::uniform_int_distribution<int>(0, 30)(rng); n > 0; --n) {
      const TTag type = types[std::uniform_int_distribution<int>(0, 11)(rng)];
      std::string value;
      // Drawn for every binding, even where the type makes no use of it.
      const std::int32_t number = std::uniform_int_distribution<std::int32_t>(INT32_MIN, INT32_MAX)(rng);
      if (type == TTag::ObjectId) {
        value = ArcsText(RandomOid(rng));
      } else if (type == TTag::OctetString || type == TTag::Opaque) {
        value = RandomBytes(rng, 300);
      } else if (type == TTag::IpAddress) {
        for (int k = 0; k < 4; ++k) {
          if (k > 0) value += '.';
          value += std::to_string(number >> (8 * k) & 0xFF);
        }
      } else {
        // This covers Null and the three exception types too. Their wire contents must still be
        // empty, since the decoder refuses a NULL or endOfMibView with contents.
        value = std::to_string(number);
      }
      rec.AddBinding(ArcsText(RandomOid(rng)), value, type);
    }
    const std::string wire = rec.EncodeMessage();
    ASSERT_EQ(Decode(wire, d), TDecodeStatus::Ok);
    // Checked before encoding again, so that a difference found later belongs to the second
    // encoding.
    ASSERT_EQ(TextAgreement(wire, d), "");
    const std::string encoded = pdu::EncodeCommunityMessage(d.Message.Version, d.Message.Community, d.Pdu);
    // d's views point into wire and again's into encoded; both strings live to the end of the
    // round, as the comparisons below need.
    ASSERT_EQ(Decode(encoded, again), TDecodeStatus::Ok);
    EXPECT_EQ(TextAgreement(encoded, again), "");
    ASSERT_EQ(again.Pdu.Bindings.size(), d.Pdu.Bindings.size());
    for (std::size_t n = 0; n < d.Pdu.Bindings.size(); ++n) {
      const pdu::TBinding& a = d.Pdu.Bindings[n];
      const pdu::TBinding& b = again.Pdu.Bindings[n];
      EXPECT_EQ(ArcsText(again.Pdu.Arcs(b.Name)), ArcsText(d.Pdu.Arcs(a.Name)));
      EXPECT_EQ(b.Type, a.Type);
      EXPECT_EQ(b.Integer, a.Integer);
      EXPECT_EQ(b.Unsigned, a.Unsigned);
      EXPECT_EQ(ArcsText(again.Pdu.Arcs(b.OidValue)), ArcsText(d.Pdu.Arcs(a.OidValue)));
      // Raw bytes are compared for these three types alone. A number may return in another length,
      // as -1 arrives in four bytes and leaves in one, so numbers are compared by value above, and
      // OIDs by their arcs.
      if (a.Type == TTag::OctetString || a.Type == TTag::Opaque || a.Type == TTag::IpAddress) {
        EXPECT_EQ(b.Bytes, a.Bytes);
      }
    }
  }
}

}  // namespace
}  // namespace zanrip
