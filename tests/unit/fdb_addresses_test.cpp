// Addresses without a network: the readers of the ARP/neighbour tables, the
// address texts and prefixes, the join into rows, the resolver pool (with
// lookups of the test's own), find's address queries, the hosts-file words
// and the writer that waits for the routers.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fdb/query/diff.h"
#include "fdb/query/find.h"
#include "fdb/query/find_from.h"
#include "fdb/report/addresses.h"
#include "fdb/report/hosts.h"
#include "fdb/report/report.h"
#include "fdb/report/resolver.h"
#include "fdb/walk/walk_arp.h"

namespace zanrip::fdb {
namespace {

// Despite its name it parses either family; the prefix rows and the name map hand it IPv6 text
// too. value() throws on text that is no address, so a mistyped fixture fails its test instead of
// running on with an empty address.
IpAddress V4(std::string_view text) { return ParseAddress(text).value(); }

// Sets just the type and the bytes: the tables under test take the column number and the row index
// as separate arguments, so a binding here needs nothing to say which row it belongs to.
pdu::TBinding Octets(std::string_view bytes) {
  pdu::TBinding binding;
  binding.Type = TTag::OctetString;
  binding.Bytes = bytes;
  return binding;
}

// The counterpart of Octets for the type column, which these tests pass as column 1; column 0
// holds the physical address.
pdu::TBinding Integer(std::int64_t value) {
  pdu::TBinding binding;
  binding.Type = TTag::Integer;
  binding.Integer = value;
  return binding;
}

// The length is given because the first byte is zero: built from the literal alone, the string
// would end there and be empty. kA holds the same six octets.
const std::string kMac5e("\x00\x1a\x2b\x3c\x4d\x5e", 6);

// ipNetToPhysicalTable's index for an address of type `type`: ifIndex,
// type, length, octets.
std::vector<std::uint64_t> PhysicalIndex(std::uint64_t ifIndex, std::uint64_t type, std::vector<std::uint64_t> octets) {
  // The length is taken from the octets, so PhysicalIndex(2, 1, {10, 4, 2, 18}) gives 2, 1, 4, 10,
  // 4, 2, 18. A length that is wrong for the type is therefore made by passing too many octets for
  // it.
  std::vector<std::uint64_t> index = {ifIndex, type, octets.size()};
  index.insert(index.end(), octets.begin(), octets.end());
  return index;
}

// Widens the address's bytes to one index number per octet, the form in which a table index
// carries them; an IPv6 address gives sixteen.
std::vector<std::uint64_t> V6Octets(std::string_view text) {
  const IpAddress address = ParseAddress(text).value();
  return std::vector<std::uint64_t>(address.Bytes.begin(), address.Bytes.end());
}

// Feeds one table row at a time, column by column, and lets Finish judge it. A bad row must never
// stop the walk: the add calls are expected to return Go for it, and it shows up later in the
// skipped count.
TEST(FdbAddressTablesTest, EachRowIsKeptOrSkippedByItsIndexMacAndType) {
  struct Row {
    const char* name;
    // Chooses the table, and with it the shape of the index: the media form is ifIndex and four
    // octets, the physical form has type and length between the two.
    bool physical;
    std::vector<std::uint64_t> index;
    std::string mac;          // the physical address's bytes
    std::int64_t type;        // 0: column not given
    const char* address;      // kept as this address; null: skipped
  };
  const std::string ones(6, '\xff');
  const std::string zeros(6, '\0');
  // The lowest bit of the first octet (01) marks a group address, which belongs to no single
  // device. The explicit length keeps the zero bytes inside the string.
  const std::string group("\x01\x00\x5e\x00\x00\x01", 6);
  const std::vector<Row> rows = {
      {"media row", false, {2, 10, 4, 2, 17}, kMac5e, 3, "10.4.2.17"},
      {"physical IPv4", true, PhysicalIndex(2, 1, {10, 4, 2, 18}), kMac5e, 4, "10.4.2.18"},
      {"physical IPv6", true, PhysicalIndex(2, 2, V6Octets("2001:db8::17")), kMac5e, 3, "2001:db8::17"},
      {"ipv4z: zone dropped", true, PhysicalIndex(2, 3, {10, 4, 2, 19, 0, 0, 0, 7}), kMac5e, 3, "10.4.2.19"},
      {"ipv6z: zone dropped", true,
       [] { auto o = V6Octets("fe80::1"); for (int i = 0; i < 4; ++i) o.push_back(i == 3 ? 3 : 0); return PhysicalIndex(3, 4, o); }(),
       kMac5e, 5, "fe80::1"},
      {"no type column is no fault", false, {2, 10, 4, 2, 20}, kMac5e, 0, "10.4.2.20"},
      {"invalid", false, {2, 10, 4, 2, 21}, kMac5e, 2, nullptr},
      {"all ones", false, {2, 10, 4, 2, 22}, ones, 3, nullptr},
      {"all zeros", false, {2, 10, 4, 2, 23}, zeros, 3, nullptr},
      {"group address", false, {2, 10, 4, 2, 24}, group, 3, nullptr},
      {"five octets", false, {2, 10, 4, 2, 25}, kMac5e.substr(0, 5), 3, nullptr},
      {"seven octets", false, {2, 10, 4, 2, 26}, kMac5e + "x", 3, nullptr},
      {"no physical address", false, {2, 10, 4, 2, 27}, "", 3, nullptr},
      {"address type dns", true, PhysicalIndex(3, 16, {97, 98, 99}), kMac5e, 3, nullptr},
      {"length not the type's", true, PhysicalIndex(3, 1, {10, 4, 2, 28, 1}), kMac5e, 3, nullptr},
      {"octet above 255", false, {2, 10, 4, 2, 300}, kMac5e, 3, nullptr},
      {"media index too short", false, {2, 10, 4, 2}, kMac5e, 3, nullptr},
      {"an index longer than any address's", true, std::vector<std::uint64_t>(40, 1), kMac5e, 3, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // New tables for each row, so that the skipped count checked below can come from this row
    // alone.
    AddressTables tables(100);
    const auto add = [&](std::size_t column, const pdu::TBinding& binding) {
      return row.physical ? tables.AddPhysical(column, row.index, binding, true)
                          : tables.AddMedia(column, row.index, binding, true);
    };
    // An empty mac leaves column 0 out, so the row is known by its type column only and must still
    // be counted as skipped. The second half of the condition keeps a row from being sent with no
    // column at all.
    if (!row.mac.empty() || row.type == 0) {
      EXPECT_EQ(add(0, Octets(row.mac)), SinkStop::Go);
    }
    // With type 0 column 1 never arrives; the row is kept all the same, and its Type is expected
    // to stay 0.
    if (row.type != 0) {
      EXPECT_EQ(add(1, Integer(row.type)), SinkStop::Go);
    }
    InterfaceNames names(100);
    TextBudget text(1 << 20);
    std::int64_t skipped = 0;
    // Rows are joined and judged here, once their columns are in. The skipped count comes back
    // through the last argument, the kept rows as the result.
    const std::vector<AddressEntry> kept = tables.Finish(names, text, skipped);
    if (row.address == nullptr) {
      EXPECT_TRUE(kept.empty());
      // Counted by row, not by binding: an invalid entry that sent both of its columns still adds
      // one.
      EXPECT_EQ(skipped, 1);
      continue;
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(AddressText(kept[0].Address), row.address);
    EXPECT_EQ(kept[0].Mac, (MacAddress{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
    EXPECT_EQ(kept[0].Type, row.type);
    // The ifIndex is the first number of both index forms, so one check serves both tables.
    EXPECT_EQ(kept[0].IfIndex, static_cast<std::int64_t>(row.index[0]));
  }
}

// A device may answer with both the old and the new table. The pair of address and MAC is what
// makes a row a duplicate, so ifIndex 2 and type 3 from the physical row must survive, not 7 and 4
// from the media one.
TEST(FdbAddressTablesTest, SamePairFromBothTablesCountsOnceAndGetsTheInterfaceName) {
  AddressTables tables(100);
  const std::vector<std::uint64_t> physical = PhysicalIndex(2, 1, {10, 4, 2, 17});
  const std::vector<std::uint64_t> media = {7, 10, 4, 2, 17};  // another ifIndex: the first row wins
  tables.AddPhysical(0, physical, Octets(kMac5e), true);
  tables.AddPhysical(1, physical, Integer(3), true);
  tables.AddMedia(0, media, Octets(kMac5e), true);
  tables.AddMedia(1, media, Integer(4), true);
  // The same address with another MAC is another pair.
  const std::string other("\x00\x1a\x2b\x00\x00\x01", 6);
  tables.AddMedia(0, std::vector<std::uint64_t>{7, 10, 4, 2, 18}, Octets(other), true);
  InterfaceNames names(100);
  TextBudget text(1 << 20);
  // Interface names are indexed by ifIndex alone. Finish joins them to the rows, so vlan10 reaches
  // the row with ifIndex 2, while the one with ifIndex 7 finds no name and keeps an empty one.
  names.Add(0, std::vector<std::uint64_t>{2}, Octets("vlan10"), text);
  std::int64_t skipped = 0;
  const std::vector<AddressEntry> kept = tables.Finish(names, text, skipped);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].IfIndex, 2);
  EXPECT_EQ(kept[0].IfName, "vlan10");
  EXPECT_EQ(kept[0].Type, 3);
  EXPECT_EQ(AddressText(kept[1].Address), "10.4.2.18");
  EXPECT_EQ(kept[1].IfName, "");
  // A repeated pair is merged, not skipped: the count is for rows that could not be used.
  EXPECT_EQ(skipped, 0);
}

// The limit is inclusive: a table made for 2 takes hosts 1 and 2 and refuses the third row at the
// moment it is added, before Finish, so that a walk can end early.
TEST(FdbAddressTablesTest, MoreRowsThanTheTableMayHoldStopTheWalk) {
  AddressTables tables(2);
  for (std::uint64_t host = 1; host <= 2; ++host)
    EXPECT_EQ(tables.AddMedia(0, std::vector<std::uint64_t>{2, 10, 0, 0, host}, Octets(kMac5e), true), SinkStop::Go);
  EXPECT_EQ(tables.AddMedia(0, std::vector<std::uint64_t>{2, 10, 0, 0, 3}, Octets(kMac5e), true),
            SinkStop::TooManyRows);
}

// Checks parsing and writing together: each text goes through ParseAddress and back through
// AddressText, so the written form is the canonical one and not an echo of the input.
TEST(FdbAddressTextTest, AddressesPrefixesAndTheirTexts) {
  struct Row {
    const char* text;
    const char* written;  // null: no address
  };
  // The refused texts are a missing or too large octet, a zone suffix, a leading blank and bare
  // hex. The last matters to find, where beef has to stay a MAC prefix.
  const std::vector<Row> rows = {
      {"10.4.2.17", "10.4.2.17"},
      {"2001:0DB8:0000:0000:0000:0000:0000:0017", "2001:db8::17"},  // RFC 5952: lower case, longest zero run
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},                   // the first of two equal runs
      {"::ffff:10.1.2.3", "::ffff:10.1.2.3"},
      {"10.4.2", nullptr},
      {"10.4.2.256", nullptr},
      {"fe80::1%eth0", nullptr},
      {"beef", nullptr},
      {" 10.4.2.17", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<IpAddress> address = ParseAddress(row.text);
    // Asserted, not merely expected, since a wrong answer here would otherwise compare the text
    // with a null pointer below.
    ASSERT_EQ(address.has_value(), row.written != nullptr);
    if (address) {
      EXPECT_EQ(AddressText(*address), row.written);
    }
  }

  struct PrefixRow {
    const char* prefix;
    const char* address;
    bool holds;
  };
  const std::vector<PrefixRow> prefixes = {
      {"10.4.2.0/24", "10.4.2.17", true},     {"10.4.2.0/24", "10.4.3.17", false},
      {"10.4.2.17/32", "10.4.2.17", true},    {"10.4.2.0/23", "10.4.3.1", true},
      {"10.4.2.0/25", "10.4.2.200", false},   {"0.0.0.0/0", "192.0.2.1", true},
      {"0.0.0.0/0", "2001:db8::1", false},    {"2001:db8::/48", "2001:db8:0:1::5", true},
      {"2001:db8::/48", "2001:db9::5", false}, {"10.4.2.99/24", "10.4.2.1", true},  // bits past the length
  };
  for (const PrefixRow& row : prefixes) {
    SCOPED_TRACE(std::string(row.prefix) + " " + row.address);
    const std::optional<AddressPrefix> prefix = ParsePrefix(row.prefix);
    ASSERT_TRUE(prefix.has_value());
    EXPECT_EQ(prefix->Holds(V4(row.address)), row.holds);
  }
  // The length stops at 32 or 128 according to the family and must be digits alone. The two "-0"
  // texts are there because a number parser that takes a sign would read them as a good 0.
  for (const char* bad : {"10.4.2.0/33", "2001:db8::/129", "10.4.2.0/", "10.4.2.0/-1", "10.4.2.0/-0", "2001:db8::/-0", "10.4.2.0/2a", "/24", "beef/8"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParsePrefix(bad).has_value());
  }
}

// Leaves the interface and type at their defaults, since the join tested below goes by address and
// MAC.
AddressEntry Neighbour(std::string_view address, MacAddress mac) {
  AddressEntry entry;
  entry.Address = ParseAddress(address).value();
  entry.Mac = mac;
  return entry;
}

// The same MACs as in the saved walks and expected texts further down, kA as 00:1a:2b:3c:4d:5e and
// kB as 08:00:30:12:34:56. A change here has to be made there too.
constexpr MacAddress kA{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
constexpr MacAddress kB{0x08, 0x00, 0x30, 0x12, 0x34, 0x56};
constexpr MacAddress kC{0x00, 0x1a, 0x2b, 0x00, 0x00, 0x09};

// Two routers' lists go in, then the book is sealed, then it is asked. Order and duplicates are
// checked across both lists, not within one.
TEST(FdbAddressBookTest, AddressesOfAMacV4FirstEachAscendingByBytesEachOnce) {
  AddressBook book;
  book.Add({Neighbour("2001:db8::17", kA), Neighbour("10.4.2.17", kA), Neighbour("10.4.2.5", kB)});
  // A second router with the same pair and one more: 10.4.2.9 sorts before
  // 10.4.2.17 by its bytes, not by its text.
  book.Add({Neighbour("10.4.2.17", kA), Neighbour("10.4.2.9", kA), Neighbour("fe80::1", kA)});
  // Comes after the last Add and before the first question; the other test that builds a book
  // keeps the same order.
  book.Seal();
  EXPECT_EQ(JoinAddresses(book.AddressesOf(kA)), "10.4.2.9 10.4.2.17 2001:db8::17 fe80::1");
  EXPECT_EQ(JoinAddresses(book.AddressesOf(kB)), "10.4.2.5");
  EXPECT_TRUE(book.AddressesOf(kC).empty());
  EXPECT_TRUE(book.Knows(V4("10.4.2.5")));
  EXPECT_FALSE(book.Knows(V4("10.4.2.6")));
  EXPECT_TRUE(book.KnowsWithin(*ParsePrefix("2001:db8::/32")));
  // Six entries were added and one pair was repeated, which leaves five.
  EXPECT_EQ(book.Addresses().size(), 5u);

  // Names in the addresses' order, a name met twice once; no name, nothing.
  const std::map<IpAddress, std::string> found = {
      {V4("10.4.2.17"), "pc-17.example"}, {V4("2001:db8::17"), "pc-17.example"}, {V4("10.4.2.9"), "old-9.example"}};
  // Returns a pointer into the map, or null for an address without a name, so the map has to
  // outlive the calls that use it.
  const NameOfAddress nameOf = [&](const IpAddress& a) -> const std::string* {
    const auto it = found.find(a);
    return it == found.end() ? nullptr : &it->second;
  };
  EXPECT_EQ(JoinNames(book.NamesOf(kA, nameOf)), "old-9.example pc-17.example");
  EXPECT_EQ(JoinNames(book.NamesOf(kB, nameOf)), "");
  // A callback that holds no function stands for a run without names; NamesOf has to accept it and
  // give nothing.
  EXPECT_EQ(JoinNames(book.NamesOf(kA, NameOfAddress())), "");
}

// A lookup the test controls: names by the last byte; byte 99 blocks until
// released (standing for a DNS server that never answers). Each lookup
// holds the object: an abandoned one may still be waking up from its wait
// when the test is over.
class ScriptedLookups : public std::enable_shared_from_this<ScriptedLookups> {
 public:
  // Needs the object to be owned by a shared_ptr already, as shared_from_this throws otherwise;
  // the tests therefore build it with make_shared.
  NameLookup Lookup() {
    return [self = shared_from_this()](const IpAddress& address) -> std::optional<std::string> {
      // Counted before the wait, so a lookup that gets stuck is counted as well.
      ++self->calls_[address.Bytes[3]];
      if (address.Bytes[3] == 99) {
        std::unique_lock lock(self->mutex_);
        // The predicate covers a wake-up without a release, and also a release that came before
        // the wait: the flag stays set, so a later lookup of byte 99 returns at once.
        self->released_.wait(lock, [&self] { return self->release_; });
        return "too-late.example";
      }
      // An empty result is a lookup that ended without a name, as opposed to one that does not
      // end.
      if (address.Bytes[3] == 98) return std::nullopt;
      return "host-" + std::to_string(address.Bytes[3]);
    };
  }
  ~ScriptedLookups() { Release(); }
  // Tests that block a lookup call this themselves. The blocked lookup holds a reference to the
  // object, so the destructor cannot run while it waits.
  void Release() {
    {
      // The flag changes under the mutex so that a waiter cannot test it, miss the change and then
      // sleep through the notification.
      const std::lock_guard lock(mutex_);
      release_ = true;
    }
    // Wakes the whole group, since several lookups may be waiting at once: four of them in the
    // full-pool test.
    released_.notify_all();
  }
  int Calls(std::uint8_t last) const { return calls_[last].load(); }

 private:
  // Indexed by the fourth byte of the address, so 256 counters cover its range; addresses that
  // differ elsewhere share one. Atomic because lookups run on the resolver's threads while the
  // test reads.
  std::atomic<int> calls_[256] = {};
  std::mutex mutex_;
  std::condition_variable released_;
  // Guarded by mutex_.
  bool release_ = false;
};

// One batch holds a name found, a failed lookup, a stuck one and a repeated address. Later batches
// then show that results are remembered, failures included.
TEST(FdbReverseNamesTest, NamesFoundFailedAndAbandonedEachAddressLookedUpOnce) {
  auto lookups = std::make_shared<ScriptedLookups>();
  ReverseNames names(200, lookups->Lookup());
  const std::vector<IpAddress> first = {V4("10.0.0.1"), V4("10.0.0.2"), V4("10.0.0.98"), V4("10.0.0.99"),
                                        V4("10.0.0.1")};
  // Returns although one lookup never does: it is abandoned after 200 ms.
  names.Resolve(first);
  ASSERT_NE(names.NameOf(V4("10.0.0.1")), nullptr);
  EXPECT_EQ(*names.NameOf(V4("10.0.0.1")), "host-1");
  EXPECT_EQ(*names.NameOf(V4("10.0.0.2")), "host-2");
  EXPECT_EQ(names.NameOf(V4("10.0.0.98")), nullptr);
  EXPECT_EQ(names.NameOf(V4("10.0.0.99")), nullptr);
  EXPECT_EQ(names.Unresolved(), 2);
  // Asked again, with one new address: only that one is looked up.
  names.Resolve({V4("10.0.0.2"), V4("10.0.0.99"), V4("10.0.0.3")});
  // The total runs over both batches: 1, 2, 98 and 99 in the first, 3 in the second. The abandoned
  // .99 is not tried again, which would cost its deadline a second time.
  EXPECT_EQ(names.Lookups(), 5);
  for (const std::uint8_t last : {1, 2, 3, 98, 99}) EXPECT_EQ(lookups->Calls(last), 1) << int(last);
  // The answer that comes after the deadline is dropped.
  lookups->Release();
  names.Resolve({V4("10.0.0.4")});
  EXPECT_EQ(names.NameOf(V4("10.0.0.99")), nullptr);
  EXPECT_EQ(names.Unresolved(), 2);
}

// The third argument caps the threads at 4. An abandoned lookup still occupies its thread, so
// Resolve has to give up on waiting addresses too, or it would never return.
TEST(FdbReverseNamesTest, AFullPoolOfStuckLookupsGivesUpTheRestAndStaysWithinItsThreads) {
  auto lookups = std::make_shared<ScriptedLookups>();
  ReverseNames names(100, lookups->Lookup(), 4);
  // Eight lookups that never return on four threads: the first four are
  // abandoned at their deadline, the other four given up since no thread
  // is left to start them.
  std::vector<IpAddress> stuck;
  for (int i = 0; i < 8; ++i) {
    IpAddress address = V4("10.0.0.99");
    // Varies the third byte to make eight different addresses that would not be merged, while the
    // fourth stays 99 so that every one of them blocks.
    address.Bytes[2] = static_cast<std::uint8_t>(i);
    stuck.push_back(address);
  }
  names.Resolve(stuck);
  EXPECT_EQ(names.Unresolved(), 8);
  // Lookups counts those started, Unresolved the addresses left without a name, hence 4 against 8.
  EXPECT_EQ(names.Lookups(), 4);
  EXPECT_LE(names.Threads(), 4);
  // Lets the four waiting lookups finish, so that their threads are not left blocked after the
  // test.
  lookups->Release();
}

// No cap is passed, so the default one applies. None of these lookups blocks, and 500 addresses
// have to be served by reusing the threads.
TEST(FdbReverseNamesTest, ManyAddressesUseAtMostSixtyFourThreads) {
  auto lookups = std::make_shared<ScriptedLookups>();
  ReverseNames names(2000, lookups->Lookup());
  std::vector<IpAddress> many;
  for (int i = 0; i < 500; ++i) {
    IpAddress address = V4("10.0.0.1");
    // Quotient and remainder together are unique and both fit in a byte: i = 450 gives 10.2.50.1.
    // The last byte stays 1, which answers at once.
    address.Bytes[1] = static_cast<std::uint8_t>(i / 200);
    address.Bytes[2] = static_cast<std::uint8_t>(i % 200);
    many.push_back(address);
  }
  names.Resolve(many);
  EXPECT_EQ(names.Lookups(), 500);
  EXPECT_EQ(names.Unresolved(), 0);
  EXPECT_LE(names.Threads(), kMaxResolverThreads);
}

// The third list is stored as the port number of each entry, and it needs at least as many values
// as macs, being read by the same index. {1, 1} puts two MACs on port 1, from which the report
// counts a port_macs of 2.
SwitchResult Switch(std::string text, std::vector<MacAddress> macs, std::vector<std::int64_t> portMacs) {
  SwitchResult result;
  result.Switch.Text = std::move(text);
  for (std::size_t i = 0; i < macs.size(); ++i) {
    FdbEntry entry;
    entry.Mac = macs[i];
    entry.Port = portMacs[i];
    result.Entries.push_back(entry);
  }
  return result;
}

TEST(FdbFindAddressTest, EveryQueryFormFromOneTable) {
  // sw1 has A (1 MAC on its port) and B (uplink), sw2 has A (uplink) and C.
  const std::vector<SwitchResult> results = {Switch("sw1", {kA, kB}, {1, 9}), Switch("sw2", {kA, kC}, {9, 2})};
  // Runs parallel to results, by switch and then by entry: the number of MACs on that entry's
  // port. A has 1 on sw1 and 9 on sw2, so its access row is the one on sw1.
  std::vector<std::vector<std::optional<std::int64_t>>> portMacs = {{1, 9}, {9, 2}};
  AddressBook book;
  // The last address belongs to a MAC that neither switch has learned. It separates "no device has
  // this address" from "no row matches".
  book.Add({Neighbour("10.4.2.17", kA), Neighbour("2001:db8::17", kA), Neighbour("10.4.2.5", kB),
            Neighbour("10.4.9.1", {0x00, 0x00, 0x5e, 0x00, 0x00, 0x01})});
  book.Seal();
  const VendorOf noVendor = [](const MacAddress&) { return std::string_view(); };

  struct Row {
    const char* name;
    std::string list;                   // the query list
    std::vector<std::string> nameTo;    // --name's addresses
    std::vector<std::string> picked;    // "switch access" per row, in output order
    std::vector<std::string> unmatched;
  };
  const std::vector<Row> rows = {
      {"IPv4 address", "10.4.2.17", {}, {"sw1 yes", "sw2 "}, {}},
      {"IPv6 address", "2001:db8::17", {}, {"sw1 yes", "sw2 "}, {}},
      {"prefix", "10.4.2.0/24", {}, {"sw1 yes", "sw2 ", "sw1 yes"}, {}},
      {"IPv6 prefix", "2001:db8::/32", {}, {"sw1 yes", "sw2 "}, {}},
      {"MAC and address in one list", "00:1a:2b:00:00:09, 10.4.2.5", {}, {"sw2 yes", "sw1 yes"}, {}},
      {"beef stays a MAC prefix", "beef", {}, {}, {"no row matches beef"}},
      {"--name with two addresses", "", {"10.4.2.5", "2001:db8::17"}, {"sw1 yes", "sw2 ", "sw1 yes"}, {}},
      {"an address no device has, in its place", "10.4.2.99,00:1a:2b:3c:4d:5e,10.4.3.0/24",
       {},
       {"sw1 yes", "sw2 "},
       {"10.4.2.99: no device has this address in its ARP or neighbour table",
        "10.4.3.0/24: no device has an address of this prefix in its ARP or neighbour table"}},
      {"an address a router has, on no switch", "10.4.9.1", {}, {}, {"no row matches 10.4.9.1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FindFilter filter;
    if (!row.list.empty()) {
      FindListParse parse = ParseFindList(row.list);
      ASSERT_EQ(parse.Error, "");
      filter.Queries = parse.Queries;
      filter.Addresses = parse.Addresses;
    }
    if (!row.nameTo.empty()) {
      // Stands for a name whose addresses have already been found, so that no lookup takes place.
      AddressQuery name;
      name.Text = "printer-3";
      name.IsName = true;
      name.Place = 100;
      for (const std::string& text : row.nameTo) {
        const IpAddress address = V4(text);
        // A single address is a prefix of full length, 32 or 128 bits, so names and prefixes are
        // matched in the same way.
        name.Prefixes.push_back({address, address.Family == 4 ? 32 : 128});
      }
      filter.Addresses.push_back(name);
    }
    const FindSelection selection = SelectRows(results, portMacs, filter, noVendor, nullptr, &book);
    std::vector<std::string> picked;
    for (const FindRow& found : selection.Rows)
      picked.push_back(results[found.Switch].Switch.Text + " " + (found.Access ? "yes" : ""));
    // Compares order as well as content. A row that is not the access row ends in a blank, as in
    // "sw2 ".
    EXPECT_EQ(picked, row.picked);
    EXPECT_EQ(selection.Unmatched, row.unmatched);
  }
}

// The order of the attempts settles texts that could be read in two ways, and a bad part makes the
// whole list fail.
TEST(FdbFindAddressTest, ListPartsAreTriedAsMacThenAddressThenPrefix) {
  struct Row {
    const char* list;
    std::size_t macs;
    std::size_t addresses;
    const char* error;
  };
  const std::vector<Row> rows = {
      {"cafe", 1, 0, ""},
      {"1:2:3:4:5:6", 1, 0, ""},  // a MAC, though an address could be read in it too
      {"1:2:3:4:5:6:7:8", 0, 1, ""},
      {"10.4.2.17, 2001:db8::/48 ,beef", 1, 2, ""},
      {"10.4.2.17,zz", 0, 0, "not a MAC address or prefix: \"zz\" (part 2 of the list \"10.4.2.17,zz\")"},
      {"10.4.2.0/33", 0, 0, "not a MAC address or prefix: \"10.4.2.0/33\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.list);
    const FindListParse parse = ParseFindList(row.list);
    EXPECT_EQ(parse.Error, row.error);
    EXPECT_EQ(parse.Queries.size(), row.macs);
    EXPECT_EQ(parse.Addresses.size(), row.addresses);
  }
}

// First the words of a hosts-file line, then how the command line and the file combine when they
// name the same device.
TEST(FdbHostsArpTest, WordsOptionsAndADeviceGivenTwice) {
  std::vector<HostsFileLine> lines;
  std::string error;
  ASSERT_TRUE(ParseHostsFile("sw1\nr1 public arp-only\nsw2 public 1 arp\nsw3 arp\nr2 priv 2c arp-only\n", lines, error))
      << error;
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].Switch.Arp, ArpMode::Off);
  EXPECT_EQ(lines[1].Switch.Arp, ArpMode::Only);
  EXPECT_EQ(*lines[1].Community, "public");
  EXPECT_EQ(lines[2].Switch.Arp, ArpMode::Also);
  EXPECT_EQ(*lines[2].Version, SnmpVersion::V1);
  EXPECT_EQ(lines[3].Switch.Arp, ArpMode::Also);
  // In "sw3 arp" the word after the host is the mode and must not be taken for a community.
  EXPECT_FALSE(lines[3].Community.has_value());
  // One word too many is refused on either side of arp, so a mistyped line is not half understood.
  EXPECT_FALSE(ParseHostsFile("sw1 c 2c arp extra\n", lines, error));
  EXPECT_FALSE(ParseHostsFile("sw1 c 2c extra arp\n", lines, error));

  struct Row {
    const char* name;
    std::vector<std::string> hosts;
    std::string file;
    std::vector<std::string> arp;
    bool arpAll;
    std::vector<std::string> read;  // "TEXT MODE"
    std::size_t skippedLines;
  };
  const auto mode = [](ArpMode m) { return m == ArpMode::Off ? "off" : m == ArpMode::Also ? "arp" : "arp-only"; };
  // "SW1." and "sw1" are one device: case and a final dot do not count, and the first spelling is
  // kept. Naming an arp-only device as a switch raises it from arp-only to arp; the second file
  // line is then reported as skipped, whereas an --arp repeat is silent.
  const std::vector<Row> rows = {
      {"--arp adds an arp-only device after the others", {"sw1"}, "sw2\n", {"r1"}, false,
       {"sw1 off", "sw2 off", "r1 arp-only"}, 0},
      {"a switch given with --arp is an arp line, silently", {"sw1"}, "", {"SW1."}, false, {"sw1 arp"}, 0},
      {"an arp-only line met as a switch too", {}, "r1 c arp-only\nr1\n", {}, false, {"r1 arp"}, 1},
      {"--arp-all: every switch an arp one, routers stay", {"sw1"}, "r1 c arp-only\n", {}, true,
       {"sw1 arp", "r1 arp-only"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SwitchSources sources;
    sources.Hosts = row.hosts;
    ASSERT_TRUE(ParseHostsFile(row.file, sources.FileLines, error));
    sources.ArpHosts = row.arp;
    sources.ArpAll = row.arpAll;
    // The fallback for hosts whose source gives no community, such as sw1 from the command line.
    sources.Community = "c";
    std::vector<SwitchSpec> switches;
    std::vector<std::string> skipped;
    ASSERT_TRUE(ResolveSwitches(sources, switches, error, &skipped)) << error;
    std::vector<std::string> read;
    for (const SwitchSpec& s : switches) read.push_back(s.Text + " " + mode(s.Arp));
    EXPECT_EQ(read, row.read);
    EXPECT_EQ(skipped.size(), row.skippedLines);
  }
}

// Checks the order in which results are let out: a row can be written only when the devices that
// give addresses have reported, since any of them may know its MAC.
TEST(FdbReportAddressesTest, RowsWaitForEveryRouterAndCarryTheirAddresses) {
  VendorRegistry vendors;
  SwitchResult sw = Switch("sw1", {kA, kB}, {1, 1});
  SwitchResult router;
  router.Switch.Text = "r1";
  // An arp-only device contributes addresses but no rows of its own, so r1 appears in neither
  // output as a switch.
  router.Switch.Arp = ArpMode::Only;
  router.Addresses = {Neighbour("10.4.2.17", kA), Neighbour("2001:db8::17", kA)};
  router.Skipped = 2;
  router.Requests = 3;
  router.Seconds = 0.3;

  WalkReportWriter writer(vendors, OutputFormat::Csv, MacFormat::Colon);
  AddressPlan plan;
  // By position in the list of devices: number 0 gives no addresses, number 1 does, so the writer
  // has one result to wait for.
  plan.Gives = {false, true};
  writer.UseAddresses(plan);
  // The switch comes first but waits: its rows may hold the router's addresses.
  EXPECT_EQ(writer.Add(0, sw), "");
  EXPECT_EQ(writer.Add(1, router),
            "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs,role,role_reason,ips,names\n"
            "sw1,,00:1a:2b:3c:4d:5e,,1,,,,2,,,10.4.2.17 2001:db8::17,\n"
            "sw1,,08:00:30:12:34:56,,1,,,,2,,,,\n");
  // For an arp-only device the line leaves out entries and the skipped count, though Skipped is 2.
  // The same result in the other mode, just below, shows both.
  EXPECT_EQ(SummaryLine(router), "r1: complete, 2 addresses, 3 requests, 0.3 s");
  router.Switch.Arp = ArpMode::Also;
  EXPECT_EQ(SummaryLine(router), "r1: complete, 0 entries, 2 addresses, 2 skipped, 3 requests, 0.3 s");
  const nlohmann::ordered_json json = SwitchJson(router);
  EXPECT_EQ(json["addresses"], 2);
  EXPECT_EQ(json["entries"], 0);
  // The key is absent, not zero, for a device that was not asked for addresses.
  EXPECT_FALSE(SwitchJson(sw).contains("addresses"));

  // JSON lists, empty ones too.
  WalkReportWriter json2(vendors, OutputFormat::Json, MacFormat::Colon);
  json2.UseAddresses(plan);
  // The router comes first this time, so nothing has to be held back. The pieces returned by both
  // Add calls and by Finish make one document and can be parsed only when joined.
  std::string text = json2.Add(1, router);
  text += json2.Add(0, sw);
  text += json2.Finish();
  const auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["entries"][0]["ips"], nlohmann::json({"10.4.2.17", "2001:db8::17"}));
  EXPECT_EQ(doc["entries"][0]["names"], nlohmann::json::array());
  EXPECT_EQ(doc["entries"][1]["ips"], nlohmann::json::array());
}

// Saved walks of two sites: old ones without the address columns, a new one
// with them (CSV) and one with roles (JSON, lists for ips and names).
const char* const kOldCsv =
    "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs\n"
    "sw1,,00:1a:2b:3c:4d:5e,Cisco,1,1,Gi1,learned,1\n";
// The first row repeats the old walk's row in its nine shared columns, which the diff test relies
// on. Several addresses in one cell are separated by blanks.
const char* const kNewCsv =
    "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs,ips,names\n"
    "sw1,,00:1a:2b:3c:4d:5e,Cisco,1,1,Gi1,learned,1,10.4.2.17 2001:db8::17,pc-17.example\n"
    "sw1,,08:00:30:12:34:56,HP,9,9,Te1,learned,5,10.4.2.5,printer-3\n";
// Built so that role and port count disagree: 08:00:30:12:34:56 is on an uplink with 2 MACs and on
// an edge port with 4. The MAC ending in 77 is on uplinks alone, with 9 and with 2 MACs, which
// makes Gi4 the nearer one.
const char* const kRolesJson = R"({"entries": [
  {"switch":"sw2","vlan":"","mac":"08:00:30:12:34:56","vendor":"HP","port":4,"ifindex":4,"ifname":"Gi4","status":"learned","port_macs":2,"role":"uplink","ips":[],"names":[],"assumed":false},
  {"switch":"sw2","vlan":"","mac":"08:00:30:12:34:56","vendor":"HP","port":5,"ifindex":5,"ifname":"Gi5","status":"learned","port_macs":4,"role":"edge","ips":["10.4.2.5"],"names":["printer-3"],"assumed":true},
  {"switch":"sw2","vlan":"","mac":"00:1a:2b:00:00:77","vendor":"Cisco","port":7,"ifindex":7,"ifname":"","status":"learned","port_macs":9,"role":"uplink","ips":[],"names":[],"assumed":false},
  {"switch":"sw2","vlan":"","mac":"00:1a:2b:00:00:77","vendor":"Cisco","port":4,"ifindex":4,"ifname":"Gi4","status":"learned","port_macs":2,"role":"uplink","ips":[],"names":[],"assumed":false}
], "switches": [{"host":"sw2","outcome":"complete"}]})";

TEST(FdbSavedAddressesTest, DiffIgnoresTheAddressColumns) {
  std::string error;
  const DiffFile oldFile = ReadDiffText(kOldCsv, "old.csv", error);
  ASSERT_EQ(error, "");
  // Cut before its second row, so that both files hold the same single MAC and the added columns
  // are the only difference left.
  const DiffFile newFile = ReadDiffText(std::string(kNewCsv).substr(0, std::string(kNewCsv).find("sw1,,08")), "new.csv", error);
  ASSERT_EQ(error, "");
  DiffResult result;
  ASSERT_TRUE(CompareFiles(oldFile, newFile, result, error)) << error;
  EXPECT_TRUE(result.Changes.empty());
  // The result is not needed: the point is that list values in a JSON walk are read without an
  // error.
  ReadDiffText(kRolesJson, "roles.json", error);
  EXPECT_EQ(error, "");
}

TEST(FdbSavedAddressesTest, FindFromFilesEveryFormAndTheRoleRule) {
  std::string error;
  std::vector<DiffFile> files;
  // Asks the reader to keep the columns that find needs; the diff test leaves this out and has
  // them ignored.
  files.push_back(ReadDiffText(kNewCsv, "site1.csv", error, {}, FromKeepColumns()));
  ASSERT_EQ(error, "");
  files.push_back(ReadDiffText(kRolesJson, "site2.json", error, {}, FromKeepColumns()));
  ASSERT_EQ(error, "");
  EXPECT_EQ(files[1].Extra(1, 0), "5");  // ifindex, as the JSON number was written

  struct Row {
    const char* name;
    std::string list;
    const char* byName;
    std::vector<std::string> picked;  // "switch port access"
    int code;
    // Empty by default, so rows that expect no note can leave it out.
    std::vector<std::string> notes = {};
  };
  const std::vector<Row> rows = {
      {"address", "10.4.2.17", nullptr, {"sw1 1 yes"}, 0},
      {"prefix over both files: the role decides, not the fewest port_macs", "10.4.2.0/24", nullptr,
       {"sw1 1 yes", "sw2 4 ", "sw2 5 yes", "sw1 9 "}, 0},
      {"IPv6", "2001:db8::17", nullptr, {"sw1 1 yes"}, 0},
      {"name from the saved names, case aside", "", "PRINTER-3.", {"sw2 4 ", "sw2 5 yes", "sw1 9 "}, 0},
      {"MAC", "08:00:30", nullptr, {"sw2 4 ", "sw2 5 yes", "sw1 9 "}, 0},
      {"unknown address", "10.9.9.9", nullptr, {}, 3, {"10.9.9.9: no device has this address in its ARP or neighbour table"}},
      {"on uplinks only: named with its nearest uplink", "00:1a:2b:00:00:77,08:00:30", nullptr,
       {"sw2 4 ", "sw2 7 ", "sw2 4 ", "sw2 5 yes", "sw1 9 "}, 0,
       {"00:1a:2b:00:00:77 is seen on uplinks only (nearest: sw2 Gi4)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FindFilter filter;
    if (!row.list.empty()) {
      FindListParse parse = ParseFindList(row.list);
      filter.Queries = parse.Queries;
      filter.Addresses = parse.Addresses;
    }
    if (row.byName != nullptr) {
      // Has no prefixes, unlike the name in the live test: with saved walks the text is matched
      // against the names column, ignoring case and a final dot.
      AddressQuery name;
      name.Text = row.byName;
      name.IsName = true;
      filter.Addresses.push_back(name);
    }
    const FromAnswer answer = FindFromFiles(files, filter, OutputFormat::Json, MacFormat::Colon);
    EXPECT_EQ(answer.ExitCode, row.code);
    const auto doc = nlohmann::json::parse(answer.Text);
    std::vector<std::string> picked;
    for (const auto& entry : doc["entries"])
      picked.push_back(entry["switch"].get<std::string>() + " " + std::to_string(entry["port"].get<int>()) + " " +
                       entry["access"].get<std::string>());
    EXPECT_EQ(picked, row.picked);
    EXPECT_EQ(answer.Notes, row.notes);
  }
  // A walk saved with --no-neighbours has the role column, empty: the
  // fewest port_macs give the access row as they did live.
  const DiffFile noRoles = ReadDiffText(
      "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs,role,role_reason,ips,names\n"
      "sw3,,00:1a:2b:3c:4d:5e,Cisco,7,7,Gi7,learned,3,,,,\n"
      "sw3,,00:1a:2b:3c:4d:5e,Cisco,8,8,Gi8,learned,1,,,,\n",
      "plain.csv", error, {}, FromKeepColumns());
  ASSERT_EQ(error, "");
  FindFilter pc;
  pc.Queries = ParseFindList("00:1a:2b:3c:4d:5e").Queries;
  const auto plain = nlohmann::json::parse(FindFromFiles({noRoles}, pc, OutputFormat::Json, MacFormat::Colon).Text);
  ASSERT_EQ(plain["entries"].size(), 2u);
  // Port 8 has 1 MAC against 3 on port 7, so it is the access row and comes first, although it
  // stands second in the file.
  EXPECT_EQ(plain["entries"][0]["port"], 8);
  EXPECT_EQ(plain["entries"][0]["access"], "yes");
  EXPECT_EQ(plain["entries"][1]["access"], "");

  // The columns come across with their types: lists, numbers, the flag.
  FindFilter hp;
  hp.Queries = ParseFindList("08:00:30:12:34:56").Queries;
  const auto doc = nlohmann::json::parse(FindFromFiles(files, hp, OutputFormat::Json, MacFormat::Colon).Text);
  // The second of the MAC's three rows by port_macs, which is the edge port on sw2 with 4.
  const auto& edge = doc["entries"][1];
  EXPECT_EQ(edge["ips"], nlohmann::json({"10.4.2.5"}));
  EXPECT_EQ(edge["names"], nlohmann::json({"printer-3"}));
  // A number again, although the reader kept it as the text "5".
  EXPECT_EQ(edge["ifindex"], 5);
  EXPECT_EQ(edge["assumed"], true);
  // A CSV walk does not record how the walk ended, so sw1 gets null and not an assumed success.
  // Switches follow the order of the files.
  EXPECT_EQ(doc["switches"], nlohmann::json::parse(R"([{"host":"sw1","outcome":null},{"host":"sw2","outcome":"complete"}])"));
}

}  // namespace
}  // namespace zanrip::fdb
