// The IEEE registries: longest prefix, first record wins, RFC 4180 records
// with quoted commas, quotes and line breaks, Unicode white space trimmed,
// the locally administered bit, a missing folder, and files whose records
// are too long to be a registry.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fdb/report/vendors.h"
#include "support/temp_dir.h"

namespace zanrip::fdb {
namespace {

// ZANRIP_TEST_DATA_DIR overrides the location. The fallback is relative, so without the variable
// the tests must run from the directory that holds tests/data.
std::string RegistryFolder() {
  const char* data = std::getenv("ZANRIP_TEST_DATA_DIR");
  return std::string(data != nullptr ? data : "tests/data") + "/fdb-report/registry";
}

// Fills the octets from the last to the first, taking the low 8 bits each time, so the literals
// read like a printed address: 0x001A2B3C4D5E gives mac[0] = 0x00 and mac[5] = 0x5E. Bits above
// the 48th are dropped.
MacAddress Mac(std::uint64_t value) {
  MacAddress mac{};
  for (int i = 5; i >= 0; --i, value >>= 8) mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
  return mac;
}

TEST(FdbVendorsTest, LookupInTheTestFolder) {
  std::string warning;
  const VendorRegistry registry = VendorRegistry::Load(RegistryFolder(), warning);
  EXPECT_EQ(warning, "");
  struct Row {
    const char* name;
    std::uint64_t mac;
    std::string want;
  };
  // Three rows share the 24-bit prefix F4BD9E and differ in what follows. F4BD9E1ABCDE matches 36
  // bits, F4BD9E1FFFFF only 28, and F4BD9E2FFFFF falls back to 24. The local bit is 0x02 of the
  // first octet: 0xFE has it, and so does 0x0A, but there the registered name goes before the
  // generic text.
  const std::vector<Row> rows = {
      {"quoted comma, address with a quoted CR LF", 0x001A2B3C4D5E, "Acme, Inc."},
      {"first of three records of one prefix", 0x0800300000FF, "Network Research Corporation"},
      {"doubled quotes", 0x001122334455, "Quote \"Q\" Corp"},
      {"trailing TAB; address with a quoted LF", 0xF4BD9E2FFFFF, "Cisco Systems"},
      {"trailing U+2002", 0x00D0EF000001, "IGT"},
      {"leading blank and U+2002", 0x002272000001, "Leading Space Co"},
      {"Latin-1 name read as such", 0x00AA00000001, "M\xC3\xBCller AG"},
      {"28-bit block inside the 24-bit one", 0xF4BD9E1FFFFF, "Middle Block, Ltd"},
      {"36-bit block inside the 28-bit one", 0xF4BD9E1ABCDE, "Tiny Inside Middle"},
      {"IAB inside the registration authority's block", 0x0050C2ABC123, "Old IAB Co"},
      {"rest of that block", 0x0050C2000001, "IEEE Registration Authority"},
      {"oui36.csv before iab.csv", 0x70B3D5123456, "Small Block GmbH"},
      {"registered with the local bit set", 0x0A1B2C000001, "Registered Local Bit Ltd"},
      {"unregistered, locally administered", 0x020000000001, std::string(kLocallyAdministered)},
      {"unregistered, local bit in a larger octet", 0xFE0000000001, std::string(kLocallyAdministered)},
      {"unregistered, universal", 0x000001000001, ""},
      {"malformed assignment skipped", 0x000123000000, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(registry.Lookup(Mac(row.mac)), row.want);
  }
  // 10 prefixes of oui.csv (080030 once; the bad one dropped), 1 of mam.csv,
  // 2 of oui36.csv, 1 of iab.csv (its second loses to oui36.csv).
  EXPECT_EQ(registry.Size(), 14u);
}

TEST(FdbVendorsTest, RecordsAtTheEdgesOfTheFormat) {
  VendorRegistry registry;
  registry.AddCsv(
      "MA-L,000001,No Line End,x");  // last record without a line end
  // The unterminated quote has to come last: its field runs to the end of the text, commas
  // included, so a record placed after it would become part of the name.
  registry.AddCsv(
      "MA-L,000002,\"Name\nOver Two Lines\",\"addr\"\n"
      "MA-L,000003,Short\n"  // no address column
      "MA-L,000005\n"        // no name column: not a record
      "\n"
      "MA-L,000004,\"Unterminated, name");
  EXPECT_EQ(registry.Lookup(Mac(0x000001000000)), "No Line End");
  EXPECT_EQ(registry.Lookup(Mac(0x000002000000)), "Name\nOver Two Lines");
  EXPECT_EQ(registry.Lookup(Mac(0x000003000000)), "Short");
  EXPECT_EQ(registry.Lookup(Mac(0x000004000000)), "Unterminated, name");
  EXPECT_EQ(registry.Lookup(Mac(0x000005000000)), "");
  EXPECT_EQ(registry.Size(), 4u);
  // An earlier AddCsv wins over a later one.
  registry.AddCsv("MA-L,000001,Later,x\n");
  EXPECT_EQ(registry.Lookup(Mac(0x000001000000)), "No Line End");
}

TEST(FdbVendorsTest, TrimUnicodeSpace) {
  // The literal is split after \xA0 because a hex escape takes every hex digit that follows, and
  // the A of "A B" is one. Only the ends are trimmed; the blank inside the name stays.
  EXPECT_EQ(TrimUnicodeSpace(" \t\xC2\xA0" "A B\xE3\x80\x80\xE2\x80\xAF\r\n"), "A B");
  // Text made only of white space, here U+0085 and U+200A, trims to nothing.
  EXPECT_EQ(TrimUnicodeSpace("\xC2\x85\xE2\x80\x8A"), "");
  // U+200B ZERO WIDTH SPACE is not white space; a lone 0xA0 byte is no code point.
  EXPECT_EQ(TrimUnicodeSpace("\xE2\x80\x8BX"), "\xE2\x80\x8BX");
  EXPECT_EQ(TrimUnicodeSpace("X\xA0"), "X\xA0");
}

TEST(FdbVendorsTest, MissingFolderOrFilesGiveOneWarning) {
  std::string warning;
  VendorRegistry registry = VendorRegistry::Load("/nonexistent/ieee-data", warning);
  EXPECT_NE(warning.find("/nonexistent/ieee-data"), std::string::npos) << warning;
  EXPECT_EQ(registry.Size(), 0u);
  EXPECT_EQ(registry.Lookup(Mac(0x001A2B3C4D5E)), "");
  // The local bit is read from the address itself, so this answer needs no registry file.
  EXPECT_EQ(registry.Lookup(Mac(0x020000000001)), kLocallyAdministered);

  // A folder that exists but is empty: the four missing files share one warning, on one line,
  // instead of one warning each.
  testing::TTempDir dir;
  registry = VendorRegistry::Load(dir.Path(), warning);
  EXPECT_NE(warning.find("oui36.csv, iab.csv, mam.csv, oui.csv"), std::string::npos) << warning;
  EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 0);
}

TEST(FdbVendorsTest, ARecordOverTheBoundSkipsItsFileWithOneWarning) {
  const std::string header = "Registry,Assignment,Organization Name,Organization Address\n";
  const std::string others = header + "MA-S,70B3D5123,Small Block GmbH,x\n";
  // 100-byte bound: "MA-L,000001,Acme,\"" is 18 bytes, so an address of
  // 81 bytes and its closing quote make a record of exactly 100.
  const std::string fits = "MA-L,000001,Acme,\"" + std::string(40, 'a') + "\n" + std::string(40, 'b') + "\"\n";
  struct Row {
    std::string name, oui;
    // Passed to Load as the longest record allowed, in bytes. It limits one record, not the file:
    // the first row's file is several times longer and is still read.
    std::size_t bound;
    std::string warning;  // "" when oui.csv is read; else after "oui.csv in DIR "
  };
  const std::vector<Row> rows = {
      {"a record just at the bound, and a file far longer than it", header + fits + fits + fits, 100, ""},
      {"a quoted address over lines, one byte past the bound", header + "MA-L,000002,B,c\n" + fits.substr(0, 58) + "b" + fits.substr(58),
       100, "has a record of more than 100 bytes at line 3: vendors from it stay empty"},
      {"a quote never closed", header + "MA-L,000001,\"Acme\n" + std::string(200, 'x'), 100,
       "has a record of more than 100 bytes at line 2: vendors from it stay empty"},
      {"a last record without line end", header + "MA-L,000001,Acme," + std::string(100, 'x'), 100,
       "has a record of more than 100 bytes at line 2: vendors from it stay empty"},
      {"bytes after a closing quote", header + "MA-L,000001,\"Acme\"" + std::string(100, ' ') + "\n", 100,
       "has a record of more than 100 bytes at line 2: vendors from it stay empty"},
      {"the default bound", header + "MA-L,000001,Acme," + std::string(64 * 1024, 'x') + "\n", kMaxRegistryRecord,
       "has a record of more than 64 KiB at line 2: vendors from it stay empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new folder for each row, so no row reads the files of the one before.
    const testing::TTempDir dir;
    for (const char* name : {"oui36.csv", "iab.csv", "mam.csv"}) std::ofstream(dir.File(name)) << others;
    // Binary mode keeps each line break at one byte. A translation to CR LF would lengthen the
    // record that is meant to be exactly at the bound. The temporary stream closes at the end of
    // the statement, so the file is complete before Load opens it.
    std::ofstream(dir.File("oui.csv"), std::ios::binary) << row.oui;
    std::string warning;
    const VendorRegistry registry = VendorRegistry::Load(dir.Path(), warning, row.bound);
    EXPECT_EQ(warning, row.warning.empty() ? "" : "oui.csv in " + dir.Path() + " " + row.warning);
    // One oversized record costs only its own file; the other registries still answer.
    EXPECT_EQ(registry.Lookup(Mac(0x70B3D5123456)), "Small Block GmbH");
    EXPECT_EQ(registry.Lookup(Mac(0x000001000001)), row.warning.empty() ? "Acme" : "");
  }
}

TEST(FdbVendorsTest, ARegistryLinkedToAnEndlessDeviceIsSkipped) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/zero to link to on Windows";
#endif
  const testing::TTempDir dir;
  for (const char* name : {"oui36.csv", "iab.csv", "mam.csv"}) std::ofstream(dir.File(name)) << "MA-S,70B3D5123,Small,x\n";
  std::filesystem::create_symlink("/dev/zero", dir.File("oui.csv"));
  std::string warning;
  const VendorRegistry registry = VendorRegistry::Load(dir.Path(), warning);
  EXPECT_EQ(warning, "oui.csv in " + dir.Path() + " has a record of more than 64 KiB at line 1: vendors from it stay empty");
  EXPECT_EQ(registry.Lookup(Mac(0x70B3D5123456)), "Small");
}

}  // namespace
}  // namespace zanrip::fdb
