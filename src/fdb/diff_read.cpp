/*
 * Turns a walk or find file, CSV or JSON, into the rows and text tables of a DiffFile. ReadAny
 * looks at the first non-blank byte and hands the same ByteSource to ReadCsv or ReadJson; both
 * pass their rows to AddRow, which checks them and fills the shared tables. Reading stops at the
 * first fault, but rows stored before it stay in the DiffFile, so a caller must look at the error
 * first. The source counts lines as bytes are taken, so the line of a record is noted at its
 * start.
 */
#include "fdb/diff_read.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/open_file.h"
#include "fdb/query.h"

namespace zanrip::fdb {

// ---------------------------------------------------------------- ByteSource

bool ByteSource::Refill() {
  if (file_ == nullptr || failed_) return false;
  pos_ = 0;
  size_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (size_ == 0 && std::ferror(file_)) {
    failed_ = true;
    errorNumber_ = errno;
  }
  return size_ > 0;
}

int ByteSource::PeekNonBlank() {
  if (Peek() < 0) return -1;
  // Looks ahead in the loaded chunk without moving pos_, so the parser chosen afterwards still
  // gets the leading blanks and the line count stays right.
  for (std::size_t i = pos_; i < size_; ++i) {
    const char c = buffer_[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return static_cast<unsigned char>(c);
  }
  return -1;
}

// ----------------------------------------------------------------- CsvReader

bool CsvReader::Next(std::vector<std::string>& fields) {
  // Testing for the end before a record starts means that a final LF does not yield one more,
  // empty record. An error is final: later calls keep returning false.
  if (!error_.empty() || source_.AtEnd()) return false;
  recordLine_ = source_.Line();
  std::size_t count = 0;
  auto nextField = [&]() -> std::string& {
    // Strings of the previous record are reused. Adding one may move the vector, so a field
    // reference holds only until the next call of nextField.
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count++];
    field.clear();
    return field;
  };
  while (true) {
    std::string& field = nextField();
    if (source_.Peek() == '"') {
      source_.Get();
      while (true) {
        source_.TakeUntil(field, [](char b) { return b == '"'; });
        const int c = source_.Get();
        if (c < 0) {
          error_ = "a quoted field is not closed";
          return false;
        }
        // TakeUntil stopped at a quote. A second quote right after it makes a pair, which stands
        // for one quote of data; anything else means that the field is closed. So "a""b" gives
        // a"b.
        if (c == '"') {
          if (source_.Peek() != '"') break;
          source_.Get();
        }
        field.push_back(static_cast<char>(c));
      }
      const int after = source_.Peek();
      if (after != ',' && after != '\n' && after != '\r' && after >= 0) {
        error_ = "text after a closing quote";
        return false;
      }
      if (after == '\r') {
        source_.Get();
        if (source_.Peek() != '\n' && source_.Peek() >= 0) {
          error_ = "text after a closing quote";
          return false;
        }
      }
    } else {
      while (true) {
        source_.TakeUntil(field, [](char b) { return b == ',' || b == '\n' || b == '\r' || b == '"'; });
        const int c = source_.Peek();
        if (c < 0 || c == ',' || c == '\n') break;
        if (c == '\r') {
          source_.Get();
          // CR LF ends the record; a lone CR is data.
          if (source_.Peek() == '\n' || source_.Peek() < 0) break;
          field.push_back('\r');
          continue;
        }
        // Only a quote is left.
        error_ = "a quote inside a field that is not quoted";
        return false;
      }
    }
    // Takes the separator. After a ',' one more field follows even at the end of the input: a last
    // line "a," gives two fields, the second empty. LF and the end of the input both close the
    // record.
    const int end = source_.Get();
    if (end == ',') continue;
    // Drops strings left over from a longer earlier record, so that the size is the field count of
    // this one.
    fields.resize(count);
    return true;
  }
}

// ----------------------------------------------------------------- TextTable

std::uint32_t TextTable::Add(std::string_view text) {
  if (const auto found = index_.find(text); found != index_.end()) return found->second;
  // The size before the text is stored is its place in texts_: adding "10", "20", "10" returns 0,
  // 1, 0. index_ holds its own copy of the key, so growth of texts_ does not affect it.
  const auto index = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back(text);
  index_.emplace(texts_.back(), index);
  return index;
}

std::optional<std::uint32_t> TextTable::Find(std::string_view text) const {
  if (const auto found = index_.find(text); found != index_.end()) return found->second;
  return std::nullopt;
}

std::uint64_t DiffFile::RowBytes() const { return Rows.size() * sizeof(DiffRow) + Text.size(); }

namespace {

std::string At(const std::string& name, std::uint64_t line, std::string_view what) {
  return name + ":" + std::to_string(line) + ": " + std::string(what);
}

// The fields of one row, as read, before they are stored.
struct RowFields {
  std::string_view Switch, Vlan, Mac, Vendor, Port, IfName;
};

// Stores a row; false (with the reason in why) when its MAC is no address.
bool AddRow(DiffFile& file, const RowFields& fields, std::uint64_t line, std::string& why) {
  // Both checks come before anything is stored, so a refused row leaves the tables, Text and Rows
  // as they were.
  const std::optional<MacAddress> mac = ParseMac(fields.Mac);
  if (!mac) {
    why = "not a MAC address: \"" + std::string(fields.Mac) + "\"";
    return false;
  }
  if (fields.Switch.empty()) {
    why = "no switch";
    return false;
  }
  DiffRow row;
  row.Switch = file.Switches.Add(fields.Switch);
  if (file.Outcomes.size() < file.Switches.Size()) file.Outcomes.resize(file.Switches.Size());
  row.Vlan = file.Vlans.Add(fields.Vlan);
  row.Vendor = file.Vendors.Add(fields.Vendor);
  row.Line = static_cast<std::uint32_t>(line);
  row.Mac = *mac;
  // Each offset is the length of Text before its own append, so the order of these lines matters.
  // With 10 bytes in Text, port "Gi1" gets {10, 3} and ifname "eth0" then gets {13, 4}.
  row.Port = {file.Text.size(), static_cast<std::uint32_t>(fields.Port.size())};
  file.Text += fields.Port;
  row.IfName = {file.Text.size(), static_cast<std::uint32_t>(fields.IfName.size())};
  file.Text += fields.IfName;
  file.Rows.push_back(row);
  return true;
}

// ----------------------------------------------------------------------- CSV

bool ReadCsv(ByteSource& source, DiffFile& file, std::string& error) {
  CsvReader reader(source);
  std::vector<std::string> fields;
  if (!reader.Next(fields)) {
    error = At(file.Name, 1, reader.Error().empty() ? "empty file: no header" : reader.Error());
    return false;
  }
  enum Column { kSwitch, kVlan, kMac, kVendor, kPort, kIfName, kColumns };
  constexpr std::string_view kNames[kColumns] = {"switch", "vlan", "mac", "vendor", "port", "ifname"};
  std::size_t where[kColumns];
  std::fill(std::begin(where), std::end(where), std::string::npos);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (int c = 0; c < kColumns; ++c) {
      // When the header names a column twice, the first one counts.
      if (fields[i] == kNames[c] && where[c] == std::string::npos) where[c] = i;
    }
  }
  for (int c = 0; c < kColumns; ++c) {
    if (where[c] == std::string::npos && c != kVendor) {
      error = At(file.Name, 1, "no column \"" + std::string(kNames[c]) + "\" in the header");
      return false;
    }
  }
  const std::size_t columns = fields.size();
  std::string why;
  while (reader.Next(fields)) {
    if (fields.size() == 1 && fields[0].empty() && columns > 1) continue;
    if (fields.size() != columns) {
      error = At(file.Name, reader.RecordLine(),
                 std::to_string(fields.size()) + " fields, the header has " + std::to_string(columns));
      return false;
    }
    RowFields row{fields[where[kSwitch]], fields[where[kVlan]], fields[where[kMac]],
                  where[kVendor] == std::string::npos ? std::string_view() : fields[where[kVendor]],
                  fields[where[kPort]], fields[where[kIfName]]};
    if (!AddRow(file, row, reader.RecordLine(), why)) {
      error = At(file.Name, reader.RecordLine(), why);
      return false;
    }
  }
  // The loop ends alike at the end of the file and at a malformed record, so Error must be asked
  // before the file counts as read.
  if (!reader.Error().empty()) {
    error = At(file.Name, reader.RecordLine(), reader.Error());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------- JSON

// Feeds nlohmann's parser from a ByteSource, byte by byte; the source keeps
// the line count.
class SourceIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  SourceIterator() = default;
  explicit SourceIterator(ByteSource* source) : source_(source) {}
  char operator*() const { return static_cast<char>(source_->Peek()); }
  SourceIterator& operator++() {
    source_->Get();
    return *this;
  }
  SourceIterator operator++(int) {
    SourceIterator before = *this;
    source_->Get();
    return before;
  }
  // Tells only whether both are at the end, which is what a loop up to the end iterator needs; an
  // iterator without a source is that end. Two iterators inside the input are equal.
  bool operator==(const SourceIterator& other) const { return AtEnd() == other.AtEnd(); }
  bool operator!=(const SourceIterator& other) const { return !(*this == other); }

 private:
  bool AtEnd() const { return source_ == nullptr || source_->AtEnd(); }
  ByteSource* source_ = nullptr;
};

// Depth: 1 the top object, 2 the "entries" or "switches" array, 3 one of its
// objects; members of an entry or switch that are arrays or objects, and
// everything under any other top-level member, are skipped.
class JsonRows : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The parser calls the handlers in document order and stops when one returns false. Rows go to
  // file as their objects close; source is asked only for line numbers.
  JsonRows(ByteSource& source, DiffFile& file) : source_(source), file_(file) {}

