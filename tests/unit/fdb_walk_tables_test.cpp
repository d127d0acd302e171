// The walker's forwarding-table reader and the lean entries it fills: the
// two columns of one table joined on their index however far apart their
// rows come (each column's indexes ascend, their sets differ), each entry
// counted once against the table's limit, and the entries given back whole.
#include "fdb/walk/walk_tables.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fdb/walk/walk_entries.h"
#include "support/fdb_entry_text.h"

namespace zanrip::fdb {
namespace {

struct Binding {
  std::size_t Column;  // 0 port, 1 status
  std::uint32_t FdbId;
  std::uint8_t Mac;  // the MAC's last octet
  std::int64_t Value;
};

SinkStop Feed(ForwardingTable& table, const Binding& b, WalkEntries& entries, TextBudget& text) {
  const std::vector<std::uint64_t> index = {b.FdbId, 0, 0x1b, 0x21, 0, 0, b.Mac};
  pdu::TBinding binding;
  binding.Type = TTag::Integer;
  binding.Integer = b.Value;
  return table.Add(b.Column, index, binding, true, entries, text);
}

TEST(FdbWalkTables, ForwardingColumnsJoinOnTheirIndex) {
  struct Row {
    const char* name;
    std::vector<Binding> bindings;  // in the order the replies bring them
    std::vector<std::string> entries;  // EntryText, sorted
  };
  const std::vector<Row> rows = {
      {"in step", {{0, 1, 1, 11}, {1, 1, 1, 3}, {0, 1, 2, 12}, {1, 1, 2, 3}},
       {"- 00:1b:21:00:00:01 1 11 3 - -", "- 00:1b:21:00:00:02 1 12 3 - -"}},
      {"status ahead of the port",
       {{0, 1, 1, 11}, {1, 1, 3, 3}, {0, 1, 2, 12}, {1, 1, 4, 3}, {0, 1, 3, 13}, {1, 1, 5, 3}, {0, 1, 4, 14}},
       {"- 00:1b:21:00:00:01 1 11 - - -", "- 00:1b:21:00:00:02 1 12 - - -", "- 00:1b:21:00:00:03 1 13 3 - -",
        "- 00:1b:21:00:00:04 1 14 3 - -", "- 00:1b:21:00:00:05 1 - 3 - -"}},
      {"a status row between two port rows", {{0, 1, 2, 12}, {1, 1, 1, 3}, {0, 1, 3, 13}, {1, 1, 3, 2}},
       {"- 00:1b:21:00:00:01 1 - 3 - -", "- 00:1b:21:00:00:02 1 12 - - -", "- 00:1b:21:00:00:03 1 13 2 - -"}},
      {"one column read to its end before the other",
       {{0, 1, 1, 11}, {0, 1, 2, 12}, {0, 1, 3, 13}, {0, 1, 4, 14}, {1, 1, 2, 3}, {1, 1, 4, 5}},
       {"- 00:1b:21:00:00:01 1 11 - - -", "- 00:1b:21:00:00:02 1 12 3 - -", "- 00:1b:21:00:00:03 1 13 - - -",
        "- 00:1b:21:00:00:04 1 14 5 - -"}},
      {"the status column alone", {{1, 1, 1, 3}, {1, 1, 2, 4}},
       {"- 00:1b:21:00:00:01 1 - 3 - -", "- 00:1b:21:00:00:02 1 - 4 - -"}},
      {"one MAC under two fdbIds", {{0, 1, 1, 11}, {1, 1, 1, 3}, {0, 2, 1, 21}, {1, 2, 1, 4}},
       {"- 00:1b:21:00:00:01 1 11 3 - -", "- 00:1b:21:00:00:01 2 21 4 - -"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ForwardingTable table(100);
    TextBudget text(1000);
    WalkEntries entries;
    table.Start(true, "");
    for (const Binding& b : row.bindings) ASSERT_EQ(Feed(table, b, entries, text), SinkStop::Go);
    std::vector<std::string> shown;
    for (const FdbEntry& e : entries.Expand()) shown.push_back(EntryText(e));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, row.entries);
  }
}

TEST(FdbWalkTables, AnEntryCountsOnceAgainstTheLimitWhateverItsColumns) {
  ForwardingTable table(2);
  TextBudget text(1000);
  WalkEntries entries;
  table.Start(true, "");
  for (const Binding& b : std::vector<Binding>{{0, 1, 1, 11}, {1, 1, 1, 3}, {0, 1, 2, 12}, {1, 1, 2, 3}})
    EXPECT_EQ(Feed(table, b, entries, text), SinkStop::Go);
  EXPECT_EQ(Feed(table, {1, 1, 3, 3}, entries, text), SinkStop::TooManyRows);
  // A new table (BRIDGE-MIB: the MAC alone) starts its own count.
  table.Start(false, "10");
  pdu::TBinding port;
  port.Type = TTag::Integer;
  port.Integer = 7;
  const std::vector<std::uint64_t> mac = {0, 0x1b, 0x21, 0, 0, 1};
  EXPECT_EQ(table.Add(0, mac, port, true, entries, text), SinkStop::Go);
  EXPECT_EQ(table.Add(1, mac, port, true, entries, text), SinkStop::Go);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(EntryText(entries.Expand()[2]), "10 00:1b:21:00:00:01 0 7 7 - -");
}

// Every field set or unset on its own, numbers at their extremes; each text
// held once however many entries name it.
TEST(FdbWalkTables, LeanEntriesExpandToWhatWasSet) {
  WalkEntries entries;
  const std::uint32_t vlan = entries.Intern("10+20");
  const std::uint32_t name = entries.Intern("Gi1/0/1");
  EXPECT_EQ(entries.Intern("10+20"), vlan);
  EXPECT_EQ(entries.Intern(""), 0u);
  WalkEntries::Entry& full = entries.Append();
  full.Port = INT64_MIN;
  full.Status = INT64_MAX;
  full.IfIndex = -1;
  full.FdbId = UINT32_MAX;
  full.Vlan = vlan;
  full.IfName = name;
  full.Mac = {0xff, 0, 0x1b, 0x21, 0, 0xfe};
  full.Flags = WalkEntries::Entry::kHasPort | WalkEntries::Entry::kHasStatus | WalkEntries::Entry::kHasIfIndex |
               WalkEntries::Entry::kAssumed;
  WalkEntries::Entry& statusOnly = entries.Append();
  statusOnly.Status = 0;
  statusOnly.Set(WalkEntries::Entry::kHasStatus);
  statusOnly.Vlan = vlan;
  std::vector<std::string> shown;
  for (const FdbEntry& e : entries.Expand()) shown.push_back(EntryText(e));
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "10+20 ff:00:1b:21:00:fe 4294967295 -9223372036854775808 9223372036854775807 -1 Gi1/0/1 assumed",
                       "10+20 00:00:00:00:00:00 0 - 0 - -"}));
  EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace zanrip::fdb
