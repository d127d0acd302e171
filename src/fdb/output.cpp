/*
 * Turns a sheet into CSV, an aligned table or JSON, and puts the bytes on standard output or into
 * a file that appears only once it is whole. SheetText picks the form; CSV and the table share
 * CellText and VisibleColumns, while JSON works on the typed cells and so keeps numbers, flags and
 * nulls apart. For a file, Open comes before Commit, and the destructor clears up whatever Commit
 * did not rename. The temporary file's path is also kept in a variable behind a mutex, through
 * which RemovePendingOutput can delete it from another thread.
 */
#include "fdb/output.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zanrip::fdb {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// A null cell matches none of the three types and ends as the empty text, so in CSV and the table
// it looks the same as an empty string.
std::string CellText(const Cell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&cell)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&cell)) return *flag ? "true" : "false";
  return {};
}

// Gives positions in Columns, not the columns themselves, because the same position also picks the
// cell out of each row.
std::vector<std::size_t> VisibleColumns(const Sheet& sheet) {
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < sheet.Columns.size(); ++i) {
    if (!sheet.Columns[i].JsonOnly) visible.push_back(i);
  }
  return visible;
}

// Code points, so that a name with accents lines up like one without.
std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

// write may take only part of the bytes, so the loop drops what was taken and goes on with the
// rest. A call broken off by a signal is repeated; after any other failure errno is left for the
// caller's message.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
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
// Holds one path at a time: opening a second file target replaces the first one's entry. Read and
// change it only under pendingMutex.
std::string pendingPath;

void SetPending(const std::string& path) {
  const std::lock_guard lock(pendingMutex);
  pendingPath = path;
}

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
  std::string text;
  // 17 is the longest form: twelve hex digits and five separators.
  text.reserve(17);
  for (std::size_t i = 0; i < mac.size(); ++i) {
    if (i > 0) {
      if (format == MacFormat::Colon) text += ':';
      if (format == MacFormat::Hyphen) text += '-';
      // A dot goes before octets 2 and 4 only, which makes three groups of four digits.
      if (format == MacFormat::Dot && i % 2 == 0) text += '.';
    }
    text += kHex[mac[i] >> 4];
    text += kHex[mac[i] & 0x0F];
  }
  return text;
}

