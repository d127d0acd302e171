// The part of `zanrip-fdb walk` that find shares: its options, the switches
// they name, what reads them (--jobs at once: the event loop of walk_loop.h
// with the walker's machines, or a pool of a thread per job for a blocking
// walker), the progress line and summaries on standard error, the output
// target and the exit codes.
//
// Run order of RunWalkCommand: resolve the switches and communities (a usage
// error gives 1; each switch listed again prints the line of ResolveSwitches
// unless --quiet) and the SNMPv3 switches' credentials (usm_options.h), fit --jobs to the limit of open files (a usage error when
// it was given and does not fit), open -o (1 when it cannot be written), load the IEEE
// registries, read the switches and hand each to the command's ReportWriter
// as it is read, writing at once the bytes it gives; then print one summary
// line per switch (input order) unless --quiet, write the rest, and return
// the writer's exit code (by default 0 when every switch is complete, else 2).
//
// A reader that closes standard output (`| head`) stops the run at once,
// without a message: the walks under way are cancelled, the summaries of the
// switches read so far are printed, and the exit code is theirs. Memory that
// runs out, or a thread that cannot start, ends the run with 1 and one line
// ("zanrip-fdb: out of memory", or the system's text); the -o temporary file
// is removed either way. An interrupt ends the process with 130 from the
// interrupt watcher (interrupt.h), which removes the temporary -o file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fdb/model.h"
#include "fdb/report/exit_codes.h"
#include "fdb/report/output.h"
#include "fdb/report/report.h"
#include "fdb/report/usm_options.h"
#include "fdb/report/vendors.h"
#include "fdb/loop/walk_loop.h"
#include "fdb/walk/walker.h"

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace zanrip::fdb {

// --jobs at most: the switches in flight on the event loop.
inline constexpr int kMaxJobs = kMaxLoopJobs;

// The longest community whose requests fit in one UDP datagram (65,507
// bytes). The largest request is the GetBulk of the four small tables, each
// binding an OID of 128 arcs (1.3 in one byte, 126 arcs of up to 5 bytes:
// 631 bytes, 4 of header) with a NULL: 641 bytes a binding, 2,568 the list
// with its header; request-id 6, non-repeaters 3, max-repetitions 4 and the
// PDU's header 4 make 2,585; version 3, the community's header 4 and the
// message's 4 leave 65,507 - 2,596 for the community. A per-VLAN request
// has three bindings and "@" and at most 10 digits more: smaller.
inline constexpr std::size_t kMaxCommunityBytes = 62'911;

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
  int Jobs = 1024;
  bool JobsGiven = false;  // a --jobs that does not fit the descriptor limit is then an error, not lowered
  bool VlanCommunities = false;
  bool NoNeighbours = false;    // skip the neighbour tables: no roles
  bool NeighboursOnly = false;  // the neighbours command: no forwarding tables
  std::string Format = "table";
  std::string Output;
  std::string OuiDir = std::string(kDefaultRegistryFolder);
  std::string MacFormatName = "colon";
  bool Quiet = false;
  // SNMPv3: -u -l -a -A -x -X -n, the credentials file and --profile.
  UsmFields Usm;
  std::string VlanContextPrefix = "vlan-";
  std::string Credentials;
  std::optional<std::string> Profile;
  std::vector<std::string> ArpHosts;  // --arp: devices read for their ARP/neighbour tables only
  bool ArpAll = false;                // --arp-all
  bool Resolve = false;               // --resolve: reverse names of the addresses
  int ResolveTimeout = 2000;          // --resolve-timeout, per lookup
  bool NeedsAddresses = false;        // find's address queries: a usage error without a device giving them
  bool OnlyArp = false;               // the arp command: every device is read as arp-only
  // Run once the command line has passed every check, before any switch is
  // read: find's forward lookups, which a usage error must not wait for.
  std::function<void()> BeforeRead;
};

// Adds the options of walk that every reading command takes (all but the
// HOST arguments and those below), with their defaults and ranges, bound to
// options (which must outlive the parse).
void AddWalkOptions(CLI::App& command, WalkCommandOptions& options);
// --arp, --arp-all, --resolve, --resolve-timeout (walk, find and arp; the
// neighbours command reads no ARP table).
void AddAddressOptions(CLI::App& command, WalkCommandOptions& options);
// --no-neighbours (walk and find).
void AddNoNeighboursOption(CLI::App& command, WalkCommandOptions& options);

