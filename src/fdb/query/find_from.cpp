/*
 * Works in passes over the tables of the saved files. The first pass joins the switches of all
 * files into one list; the second tests every row against the queries and collects the MACs that
 * answer; the third gathers the rows of those MACs, which are then sorted and given their access
 * mark. The result is turned into a sheet, rendered in the wanted format, and followed by the
 * notes and the exit code. Extra columns are reached by their position in FromKeepColumns, so the
 * files must have been read with that same list.
 */
#include "fdb/query/find_from.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <unordered_map>

#include "fdb/report/exit_codes.h"
#include "fdb/report/report.h"

namespace zanrip::fdb {

namespace {

// diff's own columns: the reader keeps them in every row.
constexpr std::string_view kDiffColumns[] = {"switch", "vlan", "mac", "vendor", "port", "ifname"};
// The extra columns that selection and access look at. FromKeepColumns asks for them even where
// the output columns do not include them.
constexpr std::string_view kRole = "role";
constexpr std::string_view kStatus = "status";
constexpr std::string_view kPortMacs = "port_macs";
constexpr std::string_view kIps = "ips";
constexpr std::string_view kNames = "names";

bool IsDiffColumn(std::string_view name) {
  return std::find(std::begin(kDiffColumns), std::end(kDiffColumns), name) != std::end(kDiffColumns);
}

// The whole text must be a decimal number that fits: "12" gives 12, while "", "12a", "+5" and an
// overflowing number give nothing.
std::optional<std::int64_t> NumberOf(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Host names compare without ASCII case and one trailing dot.
bool SameName(std::string_view a, std::string_view b) {
  // The size check keeps a name that is just "." as it is. Only one dot goes, so "SW1." equals
  // "sw1" but "sw1.." does not.
  if (a.size() > 1 && a.back() == '.') a.remove_suffix(1);
  if (b.size() > 1 && b.back() == '.') b.remove_suffix(1);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Calls each for every word between spaces. Runs of spaces and spaces at the ends yield no empty
// words: "a  b" gives "a" and "b".
template <typename Each>
void ForEachWord(std::string_view text, const Each& each) {
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    if (space != 0) each(text.substr(0, space));
    // The last word has no space after it. Going on would add 1 to npos, which wraps to 0, and the
    // loop would never shorten the text.
    if (space == std::string_view::npos) return;
    text.remove_prefix(space + 1);
  }
}

// One output row, held as indexes into the files rather than as a copy. MayBeAccess is decided
// from the row and its file; Access can only be set once all rows of the MAC are together.
struct Picked {
  std::size_t File;
  std::size_t Row;
  std::uint32_t Switch;  // in the joined order
  std::uint64_t Mac;
  std::optional<std::int64_t> PortMacs;
  bool MayBeAccess;
  bool Access = false;
};

// Where each kept column sits among the file's extras.
struct Kept {
  // The order of these names is the order of a file's extras, so a position found here is the
  // index for Extra and HasColumn. At returns Names.size() for a name that is not kept, which the
  // caller has to check.
  std::vector<std::string> Names = FromKeepColumns();
  std::size_t At(std::string_view name) const {
    return static_cast<std::size_t>(std::find(Names.begin(), Names.end(), name) - Names.begin());
  }
};

}  // namespace

// Walk's columns come first, in their own order, then those of the five needed names that are
// still absent, so no needed name is added twice.
std::vector<std::string> FromKeepColumns() {
  std::vector<std::string> keep;
  for (const Column& column : WalkOutputColumns()) {
    if (!IsDiffColumn(column.Name)) keep.push_back(column.Name);
  }
  for (const std::string_view name : {kRole, kStatus, kPortMacs, kIps, kNames}) {
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) keep.emplace_back(name);
  }
  return keep;
}

FromAnswer FindFromFiles(const std::vector<DiffFile>& files, const FindFilter& filter, OutputFormat format,
                         MacFormat macFormat) {
  FromAnswer answer;
  const Kept kept;
  // FromKeepColumns puts these five names in the list in any case, so their positions need no
  // check for "not found".
  const std::size_t ipsAt = kept.At(kIps);
  const std::size_t namesAt = kept.At(kNames);
  const std::size_t roleAt = kept.At(kRole);
  const std::size_t statusAt = kept.At(kStatus);
  const std::size_t portMacsAt = kept.At(kPortMacs);

  // The switches joined in the order given; each file's indexes into them.
  TextTable switches;
  std::vector<std::string> outcomes;
  // switchOf[f][s] is the joined index of switch s of file f; rows carry only the index within
  // their own file.
  std::vector<std::vector<std::uint32_t>> switchOf(files.size());
  bool incomplete = false;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const DiffFile& file = files[f];
    for (std::uint32_t s = 0; s < file.Switches.Size(); ++s) {
      const std::uint32_t global = switches.Add(file.Switches[s]);
      if (outcomes.size() < switches.Size()) outcomes.resize(switches.Size());
      // A file with fewer outcomes than switches gives an empty outcome, which counts neither as
      // complete nor as incomplete.
      const std::string& outcome = s < file.Outcomes.size() ? file.Outcomes[s] : std::string();
      // An incomplete outcome wins over "complete" whichever file comes first, and "complete" only
      // fills an empty place. Of two different incomplete outcomes the later one stays.
      if (!outcome.empty() && (outcomes[global].empty() || outcome != "complete")) outcomes[global] = outcome;
      switchOf[f].push_back(global);
      if (!outcome.empty() && outcome != "complete") {
        answer.Notes.push_back(file.Name + ": " + file.Switches[s] + " was incomplete (" + outcome +
                               "): its rows may be missing");
        incomplete = true;
      }
    }
  }

