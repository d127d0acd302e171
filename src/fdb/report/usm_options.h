// SNMPv3 credentials for `walk` and `find`: the options (-u -l -a -A -x -X
// -n), the environment (ZANRIP_AUTH_PASSPHRASE, ZANRIP_PRIV_PASSPHRASE) and
// the profiles of a credentials file, merged into the record a switch is
// read with.
//
// A credentials file is JSON: {"profiles": {"NAME": {"user": ..., "level":
// ..., "auth": ..., "auth_passphrase": ..., "priv": ..., "priv_passphrase":
// ..., "context": ...}}}, every member a text, every one optional, no
// other member. On POSIX a file accessible by group or others is refused
// with its mode named, as ssh refuses a private key.
//
// Merging goes field by field: the host's profile, then the options, then
// the environment (passphrases only). Level by default: authPriv when a
// privacy passphrase is at hand, else authNoPriv when an authentication
// passphrase is, else noAuthNoPriv; auth by default SHA, priv AES. Level and
// protocol names are net-snmp's, in any letter case, and a source's name is
// checked even where the level leaves it unused. A passphrase the level
// uses must be at least 8 characters (RFC 3414 §11.2). No error text holds
// a passphrase: they name where the value came from, never the value.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fdb/model.h"
#include "fdb/walk/usm_credentials.h"
#include "usm/usm_keys.h"
#include "usm/usm_security.h"

namespace zanrip::fdb {

// One source's fields; unset ones come from the next source.
struct UsmFields {
  std::optional<std::string> User;
  std::optional<std::string> Level;
  std::optional<std::string> Auth;
  std::optional<std::string> AuthPassphrase;
  std::optional<std::string> Priv;
  std::optional<std::string> PrivPassphrase;
  std::optional<std::string> Context;
};

// One source of a switch's fields; errors name a field by its source:
// "-A", "ZANRIP_AUTH_PASSPHRASE", "profile core: \"auth_passphrase\"".
struct UsmSource {
  enum class Kind { Profile, Options, Environment };
  Kind What = Kind::Options;
  const UsmFields* Fields = nullptr;
  std::string Profile;  // Kind::Profile: its name
};

// Overwrites the passphrases' bytes with zeros and forgets them.
void WipePassphrases(UsmFields& fields);

// ZANRIP_AUTH_PASSPHRASE and ZANRIP_PRIV_PASSPHRASE, when set and not empty.
UsmFields EnvironmentFields();

std::optional<usm::SecurityLevel> SecurityLevelFromName(std::string_view name);
std::optional<usm::AuthProtocol> AuthProtocolFromName(std::string_view name);
std::optional<usm::PrivProtocol> PrivProtocolFromName(std::string_view name);

// The record from the sources in order (first wins), with the run's key
// cache; null with error set (a usage error) when a name is unknown, no user
// is given, the level lacks a passphrase or one is shorter than 8.
std::shared_ptr<const UsmCredentials> MergeCredentials(const std::vector<UsmSource>& sources,
                                                       std::shared_ptr<usm::TKeyCache> keys, std::string& error);

using UsmProfiles = std::map<std::string, UsmFields, std::less<>>;

// The profiles of a credentials file's text; false with error set ("not
// valid JSON at line 3", "profile core: \"auth\" is not a text"), never
// quoting the file's contents.
bool ParseCredentials(std::string_view text, UsmProfiles& profiles, std::string& error);
// The file read, its mode checked first (POSIX); error starts with path.
bool LoadCredentialsFile(const std::string& path, UsmProfiles& profiles, std::string& error);

// Where a run's SNMPv3 switches get their credentials.
struct UsmRunSources {
  UsmFields Options;
  UsmFields Environment;
  const UsmProfiles* Profiles = nullptr;  // null without --credentials
  std::string CredentialsFile;
  std::optional<std::string> Profile;     // --profile
};

// Gives every SNMPv3 switch its record: the profile its Community names
// (what ResolveSwitches leaves there; the hosts file's), else --profile,
// else none; then the options and the environment. Switches of one profile
// share one record, and all share one key cache. The Community of an
// SNMPv3 switch is emptied. False with error set (a usage error) naming the
// switch and the field.
bool AttachCredentials(std::vector<SwitchSpec>& switches, const UsmRunSources& sources,
                       const std::shared_ptr<usm::TKeyCache>& keys, std::string& error);

}  // namespace zanrip::fdb
