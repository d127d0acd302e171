// Fuzz target for the companion's walker: arbitrary replies go into
// WalkSwitch through its transport seam, one input record per attempt.
//
// Input: a header byte (bit 0: SNMPv1, else SNMPv2c; bit 1: per-VLAN
// communities; bits 2-3: max-repetitions 1, 2, 5 or 25; bits 4-5: retries;
// bits 6-7: 1 the neighbour tables too, 2 also the ARP/neighbour tables,
// 3 those only),
// then records, each a flags byte and what it needs:
//   kind (bits 0-1): 0 a reply built from the request, 1 a raw datagram
//   (length in 2 bytes, little endian, then the bytes), 2 no reply,
//   3 port unreachable; bit 2: from another sender; bit 3: another
//   request-id; bit 4: a second datagram follows in the same wait.
// A built reply: error-status, error-index, a binding count, then for each
// binding: how its OID is made (0: the asked OID of binding i mod asked plus
// arcs, 1: those arcs alone, 2: the asked OID itself), an arc count and the
// arcs (one byte each, or 0xFF and four bytes), a value type (index into a table that includes the
// exception values), a value length and the value bytes.
// When the input runs out every further attempt goes unanswered, so the walk
// always ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <string_view>

#include "fdb/walk/walker.h"
#include "snmp/ber.h"
#include "snmp/snmp_rec.h"
#include "fuzz_input.h"

namespace {

using zanrip::fuzz::Check;
using zanrip::fuzz::TReader;

constexpr zanrip::TTag kValueTypes[] = {
    zanrip::TTag::Integer,     zanrip::TTag::OctetString, zanrip::TTag::Null,           zanrip::TTag::Gauge,
    zanrip::TTag::EndOfMibView, zanrip::TTag::NoSuchObject, zanrip::TTag::NoSuchInstance, zanrip::TTag::ObjectId,
    zanrip::TTag::Counter,     zanrip::TTag::TimeTicks,   zanrip::TTag::IpAddress,      zanrip::TTag::Sequence};
constexpr std::int32_t kRepetitions[] = {1, 2, 5, 25};

class FuzzTransport : public zanrip::fdb::WalkTransport {
 public:
  explicit FuzzTransport(TReader& in) : in_(in) {}

  bool Open(std::string_view, std::string_view, std::string&) override { return true; }

  Event Send(std::string_view datagram) override {
    ++sent;
    zanrip::TSNMPRec request;
    Check(request.DecodeMessage(datagram));
    Check(request.PduType == zanrip::TTag::GetBulkRequest || request.PduType == zanrip::TTag::GetNextRequest);
    Check(!request.Bindings.empty());
    // Datagrams not read during earlier attempts stay, as late ones would.
    if (in_.AtEnd()) return Event::Done;
    for (;;) {
      const std::uint8_t flags = in_.Byte();
      const int kind = flags & 3;
      if (kind == 3) return Event::Unreachable;
      if (kind == 1) {
        const std::size_t length = in_.Byte() | (static_cast<std::size_t>(in_.Byte()) << 8);
        queue_.push_back({std::string(in_.Take(length)), (flags & 4) == 0});
      } else if (kind == 0) {
        queue_.push_back({Built(request, (flags & 8) != 0), (flags & 4) == 0});
      }
      if ((flags & 16) == 0 || in_.AtEnd()) break;
    }
    return Event::Done;
  }

  Event Receive(std::int32_t, std::string& datagram, bool& fromSwitch) override {
    if (queue_.empty()) return Event::Lost;
    datagram = std::move(queue_.front().bytes);
    fromSwitch = queue_.front().fromSwitch;
    queue_.pop_front();
    return Event::Done;
  }

  std::int64_t sent = 0;

 private:
  struct Datagram {
    std::string bytes;
    bool fromSwitch;
  };

  std::string Built(const zanrip::TSNMPRec& request, bool otherId) {
    zanrip::TSNMPRec reply;
    reply.Version = request.Version;
    reply.Community = request.Community;
    reply.PduType = zanrip::TTag::GetResponse;
    reply.RequestId = otherId ? request.RequestId + 1 : request.RequestId;
    reply.ErrorStatus = in_.Byte() % 20;
    reply.ErrorIndex = in_.Byte() % 8;
    const int count = in_.Byte() % 64;
    for (int i = 0; i < count && !in_.AtEnd(); ++i) {
      const std::uint8_t mode = in_.Byte() % 3;
      std::string arcs;
      const int arcCount = in_.Byte() % 150;
      for (int a = 0; a < arcCount; ++a) arcs += "." + std::to_string(Arc());
      const std::string& asked = request.Bindings[static_cast<std::size_t>(i) % request.Bindings.size()].Oid;
      std::string oid = mode == 0 ? asked + arcs : mode == 1 ? (arcs.empty() ? "" : arcs.substr(1)) : asked;
      const zanrip::TTag type = kValueTypes[in_.Byte() % std::size(kValueTypes)];
      const std::string value(in_.Take(in_.Byte()));
      reply.AddBinding(oid, value, type);
    }
    return reply.EncodeMessage();
  }

