// Fuzz target for GetRowField and SplitText on arbitrary rows.
//
// Input: the first byte picks a separator length for SplitText; up to the
// first "\n\n" the lines are raw rows (any bytes); after it, tab-separated
// field texts that are written as a raw row the way the walk writes one, and
// GetRowField must give them back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/snmp_table_client.h"
#include "fuzz_input.h"

namespace {

using zanrip::fuzz::Check;

void CheckSplit(std::string_view text, std::string_view separator) {
  zanrip::TStringList list;
  list.Add("kept");
  zanrip::TSNMPTableClient::SplitText(text, separator, list);
  Check(list.Count() >= 2 && list[0] == "kept");
  std::string joined;
  for (int i = 1; i < list.Count(); ++i) {
    if (i > 1) joined += separator;
    joined += list[i];
  }
  Check(joined == text);
  if (separator.empty()) Check(list.Count() == 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t separatorLength = data[0] % 4;
  CheckSplit(text.substr(std::min(separatorLength, text.size())), text.substr(0, separatorLength));

  const std::size_t split = text.find("\n\n");
  std::string_view rows = text.substr(0, split);
  const std::string_view fieldTexts = split == std::string_view::npos ? std::string_view() : text.substr(split + 2);

  zanrip::TSNMPTableClient client;
  for (;;) {
    const std::size_t end = rows.find('\n');
    client.ResultRows.Add(std::string(rows.substr(0, end)));
    if (end == std::string_view::npos) break;
    rows.remove_prefix(end + 1);
  }
  for (int r = 0; r < client.ResultRows.Count(); ++r) {
    const int quotes = static_cast<int>(std::count(client.ResultRows[r].begin(), client.ResultRows[r].end(), '"'));
    for (int f = 0; f <= quotes + 1; ++f) {
      const std::string piece = client.GetRowField(r, f);
      Check(piece.find('"') == std::string::npos && piece != ",");
      if (f == quotes + 1) Check(piece.empty());  // at most quotes + 1 pieces
    }
  }
  Check(client.GetRowField(client.ResultRows.Count(), 0).empty());

  // Fields without quotes that are neither empty nor exactly "," come back whole.
  std::vector<std::string> fields;
  std::string_view rest = fieldTexts;
  while (!rest.empty() || !fieldTexts.empty()) {
    const std::size_t tab = rest.find('\t');
    std::string field(rest.substr(0, tab));
    std::erase(field, '"');
    if (!field.empty() && field != ",") fields.push_back(std::move(field));
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  std::string row;
  for (const std::string& f : fields) row += (row.empty() ? "" : ",") + zanrip::QuoteField(f);
  client.ResultRows.Clear();
  client.ResultRows.Add(row);
  for (std::size_t f = 0; f < fields.size(); ++f) Check(client.GetRowField(0, static_cast<int>(f)) == fields[f]);
  Check(client.GetRowField(0, static_cast<int>(fields.size())).empty());
  return 0;
}
