// The executable's SNMPv3 options, environment and credentials file on bad
// input: each run is exit code 1 with one message on standard error, before
// any switch is asked. Which source a message names shows the precedence
// (the host's profile, then the options, then the environment, field by
// field). No message may hold a passphrase.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/fdb_cli_process.h"

namespace zanrip::testing {
namespace {

// Every passphrase any row gives; none may be echoed.
const std::vector<std::string> kSecrets = {"tiny7", "authpass123", "privpass123", "shortx", "pass-in-bad-json"};

// The stream is a temporary that is flushed and closed at the end of its statement. chmod then
// sets the exact mode whatever the umask is; 0600 is the default because the rows below expect a
// credentials file with mode 0644 to be refused.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

// Precedence is read from the source that the message blames. The source that should win holds a
// bad value and the one it overrides a good one: with -A tiny7 and authpass123 in the environment,
// a complaint about -A shows that the option was used. Were the order reversed, the good value
// would win and the expected message would be missing.
TEST(FdbCliUsmTest, OptionAndCredentialErrorsAreUsageErrorsNamingTheirSource) {
  TTempDir dir;
  const std::string creds = dir.File("creds.json");
  // Each profile has one gap or fault. "core" has a passphrase of 6 characters, "nouser" has no
  // user, "good" lacks only the privacy passphrase that its level needs, and "typo" names an
  // unknown privacy protocol at a level that does not use one.
  WriteFile(creds, R"({"profiles": {
    "core": {"user": "netops", "auth": "sha-256", "auth_passphrase": "shortx"},
    "nouser": {"auth_passphrase": "authpass123"},
    "good": {"user": "netops", "level": "authPriv", "auth_passphrase": "authpass123"},
    "typo": {"user": "netops", "level": "authNoPriv", "auth_passphrase": "authpass123", "priv": "AES-512"}
  }})");
  // The content is valid here, so only the mode can be what the run objects to.
  WriteFile(dir.File("open.json"), R"({"profiles": {}})", 0644);
  WriteFile(dir.File("bad.json"), "{\"profiles\": {\n  \"core\": {\"auth_passphrase\": pass-in-bad-json}}}\n");
  WriteFile(dir.File("member.json"), R"({"profiles": {"core": {"user": "u", "password": "x"}}})");
  WriteFile(dir.File("number.json"), R"({"profiles": {"core": {"user": "u", "auth": 5}}})");
  // The rows that use this file pass no -v 3: sw1 gets its profile and version from its own line.
  // sw2 has nothing wrong with it, yet the bad sw1 is enough to end the run.
  WriteFile(dir.File("hosts"), "sw1 core 3\nsw2 public 2c\n");
  const std::vector<std::string> v3 = {"walk", "-v", "3"};
  // Puts "walk -v 3" before a row's own arguments. Rows that must not force version 3 on every
  // host spell out their whole command line instead.
  const auto args = [&v3](std::vector<std::string> more) {
    std::vector<std::string> all = v3;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    // The text expected right after "zanrip-fdb: "; it may be just the beginning of the message.
    std::string message;
  };
  // "tiny7" has 5 characters and "shortx" 6, both under the minimum of 8, while "authpass123" and
  // "privpass123" have 11 and pass. The levels "authnopriv" and "AUTHPRIV" get as far as the
  // passphrase checks, so the case of a level name does not matter. Profile "good" is used twice
  // to follow a field it lacks: first to -X, then, without -X, to the environment.
  const std::vector<Row> rows = {
      {"no user", args({"sw1"}), {}, "sw1: SNMPv3 needs a user name (-u, or \"user\" in a profile)"},
      {"unknown level", args({"-u", "u", "-l", "authpriv2", "sw1"}), {},
       "-l: level \"authpriv2\" is not noAuthNoPriv, authNoPriv or authPriv"},
      {"unknown level under 2c too", {"walk", "-c", "c", "-l", "secret", "sw1"}, {}, "-l: level \"secret\""},
      {"unknown authentication protocol", args({"-u", "u", "-a", "SHA-1", "sw1"}), {},
       "-a: authentication protocol \"SHA-1\" is not MD5, SHA, SHA-224, SHA-256, SHA-384 or SHA-512"},
      {"unknown privacy protocol", args({"-u", "u", "-x", "AES-512", "sw1"}), {},
       "-x: privacy protocol \"AES-512\" is not DES, AES, AES-192, AES-256, AES-192-C or AES-256-C"},
      {"authNoPriv without a passphrase", args({"-u", "u", "-l", "authnopriv", "sw1"}), {},
       "sw1: authNoPriv needs an authentication passphrase"},
      {"authPriv without a privacy passphrase", args({"-u", "u", "-l", "AUTHPRIV", "-A", "authpass123", "sw1"}), {},
       "sw1: authPriv needs a privacy passphrase"},
      {"-A shorter than 8", args({"-u", "u", "-A", "tiny7", "sw1"}), {},
       "sw1: -A: the passphrase is shorter than 8 characters"},
      {"the environment's passphrase shorter than 8", args({"-u", "u", "sw1"}), {"ZANRIP_AUTH_PASSPHRASE=tiny7"},
       "sw1: ZANRIP_AUTH_PASSPHRASE: the passphrase is shorter than 8 characters"},
      {"-A holds over the environment", args({"-u", "u", "-A", "tiny7", "sw1"}),
       {"ZANRIP_AUTH_PASSPHRASE=authpass123"}, "sw1: -A: the passphrase"},
      {"-X holds over the environment", args({"-u", "u", "-A", "authpass123", "-X", "tiny7", "sw1"}),
       {"ZANRIP_PRIV_PASSPHRASE=privpass123"}, "sw1: -X: the passphrase"},
      {"the profile holds over -A", args({"--credentials", creds, "--profile", "core", "-A", "authpass123", "sw1"}), {},
       "sw1: profile core: \"auth_passphrase\": the passphrase is shorter than 8 characters"},
      {"a field the profile lacks comes from the options",
       args({"--credentials", creds, "--profile", "good", "-X", "tiny7", "sw1"}), {},
       "sw1: -X: the passphrase is shorter"},
      {"... and then from the environment", args({"--credentials", creds, "--profile", "good", "sw1"}),
       {"ZANRIP_PRIV_PASSPHRASE=tiny7"}, "sw1: ZANRIP_PRIV_PASSPHRASE: the passphrase is shorter"},
      {"a profile's unknown name, though its level uses none",
       args({"--credentials", creds, "--profile", "typo", "sw1"}), {},
       "sw1: profile typo: \"priv\": privacy protocol \"AES-512\" is not DES, AES, AES-192, AES-256, AES-192-C or "
       "AES-256-C"},
      {"a profile without user and no -u", args({"--credentials", creds, "--profile", "nouser", "sw1"}), {},
       "sw1: SNMPv3 needs a user name"},
      {"the hosts file's profile", {"walk", "--credentials", creds, "--hosts-file", dir.File("hosts")}, {},
       "sw1: profile core: \"auth_passphrase\": the passphrase is shorter"},
      {"a profile but no credentials file", {"walk", "--hosts-file", dir.File("hosts")}, {},
       "sw1: profile core needs a credentials file (--credentials FILE)"},
      {"--profile not in the file", args({"--credentials", creds, "--profile", "edge", "sw1"}), {},
       "sw1: profile edge is not in " + creds},
      {"credentials file readable by others", args({"--credentials", dir.File("open.json"), "-u", "u", "sw1"}), {},
       dir.File("open.json") + ": permissions 0644 are too open"},
      {"credentials file missing", args({"--credentials", dir.File("none.json"), "-u", "u", "sw1"}), {},
       dir.File("none.json") + ": No such file or directory"},
      {"credentials file not JSON", args({"--credentials", dir.File("bad.json"), "sw1"}), {},
       dir.File("bad.json") + ": not valid JSON (line 2)"},
      {"credentials file with an unknown member", args({"--credentials", dir.File("member.json"), "sw1"}), {},
       dir.File("member.json") + ": profile core: unknown member \"password\""},
      {"credentials file with a number", args({"--credentials", dir.File("number.json"), "sw1"}), {},
       dir.File("number.json") + ": profile core: \"auth\" is not a text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FdbRun run = RunFdb(row.args, row.env);
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Out, "");
    // A search and not a comparison, since several rows give only part of the message.
    EXPECT_NE(run.Err.find("zanrip-fdb: " + row.message), std::string::npos) << run.Err;
    // Each run is checked against the whole list, not just the passphrases of its own row, so one
    // that comes from the credentials file is caught too.
    for (const std::string& secret : kSecrets) EXPECT_EQ(run.Err.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace zanrip::testing
