// Which switches to read: host texts from the command line and the hosts
// file, with the community and SNMP version each one gets.
//
// A host text is a name or address, optionally with a port: "sw1",
// "sw1:1161", "10.0.0.1:1161", "[2001:db8::1]:1161", "[::1]"; a text with more
// than one ':' and no brackets is an IPv6 address without a port. The port
// is decimal, 1 to 65535; without one it is 161.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fdb/model.h"

namespace zanrip::fdb {

// Text, Host and Port of the SwitchSpec filled in; false with error set for a bad
// text (empty, blanks, an empty or bad port, unbalanced brackets).
bool ParseHost(std::string_view text, SwitchSpec& switchSpec, std::string& error);

// "1", "2c" or "3".
std::optional<SnmpVersion> SnmpVersionFromName(std::string_view name);

// One switch of a hosts file: "HOST [COMMUNITY [VERSION]] [arp|arp-only]",
// blank-separated; with VERSION 3 the second word names a credentials
// profile. The last word `arp` also reads the device's ARP/neighbour tables,
// `arp-only` reads only those.
struct HostsFileLine {
  SwitchSpec Switch;  // Text, Host, Port, Arp
  std::optional<std::string> Community;
  std::optional<SnmpVersion> Version;
  std::size_t Line = 0;  // its number in the file, from 1
};

// The longest hosts-file line, its line end not counted.
inline constexpr std::size_t kMaxHostsFileLine = 64 * 1024;

// The switches of a hosts file, fed in pieces as it is read, so that a file
// without line ends (/dev/zero) is refused after one line instead of being
// held whole. Lines whose first non-blank character is '#' and blank lines
// are skipped; a line may end in CR LF. A line longer than
// kMaxHostsFileLine or holding a NUL byte is bad, comments too. After the
// first bad line Feed and Finish return false and Error() names it
// ("line 3: ...").
class HostsFileReader {
 public:
  bool Feed(std::string_view bytes);
  // The last line, when the file does not end in a line end.
  bool Finish();
  const std::string& Error() const { return error_; }
  std::vector<HostsFileLine>& Lines() { return lines_; }

 private:
  bool TakeLine(std::string_view line);
  bool Fail(const std::string& why);

  std::vector<HostsFileLine> lines_;
  std::string partial_;  // the line read so far, without its end
  std::size_t number_ = 0;  // lines taken
  std::string error_;
};

// A whole hosts file's contents through HostsFileReader.
bool ParseHostsFile(std::string_view contents, std::vector<HostsFileLine>& lines, std::string& error);

struct SwitchSources {
  std::vector<std::string> Hosts;  // from the command line, in order
  std::vector<HostsFileLine> FileLines;
  std::optional<std::string> Community;     // -c
  std::optional<std::string> EnvCommunity;  // ZANRIP_COMMUNITY
  SnmpVersion Version = SnmpVersion::V2c;   // -v
  std::vector<std::string> ArpHosts;        // --arp, in order: arp-only devices after the others
  bool ArpAll = false;                      // --arp-all
};

// The switches to read: the command line's first, then the file's, each
// switch once, from where it was first met. Two texts name the same switch
// when their hosts match without regard to ASCII letter case and to one
// trailing dot, and their ports are the same number ("SW1.:0161" is sw1).
// Each later one adds a line to skipped when given, naming both places:
// "line 3: sw1 is already listed (argument 1); this line is skipped"
// ("argument N" is the N-th host of the command line). A community from the
// file holds over -c, which holds over the environment; a version from the
// file holds over -v. An SNMPv3 switch needs no community: its Community is
// the profile its hosts-file line names, or empty. A device met again with
// another ARP mode is read as both switch and router (ArpMode::Also); an
// --arp host already listed says nothing. --arp-all turns every switch into
// an `arp` one. False with error set for a bad host text, no switch at all,
// or a v1/v2c switch without a community.
bool ResolveSwitches(const SwitchSources& sources, std::vector<SwitchSpec>& switches, std::string& error,
                     std::vector<std::string>* skipped = nullptr);

}  // namespace zanrip::fdb
