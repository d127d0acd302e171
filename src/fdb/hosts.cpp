/*
 * Turns host arguments and the lines of a hosts file into the list of switches to read. ParseHost
 * splits one HOST text into host and port, ParseHostsFile applies it to the first word of each
 * entry line, and ResolveSwitches joins both origins, drops repeats and settles community and
 * version. Functions that can fail return false with the reason in error, and their output list
 * may then hold the entries made before the fault.
 */
#include "fdb/hosts.h"

#include <set>
#include <utility>

namespace zanrip::fdb {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool ValidPort(std::string_view port) {
  // At most five digits keeps the value at 99999 or less, so the sum below cannot overflow.
  // Leading zeros pass: "00161" counts as 161.
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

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

}  // namespace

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
    // For "[fe80::1]:1161" the bracket closes at 8, so the host is the 7 characters from 1,
    // "fe80::1", and the rest is ":1161".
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
    // Only a single ':' separates a port: "sw1:1161" is split, while "fe80::1" stays whole and
    // keeps port 161.
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (host.empty()) return bad("no host before ':'");
      if (!ValidPort(port)) return bad("the port must be a number from 1 to 65535");
    }
    // More than one ':' and no brackets: an IPv6 address, default port.
  }
  // Written only after all checks, so a bad text leaves switchSpec unchanged.
  switchSpec.Text = std::string(text);
  switchSpec.Host = std::string(host);
  switchSpec.Port = std::string(port);
  return true;
}

std::optional<SnmpVersion> SnmpVersionFromName(std::string_view name) {
  if (name == "1") return SnmpVersion::V1;
  if (name == "2c") return SnmpVersion::V2c;
  return std::nullopt;
}

bool ParseHostsFile(std::string_view contents, std::vector<HostsFileLine>& lines, std::string& error) {
  lines.clear();
  std::size_t number = 0;
  while (!contents.empty()) {
    // Counts blank and comment lines too, so that messages give the line as an editor shows it.
    ++number;
    const std::size_t end = contents.find('\n');
    const std::string_view line = contents.substr(0, end);
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    const std::vector<std::string_view> words = Words(line);
    // A '#' starts a comment only at the first word; in "sw1 #x" the community is "#x".
    if (words.empty() || words.front().front() == '#') continue;
    const auto bad = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (words.size() > 3) return bad("more than HOST COMMUNITY VERSION");
    HostsFileLine entry;
    std::string hostError;
    if (!ParseHost(words[0], entry.Switch, hostError)) return bad(hostError);
    // Words not given leave community and version unset, and ResolveSwitches then fills in the
    // general ones.
    if (words.size() > 1) entry.Community = std::string(words[1]);
    if (words.size() > 2) {
      entry.Version = SnmpVersionFromName(words[2]);
      if (!entry.Version) return bad("version \"" + std::string(words[2]) + "\" is neither 1 nor 2c");
    }
    lines.push_back(std::move(entry));
  }
  return true;
}

bool ResolveSwitches(const SwitchSources& sources, std::vector<SwitchSpec>& switches, std::string& error) {
  switches.clear();
  std::set<std::pair<std::string, std::string>> seen;
  const auto add = [&](SwitchSpec switchSpec, const std::optional<std::string>& community,
                       const std::optional<SnmpVersion>& version) {
    // The first mention of a host and port wins, and later ones are dropped with their community
    // and version. "sw1" and "sw1:161" are the same pair, but names are compared as text, so "SW1"
    // is another switch.
    if (!seen.emplace(switchSpec.Host, switchSpec.Port).second) return true;
    // The community of the hosts file line goes first, then sources.Community, then
    // sources.EnvCommunity. One that is set but empty is still chosen.
    const std::optional<std::string>& chosen =
        community ? community : sources.Community ? sources.Community : sources.EnvCommunity;
    if (!chosen) {
      error = "no community for " + switchSpec.Text + " (give -c, set ZANRIP_COMMUNITY, or name one in the hosts file)";
      return false;
    }
    switchSpec.Community = *chosen;
    switchSpec.Version = version.value_or(sources.Version);
    switches.push_back(std::move(switchSpec));
    return true;
  };
  // HOST arguments go before the file lines, so for a switch named in both the argument decides,
  // and the line's own community is not used.
  for (const std::string& text : sources.Hosts) {
    SwitchSpec switchSpec;
    if (!ParseHost(text, switchSpec, error)) return false;
    if (!add(std::move(switchSpec), std::nullopt, std::nullopt)) return false;
  }
  for (const HostsFileLine& line : sources.FileLines) {
    if (!add(line.Switch, line.Community, line.Version)) return false;
  }
  if (switches.empty()) {
    error = "no switch to read: give HOST arguments or --hosts-file";
    return false;
  }
  return true;
}

}  // namespace zanrip::fdb