std::string CsvField(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string quoted;
  quoted.reserve(field.size() + 2);
  quoted += '"';
  for (const char c : field) {
    // An inner quote is written twice, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string Utf8Text(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  bool valid = true;
  for (std::size_t i = 0; i < n && valid;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if ((c & 0xE0) == 0xC0) {
      // min is the smallest code point that needs this length. The bytes C0 80 decode to 0, below
      // 0x80, and are refused as an overlong form.
      length = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = c & 0x07;
    } else {
      valid = false;
      break;
    }
    // A sequence cut off by the end of the text is invalid; checking here keeps the loop below
    // from reading past the last byte.
    if (i + length > n) {
      valid = false;
      break;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) valid = false;
    i += length;
  }
  if (valid) return std::string(bytes);
  std::string text;
  text.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      // Latin-1 bytes equal their code points, and those from 0x80 up take two bytes in UTF-8: E9
      // becomes C3 A9. That is why twice the input length is reserved.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

std::string CsvText(const Sheet& sheet) {
  const std::vector<std::size_t> visible = VisibleColumns(sheet);
  std::string text;
  // Header and rows go through the same lambda, so both leave out the same columns and quote
  // alike; field maps a sheet column to its text.
  const auto line = [&](auto&& field) {
    for (std::size_t k = 0; k < visible.size(); ++k) {
      if (k > 0) text += ',';
      text += CsvField(field(visible[k]));
    }
    text += '\n';
  };
  line([&](std::size_t i) { return sheet.Columns[i].Name; });
  for (const auto& row : sheet.Rows) line([&](std::size_t i) { return CellText(row[i]); });
  return text;
}

std::string TableText(const Sheet& sheet) {
  const std::vector<std::size_t> visible = VisibleColumns(sheet);
  std::vector<std::vector<std::string>> cells(sheet.Rows.size());
  std::vector<std::size_t> widths;
  std::vector<bool> numeric;
  for (const std::size_t i : visible) {
    widths.push_back(DisplayWidth(sheet.Columns[i].Name));
    // Starts false so that a column with no rows or only nulls counts as text. Nulls are passed
    // over, so numbers with gaps still align right, but a single text or flag makes the whole
    // column text.
    bool allNumbers = false;
    for (const auto& row : sheet.Rows) {
      if (std::holds_alternative<std::monostate>(row[i])) continue;
      if (!std::holds_alternative<std::int64_t>(row[i])) {
        allNumbers = false;
        break;
      }
      allNumbers = true;
    }
    numeric.push_back(allNumbers);
  }
  for (std::size_t r = 0; r < sheet.Rows.size(); ++r) {
    for (std::size_t k = 0; k < visible.size(); ++k) {
      cells[r].push_back(CellText(sheet.Rows[r][visible[k]]));
      widths[k] = std::max(widths[k], DisplayWidth(cells[r].back()));
    }
  }
  std::string text;
  const auto line = [&](const auto& field) {
    std::string out;
    for (std::size_t k = 0; k < visible.size(); ++k) {
      const std::string& value = field(k);
      // Cannot wrap below zero, since widths already covers the header and every cell of the
      // column.
      const std::size_t pad = widths[k] - DisplayWidth(value);
      if (k > 0) out += "  ";
      if (numeric[k]) out.append(pad, ' ');
      out += value;
      if (!numeric[k]) out.append(pad, ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    text += out;
    text += '\n';
  };
  line([&](std::size_t k) -> const std::string& { return sheet.Columns[visible[k]].Name; });
  for (const auto& row : cells) line([&](std::size_t k) -> const std::string& { return row[k]; });
  return text;
}

nlohmann::ordered_json JsonRows(const Sheet& sheet) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& row : sheet.Rows) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < sheet.Columns.size(); ++i) {
      const Cell& cell = row[i];
      // Looking up a new key inserts it with null, so a null cell needs no branch below. The
      // reference is used only before the next insertion, which may move the object's members.
      nlohmann::ordered_json& value = object[sheet.Columns[i].Name];
      if (const auto* text = std::get_if<std::string>(&cell)) {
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
  // The false leaves non-ASCII characters as they are instead of escaping them; replace puts
  // U+FFFD where bytes are not valid UTF-8.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string SheetText(const Sheet& sheet, OutputFormat format, std::string_view jsonKey) {
  switch (format) {
    case OutputFormat::Csv:
      return CsvText(sheet);
    case OutputFormat::Table:
      return TableText(sheet);
    case OutputFormat::Json:
      break;
  }
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  document[std::string(jsonKey)] = JsonRows(sheet);
  return JsonText(document);
}

OutputTarget::~OutputTarget() {
  // fd_ is still open here only if Commit did not get as far as closing it. A non-empty tempPath_
  // means that the rename did not happen.
  if (fd_ >= 0) ::close(fd_);
  if (!tempPath_.empty()) {
    SetPending({});
    ::unlink(tempPath_.c_str());
  }
}

bool OutputTarget::Open(const std::string& path, std::string& error) {
  path_ = path;
  if (path.empty()) return true;
  struct stat info {};
  // Renaming onto a directory would fail only in Commit, after all the reading, so it is refused
  // now.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "cannot write " + path + ": " + std::strerror(EISDIR);
    return false;
  }
  // Beside the target, so that the rename stays within one file system.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // For out/fdb.csv this gives out/.fdb.csv.XXXXXX; mkostemp replaces the X's in place, so temp
  // then holds the real name.
  std::string temp = folder + "." + name + ".XXXXXX";
  {
    // Created and registered in one step, so an interrupt between the two
    // cannot miss the file.
    const std::lock_guard lock(pendingMutex);
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    pendingPath = temp;
  }
  tempPath_ = temp;
  // mkstemp makes 0600; the output gets the mode any new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  return true;
}

bool OutputTarget::Commit(std::string_view bytes, std::string& error) {
  if (path_.empty()) {
    if (!WriteAll(STDOUT_FILENO, bytes)) {
      error = std::string("cannot write the output: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  const auto fail = [&](const char* what) {
    error = "cannot write " + path_ + ": " + what;
    return false;
  };
  if (!WriteAll(fd_, bytes)) return fail(std::strerror(errno));
  const int closed = ::close(fd_);
  // Cleared before the result is checked, so that the destructor does not close the same number
  // again after a failed close. The close is checked because some file systems report write errors
  // only then.
  fd_ = -1;
  if (closed != 0) return fail(std::strerror(errno));
  // Held over both the rename and the clearing, so RemovePendingOutput runs either before the
  // rename, which then fails, or after it, when nothing is pending. On failure tempPath_ stays set
  // and the destructor removes the file.
  const std::lock_guard lock(pendingMutex);
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) return fail(std::strerror(errno));
  pendingPath.clear();
  tempPath_.clear();
  return true;
}

void RemovePendingOutput() {
  const std::lock_guard lock(pendingMutex);
  if (!pendingPath.empty()) ::unlink(pendingPath.c_str());
  // Cleared so that a second call does not unlink the same path again.
  pendingPath.clear();
}

}  // namespace zanrip::fdb
