// The part of `zanrip-fdb walk` that find shares: its options, the switches
// they name, the pool that reads them (--jobs at once), the progress line and
// summaries on standard error, the output target and the exit codes.
//
// Run order of RunWalkCommand: resolve the switches and communities (a usage
// error gives 1; each switch listed again prints the line of ResolveSwitches
// unless --quiet), open -o (1 when it cannot be written), load the IEEE
// registries, read every switch, print one summary line per switch (input
// order) unless --quiet, render, write, and return 0 when every switch is
// complete, else 2. An interrupt ends the process with 130 from the
// interrupt watcher (interrupt.h), which removes the temporary -o file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "fdb/model.h"
#include "fdb/output.h"
#include "fdb/vendors.h"
#include "fdb/walker.h"

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace zanrip::fdb {

// Exit codes of every zanrip-fdb command.
inline constexpr int kExitComplete = 0;
inline constexpr int kExitUsage = 1;  // also an unreadable hosts file or an unwritable output
inline constexpr int kExitIncomplete = 2;
inline constexpr int kExitInterrupted = 130;

struct WalkCommandOptions {
  std::vector<std::string> Hosts;  // positional; walk adds the argument itself
  std::string HostsFile;
  std::string Community;
  bool CommunityGiven = false;
  std::string Version = "2c";
  int Timeout = 2000;
  int Retries = 1;
  int Rate = 20;
  int MaxRepetitions = 25;
  int Jobs = 32;
  bool VlanCommunities = false;
  std::string Format = "table";
  std::string Output;
  std::string OuiDir = std::string(kDefaultRegistryFolder);
  std::string MacFormatName = "colon";
  bool Quiet = false;
};

// Adds every option of walk except the HOST arguments, with their defaults
// and ranges, bound to options (which must outlive the parse).
void AddWalkOptions(CLI::App& command, WalkCommandOptions& options);

// What the walker needs from the options, per switch: the walker's own.
using WalkSettings = WalkOptions;

// Progress of one switch: requests sent and entries read so far. May be
// called from the walking thread at any time.
using ProgressCallback = std::function<void(std::int64_t requests, std::int64_t entries)>;

// Reads one switch. cancel, when set, asks it to stop early.
using SwitchWalker = std::function<SwitchResult(const SwitchSpec& switchSpec, const WalkSettings& settings,
                                                const std::atomic<bool>* cancel, const ProgressCallback& progress)>;

// The engine's walker.
SwitchWalker EngineWalker();

// Counters behind the progress line, shared by the pool's threads.
class ProgressBoard {
 public:
  explicit ProgressBoard(std::size_t switches);
  void Update(std::size_t index, std::int64_t requests, std::int64_t entries);
  void Finished(std::size_t index, const SwitchResult& result);
  // "3/200 switches, 12345 entries, 567 requests, 1 incomplete, 12.3 s".
  std::string Line() const;

 private:
  struct Counters {
    std::atomic<std::int64_t> Requests{0};
    std::atomic<std::int64_t> Entries{0};
  };
  std::vector<Counters> counters_;
  std::atomic<std::size_t> done_{0};
  std::atomic<std::size_t> incomplete_{0};
  std::int64_t startNs_;
};

// Reads every switch, at most jobs at once (one thread each), and returns the
// results in the order of switches. board may be null.
std::vector<SwitchResult> WalkSwitches(const std::vector<SwitchSpec>& switches, const WalkSettings& settings,
                                       int jobs, const SwitchWalker& walker, ProgressBoard* board,
                                       const std::atomic<bool>* cancel);

// Where the command's messages go.
struct CommandConsole {
  std::ostream* Err = nullptr;  // standard error when null
  bool Terminal = false;        // draw the progress line
  const char* Environment = "ZANRIP_COMMUNITY";
};
CommandConsole StandardConsole();

// Turns the walked switches into the output's bytes.
using RenderResults = std::function<std::string(const std::vector<SwitchResult>& results,
                                                const VendorRegistry& vendors, OutputFormat format,
                                                MacFormat macFormat)>;

// The whole command (see the top of this file). render decides the output;
// the exit code is 0/2 by the switches' outcomes unless exitCode overrides
// it (find's own codes).
int RunWalkCommand(const WalkCommandOptions& options, const RenderResults& render, const SwitchWalker& walker,
                   const CommandConsole& console,
                   const std::function<int(const std::vector<SwitchResult>&)>& exitCode = {});

// The exit code by the outcomes: 0 when every switch is complete, else 2.
int OutcomeExitCode(const std::vector<SwitchResult>& results);

// Adds the walk subcommand to app; when it is chosen, the parse runs it and
// stores its exit code in exitCode.
CLI::App* AddWalkCommand(CLI::App& app, int& exitCode);

// The message and exit code for a usage error of the parse (help and
// version: their text on standard output and 0).
int ParseErrorExit(CLI::App& app, const CLI::ParseError& error);

}  // namespace zanrip::fdb
