#include "fdb/report/output.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#include <system_error>
#include <windows.h>

#include "common/wide_text.h"
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace zanrip::fdb {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The text of a cell in CSV and the table; numbers in decimal.
std::string_view CellText(const CellView& cell, char (&buffer)[24]) {
  if (const auto* text = std::get_if<std::string_view>(&cell)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&cell)) {
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, *number).ptr;
    return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
  }
  if (const auto* flag = std::get_if<bool>(&cell)) return *flag ? "true" : "false";
  return {};
}

std::vector<std::size_t> VisibleColumns(const std::vector<Column>& columns) {
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!columns[i].JsonOnly) visible.push_back(i);
  }
  return visible;
}

// Whether any byte of word is b (exact: no false positives).
bool HasByte(std::uint64_t word, unsigned char b) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const std::uint64_t x = word ^ (kOnes * b);
  return ((x - kOnes) & ~x & kHighs) != 0;
}

// Eight bytes at a time: a large CSV output spends most of its time here.
bool NeedsQuotes(std::string_view field) {
  std::size_t i = 0;
  for (; i + 8 <= field.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, field.data() + i, sizeof word);
    if (HasByte(word, ',') || HasByte(word, '"') || HasByte(word, '\r') || HasByte(word, '\n')) return true;
  }
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// Length of the valid UTF-8 sequence at text[i] (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  std::size_t length = 0;
  std::uint32_t min = 0;
  std::uint32_t code = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    length = 2, min = 0x80, code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, min = 0x800, code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, code = c & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Code points, so that a name with accents lines up like one without.
std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

// Code points a table cell shows at most; a longer one is cut to one less
// and an ellipsis, so that one endless name cannot widen every row.
constexpr std::size_t kTableCellWidth = 64;

// The code point of the valid sequence of length bytes at text[i].
std::uint32_t CodePointAt(std::string_view text, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k])); };
  if (length == 1) return byte(0);
  std::uint32_t code = byte(0) & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (byte(k) & 0x3F);
  return code;
}

// The C1 controls and the bidirectional embeddings, overrides and isolates:
// a terminal acts on them, or reorders the rest of the line.
bool ShownAsCodeEscape(std::uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// Appends the code point at text[i] as a table cell shows it and returns the
// bytes it took: C0 controls, DEL and a byte that starts no valid sequence
// as \xNN, the controls above as \u{NNNN}, the rest as it is.
std::size_t AppendShownCodePoint(std::string_view text, std::size_t i, std::string& out) {
  const auto c = static_cast<unsigned char>(text[i]);
  const std::size_t length = c < 0x80 ? 1 : Utf8SequenceAt(text, i);
  if (c < 0x20 || c == 0x7F || length == 0) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
    return 1;
  }
  const std::uint32_t code = CodePointAt(text, i, length);
  if (!ShownAsCodeEscape(code)) {
    out.append(text.substr(i, length));
    return length;
  }
  out += "\\u{";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0x0F];
  out += '}';
  return length;
}

// What a table cell shows of a text: itself when it is plain and short
// enough (no copy), else in shown, escaped (AppendShownCodePoint) and then,
// past kTableCellWidth code points, cut to one less and "…"; width gets its
// code points. Agent texts reach a terminal here: an ESC sequence could
// clear the screen or set the window title, a CR or LF forge a row.
std::string_view TableCellText(std::string_view text, std::string& shown, std::size_t& width) {
  // Most cells are short printable ASCII: one quick look.
  if (text.size() <= kTableCellWidth) {
    bool printable = true;
    for (const char c : text) printable &= static_cast<unsigned char>(c - 0x20) < 0x5F;
    width = text.size();
    if (printable) return text;
  }
  width = 0;
  std::size_t i = 0;
  while (i < text.size() && width <= kTableCellWidth) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (c < 0x20 || c == 0x7F) break;
    if (c >= 0x80) {
      length = Utf8SequenceAt(text, i);
      if (length == 0 || ShownAsCodeEscape(CodePointAt(text, i, length))) break;
    }
    i += length;
    ++width;
  }
  if (i == text.size() && width <= kTableCellWidth) return text;
  shown.assign(text.substr(0, i));
  // Escapes only widen the text: reading stops once the cut is sure.
  while (i < text.size() && width <= kTableCellWidth) {
    const std::size_t before = shown.size();
    i += AppendShownCodePoint(text, i, shown);
    width += DisplayWidth(std::string_view(shown).substr(before));
  }
  if (width > kTableCellWidth) {
    std::size_t kept = 0;
    std::size_t end = 0;
    for (; end < shown.size(); ++end) {
      if ((static_cast<unsigned char>(shown[end]) & 0xC0) != 0x80 && kept++ == kTableCellWidth - 1) break;
    }
    shown.resize(end);
    shown += "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS
    width = kTableCellWidth;
  }
  return shown;
}

