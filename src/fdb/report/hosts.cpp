/*
 * Turns host texts and hosts-file bytes into the list of switches to read. HostsFileReader cuts
 * the bytes into lines, and TakeLine splits each into words and hands the first to ParseHost,
 * which also serves the command-line hosts. ResolveSwitches then merges the sources in a fixed
 * order, keeps one entry per switch key and settles its version, community and ARP mode. A reader
 * is fed all its pieces first and finished once; its first error sticks.
 */
#include "fdb/report/hosts.h"

#include <map>
#include <utility>

namespace zanrip::fdb {

namespace {

// A fixed set, so unlike std::isspace it does not depend on the locale and is defined for negative
// char values.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Five digits at most keep value at or below 99999, so it cannot overflow. "01161" passes as 1161;
// "0" and "65536" fail the range.
bool ValidPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// The words are views into line, which must outlive them.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// What makes two host texts the same switch: the host in lower case without
// one trailing dot (a fully-qualified name), and the port as a number.
std::string SwitchKey(const SwitchSpec& switchSpec) {
  std::string_view host = switchSpec.Host;
  // A host that is just "." keeps its dot, so the key's host part does not become empty.
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  std::string key;
  key.reserve(host.size() + 6);
  for (const char c : host) key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  // Relies on ParseHost having let only digits through. "161" and "0161" both give 161.
  unsigned port = 0;
  for (const char c : switchSpec.Port) port = port * 10 + static_cast<unsigned>(c - '0');
  key += ' ';  // no host holds a blank
  key += std::to_string(port);
  return key;
}

}  // namespace

// switchSpec is written only at the end, after every check, so a bad text leaves it as it was.
bool ParseHost(std::string_view text, SwitchSpec& switchSpec, std::string& error) {
  const auto bad = [&](const char* why) {
    error = "bad host \"" + std::string(text) + "\": " + why;
    return false;
  };
  if (text.empty()) return bad("empty");
  for (const char c : text) {
    if (IsBlank(c)) return bad("it holds a blank");
  }
  std::string_view host = text;
  std::string_view port = "161";
  if (text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return bad("no closing ']'");
    // For "[::1]:1161" the ']' is at 4, so the host is the 3 characters from 1, "::1", and rest is
    // ":1161".
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return bad("text after ']' that is not \":port\"");
      port = rest.substr(1);
      if (!ValidPort(port)) return bad("the port must be a number from 1 to 65535");
    }
    if (host.empty()) return bad("nothing between the brackets");
  } else {
    if (text.find(']') != std::string_view::npos) return bad("a ']' without '['");
    const std::size_t colon = text.find(':');
    // Only a single ':' separates a port: "sw1:1161" is split, while "2001:db8::1" stays whole as
    // the host.
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (host.empty()) return bad("no host before ':'");
      if (!ValidPort(port)) return bad("the port must be a number from 1 to 65535");
    }
    // More than one ':' and no brackets: an IPv6 address, default port.
  }
  switchSpec.Text = std::string(text);
  switchSpec.Host = std::string(host);
  switchSpec.Port = std::string(port);
  return true;
}

std::optional<SnmpVersion> SnmpVersionFromName(std::string_view name) {
  if (name == "1") return SnmpVersion::V1;
  if (name == "2c") return SnmpVersion::V2c;
  if (name == "3") return SnmpVersion::V3;
  return std::nullopt;
}

// number_ goes up only once a line has been taken, so the line at fault is number_ + 1. The text
// left in error_ is also what makes later Feed and Finish calls stop at once.
bool HostsFileReader::Fail(const std::string& why) {
  error_ = "line " + std::to_string(number_ + 1) + ": " + why;
  return false;
}

// Pieces may end anywhere, even between CR and LF; the unfinished tail waits in partial_ for the
// next call.
bool HostsFileReader::Feed(std::string_view bytes) {
  if (!error_.empty()) return false;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    // Without a line end, end is npos and the piece is all that remains.
    const std::string_view piece = bytes.substr(0, end);
    if (piece.find('\0') != std::string_view::npos) return Fail("holds a NUL byte");
    // One byte to spare for the CR of a CR LF end, which TakeLine removes.
    if (partial_.size() + piece.size() > kMaxHostsFileLine + 1) return Fail("longer than 64 KiB");
    if (end == std::string_view::npos) {
      partial_ += piece;
      return true;
    }
    bytes.remove_prefix(end + 1);
    // A line that lies whole within the input is parsed in place, without a copy.
    if (partial_.empty()) {
      if (!TakeLine(piece)) return false;
    } else {
      partial_ += piece;
      const std::string line = std::move(partial_);
      // A moved-from string has no specified contents, so it is cleared before the next line
      // starts in it.
      partial_.clear();
      if (!TakeLine(line)) return false;
    }
  }
  return true;
}

// After a final line end partial_ is empty, and no extra line is counted.
bool HostsFileReader::Finish() {
  if (!error_.empty()) return false;
  if (partial_.empty()) return true;
  const std::string line = std::move(partial_);
  partial_.clear();
  return TakeLine(line);
}

