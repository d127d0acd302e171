// How often a run of many SNMPv3 switches stretches a passphrase into a key:
// the switches of the command line (one record from the options) and of two
// profiles naming the same passphrases, merged and walked as zanrip-fdb
// does (AttachCredentials with one key cache for the run, then a pool of
// threads). Prints "usm password to key runs for N switches: K" and the
// switches that completed; K should be one per passphrase and hash.
//
//   fdb_usm_keys_run USER AUTH-PROTOCOL PRIV-PROTOCOL HOST... (passphrases
//   from ZANRIP_AUTH_PASSPHRASE and ZANRIP_PRIV_PASSPHRASE)
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fdb/report/hosts.h"
#include "fdb/report/usm_options.h"
#include "fdb/walk_command.h"

int main(int argc, char** argv) {
  using namespace zanrip::fdb;
  if (argc < 5) {
    std::fprintf(stderr, "usage: fdb_usm_keys_run USER AUTH PRIV HOST...\n");
    return 2;
  }
  UsmRunSources sources;
  sources.Options.User = argv[1];
  sources.Options.Auth = argv[2];
  sources.Options.Priv = argv[3];
  sources.Environment = EnvironmentFields();
  UsmProfiles profiles;
  profiles["a"].User = argv[1];
  profiles["b"].User = argv[1];
  sources.Profiles = &profiles;
  std::vector<SwitchSpec> switches;
  for (int i = 4; i < argc; ++i) {
    SwitchSpec switchSpec;
    std::string error;
    if (!ParseHost(argv[i], switchSpec, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    switchSpec.Version = SnmpVersion::V3;
    // A third each: the options, profile a, profile b.
    constexpr std::string_view kProfiles[] = {"", "a", "b"};
    switchSpec.Community.assign(kProfiles[i % 3]);
    switches.push_back(std::move(switchSpec));
  }
  const auto keys = std::make_shared<zanrip::usm::TKeyCache>();
  std::string error;
  if (!AttachCredentials(switches, sources, keys, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  WalkOptions settings;
  settings.Rate = 0;
  const std::vector<SwitchResult> results = WalkSwitches(switches, settings, 16, EngineWalker(), nullptr);
  std::size_t complete = 0;
  for (const SwitchResult& result : results) complete += result.Result == Outcome::Complete ? 1 : 0;
  std::printf("usm password to key runs for %zu switches: %zu\n", switches.size(), keys->PasswordToKeyRuns());
  std::printf("usm switches complete: %zu of %zu\n", complete, switches.size());
  return complete == switches.size() ? 0 : 1;
}
