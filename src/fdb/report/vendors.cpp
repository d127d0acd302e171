#include "fdb/report/vendors.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>

#include "common/wide_text.h"
#endif

#include "fdb/report/output.h"

namespace zanrip::fdb {

struct VendorRecord {
  int Digits;  // 6, 7 or 9
  std::uint64_t Value;
  std::uint32_t NameOffset;  // into the file's name pool
  std::uint32_t NameLength;
};

// One file's records, with their names one after the other in one text.
struct ParsedVendorFile {
  std::vector<VendorRecord> Records;
  std::string Names;
};

namespace {

constexpr std::array<std::string_view, 4> kFiles = {"oui36.csv", "iab.csv", "mam.csv", "oui.csv"};

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One RFC 4180 field starting at pos; pos ends on the ',' or line end that
// follows it (or the end of the text). Quoted fields come back unescaped
// only when asked, since most fields are not kept.
struct FieldReader {
  std::string_view Text;
  std::size_t Pos = 0;

  bool AtEnd() const { return Pos >= Text.size(); }

  // Reads one field; returns whether a ',' followed (another field of the
  // same record). raw is the field's text without quotes; quoted tells
  // whether doubled quotes are inside it.
  bool Next(std::string_view& raw, bool& hasEscapes) {
    hasEscapes = false;
    if (Pos < Text.size() && Text[Pos] == '"') {
      const std::size_t start = ++Pos;
      for (;;) {
        const std::size_t quote = Text.find('"', Pos);
        if (quote == std::string_view::npos) {
          // Unterminated: the rest of the text is the field.
          raw = Text.substr(start);
          Pos = Text.size();
          return false;
        }
        if (quote + 1 < Text.size() && Text[quote + 1] == '"') {
          hasEscapes = true;
          Pos = quote + 2;
          continue;
        }
        raw = Text.substr(start, quote - start);
        Pos = quote + 1;
        break;
      }
      // Anything between the closing quote and the separator is dropped.
      while (Pos < Text.size() && Text[Pos] != ',' && Text[Pos] != '\n') ++Pos;
    } else {
      const std::size_t start = Pos;
      while (Pos < Text.size() && Text[Pos] != ',' && Text[Pos] != '\n') ++Pos;
      raw = Text.substr(start, Pos - start);
      if (!raw.empty() && raw.back() == '\r' && (Pos >= Text.size() || Text[Pos] == '\n')) raw.remove_suffix(1);
    }
    if (Pos < Text.size() && Text[Pos] == ',') {
      ++Pos;
      return true;
    }
    if (Pos < Text.size()) ++Pos;  // the line feed
    return false;
  }
};

std::string Unescape(std::string_view raw, bool hasEscapes) {
  if (!hasEscapes) return std::string(raw);
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    text += raw[i];
    if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') ++i;
  }
  return text;
}

ParsedVendorFile ParseCsv(std::string_view contents) {
  ParsedVendorFile parsed;
  parsed.Records.reserve(contents.size() / 90);
  parsed.Names.reserve(contents.size() / 8);
  FieldReader reader{contents};
  while (!reader.AtEnd()) {
    std::string_view fields[3];
    bool escapes[3] = {false, false, false};
    std::size_t count = 0;
    bool more = true;
    while (more) {
      std::string_view raw;
      bool hasEscapes = false;
      more = reader.Next(raw, hasEscapes);
      if (count < 3) {
        fields[count] = raw;
        escapes[count] = hasEscapes;
      }
      ++count;
    }
    if (count < 3) continue;
    const std::string_view assignment = fields[1];
    if (assignment.size() != 6 && assignment.size() != 7 && assignment.size() != 9) continue;
    std::uint64_t value = 0;
    bool hex = true;
    for (const char c : assignment) {
      const int digit = HexDigit(c);
      if (digit < 0) {
        hex = false;
        break;
      }
      value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    if (!hex) continue;
    // Most names are plain ASCII without quotes: trimmed where they stand.
    std::string_view name;
    std::string converted;
    if (!escapes[2] && IsAscii(fields[2])) {
      name = TrimUnicodeSpace(fields[2]);
    } else {
      converted = Utf8Text(Unescape(fields[2], escapes[2]));
      name = TrimUnicodeSpace(converted);
    }
    const auto offset = static_cast<std::uint32_t>(parsed.Names.size());
    parsed.Names.append(name);
    parsed.Records.push_back({static_cast<int>(assignment.size()), value, offset, static_cast<std::uint32_t>(name.size())});
  }
  return parsed;
}

// Measures the records of a registry as its bytes come, by FieldReader's
// reading of RFC 4180 (a record here is a record there), so that a file
// without record ends (a link to /dev/zero) is given up after one bound's
// worth instead of being read whole.
class RecordBound {
 public:
  explicit RecordBound(std::size_t most) : most_(most) {}

  // False once a record is longer than the bound; Line() is then its first line.
  bool Feed(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
      // Runs of bytes that change nothing are crossed in one step.
      if (state_ == State::Quoted) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        const char* stop = quote != nullptr ? quote : end;
        line_ += static_cast<std::uint64_t>(std::count(p, stop, '\n'));
        offset_ += static_cast<std::uint64_t>(stop - p);
        p = stop;
        if (p == end) break;
        state_ = State::QuoteInQuoted;
        ++p;
        ++offset_;
        continue;
      }
      if (state_ == State::Bare || state_ == State::AfterQuote) {
        const char* stop = p;
        while (stop < end && *stop != ',' && *stop != '\n') ++stop;
        offset_ += static_cast<std::uint64_t>(stop - p);
        p = stop;
        if (p == end) break;
      }
      const char c = *p++;
      ++offset_;
      if (c == '\n') {
        ++line_;
        if (offset_ - 1 - recordStart_ > most_) return false;
        state_ = State::FieldStart;
        recordStart_ = offset_;
        recordLine_ = line_;
        continue;
      }
      switch (state_) {
        case State::FieldStart: state_ = c == '"' ? State::Quoted : c == ',' ? State::FieldStart : State::Bare; break;
        case State::QuoteInQuoted:
          state_ = c == '"' ? State::Quoted : c == ',' ? State::FieldStart : State::AfterQuote;
          break;
        default: state_ = State::FieldStart; break;  // the ',' that ends a bare field
      }
    }
    return offset_ - recordStart_ <= most_;
  }
  std::uint64_t Line() const { return recordLine_; }