// Bytes per write at most. One write of many megabytes into a fresh file
// took the kernel ten to twenty times as long per byte as the same bytes in
// pieces of this size (it fills large page-cache folios, which it may first
// have to assemble): 75 MB took 0.6 s as 8 MB writes, 33 ms as 75 KB ones.
constexpr std::size_t kWriteBytes = 64 * 1024;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kWriteBytes));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The temporary file an interrupt must not leave behind.
std::mutex pendingMutex;
std::string pendingPath;

#ifndef _WIN32  // the Windows destructor holds the lock itself
void SetPending(const std::string& path) {
  const std::lock_guard lock(pendingMutex);
  pendingPath = path;
}
#endif

}  // namespace

std::optional<OutputFormat> OutputFormatFromName(std::string_view name) {
  if (name == "table") return OutputFormat::Table;
  if (name == "csv") return OutputFormat::Csv;
  if (name == "json") return OutputFormat::Json;
  return std::nullopt;
}

std::optional<MacFormat> MacFormatFromName(std::string_view name) {
  if (name == "colon") return MacFormat::Colon;
  if (name == "hyphen") return MacFormat::Hyphen;
  if (name == "dot") return MacFormat::Dot;
  if (name == "bare") return MacFormat::Bare;
  return std::nullopt;
}

std::string MacText(const MacAddress& mac, MacFormat format) {
  char text[kMacTextBytes];
  return std::string(MacView(mac, format, text));
}

std::string_view MacView(const MacAddress& mac, MacFormat format, char (&text)[kMacTextBytes]) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    if (i > 0) {
      if (format == MacFormat::Colon) text[n++] = ':';
      if (format == MacFormat::Hyphen) text[n++] = '-';
      if (format == MacFormat::Dot && i % 2 == 0) text[n++] = '.';
    }
    text[n++] = kHex[mac[i] >> 4];
    text[n++] = kHex[mac[i] & 0x0F];
  }
  return std::string_view(text, n);
}

void AppendCsvField(std::string_view field, std::string& out) {
  if (!NeedsQuotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (std::size_t quote = field.find('"'); quote != std::string_view::npos; quote = field.find('"')) {
    out.append(field.substr(0, quote + 1));
    out += '"';
    field.remove_prefix(quote + 1);
  }
  out += field;
  out += '"';
}

std::string CsvField(std::string_view field) {
  std::string text;
  AppendCsvField(field, text);
  return text;
}

std::string Utf8Text(std::string_view bytes) {
  std::string text;
  return std::string(Utf8View(bytes, text));
}

std::string_view Utf8View(std::string_view bytes, std::string& text) {
  bool valid = true;
  for (std::size_t i = 0; i < bytes.size() && valid;) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceAt(bytes, i);
    valid = length > 0;
    i += length;
  }
  if (valid) return bytes;
  text.clear();
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

RowSource SheetRows(const Sheet& sheet) {
  RowSource rows;
  rows.Columns = sheet.Columns;
  rows.Rows = sheet.Rows.size();
  rows.Fill = [&sheet](std::size_t row, std::vector<CellView>& cells) {
    const std::vector<Cell>& from = sheet.Rows[row];
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const Cell& cell = from[i];
      if (const auto* text = std::get_if<std::string>(&cell)) {
        cells[i] = std::string_view(*text);
      } else if (const auto* number = std::get_if<std::int64_t>(&cell)) {
        cells[i] = *number;
      } else if (const auto* flag = std::get_if<bool>(&cell)) {
        cells[i] = *flag;
      } else {
        cells[i] = std::monostate();
      }
    }
  };
  return rows;
}