  bool SawEntries() const { return sawEntries_; }
  const std::string& Error() const { return error_; }

  // A null counts as given, with empty text. Booleans and binary values are refused for the
  // members that are kept. Numbers travel as text, a float in the spelling of the file.
  bool null() override { return Value(std::string_view(), true); }
  bool boolean(bool) override { return Value(std::string_view(), false, true); }
  bool number_integer(number_integer_t value) override { return Number(value); }
  bool number_unsigned(number_unsigned_t value) override { return Number(value); }
  bool number_float(number_float_t, const string_t& text) override { return Value(text, false, false, true); }
  bool string(string_t& value) override { return Value(value); }
  bool binary(binary_t&) override { return Value(std::string_view(), false, true); }

  bool start_object(std::size_t) override {
    ++depth_;
    if (skipFrom_ != 0) return true;
    if (depth_ == 1) return true;
    if (depth_ == 3 && list_ != List::None) {
      recordLine_ = source_.Line();
      current_ = Record();
      return true;
    }
    return Skip();
  }
  bool end_object() override {
    // EndRecord must run before Leave, while depth_ is still that of the record. For an object
    // inside an entry depth_ is 4, so only Leave acts, and it clears the skip.
    const bool ok = depth_ == 3 && skipFrom_ == 0 && list_ != List::None ? EndRecord() : true;
    Leave();
    return ok;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    if (skipFrom_ != 0) return true;
    if (depth_ == 1) return Fail(1, "not a walk or find file: the top level is no object");
    if (depth_ == 2 && (key_ == "entries" || key_ == "switches")) {
      list_ = key_ == "entries" ? List::Entries : List::Switches;
      if (list_ == List::Entries) sawEntries_ = true;
      return true;
    }
    return Skip();
  }
  bool end_array() override {
    if (depth_ == 2 && skipFrom_ == 0) list_ = List::None;
    Leave();
    return true;
  }
  bool key(string_t& name) override {
    if (skipFrom_ == 0) key_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
    if (const std::size_t column = what.find("column "); column != std::string::npos) {
      if (const std::size_t colon = what.find(": ", column); colon != std::string::npos) what.erase(0, colon + 2);
    }
    return Fail(source_.Line(), "not valid JSON: " + what);
  }

