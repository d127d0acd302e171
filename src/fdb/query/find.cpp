/*
 * Turns the arguments of a find into a filter, picks the table rows it matches and settles the
 * exit code. SplitFindPositionals decides whether the first argument is a query list, which
 * ParseFindList reads, or already a host. SelectRows then takes that filter over the switches'
 * results, sorts the rows by MAC, marks those that look like the device's own port and words a
 * line for each query that met nothing. FindExitCode comes last, as it needs both the results and
 * those lines.
 */
#include "fdb/query/find.h"

#include <algorithm>

#include "fdb/report/exit_codes.h"

namespace zanrip::fdb {

namespace {

// Bytes outside A-Z, those of UTF-8 sequences included, pass unchanged, so the result does not
// depend on the locale.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// A substring search that ignores ASCII case. An empty part is found in every name, as the inner
// loop ends at once with i equal to its size 0.
bool VendorHolds(std::string_view name, std::string_view part) {
  if (part.size() > name.size()) return false;
  for (std::size_t start = 0; start + part.size() <= name.size(); ++start) {
    std::size_t i = 0;
    while (i < part.size() && LowerAscii(name[start + i]) == LowerAscii(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

// One address within one prefix is enough. With no addresses the answer is false, so without an
// address book SelectRows picks nothing by address.
bool AddressQueryHolds(const AddressQuery& query, std::span<const IpAddress> addresses) {
  for (const IpAddress& address : addresses) {
    for (const AddressPrefix& prefix : query.Prefixes) {
      if (prefix.Holds(address)) return true;
    }
  }
  return false;
}

std::string UnmatchedAddressLine(const AddressQuery& query, bool known) {
  if (known) return "no row matches " + query.Text;
  if (query.IsName) return query.Text + ": no device has its addresses in its ARP or neighbour table";
  if (query.IsPrefix) return query.Text + ": no device has an address of this prefix in its ARP or neighbour table";
  return query.Text + ": no device has this address in its ARP or neighbour table";
}

// Rows refer to results by index (switch, then entry), so the selection is only meaningful beside
// the same, unchanged results.
FindSelection SelectRows(const std::vector<SwitchResult>& results,
                         const std::vector<std::vector<std::optional<std::int64_t>>>& portMacs,
                         const FindFilter& filter, const VendorOf& vendorOf, const RunRoles* roles,
                         const AddressBook* book) {
  FindSelection selection;
  std::vector<bool> queryHit(filter.Queries.size(), false);
  std::vector<bool> addressHit(filter.Addresses.size(), false);
  for (std::size_t s = 0; s < results.size(); ++s) {
    const std::vector<FdbEntry>& entries = results[s].Entries;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const MacAddress& mac = entries[e].Mac;
      const std::span<const IpAddress> addresses =
          book != nullptr ? book->AddressesOf(mac) : std::span<const IpAddress>();
      // MAC and address queries are alternatives: one match picks the row. The vendor is a further
      // condition on top, and it is the only one when the filter holds no queries.
      bool picked = filter.Empty();
      for (std::size_t q = 0; q < filter.Queries.size() && !picked; ++q) picked = filter.Queries[q].Matches(mac);
      for (std::size_t q = 0; q < filter.Addresses.size() && !picked; ++q)
        picked = AddressQueryHolds(filter.Addresses[q], addresses);
      if (!picked) continue;
      if (filter.Vendor && !VendorHolds(vendorOf(mac), *filter.Vendor)) continue;
      // The picking loops stop at the first match, so each query is tried again here; otherwise a
      // row matching two queries would leave the second reported as unmatched. Rows the vendor
      // test dropped do not count as hits, hence the vendor note in the messages.
      for (std::size_t q = 0; q < filter.Queries.size(); ++q) {
        if (filter.Queries[q].Matches(mac)) queryHit[q] = true;
      }
      for (std::size_t q = 0; q < filter.Addresses.size(); ++q) {
        if (AddressQueryHolds(filter.Addresses[q], addresses)) addressHit[q] = true;
      }
      FindRow row;
      row.Switch = s;
      row.Entry = e;
      // portMacs may be shorter than results; a row it does not cover keeps no count and sorts
      // behind the counted rows of its MAC.
      if (s < portMacs.size() && e < portMacs[s].size()) row.PortMacs = portMacs[s][e];
      if (roles != nullptr) row.Role = roles->Of(s, entries[e]);
      selection.Rows.push_back(row);
    }
  }

  // Within one MAC, counts 3, none, 1 become 1, 3, none. Switch and entry break ties, so no two
  // rows compare equal and the order is the same on each run.
  std::sort(selection.Rows.begin(), selection.Rows.end(), [&](const FindRow& a, const FindRow& b) {
    const MacAddress& macA = results[a.Switch].Entries[a.Entry].Mac;
    const MacAddress& macB = results[b.Switch].Entries[b.Entry].Mac;
    if (macA != macB) return macA < macB;
    if (a.PortMacs.has_value() != b.PortMacs.has_value()) return a.PortMacs.has_value();
    // Both counts are present or both absent here. Two absent ones compare equal, so neither is
    // dereferenced.
    if (a.PortMacs != b.PortMacs) return *a.PortMacs < *b.PortMacs;
    if (a.Switch != b.Switch) return a.Switch < b.Switch;
    return a.Entry < b.Entry;
  });

  // Sorted so, the first row of each MAC holds its smallest port_macs.
  for (std::size_t first = 0; first < selection.Rows.size();) {
    const MacAddress& mac = results[selection.Rows[first].Switch].Entries[selection.Rows[first].Entry].Mac;
    std::size_t last = first;
    while (last < selection.Rows.size() &&
           results[selection.Rows[last].Switch].Entries[selection.Rows[last].Entry].Mac == mac) {
      ++last;
    }
    // Without roles, the rows that share the smallest count are marked: with counts 2, 2, 5, none,
    // the first two. If the first row has no count, no row of this MAC has one, and none is
    // marked.
    if (roles == nullptr) {
      const std::optional<std::int64_t> smallest = selection.Rows[first].PortMacs;
      if (smallest) {
        for (std::size_t i = first; i < last && selection.Rows[i].PortMacs == smallest; ++i) {
          selection.Rows[i].Access = true;
        }
      }
      first = last;
      continue;
    }
    const auto is = [&](std::size_t i, std::string_view role) {
      return selection.Rows[i].Role != nullptr && selection.Rows[i].Role->Role == role;
    };
    // With roles, the smallest count among edge rows decides, even if an uplink has a smaller one:
    // uplink 1, edge 3, edge 3, edge 7 marks the two edges with 3. An edge row without a count
    // cannot be chosen.
    std::optional<std::size_t> edge;
    std::optional<std::size_t> uplink;
    for (std::size_t i = first; i < last; ++i) {
      if (!edge && is(i, "edge") && selection.Rows[i].PortMacs) edge = i;
      if (!uplink && is(i, "uplink")) uplink = i;
    }
    if (edge) {
      for (std::size_t i = *edge; i < last; ++i) {
        if (is(i, "edge") && selection.Rows[i].PortMacs == selection.Rows[*edge].PortMacs) selection.Rows[i].Access = true;
      }
    } else if (uplink) {
      // An index into Rows, at most one per MAC, so Rows must not be reordered after this.
      selection.UplinksOnly.push_back(*uplink);
    }
    first = last;
  }

  const std::string vendorNote = filter.Vendor ? " with vendor \"" + *filter.Vendor + "\"" : std::string();
  if (filter.Empty()) {
    if (selection.Rows.empty() && filter.Vendor) {
      selection.Unmatched.push_back("no row with vendor \"" + *filter.Vendor + "\"");
    }
  } else {
    // The list's parts in their order: MAC queries fill the places the
    // address queries leave.
    std::vector<std::pair<std::size_t, std::string>> lines;
    std::vector<bool> taken;
    for (const AddressQuery& query : filter.Addresses) {
      if (query.Place >= taken.size()) taken.resize(query.Place + 1, false);
      taken[query.Place] = true;
    }
    // For a list of MAC, address, MAC, taken is {false, true}, so the two MAC queries get places 0
    // and 2. This relies on Queries being in list order and on each part yielding one query.
    std::size_t place = 0;
    for (std::size_t q = 0; q < filter.Queries.size(); ++q, ++place) {
      while (place < taken.size() && taken[place]) ++place;
      if (!queryHit[q]) lines.emplace_back(place, "no row matches " + QueryNameForMessage(filter.Queries[q]) + vendorNote);
    }
    for (std::size_t q = 0; q < filter.Addresses.size(); ++q) {
      if (addressHit[q]) continue;
      const AddressQuery& query = filter.Addresses[q];
      // Tells an address that some device holds, though no row was selected for it, from one the
      // book has never seen.
      bool known = false;
      for (const AddressPrefix& prefix : query.Prefixes)
        known = known || (book != nullptr && book->KnowsWithin(prefix));
      lines.emplace_back(query.Place, UnmatchedAddressLine(query, known) + vendorNote);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [at, line] : lines) selection.Unmatched.push_back(std::move(line));
  }
  return selection;
}

// An incomplete switch outweighs an unmatched query, since the missing row may be in a table that
// was not read.
int FindExitCode(const std::vector<SwitchResult>& results, const FindSelection& selection) {
  for (const SwitchResult& result : results) {
    if (result.Result != Outcome::Complete) return kExitIncomplete;
  }
  return selection.Unmatched.empty() ? kExitComplete : kExitNoMatch;
}

// All or nothing: one bad part drops the queries read before it. A part is tried as a MAC query,
// then an address, then a prefix, and the first reader to accept it wins.
FindListParse ParseFindList(std::string_view text) {
  FindListParse result;
  std::size_t start = 0;
  for (std::size_t place = 0;; ++place) {
    const std::size_t end = text.find(',', start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    if (std::optional<MacQuery> mac = ParseMacQuery(part)) {
      result.Queries.push_back(std::move(*mac));
    } else if (const std::optional<IpAddress> address = ParseAddress(part)) {
      AddressQuery query;
      query.Text = std::string(part);
      // A single address becomes a prefix of full length, so matching needs no separate case for
      // it.
      query.Prefixes.push_back({*address, address->Family == 4 ? 32 : 128});
      // Counted from 0 over all parts, MAC ones included; SelectRows orders its messages by it.
      query.Place = place;
      result.Addresses.push_back(std::move(query));
    } else if (const std::optional<AddressPrefix> prefix = ParsePrefix(part)) {
      AddressQuery query;
      query.Text = std::string(part);
      query.Prefixes.push_back(*prefix);
      query.IsPrefix = true;
      query.Place = place;
      result.Addresses.push_back(std::move(query));
    } else {
      // The MAC reader's message, which quotes the part and its place.
      result.Queries.clear();
      result.Addresses.clear();
      result.Error = "not a MAC address or prefix: \"" + std::string(part) + "\"";
      if (text.find(',') != std::string_view::npos)
        result.Error += " (part " + std::to_string(place + 1) + " of the list \"" + std::string(text) + "\")";
      return result;
    }
    if (end == std::string_view::npos) return result;
    // After a trailing comma start equals text.size(), which substr allows, so the empty last part
    // is still read.
    start = end + 1;
  }
}

// A first argument that does not parse is an error only when neither a vendor nor names were
// given. Given "sw1 sw2" and a vendor, both become hosts; without one, the parse error for "sw1"
// is returned.
FindPositionals SplitFindPositionals(const std::vector<std::string>& positionals,
                                     std::optional<std::string> vendor, bool hasNames) {
  FindPositionals split;
  // The tests below must read split.Filter.Vendor: a moved-from optional still reports a value if
  // it had one.
  split.Filter.Vendor = std::move(vendor);
  std::size_t firstHost = 0;
  if (!positionals.empty()) {
    FindListParse parse = ParseFindList(positionals.front());
    if (parse.Error.empty()) {
      split.Filter.Queries = std::move(parse.Queries);
      split.Filter.Addresses = std::move(parse.Addresses);
      firstHost = 1;
    } else if (!split.Filter.Vendor && !hasNames) {
      split.Error = std::move(parse.Error);
      return split;
    }
  } else if (!split.Filter.Vendor && !hasNames) {
    split.Error = "no MAC query given";
    return split;
  }
  split.Hosts.assign(positionals.begin() + static_cast<std::ptrdiff_t>(firstHost), positionals.end());
  return split;
}

}  // namespace zanrip::fdb