namespace {

void AppendCsvHeader(const std::vector<Column>& columns, const std::vector<std::size_t>& visible, std::string& out) {
  for (std::size_t k = 0; k < visible.size(); ++k) {
    if (k > 0) out += ',';
    AppendCsvField(columns[visible[k]].Name, out);
  }
  out += '\n';
}

void AppendCsvRows(const RowSource& rows, const std::vector<std::size_t>& visible, std::string& out) {
  std::vector<CellView> cells(rows.Columns.size());
  char buffer[24];
  // A few hundred thousand rows make a text of many megabytes: grown by
  // doubling, it was copied and its fresh pages faulted in several times
  // over. After the first rows the whole is reserved from their length, with
  // an eighth to spare; rows longer than those grow it as before.
  constexpr std::size_t kSampleRows = 64;
  const std::size_t start = out.size();
  for (std::size_t r = 0; r < rows.Rows; ++r) {
    if (r == kSampleRows) {
      const std::size_t perRow = (out.size() - start) / kSampleRows;
      out.reserve(out.size() + (rows.Rows - r) * (perRow + perRow / 8));
    }
    rows.Fill(r, cells);
    for (std::size_t k = 0; k < visible.size(); ++k) {
      if (k > 0) out += ',';
      AppendCsvField(CellText(cells[visible[k]], buffer), out);
    }
    out += '\n';
  }
}

}  // namespace

void AppendCsv(const RowSource& rows, std::string& out) {
  const std::vector<std::size_t> visible = VisibleColumns(rows.Columns);
  AppendCsvHeader(rows.Columns, visible, out);
  AppendCsvRows(rows, visible, out);
}

void AppendTable(const RowSource& rows, std::string& out) {
  const std::vector<std::size_t> visible = VisibleColumns(rows.Columns);
  std::vector<std::size_t> widths;
  std::vector<int> kinds(visible.size(), 0);  // 0 no cell yet, 1 numbers only, 2 texts too
  std::string shown;
  std::size_t width = 0;
  for (const std::size_t i : visible) {
    TableCellText(rows.Columns[i].Name, shown, width);
    widths.push_back(width);
  }
  std::vector<CellView> cells(rows.Columns.size());
  char buffer[24];
  for (std::size_t r = 0; r < rows.Rows; ++r) {
    rows.Fill(r, cells);
    for (std::size_t k = 0; k < visible.size(); ++k) {
      const CellView& cell = cells[visible[k]];
      if (std::holds_alternative<std::monostate>(cell)) continue;
      kinds[k] = std::holds_alternative<std::int64_t>(cell) && kinds[k] != 2 ? 1 : 2;
      TableCellText(CellText(cell, buffer), shown, width);
      widths[k] = std::max(widths[k], width);
    }
  }
  std::string line;
  const auto emit = [&](const auto& field) {
    line.clear();
    for (std::size_t k = 0; k < visible.size(); ++k) {
      const std::string_view value = TableCellText(field(k), shown, width);
      const std::size_t pad = widths[k] - width;
      if (k > 0) line += "  ";
      if (kinds[k] == 1) line.append(pad, ' ');
      line += value;
      if (kinds[k] != 1) line.append(pad, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  };
  emit([&](std::size_t k) { return std::string_view(rows.Columns[visible[k]].Name); });
  for (std::size_t r = 0; r < rows.Rows; ++r) {
    rows.Fill(r, cells);
    emit([&](std::size_t k) { return CellText(cells[visible[k]], buffer); });
  }
}

void AppendJsonString(std::string_view text, std::string& out) {
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes taken as they are
  const auto flush = [&](std::size_t end) { out.append(text.substr(plain, end - plain)); };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = Utf8SequenceAt(text, i);
      if (length > 0) {
        i += length;
        continue;
      }
      flush(i);
      out += "\xEF\xBF\xBD";
      plain = ++i;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
    plain = ++i;
  }
  flush(text.size());
  out += '"';
}

namespace {

// `"name":` of each column, as JSON text.
std::vector<std::string> JsonKeys(const std::vector<Column>& columns) {
  std::vector<std::string> keys;
  for (const Column& column : columns) {
    std::string key;
    AppendJsonString(column.Name, key);
    key += ':';
    keys.push_back(std::move(key));
  }
  return keys;
}

// A list column's text as an array of its space-separated words.
void AppendJsonList(std::string_view text, std::string& out) {
  out += '[';
  bool first = true;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    if (!word.empty()) {
      if (!first) out += ',';
      first = false;
      AppendJsonString(word, out);
    }
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  out += ']';
}

void AppendJsonObject(const std::vector<Column>& columns, const std::vector<std::string>& keys,
                      const std::vector<CellView>& cells, std::string& out) {
  char buffer[24];
  out += '{';
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    out += keys[i];
    const CellView& cell = cells[i];
    if (columns[i].JsonList) {
      const auto* text = std::get_if<std::string_view>(&cell);
      AppendJsonList(text != nullptr ? *text : std::string_view(), out);
    } else if (const auto* text = std::get_if<std::string_view>(&cell)) {
      AppendJsonString(*text, out);
    } else if (std::holds_alternative<std::monostate>(cell)) {
      out += "null";
    } else {
      out += CellText(cell, buffer);
    }
  }
  out += '}';
}

}  // namespace

