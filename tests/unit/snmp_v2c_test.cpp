// SNMPv2c in the message record: the version field 1, GetBulkRequest with its
// two counts in the error fields' places, and the exception values. The
// expected bytes are built by hand with the codec helpers, not by the encoder.
#include "snmp/snmp_rec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "snmp/ber.h"
#include "unit/codec_helpers.h"

namespace zanrip {
namespace {

using test::Hex;
using test::Int;
using test::Oid;
using test::Seq;
using test::ToHex;
using test::Tlv;
using test::VarBind;

// The Q-BRIDGE forwarding table's columns 2 and 3.
const std::string kPortColumn = "1.3.6.1.2.1.17.7.1.2.2.1.2";
const std::string kStatusColumn = "1.3.6.1.2.1.17.7.1.2.2.1.3";
const std::string kPortColumnBytes = "2B 06 01 02 01 11 07 01 02 02 01 02";
const std::string kStatusColumnBytes = "2B 06 01 02 01 11 07 01 02 02 01 03";

std::string V2cMessage(std::uint8_t pduTag, std::string_view requestId, std::string_view field6,
                       std::string_view field7, std::string_view varBinds) {
  const std::string pdu = Tlv(pduTag, Int(requestId) + Int(field6) + Int(field7) + Seq(varBinds));
  return Seq(Int("01") + Tlv(0x04, "public") + pdu);
}

TEST(SnmpV2c, GetBulkRequestCarriesItsCountsInTheErrorFieldsPlaces) {
  TSNMPRec bulk;
  bulk.Version = kSnmpVersion2c;
  bulk.Community = "public";
  bulk.PduType = TTag::GetBulkRequest;
  bulk.RequestId = 300;
  bulk.ErrorStatus = 0;     // non-repeaters
  bulk.ErrorIndex = 25;     // max-repetitions
  bulk.AddBinding(kPortColumn, "", TTag::Null);
  bulk.AddBinding(kStatusColumn, "", TTag::Null);

  const std::string expected =
      V2cMessage(0xA5, "01 2C", "00", "19",
                 VarBind(Oid(kPortColumnBytes), Hex("05 00")) + VarBind(Oid(kStatusColumnBytes), Hex("05 00")));
  const std::string bytes = bulk.EncodeMessage();
  EXPECT_EQ(ToHex(bytes), ToHex(expected));

  TSNMPRec back;
  ASSERT_TRUE(back.DecodeMessage(bytes));
  EXPECT_EQ(back.Version, kSnmpVersion2c);
  EXPECT_EQ(back.PduType, TTag::GetBulkRequest);
  EXPECT_EQ(back.RequestId, 300);
  EXPECT_EQ(back.ErrorStatus, 0);
  EXPECT_EQ(back.ErrorIndex, 25);
  ASSERT_EQ(back.Bindings.size(), 2u);
  EXPECT_EQ(back.Bindings[1].Oid, kStatusColumn);
}

// Each exception is a context-specific primitive item of length zero; the
// binding behind it must still be read from the right place.
TEST(SnmpV2c, ExceptionValuesDecodeEmptyAndKeepTheBindingsBehindThem) {
  struct Row {
    const char* name;
    std::uint8_t tag;  // on the wire
    TTag named;
  };
  const std::vector<Row> rows = {
      {"noSuchObject", 0x80, TTag::NoSuchObject},
      {"noSuchInstance", 0x81, TTag::NoSuchInstance},
      {"endOfMibView", 0x82, TTag::EndOfMibView},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string reply =
        V2cMessage(0xA2, "07", "00", "00",
                   VarBind(Oid(kPortColumnBytes), Tlv(row.tag, "")) +
                       VarBind(Oid(kStatusColumnBytes + " 01"), Hex("02 01 03")));
    TSNMPRec rec;
    ASSERT_TRUE(rec.DecodeMessage(reply));
    EXPECT_EQ(rec.Version, kSnmpVersion2c);
    ASSERT_EQ(rec.Bindings.size(), 2u);
    EXPECT_EQ(rec.Bindings[0].Oid, kPortColumn);
    EXPECT_EQ(rec.Bindings[0].ValueType, row.named);
    EXPECT_EQ(rec.Bindings[0].Value, "");
    EXPECT_EQ(rec.Bindings[1].Oid, kStatusColumn + ".1");
    EXPECT_EQ(rec.Bindings[1].Value, "3");

    // Written back, the exception has no contents, even when Value holds
    // something (an exception carries nothing on the wire).
    rec.Bindings[0].Value = "ignored";
    EXPECT_EQ(ToHex(rec.EncodeMessage()), ToHex(reply));
  }
}

}  // namespace
}  // namespace zanrip