  // One byte, or 0xFF and the arc's 32 bits, little endian.
  std::uint32_t Arc() {
    const std::uint8_t b = in_.Byte();
    if (b != 0xFF) return b;
    std::uint32_t arc = 0;
    for (int i = 0; i < 4; ++i) arc |= static_cast<std::uint32_t>(in_.Byte()) << (8 * i);
    return arc;
  }

  TReader& in_;
  std::deque<Datagram> queue_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zanrip::fdb;
  TReader in(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::uint8_t header = in.Byte();
  SwitchSpec switchSpec;
  switchSpec.Text = switchSpec.Host = "fuzz";
  switchSpec.Community = "public";
  switchSpec.Version = (header & 1) != 0 ? SnmpVersion::V1 : SnmpVersion::V2c;
  const int extra = (header >> 6) & 3;
  switchSpec.Arp = extra == 2 ? ArpMode::Also : extra == 3 ? ArpMode::Only : ArpMode::Off;
  WalkOptions options;
  options.TimeoutMs = 0;
  options.Rate = 0;
  options.VlanCommunities = (header & 2) != 0;
  options.MaxRepetitions = kRepetitions[(header >> 2) & 3];
  options.Retries = (header >> 4) & 3;
  options.MaxEntries = 40;
  options.Neighbours = extra == 1;

  FuzzTransport transport(in);
  const SwitchResult result = WalkSwitch(switchSpec, options, WalkControl{}, transport);

  Check(result.Requests == transport.sent);
  // A complete switch has no detail, but for the note that it was read with
  // GetNext.
  Check((result.Result == Outcome::Complete) ==
        (result.Detail.empty() || result.Detail == "GetBulk unanswered: read with GetNext"));
  Check(!result.Cancelled);
  // One LLDP and one CDP neighbour at most per row of their tables.
  Check(result.Neighbours.size() <= 2 * static_cast<std::size_t>(options.MaxEntries));
  Check(options.Neighbours || (result.Neighbours.empty() && result.Aggregates.empty()));
  Check(result.Result != Outcome::HostNotFound);
  // Addresses only when asked for; a router adds no entries; each kept
  // address paired with a unicast MAC, each (address, MAC) once.
  Check(switchSpec.Arp != ArpMode::Off || result.Addresses.empty());
  Check(switchSpec.Arp != ArpMode::Only || result.Entries.empty());
  Check(result.Addresses.size() <= 2 * static_cast<std::size_t>(options.MaxEntries));
  std::set<std::pair<IpAddress, MacAddress>> pairs;
  for (const AddressEntry& n : result.Addresses) {
    Check((n.Mac[0] & 1) == 0);
    Check(n.Address.Family == 4 || n.Address.Family == 6);
    Check(pairs.emplace(n.Address, n.Mac).second);
  }
  // Each table stops at its limit; per-VLAN bridges are read one by one.
  if (!result.PerVlanBridges) Check(result.Entries.size() <= static_cast<std::size_t>(options.MaxEntries));
  std::set<std::string> vlans;
  std::set<std::int64_t> assumed;
  for (const FdbEntry& e : result.Entries) {
    if (!e.Vlan.empty()) vlans.insert(e.Vlan);
    if (e.Assumed) {
      Check(e.Port && e.IfIndex && *e.Port == *e.IfIndex && *e.Port != 0);
      assumed.insert(*e.Port);
    }
    if (e.IfIndex) Check(e.Port && *e.Port != 0);
    if (!e.IfName.empty()) Check(e.IfIndex.has_value());
    Check(result.PerVlanBridges ? e.FdbId == 0 : true);
  }
  // FailedVlans: per-VLAN bridges only, ascending, never on a complete walk.
  Check(result.FailedVlans.empty() || result.PerVlanBridges);
  Check(result.Result != Outcome::Complete || result.FailedVlans.empty());
  for (std::size_t i = 1; i < result.FailedVlans.size(); ++i) Check(result.FailedVlans[i - 1] < result.FailedVlans[i]);
  if (result.PerVlanBridges) {
    // Vlans counts those read whole: each VLAN with entries is one of them
    // or failed (or the one the walk ended in).
    std::size_t whole = 0;
    for (const std::string& vlan : vlans) {
      Check(vlan.find('+') == std::string::npos);
      const auto id = static_cast<std::uint32_t>(std::stoul(vlan));
      if (!std::binary_search(result.FailedVlans.begin(), result.FailedVlans.end(), id)) ++whole;
    }
    Check(whole <= static_cast<std::size_t>(result.Vlans) + 1);
    if (result.Result == Outcome::Complete) Check(whole <= static_cast<std::size_t>(result.Vlans));
  } else {
    Check(result.Vlans == static_cast<std::int64_t>(vlans.size()));
  }
  Check(result.AssumedPorts == static_cast<std::int64_t>(assumed.size()));
  Check(result.Skipped >= 0);
  return 0;
}