void AppendJsonArray(const RowSource& rows, std::string& out, std::string_view indent,
                     std::string_view closeIndent) {
  if (rows.Rows == 0) {
    out += "[]";
    return;
  }
  const std::vector<std::string> keys = JsonKeys(rows.Columns);
  out += "[\n";
  std::vector<CellView> cells(rows.Columns.size());
  for (std::size_t r = 0; r < rows.Rows; ++r) {
    rows.Fill(r, cells);
    out += indent;
    AppendJsonObject(rows.Columns, keys, cells, out);
    out += r + 1 < rows.Rows ? ",\n" : "\n";
  }
  out += closeIndent;
  out += ']';
}

std::string RowsText(const RowSource& rows, OutputFormat format, std::string_view jsonKey) {
  std::string text;
  switch (format) {
    case OutputFormat::Csv:
      AppendCsv(rows, text);
      break;
    case OutputFormat::Table:
      AppendTable(rows, text);
      break;
    case OutputFormat::Json:
      text += "{\n  ";
      AppendJsonString(jsonKey, text);
      text += ": ";
      AppendJsonArray(rows, text, "    ", "  ");
      text += "\n}\n";
      break;
  }
  return text;
}

RowStream::RowStream(std::vector<Column> columns, OutputFormat format, std::string_view jsonKey)
    : columns_(std::move(columns)), visible_(VisibleColumns(columns_)), format_(format), jsonKey_(jsonKey) {
  if (format_ == OutputFormat::Json) keys_ = JsonKeys(columns_);
}

void RowStream::Open(std::string& out) {
  if (opened_) return;
  opened_ = true;
  if (format_ == OutputFormat::Json) {
    out += "{\n";  // the key comes with the first row, so that a piece ends at a line end
  } else {
    AppendCsvHeader(columns_, visible_, out);
  }
}

void RowStream::Add(const RowSource& rows, std::string& out) { Add(Format(rows), out); }

FormattedRows RowStream::Format(const RowSource& rows) const {
  FormattedRows formatted;
  formatted.Rows = rows.Rows;
  if (format_ != OutputFormat::Json) {
    AppendCsvRows(rows, visible_, formatted.Text);
    return formatted;
  }
  std::string& out = formatted.Text;
  std::vector<CellView> cells(columns_.size());
  for (std::size_t r = 0; r < rows.Rows; ++r) {
    rows.Fill(r, cells);
    if (r > 0) out += ",\n";
    out += "    ";
    AppendJsonObject(columns_, keys_, cells, out);
  }
  return formatted;
}

void RowStream::Add(FormattedRows rows, std::string& out) {
  Open(out);
  if (format_ != OutputFormat::Json) {
    if (out.empty()) {
      out = std::move(rows.Text);
    } else {
      out += rows.Text;
    }
    return;
  }
  if (rows.Rows == 0) return;
  if (rows_ == 0) {
    out += "  ";
    AppendJsonString(jsonKey_, out);
    out += ": [\n";
  } else {
    out += held_;
    out += ",\n";
  }
  rows_ += rows.Rows;
  // A row's object holds no raw line end (JSON escapes it): the last one
  // starts after the last line end, and waits to know its comma.
  const std::size_t last = rows.Text.rfind('\n');
  if (last == std::string::npos) {
    held_ = std::move(rows.Text);
    return;
  }
  held_.assign(rows.Text, last + 1);
  out.append(rows.Text, 0, last + 1);
}

void RowStream::End(std::string& out, std::string_view key, const std::vector<std::string>& items) {
  Open(out);
  if (format_ != OutputFormat::Json) return;
  if (rows_ == 0) {
    out += "  ";
    AppendJsonString(jsonKey_, out);
    out += ": []";
  } else {
    out += held_;
    out += "\n  ]";
    held_.clear();
  }
  if (!key.empty()) {
    out += ",\n  ";
    AppendJsonString(key, out);
    out += ": [";
    for (std::size_t i = 0; i < items.size(); ++i) {
      out += i == 0 ? "\n    " : ",\n    ";
      out += items[i];
    }
    out += items.empty() ? "]" : "\n  ]";
  }
  out += "\n}\n";
}

