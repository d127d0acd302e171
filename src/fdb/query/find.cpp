#include "fdb/query/find.h"

#include <algorithm>

#include "fdb/report/exit_codes.h"

namespace zanrip::fdb {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool VendorHolds(std::string_view name, std::string_view part) {
  if (part.size() > name.size()) return false;
  for (std::size_t start = 0; start + part.size() <= name.size(); ++start) {
    std::size_t i = 0;
    while (i < part.size() && LowerAscii(name[start + i]) == LowerAscii(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

FindSelection SelectRows(const std::vector<SwitchResult>& results,
                         const std::vector<std::vector<std::optional<std::int64_t>>>& portMacs,
                         const FindFilter& filter, const VendorOf& vendorOf, const RunRoles* roles) {
  FindSelection selection;
  std::vector<bool> queryHit(filter.Queries.size(), false);
  for (std::size_t s = 0; s < results.size(); ++s) {
    const std::vector<FdbEntry>& entries = results[s].Entries;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const MacAddress& mac = entries[e].Mac;
      bool picked = filter.Queries.empty();
      for (std::size_t q = 0; q < filter.Queries.size() && !picked; ++q) picked = filter.Queries[q].Matches(mac);
      if (!picked) continue;
      if (filter.Vendor && !VendorHolds(vendorOf(mac), *filter.Vendor)) continue;
      for (std::size_t q = 0; q < filter.Queries.size(); ++q) {
        if (filter.Queries[q].Matches(mac)) queryHit[q] = true;
      }
      FindRow row;
      row.Switch = s;
      row.Entry = e;
      if (s < portMacs.size() && e < portMacs[s].size()) row.PortMacs = portMacs[s][e];
      if (roles != nullptr) row.Role = roles->Of(s, entries[e]);
      selection.Rows.push_back(row);
    }
  }

  std::sort(selection.Rows.begin(), selection.Rows.end(), [&](const FindRow& a, const FindRow& b) {
    const MacAddress& macA = results[a.Switch].Entries[a.Entry].Mac;
    const MacAddress& macB = results[b.Switch].Entries[b.Entry].Mac;
    if (macA != macB) return macA < macB;
    if (a.PortMacs.has_value() != b.PortMacs.has_value()) return a.PortMacs.has_value();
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
      selection.UplinksOnly.push_back(*uplink);
    }
    first = last;
  }

  const std::string vendorNote = filter.Vendor ? " with vendor \"" + *filter.Vendor + "\"" : std::string();
  if (filter.Queries.empty()) {
    if (selection.Rows.empty() && filter.Vendor) {
      selection.Unmatched.push_back("no row with vendor \"" + *filter.Vendor + "\"");
    }
  } else {
    for (std::size_t q = 0; q < filter.Queries.size(); ++q) {
      if (!queryHit[q]) selection.Unmatched.push_back("no row matches " + QueryNameForMessage(filter.Queries[q]) + vendorNote);
    }
  }
  return selection;
}

int FindExitCode(const std::vector<SwitchResult>& results, const FindSelection& selection) {
  for (const SwitchResult& result : results) {
    if (result.Result != Outcome::Complete) return kExitIncomplete;
  }
  return selection.Unmatched.empty() ? kExitComplete : kExitNoMatch;
}

FindPositionals SplitFindPositionals(const std::vector<std::string>& positionals,
                                     std::optional<std::string> vendor) {
  FindPositionals split;
  split.Filter.Vendor = std::move(vendor);
  std::size_t firstHost = 0;
  if (!positionals.empty()) {
    QueryListParse parse = ParseQueryList(positionals.front());
    if (parse.Error.empty()) {
      split.Filter.Queries = std::move(parse.Queries);
      firstHost = 1;
    } else if (!split.Filter.Vendor) {
      split.Error = std::move(parse.Error);
      return split;
    }
  } else if (!split.Filter.Vendor) {
    split.Error = "no MAC query given";
    return split;
  }
  split.Hosts.assign(positionals.begin() + static_cast<std::ptrdiff_t>(firstHost), positionals.end());
  return split;
}

}  // namespace zanrip::fdb
