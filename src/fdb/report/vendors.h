// The vendor of a MAC address, from the IEEE registries as Debian's ieee-data
// ships them: oui36.csv and iab.csv (36-bit prefixes), mam.csv (28-bit) and
// oui.csv (24-bit), each "Registry,Assignment,Organization Name,Organization
// Address" in RFC 4180 form (quoted fields may hold commas, quotes and line
// breaks).
//
// A record counts by the length of its Assignment (6, 7 or 9 hex digits), so
// a file's header line and malformed records are skipped. A file with a
// record longer than the bound (64 KiB; the registries' longest is far
// shorter) is skipped whole, with a warning: it is no registry. The first record
// that lists a prefix wins (files in the order above, records in file
// order). Names are stored as UTF-8 (a name that is not valid UTF-8 is read
// as Latin-1) and trimmed of Unicode white space at both ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fdb/model.h"

namespace zanrip::fdb {

inline constexpr std::string_view kLocallyAdministered = "(locally administered)";
inline constexpr std::size_t kMaxRegistryRecord = 64 * 1024;
#ifdef _WIN32
// The folder ieee-data beside the executable, found once at start.
std::string RegistryFolderBesideExecutable();
inline const std::string kDefaultRegistryFolder = RegistryFolderBesideExecutable();
#else
inline constexpr std::string_view kDefaultRegistryFolder = "/usr/share/ieee-data";
#endif

struct ParsedVendorFile;  // one file's records, while loading

class VendorRegistry {
 public:
  // Reads the four files of folder. A missing folder, or missing or
  // unreadable files in it, or files with a record over maxRecord bytes,
  // give one warning line (empty when all were read); the registry then
  // holds what could be read.
  static VendorRegistry Load(const std::string& folder, std::string& warning,
                             std::size_t maxRecord = kMaxRegistryRecord);

  // Adds the records of one file's contents, after those added before.
  void AddCsv(std::string_view contents);

  // The name of the longest registered prefix; for an address none lists
  // whose locally-administered bit (0x02 of the first octet) is set,
  // kLocallyAdministered; otherwise empty. O(log n).
  std::string_view Lookup(const MacAddress& mac) const;

  std::size_t Size() const { return bits36_.size() + bits28_.size() + bits24_.size(); }

 private:
  struct Prefix {
    std::uint64_t Value;
    std::uint32_t Name;  // offset into names_
    std::uint32_t Length;
  };
  // Sorted by Value, each value once (the first record's).
  std::vector<Prefix> bits36_, bits28_, bits24_;
  // The 24-bit prefixes under which a 28- or 36-bit block lies, sorted:
  // most addresses need the 24-bit table only.
  std::vector<std::uint32_t> subdivided_;
  std::string names_;  // every name, one after the other

  void AddParsed(ParsedVendorFile&& parsed);
  static void Merge(std::vector<Prefix>& into, std::vector<Prefix>&& added);
};

// Trims Unicode white space (U+0009-000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000) from both ends of a
// UTF-8 text.
std::string_view TrimUnicodeSpace(std::string_view text);

}  // namespace zanrip::fdb
