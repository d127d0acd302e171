// What one switch's walk keeps of each table it reads, one reader per
// table, and how the entries are completed from them. Internal to the
// walker; no I/O.
//
// Each reader's Add is a column sink: it takes one binding (the index arcs
// after the column's OID, any of them perhaps above 32 bits) and says why
// the walk must stop, if it must: more than maxEntries rows in its table, or
// the switch's text bound reached. Each counts what it skipped (walker.h
// says what counts).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "fdb/model.h"
#include "fdb/walk/walk_columns.h"
#include "fdb/walk/walk_entries.h"
#include "snmp/pdu_codec.h"

namespace zanrip::fdb {

// An integer value as the agent meant it: INTEGER signed, Counter, Gauge and
// TimeTicks unsigned. Anything else is no number.
std::optional<std::int64_t> IntegerValue(const pdu::TBinding& binding);

// The bytes of text a switch may hold; once a charge does not fit, it is
// full for good.
class TextBudget {
 public:
  explicit TextBudget(std::int64_t maxBytes) : left_(maxBytes) {}
  bool Charge(std::size_t n);
  bool Full() const { return full_; }

 private:
  std::int64_t left_;
  bool full_ = false;
};

// dot1qTpFdbTable or dot1dTpFdbTable (columns 0 port, 1 status) into the
// switch's entries; a MAC met again in the same table fills the same entry.
// Each column's indexes ascend (the column walk ends a walk that goes back),
// so an index one column met is met by the other, if at all, before that
// one passes it: each column's entries wait in a short queue for the other.
class ForwardingTable {
 public:
  explicit ForwardingTable(std::int64_t maxEntries) : maxEntries_(maxEntries) {}
  // A table begins: Q-BRIDGE (index fdbId, MAC) or BRIDGE-MIB (MAC), its
  // entries' VLAN text.
  void Start(bool qbridge, std::string vlan);
  SinkStop Add(std::size_t column, std::span<const std::uint64_t> index, const pdu::TBinding& binding, bool fits,
               WalkEntries& entries, TextBudget& text);
  // Bad indexes count once each, over every table.
  std::int64_t Skipped() const { return static_cast<std::int64_t>(badIndexes_.size()) + skippedValues_; }

 private:
  struct Key {
    std::uint32_t FdbId;
    std::uint64_t Mac;
    auto operator<=>(const Key&) const = default;
  };
  struct Waiting {
    Key At;
    std::size_t Entry;
  };
  std::int64_t maxEntries_;
  bool qbridge_ = false;
  std::string vlan_;
  std::optional<std::uint32_t> vlanId_;  // vlan_ interned, once an entry needs it
  std::deque<Waiting> waiting_[2];       // per column: entries it made that the other has not met
  std::int64_t rows_ = 0;
  std::set<std::vector<std::uint64_t>> badIndexes_;
  std::int64_t skippedValues_ = 0;
};

// dot1dBasePortIfIndex: bridge port to ifIndex, of the bridge being read.
class PortMap {
 public:
  explicit PortMap(std::int64_t maxEntries) : maxEntries_(maxEntries) {}
  void Clear();
  SinkStop Add(std::span<const std::uint64_t> index, const pdu::TBinding& binding, bool fits);
  const std::int64_t* Find(std::int64_t port) const;
  // The ports of other not known here yet (the first VLAN that maps a port
  // names it).
  void Merge(const PortMap& other) { ifIndex_.insert(other.ifIndex_.begin(), other.ifIndex_.end()); }
  std::int64_t Skipped() const { return skipped_; }

 private:
  std::int64_t maxEntries_;
  std::map<std::int64_t, std::int64_t> ifIndex_;
  std::int64_t rows_ = 0;
  std::int64_t skipped_ = 0;
};

// ifName (column 0) and ifDescr (column 1) by ifIndex.
class InterfaceNames {
 public:
  explicit InterfaceNames(std::int64_t maxEntries) : maxEntries_(maxEntries) {}
  SinkStop Add(std::size_t column, std::span<const std::uint64_t> index, const pdu::TBinding& binding, TextBudget& text);
  bool Knows(std::int64_t ifIndex) const { return name_.count(ifIndex) != 0 || descr_.count(ifIndex) != 0; }
  // ifName when not empty, else ifDescr; null when neither.
  const std::string* NameOf(std::int64_t ifIndex) const;
  const std::map<std::int64_t, std::string>& IfNames() const { return name_; }
  const std::map<std::int64_t, std::string>& IfDescrs() const { return descr_; }
  std::int64_t Skipped() const { return skipped_; }

 private:
  std::int64_t maxEntries_;
  std::map<std::int64_t, std::string> name_;
  std::map<std::int64_t, std::string> descr_;
  std::int64_t nameRows_ = 0;
  std::int64_t descrRows_ = 0;
  std::int64_t skipped_ = 0;
};

// dot1qVlanFdbId: the valid VLANs naming each fdbId.
class VlanMap {
 public:
  explicit VlanMap(std::int64_t maxEntries) : maxEntries_(maxEntries) {}
  SinkStop Add(std::span<const std::uint64_t> index, const pdu::TBinding& binding, bool fits);
  // The VLANs of fdbId ascending, "+"-joined; the fdbId itself without any.
  std::string Text(std::uint32_t fdbId);
  std::int64_t Skipped() const { return skipped_; }

 private:
  std::int64_t maxEntries_;
  // Two bytes a row, whatever the agent sends; sorted once asked for.
  std::unordered_map<std::uint32_t, std::vector<std::uint16_t>> vlansOf_;
  std::int64_t rows_ = 0;
  std::int64_t skipped_ = 0;
};

// vtpVlanState: the operational VLANs that have a bridge of their own.
class VtpVlans {
 public:
  explicit VtpVlans(std::int64_t maxEntries) : maxEntries_(maxEntries) {}
  SinkStop Add(std::span<const std::uint64_t> index, const pdu::TBinding& binding, bool fits);
  const std::set<std::uint32_t>& Operational() const { return vlans_; }
  std::int64_t Skipped() const { return skipped_; }

 private:
  std::int64_t maxEntries_;
  std::set<std::uint32_t> vlans_;
  std::int64_t rows_ = 0;
  std::int64_t skipped_ = 0;
};

// Ports of the entries from `from` on: ifIndex from the port map (or, for a
// port the map lacks but the names know, the same number, Assumed, added to
// assumed) and the interface's name, while the text bound allows.
void MapPorts(WalkEntries& entries, std::size_t from, const PortMap& ports, const InterfaceNames& names,
              std::set<std::int64_t>& assumed, TextBudget& text);

// The Q-BRIDGE entries in [from, to): their VLAN texts from the VLAN map,
// each fdbId's text charged once; past the text bound an entry gets none.
void NameVlans(WalkEntries& entries, std::size_t from, std::size_t to, VlanMap& vlans, TextBudget& text);

}  // namespace zanrip::fdb