  // Which rows answer which query; a MAC is picked when one of its rows is.
  std::vector<bool> queryHit(filter.Queries.size(), false);
  std::vector<bool> addressHit(filter.Addresses.size(), false);
  // Known is set before the vendor filter and hit after it, so the message can tell an address
  // nobody has from one whose rows the filter dropped.
  std::vector<bool> addressKnown(filter.Addresses.size(), false);
  std::unordered_map<std::uint64_t, bool> pickedMacs;
  std::vector<IpAddress> ips;
  std::vector<bool> holds(filter.Addresses.size());
  for (std::size_t f = 0; f < files.size(); ++f) {
    const DiffFile& file = files[f];
    for (std::size_t r = 0; r < file.Rows.size(); ++r) {
      const DiffRow& row = file.Rows[r];
      // With a vendor filter alone this is true for each row, and the vendor test below does the
      // choosing.
      bool picked = filter.Empty();
      // Stops at the first query that matches, which is enough to pick the row; the hits are
      // counted separately below.
      for (std::size_t q = 0; q < filter.Queries.size() && !picked; ++q) picked = filter.Queries[q].Matches(row.Mac);
      if (!filter.Addresses.empty()) {
        ips.clear();
        ForEachWord(file.Extra(r, ipsAt), [&](std::string_view word) {
          if (const std::optional<IpAddress> address = ParseAddress(word)) ips.push_back(*address);
        });
        const std::string_view names = file.Extra(r, namesAt);
        for (std::size_t q = 0; q < filter.Addresses.size(); ++q) {
          const AddressQuery& query = filter.Addresses[q];
          bool found = false;
          // A name is compared with the saved names, not by its addresses, so nothing has to be
          // resolved.
          if (query.IsName) {
            ForEachWord(names, [&](std::string_view name) { found = found || SameName(name, query.Text); });
          } else {
            found = AddressQueryHolds(query, ips);
          }
          holds[q] = found;
          if (found) addressKnown[q] = picked = true;
        }
      }
      if (!picked) continue;
      if (filter.Vendor && !VendorHolds(file.Vendors[row.Vendor], *filter.Vendor)) continue;
      // Only the presence of the key matters to the next pass.
      pickedMacs[MacNumber(row.Mac)] = true;
      // Marks all matching queries, not just the first: with "00:1b" and "00:1b:02", a row of
      // 00:1b:02:00:00:01 answers both and neither is reported as unmatched.
      for (std::size_t q = 0; q < filter.Queries.size(); ++q) {
        if (filter.Queries[q].Matches(row.Mac)) queryHit[q] = true;
      }
      for (std::size_t q = 0; q < filter.Addresses.size(); ++q) {
        if (holds[q]) addressHit[q] = true;
      }
    }
  }