 private:
  // QuoteInQuoted: a quote inside a quoted field, closing it unless another
  // follows; AfterQuote: bytes after the closing quote, dropped.
  enum class State { FieldStart, Bare, Quoted, QuoteInQuoted, AfterQuote };
  std::size_t most_;
  State state_ = State::FieldStart;
  std::uint64_t offset_ = 0;       // bytes fed
  std::uint64_t recordStart_ = 0;  // the offset of the current record's first byte
  std::uint64_t line_ = 1;
  std::uint64_t recordLine_ = 1;
};

enum class FileRead { Read, CannotRead, RecordTooLong };

// "64 KiB", "100 bytes".
std::string SizeText(std::size_t bytes) {
  if (bytes != 0 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// The whole file into contents, unless a record is longer than maxRecord
// (line then tells where it starts).
FileRead ReadRegistryFile(const std::filesystem::path& path, std::size_t maxRecord, std::string& contents,
                          std::uint64_t& line) {
#ifdef _WIN32
  std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
  if (file == nullptr) return FileRead::CannotRead;
  // One read into a buffer of the file's size; a file that grows meanwhile
  // (or a device, which tells no size) is read on in chunks.
  struct stat info {};
  const std::size_t size = ::fstat(::fileno(file), &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  constexpr std::size_t kChunk = 1 << 16;
  RecordBound bound(maxRecord);
  contents.resize(size + 1);
  std::size_t used = 0;
  FileRead result = FileRead::Read;
  for (;;) {
    const std::size_t got = std::fread(contents.data() + used, 1, contents.size() - used, file);
    if (!bound.Feed(std::string_view(contents.data() + used, got))) {
      line = bound.Line();
      result = FileRead::RecordTooLong;
      break;
    }
    used += got;
    if (used < contents.size() || std::ferror(file) != 0) break;
    contents.resize(contents.size() + std::max(kChunk, contents.size() / 2));
  }
  if (result == FileRead::Read && std::ferror(file) != 0) result = FileRead::CannotRead;
  contents.resize(result == FileRead::Read ? used : 0);
  std::fclose(file);
  return result;
}

// The code point that starts at text[i], its length in bytes; 0 bytes for a
// byte that starts no valid sequence.
std::uint32_t DecodeAt(std::string_view text, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || i + length > text.size()) {
    length = 0;
    return 0;
  }
  std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) code = code << 6 | (byte(i + k) & 0x3F);
  return code;
}

bool IsUnicodeSpace(std::uint32_t code) {
  return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
         (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
         code == 0x205F || code == 0x3000;
}

}  // namespace

std::string_view TrimUnicodeSpace(std::string_view text) {
  for (;;) {
    if (text.empty()) return text;
    std::size_t length = 0;
    const std::uint32_t code = DecodeAt(text, 0, length);
    if (length == 0 || !IsUnicodeSpace(code)) break;
    text.remove_prefix(length);
  }
  for (;;) {
    if (text.empty()) return text;
    // Back up to the start of the last code point (at most 4 bytes).
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length = 0;
    const std::uint32_t code = DecodeAt(text, start, length);
    if (length != text.size() - start || !IsUnicodeSpace(code)) break;
    text.remove_suffix(length);
  }
  return text;
}

void VendorRegistry::Merge(std::vector<Prefix>& into, std::vector<Prefix>&& added) {
  const auto byValue = [](const Prefix& a, const Prefix& b) { return a.Value < b.Value; };
  const auto sameValue = [](const Prefix& a, const Prefix& b) { return a.Value == b.Value; };
  std::stable_sort(added.begin(), added.end(), byValue);
  added.erase(std::unique(added.begin(), added.end(), sameValue), added.end());
  std::vector<Prefix> merged;
  merged.reserve(into.size() + added.size());
  // std::merge takes from the first range first among equals: earlier
  // records win over later ones.
  std::merge(into.begin(), into.end(), added.begin(), added.end(), std::back_inserter(merged), byValue);
  merged.erase(std::unique(merged.begin(), merged.end(), sameValue), merged.end());
  into = std::move(merged);
}

void VendorRegistry::AddCsv(std::string_view contents) { AddParsed(ParseCsv(contents)); }

void VendorRegistry::AddParsed(ParsedVendorFile&& parsed) {
  const auto base = static_cast<std::uint32_t>(names_.size());
  names_ += parsed.Names;
  std::vector<Prefix> added36, added28, added24;
  for (const VendorRecord& record : parsed.Records) {
    auto& into = record.Digits == 9 ? added36 : record.Digits == 7 ? added28 : added24;
    into.push_back({record.Value, base + record.NameOffset, record.NameLength});
  }
  Merge(bits36_, std::move(added36));
  Merge(bits28_, std::move(added28));
  Merge(bits24_, std::move(added24));
  subdivided_.clear();
  for (const Prefix& p : bits36_) subdivided_.push_back(static_cast<std::uint32_t>(p.Value >> 12));
  for (const Prefix& p : bits28_) subdivided_.push_back(static_cast<std::uint32_t>(p.Value >> 4));
  std::sort(subdivided_.begin(), subdivided_.end());
  subdivided_.erase(std::unique(subdivided_.begin(), subdivided_.end()), subdivided_.end());
}

#ifdef _WIN32
std::string RegistryFolderBesideExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "ieee-data";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return Utf8FromWide(path.substr(0, slash == std::wstring::npos ? 0 : slash + 1)) + "ieee-data";
}
#endif

