// Fuzz target for the clean and to-table steps: every input line goes through
// CleanRow, ParseSemicolonRow, StatusText and ExportLine; then the input is
// cut into three fields and written as the walk writes a raw row, and the two
// steps must give those fields back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/row_logic.h"
#include "fuzz_input.h"

namespace {

using zanrip::fuzz::Check;

void CheckLine(std::string_view line) {
  const std::string cleaned = zanrip::CleanRow(std::string(line));
  // Two quotes removed and two three-byte separators made one byte each, at most.
  Check(cleaned.size() <= line.size() && cleaned.size() + 6 >= line.size());

  const zanrip::TTableRow row = zanrip::ParseSemicolonRow(line);
  const std::size_t first = line.find(';');
  Check(row.Mac.find(';') == std::string::npos);
  if (first == std::string_view::npos) {
    Check(row.Mac.empty() && row.Interface.empty() && !row.StatusChar);
  } else {
    Check(line.substr(0, first) == row.Mac);
    Check(line.substr(first + 1, row.Interface.size()) == row.Interface);
    const std::size_t second = line.find(';', first + 1);
    Check(row.StatusChar.has_value() == (second != std::string_view::npos && second + 1 < line.size()));
    if (row.StatusChar) Check(*row.StatusChar == line[second + 1]);
  }
  const auto status = zanrip::StatusText(row.StatusChar);
  if (status) Check(row.StatusChar && *row.StatusChar >= '1' && *row.StatusChar <= '4');
  const std::string status_text = status.value_or("");
  const std::optional<std::string> exported = zanrip::ExportLine(row.Mac, row.Interface, status_text);
  const bool blank = row.Mac.empty() && row.Interface.empty() && status_text.empty();
  Check(exported.has_value() != blank);
  if (exported)
    Check(exported->size() == row.Mac.size() + row.Interface.size() + status_text.size() + 27);
}

// The walk puts values holding '"', ',' or ';' in hex, so a raw row's fields
// never hold them.
std::string FieldFrom(std::string_view text) {
  std::string field(text);
  std::erase_if(field, [](char c) { return c == '"' || c == ';' || c == ',' || c == '\n' || c == '\r'; });
  return field;
}

void CheckRoundTrip(std::string_view input) {
  std::vector<std::string> fields;
  while (fields.size() < 2) {
    const std::size_t tab = input.find('\t');
    if (tab == std::string_view::npos) break;
    fields.push_back(FieldFrom(input.substr(0, tab)));
    input.remove_prefix(tab + 1);
  }
  fields.push_back(FieldFrom(input));
  std::string raw;
  for (const std::string& f : fields) raw += (raw.empty() ? "\"" : ",\"") + f + "\"";

  const zanrip::TTableRow row = zanrip::ParseSemicolonRow(zanrip::CleanRow(raw));
  if (fields.size() == 1) {
    Check(row.Mac.empty() && row.Interface.empty() && !row.StatusChar);
    return;
  }
  Check(row.Mac == fields[0]);
  Check(row.Interface == fields[1]);
  if (fields.size() == 3 && !fields[2].empty()) {
    Check(row.StatusChar == fields[2][0]);
  } else {
    Check(!row.StatusChar);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckRoundTrip(text);
  for (;;) {
    const std::size_t end = text.find('\n');
    CheckLine(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}