// Progress of one switch: requests sent and entries read so far. May be
// called from the walking thread at any time.
using ProgressCallback = std::function<void(std::int64_t requests, std::int64_t entries)>;

// Reads one switch. cancel, when set, asks it to stop early.
using SwitchWalker = std::function<SwitchResult(const SwitchSpec& switchSpec, const WalkOptions& settings,
                                                const std::atomic<bool>* cancel, const ProgressCallback& progress)>;

// The engine's walker.
SwitchWalker EngineWalker();
// The engine's machines (MakeSwitchWalk), for the event loop: what the
// executable reads with.
MachineFactory EngineMachines();

// How the command reads its switches: with Machines, each switch is a
// machine on the event loop (walk_loop.h), --jobs of them in flight; else
// Walker reads each one on a pool of threads, one thread a job.
struct WalkEngine {
  WalkEngine(SwitchWalker walker) : Walker(std::move(walker)) {}      // NOLINT: either one stands for the engine
  WalkEngine(MachineFactory machines) : Machines(std::move(machines)) {}  // NOLINT
  SwitchWalker Walker;
  MachineFactory Machines;
};

// Counters behind the progress line, shared by the pool's threads.
class ProgressBoard {
 public:
  explicit ProgressBoard(std::size_t switches);
  void Update(std::size_t index, std::int64_t requests, std::int64_t entries);
  void Finished(std::size_t index, std::int64_t requests, std::size_t entries, bool complete);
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

// The threads that read the switches, at most jobs at once (one thread
// each; never more threads than switches), from the moment it is made. The
// thread that made it takes each result as it is read (Take) and may stop
// the rest (Cancel). What a walk throws (memory that runs out, say) is
// thrown again by Take on that thread, after the other walks are told to
// stop; a thread that cannot start makes the constructor throw. Destroying
// the pool cancels the walks still under way and waits for them (a
// cancelled walk returns within 50 ms). finished, when set, sees each
// switch on the thread that read it before it is handed over, as the
// loop's does (walk_loop.h). switches, settings, walker and board must
// outlive the pool; board may be null.
class WalkPool {
 public:
  WalkPool(const std::vector<SwitchSpec>& switches, const WalkOptions& settings, int jobs, const SwitchWalker& walker,
           ProgressBoard* board, LoopFinished finished = {});
  ~WalkPool();
  WalkPool(const WalkPool&) = delete;
  WalkPool& operator=(const WalkPool&) = delete;

  using Read = SwitchRead;
  // The switches read since the last call; when there are none, waits up to
  // waitMs for one (a negative wait: until one is read).
  std::vector<Read> Take(int waitMs) { return reads_.Take(waitMs); }
  // Every switch has been taken.
  bool Done() const { return reads_.Taken() == switches_.size(); }
  void Cancel() { cancel_ = true; }

 private:
  class StartGate;
  void Work();

  const std::vector<SwitchSpec>& switches_;
  const WalkOptions& settings_;
  const SwitchWalker& walker_;
  ProgressBoard* board_;
  LoopFinished finished_;
  std::atomic<bool> cancel_{false};
  std::atomic<std::size_t> next_{0};
  ReadQueue reads_;
  std::unique_ptr<StartGate> start_;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// Reads every switch through a WalkPool and returns the results in the
// order of switches. board may be null.
std::vector<SwitchResult> WalkSwitches(const std::vector<SwitchSpec>& switches, const WalkOptions& settings,
                                       int jobs, const SwitchWalker& walker, ProgressBoard* board);

// Where the command's messages go.
struct CommandConsole {
  std::ostream* Err = nullptr;  // standard error when null
  bool Terminal = false;        // draw the progress line
  const char* Environment = "ZANRIP_COMMUNITY";
};
CommandConsole StandardConsole();

// Makes the command's writer, once the registries are loaded.
using MakeReportWriter =
    std::function<std::unique_ptr<ReportWriter>(const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat)>;

// The whole command (see the top of this file).
int RunWalkCommand(const WalkCommandOptions& options, const MakeReportWriter& makeWriter, const WalkEngine& engine,
                   const CommandConsole& console);

// Adds the walk subcommand to app; when it is chosen, the parse runs it and
// stores its exit code in exitCode.
CLI::App* AddWalkCommand(CLI::App& app, int& exitCode);

// The message and exit code for a usage error of the parse (help and
// version: their text on standard output and 0).
int ParseErrorExit(CLI::App& app, const CLI::ParseError& error);

}  // namespace zanrip::fdb