VendorRegistry VendorRegistry::Load(const std::string& folder, std::string& warning, std::size_t maxRecord) {
  namespace fs = std::filesystem;
  warning.clear();
  VendorRegistry registry;
  std::error_code ec;
  // Paths are UTF-8 on every system (a plain string would be read in the
  // ANSI code page on Windows).
  const fs::path folderPath(std::u8string(folder.begin(), folder.end()));
  if (!fs::is_directory(folderPath, ec)) {
    warning = "no IEEE registry folder " + folder + ": the vendor column stays empty";
    return registry;
  }
  // Read and parsed in parallel, added in their fixed order.
  std::array<ParsedVendorFile, kFiles.size()> parsed;
  std::array<FileRead, kFiles.size()> read{};
  std::array<std::uint64_t, kFiles.size()> longLine{};
  {
    std::vector<std::jthread> readers;
    for (std::size_t i = 0; i < kFiles.size(); ++i) {
      readers.emplace_back([&, i] {
        std::string contents;
        read[i] = ReadRegistryFile(folderPath / kFiles[i], maxRecord, contents, longLine[i]);
        if (read[i] == FileRead::Read) parsed[i] = ParseCsv(contents);
      });
    }
  }
  std::string missing;
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    if (read[i] == FileRead::Read) {
      registry.AddParsed(std::move(parsed[i]));
    } else if (read[i] == FileRead::CannotRead) {
      missing += missing.empty() ? "" : ", ";
      missing += kFiles[i];
    } else {
      parts.push_back(std::string(kFiles[i]) + " in " + folder + " has a record of more than " +
                      SizeText(maxRecord) + " at line " + std::to_string(longLine[i]) +
                      ": vendors from it stay empty");
    }
  }
  if (!missing.empty()) {
    parts.insert(parts.begin(), "cannot read " + missing + " in " + folder + ": vendors from " +
                                    (missing.find(',') == std::string::npos ? "it" : "them") + " stay empty");
  }
  for (const std::string& part : parts) warning += (warning.empty() ? "" : "; ") + part;
  return registry;
}

std::string_view VendorRegistry::Lookup(const MacAddress& mac) const {
  std::uint64_t value = 0;
  for (const std::uint8_t octet : mac) value = value << 8 | octet;
  const auto find = [&](const std::vector<Prefix>& table, std::uint64_t prefix) -> const Prefix* {
    const auto it = std::lower_bound(table.begin(), table.end(), prefix,
                                     [](const Prefix& p, std::uint64_t v) { return p.Value < v; });
    return it != table.end() && it->Value == prefix ? &*it : nullptr;
  };
  const Prefix* hit = nullptr;
  if (std::binary_search(subdivided_.begin(), subdivided_.end(), static_cast<std::uint32_t>(value >> 24))) {
    hit = find(bits36_, value >> 12);
    if (hit == nullptr) hit = find(bits28_, value >> 20);
  }
  if (hit == nullptr) hit = find(bits24_, value >> 24);
  if (hit != nullptr) return std::string_view(names_).substr(hit->Name, hit->Length);
  if ((mac[0] & 0x02) != 0) return kLocallyAdministered;
  return {};
}

}  // namespace zanrip::fdb
