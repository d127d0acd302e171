/*
 * Turns quoted three-column lines into cell values, and formats cells and times into output lines
 * and file names. CleanRow produces the semicolon form that ParseSemicolonRow splits, and the
 * status character found there becomes cell text through StatusText. The functions keep no state;
 * absent values travel as empty optionals.
 */
#include "results/row_logic.h"

#include <cstdio>

namespace zanrip {

namespace {

void EraseFirst(std::string& line, std::string_view pattern, std::string_view replacement) {
  const std::size_t at = line.find(pattern);
  if (at != std::string::npos) line.replace(at, pattern.size(), replacement);
}

std::string TwoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// Zero padding keeps the date at eight digits, so names sort by day: 2024, 3, 7 gives 20240307.
std::string DatePart(const TLocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.Year, t.Month, t.Day);
  return buf;
}

}  // namespace

// Traced on "AA","1","3": the opening quote goes, the two separators become semicolons, and the
// last quote goes, leaving AA;1;3. With only two columns the second replacement finds nothing and
// the result is AA;1.
std::string CleanRow(std::string line) {
  EraseFirst(line, "\"", "");
  EraseFirst(line, "\",\"", ";");
  EraseFirst(line, "\",\"", ";");
  EraseFirst(line, "\"", "");
  return line;
}

TTableRow ParseSemicolonRow(std::string_view line) {
  TTableRow row;
  const std::size_t first = line.find(';');
  if (first == std::string_view::npos) return row;
  row.Mac = std::string(line.substr(0, first));
  const std::size_t second = line.find(';', first + 1);
  if (second == std::string_view::npos) {
    // A row that lacks its status column (or a walk that broke off mid-row)
    // keeps its port and gets no status, rather than one guessed from the MAC.
    row.Interface = std::string(line.substr(first + 1));
    return row;
  }
  row.Interface = std::string(line.substr(first + 1, second - first - 1));
  // For AA;1;3 the semicolons are at 2 and 4, so the status is index 5. The check keeps a row
  // ending in its second semicolon from reading past the view. Characters after the first are
  // ignored.
  if (second + 1 < line.size()) row.StatusChar = line[second + 1];
  return row;
}

std::optional<std::string> StatusText(std::optional<char> statusChar) {
  if (!statusChar) return std::nullopt;
  switch (*statusChar) {
    case '1': return std::string("1");
    case '2': return std::string("2");
    case '3': return std::string("learned");
    case '4': return std::string("local");
    default: return std::nullopt;
  }
}

std::optional<std::string> ExportLine(std::string_view mac, std::string_view port, std::string_view status) {
  if (mac.empty() && port.empty() && status.empty()) return std::nullopt;
  std::string line;
  line.reserve(mac.size() + port.size() + status.size() + 26);
  line.append(mac).append(" at interface ").append(port).append(" with status ").append(status);
  return line;
}

std::string GridListingLine(const std::vector<std::string>& cells) {
  std::string line;
  // The last cell gets the separator too: a and b give "a; b; ", and no cells give an empty line.
  for (const std::string& cell : cells) line.append(cell).append("; ");
  return line;
}

// Without its extension the name can serve as a TNewName stem, where a number goes before the
// extension.
std::string ExportFileStem(const TLocalTime& t) {
  return "zanripresult_" + DatePart(t) + "_" + TwoDigits(t.Hour) + TwoDigits(t.Minute) + TwoDigits(t.Second);
}

std::string ExportFileName(const TLocalTime& t) { return ExportFileStem(t).append(kExportFileExtension); }

// Seconds are left out: 09:05:07 ends the name in _0905.
std::string BatchListingFileName(std::string_view host, const TLocalTime& t) {
  std::string name = "zanripresult_";
  name.append(host);
  name += '_';
  name += DatePart(t);
  name += '_';
  name += TwoDigits(t.Hour);
  name += TwoDigits(t.Minute);
  return name;
}

}  // namespace zanrip