  std::vector<Picked> rows;
  // A separate pass, because the row that answers an address query may come after other rows of
  // the same MAC, even in a later file, and those belong to the answer too.
  for (std::size_t f = 0; f < files.size() && !pickedMacs.empty(); ++f) {
    const DiffFile& file = files[f];
    // A walk with --no-neighbours writes the column empty: such a file has
    // no roles, and its fewest port_macs decide as they did live.
    bool hasRole = false;
    for (std::size_t r = 0; file.HasColumn[roleAt] && !hasRole && r < file.Rows.size(); ++r)
      hasRole = !file.Extra(r, roleAt).empty();
    for (std::size_t r = 0; r < file.Rows.size(); ++r) {
      const DiffRow& row = file.Rows[r];
      const std::uint64_t mac = MacNumber(row.Mac);
      if (pickedMacs.find(mac) == pickedMacs.end()) continue;
      // Tested again for each row, since two files may hold different vendor texts for one MAC.
      if (filter.Vendor && !VendorHolds(file.Vendors[row.Vendor], *filter.Vendor)) continue;
      const std::string_view status = file.Extra(r, statusAt);
      // Decided file by file: in a file with roles an uplink row can't be access, while in a
      // joined file without roles all rows compete.
      const bool mayBeAccess = !hasRole || (file.Extra(r, roleAt) == "edge" && status != "self" && status != "mgmt");
      rows.push_back({f, r, switchOf[f][row.Switch], mac, NumberOf(file.Extra(r, portMacsAt)), mayBeAccess});
    }
  }
  // File and Row settle the last ties, so the order is complete and a plain sort gives the same
  // result each time. When the counts are compared by value, both are present: one missing count
  // was handled before, and two missing ones are equal.
  std::sort(rows.begin(), rows.end(), [](const Picked& a, const Picked& b) {
    if (a.Mac != b.Mac) return a.Mac < b.Mac;
    if (a.PortMacs.has_value() != b.PortMacs.has_value()) return a.PortMacs.has_value();
    if (a.PortMacs != b.PortMacs) return *a.PortMacs < *b.PortMacs;
    if (a.Switch != b.Switch) return a.Switch < b.Switch;
    if (a.File != b.File) return a.File < b.File;
    return a.Row < b.Row;
  });
  // Each turn handles the run of rows of one MAC. With an uplink row of 1 and edge rows of 3 and
  // 8, fewest becomes 3 and only that edge row is marked; equal edge rows would all be marked.
  for (std::size_t first = 0; first < rows.size();) {
    std::size_t last = first;
    std::optional<std::int64_t> fewest;
    for (; last < rows.size() && rows[last].Mac == rows[first].Mac; ++last) {
      if (rows[last].MayBeAccess && rows[last].PortMacs && (!fewest || *rows[last].PortMacs < *fewest))
        fewest = rows[last].PortMacs;
    }
    // Without the test of fewest, a row with no count would equal the empty fewest and be marked.
    for (std::size_t i = first; i < last && fewest; ++i) rows[i].Access = rows[i].MayBeAccess && rows[i].PortMacs == fewest;
    first = last;
  }