 private:
  enum class List { None, Entries, Switches };
  // One entry or switch as met; a member given twice keeps its last value.
  struct Record {
    std::string Switch, Vlan, Mac, Vendor, Port, IfName, Host, Outcome;
    bool HasSwitch = false, HasVlan = false, HasMac = false, HasPort = false, HasIfName = false;
  };

  bool Fail(std::uint64_t line, std::string what) {
    // The first message is kept, and the false returned here makes the parser stop.
    if (error_.empty()) error_ = At(file_.Name, line, what);
    return false;
  }
  bool Skip() {
    skipFrom_ = depth_;
    return true;
  }
  void Leave() {
    // A skip ends with the value that began it. With skipFrom_ at 2, closing a value at depth 3
    // changes only depth_; closing the one at depth 2 clears the skip.
    if (skipFrom_ == depth_) skipFrom_ = 0;
    --depth_;
  }

  bool Number(std::int64_t value) {
    // Room for any 64-bit value: the longest, -9223372036854775808, has 20 characters.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return Value(std::string_view(text, static_cast<std::size_t>(end - text)), false, false, true);
  }
  bool Number(std::uint64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return Value(std::string_view(text, static_cast<std::size_t>(end - text)), false, false, true);
  }

  // A scalar member of an entry or switch; others are of no interest.
  bool Value(std::string_view text, bool isNull = false, bool isOther = false, bool isNumber = false) {
    // Outside a record a scalar is ignored, with two exceptions: one that is the whole document
    // (depth 0), and one standing directly in "entries", where an object must be.
    if (skipFrom_ != 0 || depth_ != 3 || list_ == List::None) {
      if (depth_ == 0) return Fail(1, "not a walk or find file: the top level is no object");
      if (depth_ == 2 && skipFrom_ == 0 && list_ == List::Entries) return Fail(source_.Line(), "an entry that is no object");
      return true;
    }
    // Only vlan and port take numbers, kept as text, so port 7 and port "7" are stored alike. A
    // null marks the member as seen, so it passes the check for missing members in EndRecord.
    auto set = [&](std::string& field, bool* seen, bool numberAllowed) {
      if (isOther || (isNumber && !numberAllowed)) {
        return Fail(recordLine_, "\"" + key_ + "\" is not a " + (numberAllowed ? "number or text" : "text"));
      }
      field.assign(isNull ? std::string_view() : text);
      if (seen) *seen = true;
      return true;
    };
    if (list_ == List::Switches) {
      if (key_ == "host") return set(current_.Host, nullptr, false);
      if (key_ == "outcome") return set(current_.Outcome, nullptr, false);
      return true;
    }
    if (key_ == "switch") return set(current_.Switch, &current_.HasSwitch, false);
    if (key_ == "vlan") return set(current_.Vlan, &current_.HasVlan, true);
    if (key_ == "mac") return set(current_.Mac, &current_.HasMac, false);
    if (key_ == "vendor") return set(current_.Vendor, nullptr, false);
    if (key_ == "port") return set(current_.Port, &current_.HasPort, true);
    if (key_ == "ifname") return set(current_.IfName, &current_.HasIfName, false);
    return true;
  }

