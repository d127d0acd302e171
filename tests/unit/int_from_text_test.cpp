/*
 * Checks the conversion of text to a 32-bit signed number by a table: each row's text goes through
 * IntFromText together with one fixed default, and the result must be the row's number, or that
 * default where the text is refused.
 */
#include "common/int_from_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zanrip {
namespace {

// No row with readable text expects 77, so a refusal cannot pass for a parsed number.
constexpr std::int32_t kDefault = 77;

struct Row {
  std::string name;
  std::string text;
  std::int32_t want;
};

TEST(IntFromText, ReadsDecimalAndHexOrGivesTheDefault) {
  // Decimal text is limited to the signed range, but hex gives a 32-bit pattern: 2147483648 yields
  // the default, while $80000000 yields INT32_MIN. The zero-byte row passes its length, since a
  // plain literal would end at the zero.
  const std::vector<Row> rows = {
      {"zero", "0", 0},
      {"plain", "123", 123},
      {"leading blanks", "   42", 42},
      {"plus sign", "+7", 7},
      {"minus sign", "-7", -7},
      {"blanks then sign", " -5", -5},
      {"leading zeros", "007", 7},
      {"minus zero", "-0", 0},
      {"largest", "2147483647", 2147483647},
      {"smallest", "-2147483648", INT32_MIN},
      {"one above largest", "2147483648", kDefault},
      {"one below smallest", "-2147483649", kDefault},
      {"far out of range", "99999999999999999999", kDefault},
      {"dollar hex", "$1F", 31},
      {"x hex", "x10", 16},
      {"X hex", "X10", 16},
      {"0x hex", "0x10", 16},
      {"0X hex mixed case", "0XaB", 171},
      {"eight F digits are the pattern -1", "$FFFFFFFF", -1},
      {"top bit only", "$80000000", INT32_MIN},
      {"hex largest positive", "$7fffffff", 2147483647},
      {"hex leading zeros still fit", "$000000001", 1},
      {"hex above 32 bits", "$100000000", kDefault},
      {"blanks then hex", "  $10", 16},
      {"prefix without digits", "$", kDefault},
      {"0x without digits", "0x", kDefault},
      {"sign before hex", "-$1", kDefault},
      {"plus before 0x", "+0x1", kDefault},
      {"bad hex digit", "$1G", kDefault},
      {"empty", "", kDefault},
      {"blanks only", "   ", kDefault},
      {"sign only", "-", kDefault},
      {"trailing blank", "12 ", kDefault},
      {"trailing letter", "1a", kDefault},
      {"blank after sign", "- 5", kDefault},
      {"tab is not a blank", "\t5", kDefault},
      {"embedded zero byte", std::string("1\0", 2), kDefault},
      {"dotted text", "1.3", kDefault},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IntFromText(row.text, kDefault), row.want);
  }
}

}  // namespace
}  // namespace zanrip