  // The sheet: find's columns, each from the file's column of its name.
  Sheet sheet;
  sheet.Columns = WalkOutputColumns();
  sheet.Columns.push_back({"access"});
  std::vector<std::size_t> extraOf;
  // Columns that are not extras, such as "mac" or "access", get the position past the end here;
  // they are served by name below and never use it.
  for (const Column& column : sheet.Columns) extraOf.push_back(kept.At(column.Name));
  const std::vector<Column> walkColumns = WalkOutputColumns();
  const auto numberColumn = [](std::string_view name) {
    return name == "port" || name == "ifindex" || name == kPortMacs;
  };
  for (const Picked& picked : rows) {
    const DiffFile& file = files[picked.File];
    const DiffRow& row = file.Rows[picked.Row];
    std::vector<Cell> cells;
    for (std::size_t c = 0; c < sheet.Columns.size(); ++c) {
      const std::string& name = sheet.Columns[c].Name;
      if (name == "access") {
        cells.push_back(TextCell(picked.Access ? "yes" : ""));
        continue;
      }
      std::string_view text;
      bool present = true;
      if (name == "switch") text = switches[picked.Switch];
      else if (name == "vlan") text = file.Vlans[row.Vlan];
      else if (name == "vendor") text = file.Vendors[row.Vendor];
      else if (name == "port") text = file.Span(row.Port);
      else if (name == "ifname") text = file.Span(row.IfName);
      else if (name == "mac") {
        cells.push_back(TextCell(MacText(row.Mac, macFormat)));
        continue;
      } else {
        // A column this file lacks leaves the text empty.
        present = extraOf[c] < file.HasColumn.size() && file.HasColumn[extraOf[c]];
        if (present) text = file.Extra(picked.Row, extraOf[c]);
      }
      if (name == "assumed") {
        cells.push_back(FlagCell(text == "true"));
      } else if (numberColumn(name)) {
        const std::optional<std::int64_t> number = NumberOf(text);
        // Text that is no number is kept as text rather than lost; an empty text becomes an empty
        // cell.
        cells.push_back(number ? NumberCell(*number) : text.empty() ? Cell() : TextCell(std::string(text)));
      } else {
        cells.push_back(TextCell(std::string(text)));
      }
    }
    sheet.Rows.push_back(std::move(cells));
  }

  if (format == OutputFormat::Table) {
    answer.Text = SheetText(sheet, format, {});
  } else {
    RowStream stream(sheet.Columns, format, "entries");
    stream.Add(SheetRows(sheet), answer.Text);
    std::vector<std::string> items;
    if (format == OutputFormat::Json) {
      // Lists every joined switch, also those without a picked row.
      for (std::uint32_t s = 0; s < switches.Size(); ++s) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["host"] = switches[s];
        item["outcome"] = outcomes[s].empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(outcomes[s]);
        // The replace handler puts U+FFFD for bytes that are not valid UTF-8; the default handler
        // would throw.
        items.push_back(item.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
      }
    }
    stream.End(answer.Text, format == OutputFormat::Json ? "switches" : "", items);
  }

  // The queries that picked nothing, in the list's order (as live).
  std::vector<std::pair<std::size_t, std::string>> lines;
  std::vector<bool> taken;
  for (const AddressQuery& query : filter.Addresses) {
    if (query.Place >= taken.size()) taken.resize(query.Place + 1, false);
    taken[query.Place] = true;
  }
  const std::string vendorNote = filter.Vendor ? " with vendor \"" + *filter.Vendor + "\"" : std::string();
  std::size_t place = 0;
  for (std::size_t q = 0; q < filter.Queries.size(); ++q, ++place) {
    while (place < taken.size() && taken[place]) ++place;
    if (!queryHit[q]) lines.emplace_back(place, "no row matches " + QueryNameForMessage(filter.Queries[q]) + vendorNote);
  }
  for (std::size_t q = 0; q < filter.Addresses.size(); ++q) {
    if (!addressHit[q])
      lines.emplace_back(filter.Addresses[q].Place, UnmatchedAddressLine(filter.Addresses[q], addressKnown[q]) + vendorNote);
  }
  if (filter.Empty() && rows.empty() && filter.Vendor) lines.emplace_back(0, "no row with vendor \"" + *filter.Vendor + "\"");
  // MAC and address lines were added group by group; sorting by place brings them back into the
  // order typed.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const bool unmatched = !lines.empty();
  for (auto& [at, line] : lines) answer.Notes.push_back(std::move(line));
  // Incomplete comes before unmatched, since a query may have picked nothing only because rows are
  // missing.
  answer.ExitCode = incomplete ? kExitIncomplete : unmatched ? kExitNoMatch : kExitComplete;
  return answer;
}

}  // namespace zanrip::fdb