  bool EndRecord() {
    if (list_ == List::Switches) {
      if (current_.Host.empty()) return true;
      // The table is shared with the entries, so the outcome gets the right index whether
      // "switches" comes before or after "entries". A switch without entries gets its index here
      // too.
      const std::uint32_t index = file_.Switches.Add(current_.Host);
      if (file_.Outcomes.size() < file_.Switches.Size()) file_.Outcomes.resize(file_.Switches.Size());
      file_.Outcomes[index] = current_.Outcome;
      return true;
    }
    const std::pair<bool, std::string_view> required[] = {{current_.HasSwitch, "switch"}, {current_.HasVlan, "vlan"},
                                                         {current_.HasMac, "mac"},       {current_.HasPort, "port"},
                                                         {current_.HasIfName, "ifname"}};
    for (const auto& [seen, name] : required) {
      if (!seen) return Fail(recordLine_, "an entry without \"" + std::string(name) + "\"");
    }
    std::string why;
    if (!AddRow(file_, {current_.Switch, current_.Vlan, current_.Mac, current_.Vendor, current_.Port, current_.IfName},
                recordLine_, why)) {
      return Fail(recordLine_, why);
    }
    return true;
  }

  ByteSource& source_;
  DiffFile& file_;
  int depth_ = 0;
  int skipFrom_ = 0;  // the depth from which values are skipped; 0 when none
  List list_ = List::None;
  std::string key_;
  Record current_;
  std::uint64_t recordLine_ = 0;
  bool sawEntries_ = false;
  std::string error_;
};

bool ReadJson(ByteSource& source, DiffFile& file, std::string& error) {
  JsonRows rows(source, file);
  const bool parsed = nlohmann::json::sax_parse(SourceIterator(&source), SourceIterator(), &rows);
  if (!parsed || !rows.Error().empty()) {
    error = rows.Error().empty() ? At(file.Name, source.Line(), "not valid JSON") : rows.Error();
    return false;
  }
  if (!rows.SawEntries()) {
    error = At(file.Name, 1, "not a walk or find file: no \"entries\" list");
    return false;
  }
  return true;
}

bool ReadAny(ByteSource& source, DiffFile& file, std::string& error) {
  file.Json = source.PeekNonBlank() == '{';
  const bool ok = file.Json ? ReadJson(source, file, error) : ReadCsv(source, file, error);
  // The readers take a failed read for the end of the input, so they may have accepted a cut file
  // or blamed its syntax. The system's reason therefore replaces whatever they said.
  if (source.Failed()) {
    error = file.Name + ": " + std::strerror(source.ErrorNumber());
    return false;
  }
  file.Outcomes.resize(file.Switches.Size());
  return ok;
}

}  // namespace

DiffFile ReadDiffFile(const std::string& path, std::string& error) {
  DiffFile file;
  file.Name = path;
  error.clear();
  // Closed on every return, after the source that reads from it is gone; for a null handle the
  // deleter is not called.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> handle(OpenFile(path, "rb"), &std::fclose);
  if (!handle) {
    error = path + ": " + std::strerror(errno);
    return file;
  }
  ByteSource source(handle.get());
  ReadAny(source, file, error);
  return file;
}

DiffFile ReadDiffText(std::string_view text, const std::string& name, std::string& error) {
  DiffFile file;
  file.Name = name;
  error.clear();
  ByteSource source(text);
  ReadAny(source, file, error);
  return file;
}

}  // namespace zanrip::fdb