std::string CsvText(const Sheet& sheet) {
  std::string text;
  AppendCsv(SheetRows(sheet), text);
  return text;
}

std::string TableText(const Sheet& sheet) {
  std::string text;
  AppendTable(SheetRows(sheet), text);
  return text;
}

nlohmann::ordered_json JsonRows(const Sheet& sheet) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& row : sheet.Rows) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < sheet.Columns.size(); ++i) {
      const Cell& cell = row[i];
      nlohmann::ordered_json& value = object[sheet.Columns[i].Name];
      if (sheet.Columns[i].JsonList) {
        value = nlohmann::ordered_json::array();
        const std::string* text = std::get_if<std::string>(&cell);
        std::string_view rest = text != nullptr ? std::string_view(*text) : std::string_view();
        while (!rest.empty()) {
          const std::size_t space = rest.find(' ');
          if (space != 0) value.push_back(std::string(rest.substr(0, space)));
          if (space == std::string_view::npos) break;
          rest.remove_prefix(space + 1);
        }
      } else if (const auto* text = std::get_if<std::string>(&cell)) {
        value = *text;
      } else if (const auto* number = std::get_if<std::int64_t>(&cell)) {
        value = *number;
      } else if (const auto* flag = std::get_if<bool>(&cell)) {
        value = *flag;
      }
    }
    rows.push_back(std::move(object));
  }
  return rows;
}