bool HostsFileReader::TakeLine(std::string_view line) {
  // Only the length check needs the CR left out; Words treats it as a blank anyway.
  const std::size_t length = !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
  if (length > kMaxHostsFileLine) return Fail("longer than 64 KiB");
  std::vector<std::string_view> words = Words(line);
  // '#' counts only at the start of the first word; in "sw1 #x" the second word is the community
  // "#x".
  if (!words.empty() && words.front().front() != '#') {
    HostsFileLine entry;
    // The ARP word ends a line, after whichever of the others it has.
    if (words.size() > 1 && (words.back() == "arp" || words.back() == "arp-only")) {
      entry.Switch.Arp = words.back() == "arp" ? ArpMode::Also : ArpMode::Only;
      words.pop_back();
    }
    if (words.size() > 3) return Fail("more than HOST COMMUNITY VERSION");
    entry.Line = number_ + 1;
    std::string hostError;
    if (!ParseHost(words[0], entry.Switch, hostError)) return Fail(hostError);
    if (words.size() > 1) entry.Community = std::string(words[1]);
    if (words.size() > 2) {
      entry.Version = SnmpVersionFromName(words[2]);
      if (!entry.Version) return Fail("version \"" + std::string(words[2]) + "\" is not 1, 2c or 3");
    }
    lines_.push_back(std::move(entry));
  }
  // Blank and comment lines count too, so that the numbers match the file.
  ++number_;
  return true;
}

// On failure lines still receives the entries read before the bad line.
bool ParseHostsFile(std::string_view contents, std::vector<HostsFileLine>& lines, std::string& error) {
  HostsFileReader reader;
  const bool ok = reader.Feed(contents) && reader.Finish();
  lines = std::move(reader.Lines());
  if (!ok) error = reader.Error();
  return ok;
}

// The order of the three loops decides which mention of a switch is the first and therefore kept.
// On failure switches may already hold some entries.
bool ResolveSwitches(const SwitchSources& sources, std::vector<SwitchSpec>& switches, std::string& error,
                     std::vector<std::string>* skipped) {
  switches.clear();
  std::map<std::string, std::pair<std::string, std::size_t>> firstPlace;  // switch key -> "line 3", its index
  const auto add = [&](SwitchSpec switchSpec, const std::optional<std::string>& community,
                       const std::optional<SnmpVersion>& version, std::string place, bool quiet = false) {
    // The index stored is where the push_back below will put the switch; a new key either gets
    // pushed or ends the whole call with an error, so the indexes stay right.
    const auto [first, isNew] = firstPlace.try_emplace(SwitchKey(switchSpec), place, switches.size());
    if (!isNew) {
      // The same device as a switch and a router is read as both.
      ArpMode& mode = switches[first->second.second].Arp;
      // Off met with Only becomes Also, and two equal modes stay. Apart from the mode, the later
      // mention is dropped, its community and version included.
      if (mode != switchSpec.Arp) mode = ArpMode::Also;
      if (skipped != nullptr && !quiet) {
        skipped->push_back(place + ": " + switchSpec.Text + " is already listed (" + first->second.first +
                           "); this line is skipped");
      }
      return true;
    }
    switchSpec.Version = version.value_or(sources.Version);
    // The version may come from the line or from the default, so this is tested after both are
    // settled.
    if (switchSpec.Version == SnmpVersion::V3) {
      // Read with a profile's credentials, not a community.
      switchSpec.Community = community.value_or(std::string());
      switches.push_back(std::move(switchSpec));
      return true;
    }
    // The first source that is set wins, even when its text is empty.
    const std::optional<std::string>& chosen =
        community ? community : sources.Community ? sources.Community : sources.EnvCommunity;
    if (!chosen) {
      error = "no community for " + switchSpec.Text + " (give -c, set ZANRIP_COMMUNITY, or name one in the hosts file)";
      return false;
    }
    switchSpec.Community = *chosen;
    switches.push_back(std::move(switchSpec));
    return true;
  };
  for (std::size_t i = 0; i < sources.Hosts.size(); ++i) {
    SwitchSpec switchSpec;
    if (!ParseHost(sources.Hosts[i], switchSpec, error)) return false;
    if (!add(std::move(switchSpec), std::nullopt, std::nullopt, "argument " + std::to_string(i + 1))) return false;
  }
  for (const HostsFileLine& line : sources.FileLines) {
    if (!add(line.Switch, line.Community, line.Version, "line " + std::to_string(line.Line))) return false;
  }
  for (const std::string& host : sources.ArpHosts) {
    SwitchSpec switchSpec;
    if (!ParseHost(host, switchSpec, error)) return false;
    switchSpec.Arp = ArpMode::Only;
    if (!add(std::move(switchSpec), std::nullopt, std::nullopt, "--arp " + host, true)) return false;
  }
  // Runs after all sources are merged, so it reaches hosts-file switches too. Only Off changes: an
  // arp-only device stays arp-only.
  if (sources.ArpAll) {
    for (SwitchSpec& switchSpec : switches) {
      if (switchSpec.Arp == ArpMode::Off) switchSpec.Arp = ArpMode::Also;
    }
  }
  if (switches.empty()) {
    error = "no switch to read: give HOST arguments or --hosts-file";
    return false;
  }
  return true;
}

}  // namespace zanrip::fdb
