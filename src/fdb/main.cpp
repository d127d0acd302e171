// zanrip-fdb: the forwarding tables of many switches from the command line.
// Each command adds itself to the parser; the one chosen runs inside the
// parse and leaves its exit code.
#include <CLI/CLI.hpp>

#include "fdb/diff_command.h"
#include "fdb/find_command.h"
#include "fdb/interrupt.h"
#include "fdb/walk_command.h"

int main(int argc, char** argv) {
  // First, before any thread: the watcher takes SIGINT and SIGTERM.
  zanrip::fdb::StartInterruptWatch();

  CLI::App app{"zanrip-fdb: which MAC addresses switches have seen on which ports", "zanrip-fdb"};
  app.set_version_flag("--version", std::string("zanrip-fdb ") + ZANRIP_VERSION);
  app.require_subcommand(1);

  int exitCode = zanrip::fdb::kExitComplete;
  zanrip::fdb::AddWalkCommand(app, exitCode);
  zanrip::fdb::AddFindCommand(app, exitCode);
  zanrip::fdb::AddDiffCommand(app, exitCode);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return zanrip::fdb::ParseErrorExit(app, error);
  }
  return exitCode;
}
