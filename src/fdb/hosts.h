// Which switches to read: host texts from the command line and the hosts
// file, with the community and SNMP version each one gets.
//
// A host text is a name or address, optionally with a port: "sw1",
// "sw1:1161", "10.0.0.1:1161", "[2001:db8::1]:1161", "[::1]"; a text with more
// than one ':' and no brackets is an IPv6 address without a port. The port
// is decimal, 1 to 65535; without one it is 161.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fdb/model.h"

namespace zanrip::fdb {

// Text, Host and Port of the SwitchSpec filled in; false with error set for a bad
// text (empty, blanks, an empty or bad port, unbalanced brackets).
bool ParseHost(std::string_view text, SwitchSpec& switchSpec, std::string& error);

// "1" or "2c".
std::optional<SnmpVersion> SnmpVersionFromName(std::string_view name);

// One switch of a hosts file: "HOST [COMMUNITY [VERSION]]", blank-separated.
struct HostsFileLine {
  SwitchSpec Switch;  // Text, Host, Port
  std::optional<std::string> Community;
  std::optional<SnmpVersion> Version;
};

// The switches of a hosts file's contents. Lines whose first non-blank
// character is '#' and blank lines are skipped; a line may end in CR LF.
// False with error naming the first bad line ("line 3: ...").
bool ParseHostsFile(std::string_view contents, std::vector<HostsFileLine>& lines, std::string& error);

struct SwitchSources {
  std::vector<std::string> Hosts;  // from the command line, in order
  std::vector<HostsFileLine> FileLines;
  std::optional<std::string> Community;     // -c
  std::optional<std::string> EnvCommunity;  // ZANRIP_COMMUNITY
  SnmpVersion Version = SnmpVersion::V2c;   // -v
};

// The switches to read: the command line's first, then the file's, each
// (host, port) once, in the order first met. A community from the file holds
// over -c, which holds over the environment; a version from the file holds
// over -v. False with error set for a bad host text, no switch at all, or a
// switch without a community.
bool ResolveSwitches(const SwitchSources& sources, std::vector<SwitchSpec>& switches, std::string& error);

}  // namespace zanrip::fdb
