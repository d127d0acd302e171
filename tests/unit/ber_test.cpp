/*
 * Checks the BER encoders and decoders against tables that put values beside their octets in hex.
 * The decoders take a 1-based position by reference, start reading there and move it on, so that
 * calls can follow one another through a message. Where a value survives the round trip, the
 * encoder's output is fed straight back to its decoder. Malformed input has fixed results as well:
 * the tests pin the value, the tag and the position it must give, so a change in how damaged data
 * is read shows up here.
 */
#include "snmp/ber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "unit/codec_helpers.h"

namespace zanrip {
namespace {

using test::Hex;
using test::ToHex;

struct NumberRow {
  std::int64_t value;  // wide enough to name 4294967295 in the table
  std::string bytes;   // hex
};

// Up to 127 the length is a single octet. Above that the first octet is 80 plus the number of
// octets that follow: 255 gives 81 FF, and 256 needs two and gives 82 01 00.
TEST(BerLength, EncodesShortAndLongFormAndDecodesBack) {
  const std::vector<NumberRow> rows = {
      {0, "00"},          {127, "7F"},          {128, "81 80"},          {255, "81 FF"},
      {256, "82 01 00"},  {65535, "82 FF FF"},  {65536, "83 01 00 00"},  {2147483647, "84 7F FF FF FF"},
  };
  for (const NumberRow& row : rows) {
    SCOPED_TRACE(row.value);
    const std::string octets = EncodeLength(static_cast<std::int32_t>(row.value));
    EXPECT_EQ(ToHex(octets), row.bytes);
    std::int32_t pos = 1;
    EXPECT_EQ(DecodeLength(octets, pos), static_cast<std::uint32_t>(row.value));
    // The position counts from 1, so after reading everything it is one more than the size.
    EXPECT_EQ(pos, static_cast<std::int32_t>(octets.size()) + 1);
  }
}

TEST(BerLength, DecodesOddLengthOctets) {
  struct Row {
    std::string name, data;
    std::int32_t start;
    std::uint32_t want;
    std::int32_t wantPos;
  };
  // Overflowing and missing octets both have defined results. In "85 01 00 00 00 02" the leading
  // 01 is shifted out of the 32 bits and 2 remains. In "82 01" the absent second octet counts as
  // 00, which gives 0x0100 = 256, and the position still moves by the announced count, to 4, past
  // the end of the data.
  const std::vector<Row> rows = {
      {"four long-form octets for a small length", "84 00 00 01 00", 1, 256, 6},
      {"0x80 is the length 0, no indefinite form", "80 05", 1, 0, 2},
      {"read as unsigned", "84 FF FF FF FF", 1, 4294967295u, 6},
      {"more than four octets: only the last four count", "85 01 00 00 00 02", 1, 2, 7},
      {"cut off: missing octets read as 00", "82 01", 1, 256, 4},
      {"at a later position", "FF FF 81 C8", 3, 200, 5},
      {"past the end reads 00", "05", 2, 0, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::int32_t pos = row.start;
    EXPECT_EQ(DecodeLength(Hex(row.data), pos), row.want);
    EXPECT_EQ(pos, row.wantPos);
  }
}

// Each octet carries seven bits, highest group first, and its top bit is set on all but the last.
// 128 is 1 * 128 + 0, hence 81 00; 16383 is 127 * 128 + 127, hence FF 7F.
TEST(BerSubIdentifier, EncodesBase128AndDecodesBack) {
  const std::vector<NumberRow> rows = {
      {0, "00"}, {127, "7F"}, {128, "81 00"}, {16383, "FF 7F"}, {16384, "81 80 00"}, {2147483647, "87 FF FF FF 7F"},
  };
  for (const NumberRow& row : rows) {
    SCOPED_TRACE(row.value);
    const std::string bytes = EncodeSubIdentifier(static_cast<std::int32_t>(row.value));
    EXPECT_EQ(ToHex(bytes), row.bytes);
    std::int32_t pos = 1;
    EXPECT_EQ(DecodeSubIdentifier(bytes, pos), row.value);
    EXPECT_EQ(pos, static_cast<std::int32_t>(bytes.size()) + 1);
  }
}

TEST(BerSubIdentifier, DecodesUnfinishedAndOverlongGroups) {
  std::int32_t pos = 1;
  // The 6 from octet 86 is shifted by seven bits for the group that should follow: 6 * 128 = 768.
  // The position counts that absent octet too and ends at 3.
  EXPECT_EQ(DecodeSubIdentifier(Hex("86"), pos), 768) << "an unfinished last group ends as if 00 followed";
  EXPECT_EQ(pos, 3);
  pos = 1;
  // The four bits of 0F and four groups of seven ones fill all 32 bits, which is -1 as a signed
  // number.
  EXPECT_EQ(DecodeSubIdentifier(Hex("8F FF FF FF 7F"), pos), -1) << "wraps at 32 bits";
  pos = 1;
  // 0x10 shifted left by 28 bits is 2^32 and falls out of the result, leaving the final 1.
  EXPECT_EQ(DecodeSubIdentifier(Hex("90 80 80 80 01"), pos), 1) << "2^32 + 1 wraps to 1";
}

TEST(BerSubIdentifier, NegativeValueStaysWellFormedAndComesBack) {
  for (std::int32_t value : {-1, INT32_MIN, -40}) {
    SCOPED_TRACE(value);
    const std::string bytes = EncodeSubIdentifier(value);
    ASSERT_FALSE(bytes.empty());
    // A top bit missing before the last octet would end the number early, and the rest would be
    // read as further arcs.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) EXPECT_NE(static_cast<unsigned char>(bytes[i]) & 0x80, 0);
    EXPECT_EQ(static_cast<unsigned char>(bytes.back()) & 0x80, 0);
    std::int32_t pos = 1;
    EXPECT_EQ(DecodeSubIdentifier(bytes, pos), value);
  }
}

// A positive value whose top bit is set gets a 00 in front, since 80 alone would read as -128.
// Negative values are not shortened: -1 takes four octets, although FF would be enough.
TEST(BerInteger, SignedContentsKeepNegativesInFourBytes) {
  const std::vector<NumberRow> rows = {
      {0, "00"},           {127, "7F"},          {128, "00 80"},       {255, "00 FF"},
      {256, "01 00"},      {32768, "00 80 00"},  {2147483647, "7F FF FF FF"},
      {-1, "FF FF FF FF"}, {-128, "FF FF FF 80"}, {-129, "FF FF FF 7F"}, {INT32_MIN, "80 00 00 00"},
  };
  for (const NumberRow& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(ToHex(EncodeSignedInteger(static_cast<std::int32_t>(row.value))), row.bytes);
  }
}

// The argument is a signed 32-bit number whose bits are taken as unsigned, so -1 stands for
// 4294967295. Leading zero octets are dropped and none is added for the sign: 128 is 80 here, but
// 00 80 in the signed form.
TEST(BerInteger, UnsignedContentsNeverGetALeadingZero) {
  const std::vector<NumberRow> rows = {
      {0, "00"},      {127, "7F"},      {128, "80"},  {200, "C8"}, {256, "01 00"}, {65535, "FF FF"},
      {2147483647, "7F FF FF FF"}, {INT32_MIN, "80 00 00 00"}, {-1, "FF FF FF FF"},
  };
  for (const NumberRow& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(ToHex(EncodeUnsignedInteger(static_cast<std::int32_t>(row.value))), row.bytes);
  }
}

TEST(BerItem, WritesLowTagByteAndShortestLength) {
  // Only the low byte of the tag reaches the output, so 0x1A1 is written as A1.
  EXPECT_EQ(ToHex(EncodeItem("", TTag{0x1A1})), "A1 00");
  EXPECT_EQ(ToHex(EncodeItem(Hex("00 FF"), TTag::OctetString)), "04 02 00 FF");
  // 200 is above 127, so the item needs a long-form length, 81 C8.
  const std::string big(200, 'z');
  EXPECT_EQ(EncodeItem(big, TTag::OctetString), Hex("04 81 C8") + big);
}

TEST(BerOid, TextToBytes) {
  struct Row {
    std::string text, bytes;
  };
  // The first two arcs share one number, 40 times the first plus the second: 1.3 gives 43, or 2B,
  // and 2.100 gives 180, which takes two octets, 81 34. An empty or non-numeric arc counts as 0,
  // so ".1.3.6" starts with 0 * 40 + 1. A trailing dot adds no arc, and "$10" is read as
  // hexadecimal 16.
  const std::vector<Row> rows = {
      {"", "00"},
      {"1", "28"},
      {"1.3", "2B"},
      {"1.3.", "2B"},
      {"1.3..6", "2B 00 06"},
      {".1.3.6", "01 03 06"},
      {"1.3.6.1.2.1.17.4.3.1", "2B 06 01 02 01 11 04 03 01"},
      {"2.100.3", "81 34 03"},
      {"1.3.x.1", "2B 00 01"},
      {"1.3.6.2147483647", "2B 06 87 FF FF FF 7F"},
      {"1.3.$10", "2B 10"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ToHex(OidTextToBytes(row.text)), row.bytes);
  }
}

// The text is shortened in place, so repeated calls walk through an OID. A result of 0 can mean a
// real zero, an unreadable arc, an empty one or no text left, so a loop has to test the text and
// not the result.
TEST(BerOid, TakeArcRemovesTheArcAndItsDot) {
  std::string text = "12.x..7";
  EXPECT_EQ(TakeArc(text), 12);
  EXPECT_EQ(text, "x..7");
  EXPECT_EQ(TakeArc(text), 0);
  EXPECT_EQ(text, ".7");
  EXPECT_EQ(TakeArc(text), 0);
  EXPECT_EQ(text, "7");
  EXPECT_EQ(TakeArc(text), 7);
  EXPECT_EQ(text, "");
  EXPECT_EQ(TakeArc(text), 0);
}

TEST(BerOid, BytesToText) {
  struct Row {
    std::string bytes, text;
  };
  // The first number is split by 40 with no special case for a first arc of 2: 81 34 is 180, which
  // gives 4 and 20 instead of 2 and 100. Numbers are signed 32-bit here, so 88 80 80 80 00, which
  // is 2^31, prints as -2147483648, and -1 splits into 0 and -1.
  const std::vector<Row> rows = {
      {"", ""},
      {"2B 06 01", "1.3.6.1"},
      {"2B 06 01 02 01 11 04 03 01", "1.3.6.1.2.1.17.4.3.1"},
      {"81 34 03", "4.20.3"},
      {"2B 86", "1.3.768"},
      {"00", "0.0"},
      {"2B 88 80 80 80 00", "1.3.-2147483648"},
      {"8F FF FF FF 7F", "0.-1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(OidBytesToText(Hex(row.bytes)), row.text);
  }
}

TEST(BerOid, PlainTextsComeBackUnchanged) {
  // These texts keep the second arc below 40, which the split by 40 needs to return the same pair:
  // 2.39 becomes 119, and 119 is 2 * 40 + 39.
  for (const std::string text : {"0.0", "1.3.6.1.2.1.17.4.3.1", "2.39.2147483647.0", "1.3.6.1.4.1.9.128.16384"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(OidBytesToText(OidTextToBytes(text)), text);
  }
  // The lone arc is encoded as 40, and decoding splits that into 1 and 0.
  EXPECT_EQ(OidBytesToText(OidTextToBytes("1")), "1.0") << "a single arc gains its second arc";
}

struct ItemRow {
  std::string name;
  std::string data;  // hex
  std::int32_t start;
  std::string wantText;
  std::int32_t wantType;
  std::int32_t wantPos;
};

// Runs each row through DecodeItem and then EnterItem from the same start. The two must agree on
// tag and position, because a caller may mix them while walking one message.
void ExpectItems(const std::vector<ItemRow>& rows) {
  for (const ItemRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::int32_t pos = row.start;
    // No row expects -1, so a decoder that leaves the tag unset fails the comparison.
    TTag type{-1};
    EXPECT_EQ(DecodeItem(Hex(row.data), pos, type), row.wantText);
    EXPECT_EQ(static_cast<std::int32_t>(type), row.wantType);
    EXPECT_EQ(pos, row.wantPos);
    // EnterItem moves exactly as DecodeItem does, text or none.
    pos = row.start;
    type = TTag{-1};
    EnterItem(Hex(row.data), pos, type);
    EXPECT_EQ(static_cast<std::int32_t>(type), row.wantType) << "EnterItem";
    EXPECT_EQ(pos, row.wantPos) << "EnterItem";
  }
}

TEST(BerDecodeItem, GivesTextTypeAndPositionByTag) {
  // A primitive item leaves the position after its contents, a constructed one at its first inner
  // item: "30 03 02 01 07" ends at 3, not 6. Numbers are shown as signed 32-bit, so a Counter with
  // all bits set reads "-1". Expected texts with a zero byte are built with an explicit length, as
  // a plain literal would stop at that byte.
  const std::vector<ItemRow> rows = {
      {"INTEGER -1", "02 01 FF", 1, "-1", 2, 4},
      {"INTEGER 255 with leading zero", "02 02 00 FF", 1, "255", 2, 5},
      {"INTEGER empty contents", "02 00", 1, "0", 2, 3},
      {"INTEGER smallest", "02 04 80 00 00 00", 1, "-2147483648", 2, 7},
      {"INTEGER -128 in one byte", "02 01 80", 1, "-128", 2, 4},
      {"INTEGER five bytes: last four count", "02 05 01 00 00 00 02", 1, "2", 2, 8},
      {"INTEGER five negative bytes: inverted, last four count", "02 05 FF 00 00 00 01", 1, "1", 2, 8},
      {"BOOLEAN as a number", "01 01 01", 1, "1", 1, 4},
      {"ENUMERATED as a number", "0A 01 FE", 1, "-2", 10, 4},
      {"OCTET STRING raw, zero byte included", "04 03 61 00 62", 1, std::string("a\0b", 3), 4, 6},
      {"NULL", "05 00", 1, "", 5, 3},
      {"NULL with contents skips them", "05 02 AA BB", 1, "", 5, 5},
      {"OID", "06 03 2B 06 01", 1, "1.3.6.1", 6, 6},
      {"OID empty", "06 00", 1, "", 6, 3},
      {"IpAddress", "40 04 0A 00 00 01", 1, "10.0.0.1", 64, 7},
      {"IpAddress of five bytes", "40 05 01 02 03 04 FF", 1, "1.2.3.4.255", 64, 8},
      {"IpAddress empty", "40 00", 1, "", 64, 3},
      {"Counter all bits", "41 04 FF FF FF FF", 1, "-1", 65, 7},
      {"Gauge 128 without leading zero", "42 01 80", 1, "128", 66, 4},
      {"TimeTicks empty", "43 00", 1, "0", 67, 3},
      {"Counter five bytes: last four count", "41 05 01 00 00 00 05", 1, "5", 65, 8},
      {"Opaque raw", "44 02 00 01", 1, std::string("\0\1", 2), 68, 5},
      {"unknown primitive tag raw", "9F 01 41", 1, "A", 0x9F, 4},
      {"SEQUENCE entered", "30 03 02 01 07", 1, Hex("02 01 07"), 48, 3},
      {"other constructed tag entered", "A2 02 05 00", 1, Hex("05 00"), 162, 3},
      {"long-form length", "04 81 01 41", 1, "A", 4, 5},
      {"item at a later position", "FF 02 01 05", 2, "5", 2, 5},
  };
  ExpectItems(rows);
}

TEST(BerDecodeItem, StopsSafelyOnCutOffOrMisplacedInput) {
  // With fewer than two octets left, or a position outside the data, the result is an empty NULL
  // and the position stays put, so a loop has to check for progress. Once a header can be read,
  // its tag is kept and the position moves behind the length, even if the contents are cut short.
  // For "04 FF 00" that is 1 for the tag, 1 for FF and 127 announced octets, so 1 becomes 130.
  const std::vector<ItemRow> rows = {
      {"empty data", "", 1, "", 5, 1},
      {"only the tag left", "02", 1, "", 5, 1},
      {"only the tag left after an item", "05 00 04", 3, "", 5, 3},
      {"position just past the end", "05 00", 3, "", 5, 3},
      {"position before the data", "05 00", 0, "", 5, 0},
      {"negative position", "05 00", -7, "", 5, -7},
      {"largest position", "05 00", INT32_MAX, "", 5, INT32_MAX},
      {"contents announced 5, 2 present", "04 05 41 42", 1, "", 4, 3},
      {"constructed contents cut off", "30 05 02 01", 1, "", 48, 3},
      {"length of 2^32 - 1", "04 84 FF FF FF FF 41", 1, "", 4, 7},
      {"length of 2^31", "04 84 80 00 00 00 41", 1, "", 4, 7},
      {"long-form length cut off", "04 82 01", 1, "", 4, 5},
      {"long-form count far beyond the data", "04 FF 00", 1, "", 4, 130},
  };
  ExpectItems(rows);
}

// The position goes from 1 to 3 on entering the SEQUENCE, to 6 after the INTEGER and to 9 after
// the OCTET STRING, one past the eight octets. No call is needed to leave the SEQUENCE.
TEST(BerDecodeItem, EnteringAConstructedItemReadsItsInnerItemsNext) {
  const std::string data = Hex("30 06 02 01 07 04 01 41");
  std::int32_t pos = 1;
  TTag type{};
  EXPECT_EQ(DecodeItem(data, pos, type), Hex("02 01 07 04 01 41"));
  EXPECT_EQ(type, TTag::Sequence);
  EXPECT_EQ(DecodeItem(data, pos, type), "7");
  EXPECT_EQ(type, TTag::Integer);
  EXPECT_EQ(DecodeItem(data, pos, type), "A");
  EXPECT_EQ(type, TTag::OctetString);
  EXPECT_EQ(pos, 9);
}

}  // namespace
}  // namespace zanrip