std::string JsonText(const nlohmann::ordered_json& document) {
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string SheetText(const Sheet& sheet, OutputFormat format, std::string_view jsonKey) {
  return RowsText(SheetRows(sheet), format, jsonKey);
}

#ifdef _WIN32
// Windows: the AtomicFile's temporary file is shared for deleting, but an
// open file cannot be removed there, so the interrupt closes the pending
// file's descriptor before it removes the file (pendingFd, under pendingMutex
// like the path); the destructor and Commit then let go of it.
namespace {

int pendingFd = -1;

std::wstring WidePath(const std::string& path) { return WideFromUtf8(path).value_or(std::wstring()); }

std::string WindowsErrorText(DWORD err) { return std::system_category().message(static_cast<int>(err)); }

void RemoveFile(const std::string& path) { DeleteFileW(WidePath(path).c_str()); }

}  // namespace

OutputTarget::~OutputTarget() {
  const std::lock_guard lock(pendingMutex);
  const std::string& temp = file_.TemporaryPath();
  // After an interrupt's RemovePendingOutput the descriptor is closed and the
  // file gone already.
  if (!temp.empty() && pendingPath != temp) {
    file_.Forget();
    return;
  }
  if (!temp.empty()) {
    pendingPath.clear();
    pendingFd = -1;
  }
  file_.Discard();
}

bool OutputTarget::Open(const std::string& path, std::string& error) {
  path_ = path;
  if (path.empty()) return true;
  const auto fail = [&](const std::string& what) {
    error = "cannot write " + path + ": " + what;
    return false;
  };
  if (!WideFromUtf8(path)) return fail(WindowsErrorText(ERROR_INVALID_NAME));
  const FileTarget target = ResolveTarget(path);
  if (target.What == FileTarget::Kind::Folder) return fail(std::strerror(EISDIR));
  if (target.What == FileTarget::Kind::Device) {
    if (const int err = file_.OpenInPlace(path, false)) return fail(WindowsErrorText(static_cast<DWORD>(err)));
    inPlace_ = true;
    return true;
  }
  path_ = target.Path;
  const std::lock_guard lock(pendingMutex);
  if (const int err = file_.OpenBeside(target)) return fail(WindowsErrorText(static_cast<DWORD>(err)));
  pendingPath = file_.TemporaryPath();
  pendingFd = file_.Descriptor();
  return true;
}

bool OutputTarget::Write(std::string_view bytes, std::string& error) {
  if (path_.empty()) {
    if (WriteAll(_fileno(stdout), bytes)) return true;
    const int code = errno;
    // A pipe whose reader is gone fails with ERROR_NO_DATA, which the C
    // library does not always turn into EPIPE.
    const DWORD last = GetLastError();
    readerGone_ = code == EPIPE || last == ERROR_NO_DATA || last == ERROR_BROKEN_PIPE;
    error = std::string("cannot write the output: ") + std::strerror(code);
    return false;
  }
  if (WriteAll(file_.Descriptor(), bytes)) {
    file_.Wrote(bytes.size());
    return true;
  }
  error = "cannot write " + path_ + ": " + std::strerror(errno);
  return false;
}

bool OutputTarget::ReaderGone() { return readerGone_; }

bool OutputTarget::Commit(std::string& error) {
  if (path_.empty()) return true;
  const auto fail = [&](const std::string& what) {
    error = "cannot write " + path_ + ": " + what;
    return false;
  };
  const std::lock_guard lock(pendingMutex);
  if (pendingPath != file_.TemporaryPath()) return fail("interrupted");
  const int closed = file_.Finish(false);
  pendingFd = -1;
  if (closed != 0) return fail(WindowsErrorText(static_cast<DWORD>(closed)));
  if (inPlace_) return true;
  if (const int err = file_.Replace(path_)) return fail(WindowsErrorText(static_cast<DWORD>(err)));
  pendingPath.clear();
  return true;
}

bool OutputTarget::Commit(std::string_view bytes, std::string& error) { return Write(bytes, error) && Commit(error); }

void RemovePendingOutput() {
  const std::lock_guard lock(pendingMutex);
  if (pendingFd >= 0) ::_close(pendingFd);
  pendingFd = -1;
  if (!pendingPath.empty()) RemoveFile(pendingPath);
  pendingPath.clear();
}

#else
OutputTarget::~OutputTarget() {
  if (!file_.TemporaryPath().empty()) SetPending({});
  file_.Discard();
}

bool OutputTarget::Open(const std::string& path, std::string& error) {
  path_ = path;
  if (path.empty()) return true;
  const auto fail = [&](const std::string& what) {
    error = "cannot write " + path + ": " + what;
    return false;
  };
  // The file a symlink names takes the output, also one that does not exist yet.
  const FileTarget target = ResolveTarget(path);
  if (target.What == FileTarget::Kind::Unknown && target.Error == ELOOP)
    return fail("too many levels of symbolic links");
  if (target.What == FileTarget::Kind::Folder) return fail(std::strerror(EISDIR));
  if (target.What == FileTarget::Kind::Device) {
    if (const int err = file_.OpenInPlace(target.Path, false)) return fail(std::strerror(err));
    inPlace_ = true;
    return true;
  }
  path_ = target.Path;
  // Created and registered in one step, so an interrupt between the two
  // cannot miss the file. A file we may write but not give back to its owner
  // is replaced all the same: the output is ours.
  const std::lock_guard lock(pendingMutex);
  if (const int err = file_.OpenBeside(target)) return fail(std::strerror(err));
  pendingPath = file_.TemporaryPath();
  return true;
}

bool OutputTarget::Write(std::string_view bytes, std::string& error) {
  if (path_.empty()) {
    if (WriteAll(STDOUT_FILENO, bytes)) return true;
    readerGone_ = errno == EPIPE;
    error = std::string("cannot write the output: ") + std::strerror(errno);
    return false;
  }
  if (WriteAll(file_.Descriptor(), bytes)) {
    file_.Wrote(bytes.size());
    return true;
  }
  error = "cannot write " + path_ + ": " + std::strerror(errno);
  return false;
}

bool OutputTarget::ReaderGone() {
  if (path_.empty() && !readerGone_) {
    // A pipe without a reader polls as an error for its writer: known
    // without writing, so a run waiting for a slow switch stops at once.
    pollfd out{STDOUT_FILENO, 0, 0};
    readerGone_ = ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
  }
  return readerGone_;
}

bool OutputTarget::Commit(std::string& error) {
  if (path_.empty()) return true;
  const auto fail = [&](const char* what) {
    error = "cannot write " + path_ + ": " + what;
    return false;
  };
  if (const int err = file_.Finish(false)) return fail(std::strerror(err));
  if (inPlace_) return true;
  const std::lock_guard lock(pendingMutex);
  if (const int err = file_.Replace(path_)) return fail(std::strerror(err));
  pendingPath.clear();
  return true;
}

bool OutputTarget::Commit(std::string_view bytes, std::string& error) { return Write(bytes, error) && Commit(error); }

void RemovePendingOutput() {
  const std::lock_guard lock(pendingMutex);
  if (!pendingPath.empty()) ::unlink(pendingPath.c_str());
  pendingPath.clear();
}

#endif

}  // namespace zanrip::fdb
