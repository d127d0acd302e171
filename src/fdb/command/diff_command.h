// The `zanrip-fdb diff OLD NEW` command: reads both files (one thread each),
// compares them, writes the changes as a table, CSV or {"changes": [...]},
// and tells on standard error which switches could not prove a departure or
// an arrival.
//
// Exit code: 2 when a switch is not complete in either file (failed VLANs
// included), else 3 for changes, else 0; 1 for a file that cannot be read
// or is malformed (the message names the file and the line) or an output
// that cannot be written.
#pragma once

#include <ostream>
#include <string>

#include "fdb/report/output.h"

namespace CLI {
class App;
}

namespace zanrip::fdb {

struct DiffOptions {
  std::string OldPath;
  std::string NewPath;
  OutputFormat Format = OutputFormat::Table;
  MacFormat Mac = MacFormat::Colon;
  std::string OutputPath;  // empty: standard output
};

int RunDiff(const DiffOptions& options, std::ostream& err);

// Adds the subcommand to app; when it runs, exitCode takes its exit code.
CLI::App* AddDiffCommand(CLI::App& app, int& exitCode);

}  // namespace zanrip::fdb
