/*
 * Puts together the command line program's walk: options are bound to a WalkCommandOptions, and
 * RunWalk checks them, reads the switches in parallel and writes the report. The reading goes
 * either through WalkLoop or through WalkPool, one thread per switch in flight, both behind the
 * same SwitchReads interface. A switch's result is summarised and prepared on the thread that read
 * it, then taken by the main thread, which alone writes output. The reading threads share the
 * ProgressBoard, from which a ticker thread draws the progress line. Mistakes in the options are
 * looked for before the output is opened and before a switch is asked.
 */
#include "fdb/walk_command.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <io.h>
// Maps the POSIX names used below to those of the Windows runtime, 2 being the descriptor of
// standard error.
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "common/open_file.h"
#include "fdb/report/hosts.h"
#include "fdb/report/interrupt.h"
#include "fdb/report/output_options.h"
#include "fdb/report/report.h"
#include "fdb/walk/walker.h"

namespace zanrip::fdb {

namespace {

// Uses the steady clock, so a change of the wall clock cannot make the elapsed time jump. The
// value has no meaning by itself, only as a difference from another one.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Redraws the progress line ten times a second until stopped.
class ProgressTicker {
 public:
  explicit ProgressTicker(const ProgressBoard& board) : board_(board), thread_([this] { Run(); }) {}
  ~ProgressTicker() {
    {
      // The flag changes under the mutex: otherwise it could be set between Run's test of it and
      // its going to sleep, and the notification would be lost until the wait times out.
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Erased only after the join, since a line drawn by the thread later would stay on the screen.
    EraseProgressLine();
  }
  ProgressTicker(const ProgressTicker&) = delete;
  ProgressTicker& operator=(const ProgressTicker&) = delete;

 private:
  // Holds the mutex except while waiting, so the destructor waits for a drawing in progress but
  // never for the rest of the 100 ms. The first line is drawn at once, before the first wait.
  void Run() {
    std::unique_lock lock(mutex_);
    try {
      while (!stop_) {
        DrawProgressLine(board_.Line());
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
      }
    } catch (const std::bad_alloc&) {
      // No line without memory; the run goes on, and whatever else runs out
      // ends it where that happens.
    }
  }

  // Not owned: the board has to outlive the ticker, as it does in RunWalk, where it is declared
  // first.
  const ProgressBoard& board_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  // Has to stay the last member: the thread starts in the constructor and uses the mutex, the
  // condition variable and the flag at once, so these must be initialised before it.
  std::thread thread_;
};

}  // namespace

#ifdef _WIN32
// std::latch waits through libstdc++'s atomic wait, which without a futex
// (MinGW) can miss its wake-up and leave a worker waiting for ever; the same
// gate on a mutex and a condition variable.
class WalkPool::StartGate {
 public:
  // The test of open_ lets a worker that arrives after count_down go straight through; without it
  // that worker would wait for a notification already given.
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  // One call opens the gate for every worker, and nothing closes it again.
  void count_down() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};
#else
// A count of 1 makes the single count_down of the constructor of WalkPool, on its normal or its
// failing path, open the gate for all the workers.
class WalkPool::StartGate : public std::latch {
 public:
  StartGate() : std::latch(1) {}
};
#endif

namespace {

// The hosts file's switches, read in pieces: reading stops at the first bad
// line, so /dev/zero or a binary file ends at once. False with error set;
// badLine tells a bad line (a usage error) from a file that cannot be read.
bool ReadHostsFile(const std::string& path, std::vector<HostsFileLine>& lines, std::string& error, bool& badLine) {
  std::FILE* file = OpenFile(path, "rb");
  bool ok = file != nullptr;
  // Saved at once, because the calls that follow may change errno before the message is made from
  // it.
  int code = errno;
  HostsFileReader reader;
  badLine = false;
  if (ok) {
    char buffer[1 << 14];
    std::size_t n = 0;
    // Pieces of up to 16 KiB end at arbitrary bytes, not at line ends. A count of 0 stands for the
    // end of the file as well as for a read error, which is why ferror is asked afterwards.
    while (!badLine && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      badLine = !reader.Feed(std::string_view(buffer, n));
    }
    ok = std::ferror(file) == 0;
    code = errno;
    std::fclose(file);
  }
  // A read error is reported ahead of a bad line, and leaves badLine for the caller as the loop
  // set it.
  if (!ok) {
    error = "cannot read the hosts file " + path + ": " + std::strerror(code);
    return false;
  }
  // Finish is called only when no piece was refused. It can still find the end of the input bad,
  // so badLine is set again here for that case.
  if (badLine || !reader.Finish()) {
    badLine = true;
    error = path + ": " + reader.Error();
    return false;
  }
  // Assigned only on success; on both failing paths the caller's lines stay as they were.
  lines = std::move(reader.Lines());
  return true;
}

}  // namespace

namespace {

void AddUsmOptions(CLI::App& command, WalkCommandOptions& options) {
  const auto field = [&command](const char* name, std::optional<std::string>& into, const char* help,
                                const char* type) {
    // The callback runs during parsing, long after this function has returned, and writes through
    // a reference into options. A field whose option is not given stays without a value, which
    // ResolveUsm tells apart from a given one.
    command.add_option_function<std::string>(name, [&into](const std::string& value) { into = value; }, help)
        ->type_name(type);
  };
  UsmFields& usm = options.Usm;
  field("-u", usm.User, "SNMPv3 user name", "USER");
  field("-l", usm.Level, "SNMPv3 security level (default: authPriv with a privacy passphrase, else authNoPriv with an authentication passphrase, else noAuthNoPriv)",
        "noAuthNoPriv|authNoPriv|authPriv");
  field("-a", usm.Auth, "SNMPv3 authentication protocol (default SHA)", "MD5|SHA|SHA-224|SHA-256|SHA-384|SHA-512");
  field("-A", usm.AuthPassphrase, "SNMPv3 authentication passphrase (else ZANRIP_AUTH_PASSPHRASE)", "PASSPHRASE");
  field("-x", usm.Priv, "SNMPv3 privacy protocol (default AES; the -C forms extend the key as the 3DES draft does)",
        "DES|AES|AES-192|AES-256|AES-192-C|AES-256-C");
  field("-X", usm.PrivPassphrase, "SNMPv3 privacy passphrase (else ZANRIP_PRIV_PASSPHRASE)", "PASSPHRASE");
  field("-n", usm.Context, "SNMPv3 context name (default empty)", "CONTEXT");
  command.add_option("--vlan-context-prefix", options.VlanContextPrefix,
                     "SNMPv3 with --vlan-communities: VLAN N is read in context TEXT N (default vlan-)")
      ->type_name("TEXT");
  command.add_option("--credentials", options.Credentials, "SNMPv3 profiles: a JSON file readable by its owner only")
      ->type_name("FILE");
  command
      .add_option_function<std::string>(
          "--profile", [&options](const std::string& name) { options.Profile = name; },
          "The credentials profile of the hosts that name none (those of the command line)")
      ->type_name("NAME");
}

}  // namespace

// The options are bound by reference, so the WalkCommandOptions must stay at its address until
// parsing is over.
void AddWalkOptions(CLI::App& command, WalkCommandOptions& options) {
  // The texts say the ranges and defaults; CLI11's own notes would repeat them.
  const auto range = [](int low, int high) { return CLI::Range(low, high).description(""); };
  const auto oneOf = [](std::vector<std::string> names) { return CLI::IsMember(std::move(names)).description(""); };
  command.add_option("--hosts-file", options.HostsFile, "One switch a line: HOST [COMMUNITY [VERSION]]; # starts a comment")
      ->type_name("FILE");
  command
      .add_option_function<std::string>(
          "-c",
          [&options](const std::string& community) {
            options.Community = community;
            // Tells -c with an empty text from no -c at all: RunWalk passes the community on
            // whenever this flag is set, whatever its length.
            options.CommunityGiven = true;
          },
          "Community (else the environment variable ZANRIP_COMMUNITY)")
      ->type_name("COMMUNITY");
  command.add_option("-v", options.Version, "SNMP version: 1, 2c or 3 (default 2c)")
      ->check(oneOf({"1", "2c", "3"}))
      ->type_name("1|2c|3");
  AddUsmOptions(command, options);
  command.add_option("--timeout", options.Timeout, "Milliseconds to wait for each reply, at least 1 (default 2000)")
      ->check(range(1, INT_MAX))
      ->type_name("MS");
  command.add_option("--retries", options.Retries, "Retries of a request without reply (default 1)")
      ->check(range(0, INT_MAX))
      ->type_name("N");
  command.add_option("--rate", options.Rate, "Requests per second to one switch, evenly spaced; 0: no pacing (default 20)")
      ->check(range(0, INT_MAX))
      ->type_name("N");
  command.add_option("--max-repetitions", options.MaxRepetitions, "Rows per GetBulk request, 1 to 1000 (default 25)")
      ->check(range(1, 1000))
      ->type_name("N");
  command
      .add_option_function<int>(
          "--jobs",
          [&options](int jobs) {
            options.Jobs = jobs;
            // JobsThatFit needs to know whether the number was asked for: one that was is refused
            // when it does not fit, while the default is quietly lowered.
            options.JobsGiven = true;
          },
          "Switches read at once, 1 to 65536 (default 1024; lowered to fit the limit of open files)")
      ->check(range(1, kMaxJobs))
      ->type_name("N");
  command.add_flag("--vlan-communities", options.VlanCommunities,
                   "Read each operational VLAN's table with the community COMMUNITY@VLAN");
  AddFormatOption(command, options.Format);
  AddOutputFileOption(command, options.Output);
#ifdef _WIN32
  command.add_option("--oui", options.OuiDir, "Folder of the IEEE registries (default ieee-data beside zanrip-fdb.exe)")
#else
  command.add_option("--oui", options.OuiDir, "Folder of the IEEE registries (default /usr/share/ieee-data)")
#endif
      ->type_name("DIR");
  AddMacFormatOption(command, options.MacFormatName);
  command.add_flag("--quiet", options.Quiet, "No summary lines and no progress line on standard error");
}

void AddAddressOptions(CLI::App& command, WalkCommandOptions& options) {
  // One value for each --arp, gathered over all its uses. Without allow_extra_args(false), "--arp
  // r1 sw1" would take sw1 as a second router instead of leaving it as a HOST.
  command.add_option("--arp", options.ArpHosts, "Also read this router's ARP/neighbour tables (and nothing else of it); repeatable")
      ->type_name("HOST")
      ->take_all()
      ->allow_extra_args(false);
  command.add_flag("--arp-all", options.ArpAll, "Read the ARP/neighbour tables of every listed device as well");
  command.add_flag("--resolve", options.Resolve, "Look up the reverse names of the addresses (the names column)");
  command.add_option("--resolve-timeout", options.ResolveTimeout, "Milliseconds a name lookup may take, at least 1 (default 2000)")
      ->check(CLI::Range(1, INT_MAX).description(""))
      ->type_name("MS");
}

void AddNoNeighboursOption(CLI::App& command, WalkCommandOptions& options) {
  command.add_flag("--no-neighbours", options.NoNeighbours,
                   "Skip the LLDP, CDP and aggregation tables: no roles, and rows written as switches are read");
}

ProgressBoard::ProgressBoard(std::size_t switches) : counters_(switches), startNs_(NowNs()) {}

// Stores totals, not increments, so a repeated report does no harm. Relaxed order is enough
// because the figures are only shown and no other data is read on the strength of them.
void ProgressBoard::Update(std::size_t index, std::int64_t requests, std::int64_t entries) {
  counters_[index].Requests.store(requests, std::memory_order_relaxed);
  counters_[index].Entries.store(entries, std::memory_order_relaxed);
}

// To be called once for each switch: the totals are merely overwritten, but done_ and incomplete_
// count up with every call.
void ProgressBoard::Finished(std::size_t index, std::int64_t requests, std::size_t entries, bool complete) {
  Update(index, requests, static_cast<std::int64_t>(entries));
  if (!complete) ++incomplete_;
  ++done_;
}

// Adds up the counters afresh for each line while the switches go on changing them, so the sums
// are no exact snapshot of one moment.
std::string ProgressBoard::Line() const {
  std::int64_t requests = 0;
  std::int64_t entries = 0;
  for (const Counters& c : counters_) {
    requests += c.Requests.load(std::memory_order_relaxed);
    entries += c.Entries.load(std::memory_order_relaxed);
  }
  char line[160];
  // snprintf cuts the text to the buffer if it should ever be longer. The time is given in
  // seconds: 1500000000 ns shows as 1.5 s.
  std::snprintf(line, sizeof line, "%zu/%zu switches, %lld entries, %lld requests, %zu incomplete, %.1f s",
                done_.load(), counters_.size(), static_cast<long long>(entries), static_cast<long long>(requests),
                incomplete_.load(), static_cast<double>(NowNs() - startNs_) / 1e9);
  return line;
}

WalkPool::WalkPool(const std::vector<SwitchSpec>& switches, const WalkOptions& settings, int jobs,
                   const SwitchWalker& walker, ProgressBoard* board, LoopFinished finished)
    : switches_(switches),
      settings_(settings),
      walker_(walker),
      board_(board),
      finished_(std::move(finished)),
      start_(std::make_unique<StartGate>()) {
  // The workers wait until all of them exist: a worker that starts walking at
  // once takes the cores from the thread still starting the others, and with
  // a few hundred jobs on two cores the last switches began half a second late.
  const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), switches.size());
  // There are no more threads than switches and at least one if there is a switch: 8 jobs for 3
  // switches give 3, and 0 jobs give 1. The number is announced before the first thread exists, so
  // no worker can report its end ahead of it.
  reads_.Started(threads);
  try {
    // Room for all of them is made first, so adding a thread does not have to move those already
    // running.
    threads_.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      threads_.emplace_back([this] {
        Work();
        reads_.Ended();
      });
    }
  } catch (...) {
    // The workers that exist see the cancel and end; the members' destructors
    // join them before the failure leaves.
    reads_.Ended(threads - threads_.size());
    // The threads never created are reported as ended above: of 8 announced with 5 made, that is
    // 3. The cancel has to be set before the gate opens, or the released workers would begin to
    // walk switches.
    cancel_ = true;
    start_->count_down();
    throw;
  }
  start_->count_down();
}

WalkPool::~WalkPool() {
  // Set before the join, which would otherwise last until every remaining switch is read. The
  // workers test it between switches, and the walker has a pointer to it for the walk under way.
  cancel_ = true;
  threads_.clear();  // joins, while the state they use is still here
}

void WalkPool::Work() {
  start_->wait();
  while (!cancel_) {
    // The atomic step gives each index to one worker only. Running past the end is harmless: with
    // 3 switches and 2 workers, indexes 0 to 2 are walked, and the workers end on getting 3 and 4.
    const std::size_t i = next_.fetch_add(1);
    if (i >= switches_.size()) return;
    try {
      // Captures the index by value and is used only by the walker call below, on this thread.
      const ProgressCallback progress = [this, i](std::int64_t requests, std::int64_t entries) {
        if (board_ != nullptr) board_->Update(i, requests, entries);
      };
      Read read{i, walker_(switches_[i], settings_, &cancel_, progress)};
      // The result speaks of the switch as it was asked for.
      read.Result.Switch = switches_[i];
      // Told before finished_ is called, because that may move the entries out of the result, as
      // the one in RunWalk does, and their number would be lost.
      if (board_ != nullptr) board_->Finished(i, read.Result.Requests, read.Result.Entries.size(),
                                              read.Result.Result == Outcome::Complete);
      if (finished_) {
        // The walker returns its entries inside the result, so the second set that LoopFinished
        // takes is empty here.
        WalkEntries none;
        finished_(i, read.Result, none);
      }
      // Handed over only after finished_ has returned, so whoever takes the result finds what
      // finished_ made of it complete.
      reads_.Hand(std::move(read));
    } catch (...) {
      // Nothing may leave a thread's function (that would be std::terminate):
      // the failure goes to the thread that takes the results.
      cancel_ = true;
      reads_.Fail(std::current_exception());
    }
  }
}

std::vector<SwitchResult> WalkSwitches(const std::vector<SwitchSpec>& switches, const WalkOptions& settings,
                                       int jobs, const SwitchWalker& walker, ProgressBoard* board) {
  // Each result goes into the slot of its index, so the order is that of the switches, whichever
  // is read first.
  std::vector<SwitchResult> results(switches.size());
  WalkPool pool(switches, settings, jobs, walker, board);
  while (!pool.Done()) {
    for (WalkPool::Read& read : pool.Take(-1)) results[read.Index] = std::move(read.Result);
  }
  return results;
}

CommandConsole StandardConsole() {
  CommandConsole console;
  console.Err = &std::cerr;
  console.Terminal = ::isatty(STDERR_FILENO) == 1;
  return console;
}

namespace {

// How often a run that writes to standard output looks whether its reader
// has gone while no switch is read.
constexpr int kReaderCheckMs = 100;

std::string TooLongCommunity(std::size_t bytes) {
  return "the community is " + std::to_string(bytes) + " bytes long; at most " + std::to_string(kMaxCommunityBytes) +
         " fit in one request";
}

// A community that cannot fit in a request, named by where it was given;
// empty when every one fits.
std::string CommunityTooLong(const SwitchSources& sources, const std::string& hostsFile) {
  if (sources.Community && sources.Community->size() > kMaxCommunityBytes)
    return "-c: " + TooLongCommunity(sources.Community->size());
  // The variable is looked at only when there is no -c, which takes its place: an overlong value
  // that is not used does not stop the run.
  if (!sources.Community && sources.EnvCommunity && sources.EnvCommunity->size() > kMaxCommunityBytes)
    return "ZANRIP_COMMUNITY: " + TooLongCommunity(sources.EnvCommunity->size());
  for (const HostsFileLine& line : sources.FileLines) {
    if (line.Community && line.Community->size() > kMaxCommunityBytes)
      return hostsFile + ": line " + std::to_string(line.Line) + ": " + TooLongCommunity(line.Community->size());
  }
  return {};
}

// The switches' results as they are read, from the loop or the pool, each
// seen first by finished on the thread that read it.
class SwitchReads {
 public:
  // RunWalk destroys the reader through this base, and that is how walks still under way are
  // ended; the destructor must therefore be virtual.
  virtual ~SwitchReads() = default;
  virtual std::vector<SwitchRead> Take(int waitMs) = 0;
  virtual bool Done() const = 0;
};

// The pool updates the board itself, so this class only passes it on, where LoopReads has to
// connect it by callbacks.
class PoolReads final : public SwitchReads {
 public:
  PoolReads(const std::vector<SwitchSpec>& switches, const WalkOptions& settings, int jobs, const SwitchWalker& walker,
            ProgressBoard& board, const LoopFinished& finished)
      : pool_(switches, settings, jobs, walker, &board, finished) {}
  std::vector<SwitchRead> Take(int waitMs) override { return pool_.Take(waitMs); }
  bool Done() const override { return pool_.Done(); }

 private:
  WalkPool pool_;
};

class LoopReads final : public SwitchReads {
 public:
  LoopReads(const std::vector<SwitchSpec>& switches, const WalkOptions& settings, int jobs,
            const MachineFactory& machines, ProgressBoard& board, const LoopFinished& finished)
      : loop_(switches, settings, machines, Options(jobs, board, finished)) {}
  std::vector<SwitchRead> Take(int waitMs) override { return loop_.Take(waitMs); }
  bool Done() const override { return loop_.Done(); }

 private:
  // Static because it runs while loop_ is being initialised. The callbacks keep references to
  // board and finished, which must both outlive the loop.
  static LoopOptions Options(int jobs, ProgressBoard& board, const LoopFinished& finished) {
    LoopOptions options;
    options.Jobs = jobs;
    options.Progress = [&board](std::size_t index, const WalkProgress& progress) {
      board.Update(index, progress.Requests, progress.Entries);
    };
    options.Finished = [&board, &finished](std::size_t index, SwitchResult& result, WalkEntries& entries) {
      // The loop may deliver entries in the result and beside it, so both are counted. That has to
      // happen before finished, which may move them away.
      board.Finished(index, result.Requests, result.Entries.size() + entries.size(),
                     result.Result == Outcome::Complete);
      finished(index, result, entries);
    };
    return options;
  }
  WalkLoop loop_;
};

// What the command keeps of a switch once it is read, made on the thread
// that read it: its summary line, whether it is complete, and the writer's
// part of it.
struct ReadSwitch {
  std::string Summary;
  bool Complete = true;
  // Made by the writer's Prepare and given back to it once, through AddPrepared.
  std::unique_ptr<PreparedSwitch> Part;
};

// The switches in flight at once, within the limit of open descriptors
// (raised to its hard limit first): a --jobs the limit cannot hold is an
// error, the default is lowered to fit. 0 with error set.
int JobsThatFit(const WalkCommandOptions& options, std::size_t switches, std::string& error) {
  const std::int64_t limit = RaiseDescriptorLimit();
  // No more switches can be in flight than there are: 1024 jobs for 10 switches need room for 10.
  const std::int64_t wanted = std::min<std::int64_t>(options.Jobs, static_cast<std::int64_t>(switches));
  const std::int64_t room = limit - kReservedDescriptors;
  if (wanted <= room) return options.Jobs;
  // With no room for even one switch there is nothing to lower the default to, so this is an error
  // whether or not --jobs was given.
  if (options.JobsGiven || room < 1) {
    error = "--jobs " + std::to_string(options.Jobs) + ": " + std::to_string(wanted) +
            " switches at once need " + std::to_string(wanted + kReservedDescriptors) +
            " open files; the limit is " + std::to_string(limit) + " (ulimit -n)";
    return 0;
  }
  // With room for 200 and 5000 switches, the default of 1024 becomes 200. The cast cannot
  // overflow: room is at least 1 here and less than wanted, which is at most options.Jobs, an int.
  return static_cast<int>(room);
}

// The options' SNMPv3 names checked whatever the switches' versions, then
// the credentials of the SNMPv3 switches, from the profiles, the options
// and the environment. False with error set.
bool ResolveUsm(const WalkCommandOptions& options, std::vector<SwitchSpec>& switches, std::string& error) {
  const UsmFields& usm = options.Usm;
  if (usm.Level && !SecurityLevelFromName(*usm.Level)) {
    error = "-l: level \"" + *usm.Level + "\" is not noAuthNoPriv, authNoPriv or authPriv";
    return false;
  }
  if (usm.Auth && !AuthProtocolFromName(*usm.Auth)) {
    error = "-a: authentication protocol \"" + *usm.Auth + "\" is not MD5, SHA, SHA-224, SHA-256, SHA-384 or SHA-512";
    return false;
  }
  if (usm.Priv && !PrivProtocolFromName(*usm.Priv)) {
    error = "-x: privacy protocol \"" + *usm.Priv + "\" is not DES, AES, AES-192, AES-256, AES-192-C or AES-256-C";
    return false;
  }
  const bool anyV3 = std::any_of(switches.begin(), switches.end(),
                                 [](const SwitchSpec& s) { return s.Version == SnmpVersion::V3; });
  UsmProfiles profiles;
  // The file is loaded whenever it is named, so a bad one is reported even if no switch uses
  // SNMPv3.
  if (!options.Credentials.empty() && !LoadCredentialsFile(options.Credentials, profiles, error)) return false;
  if (!anyV3) return true;
  UsmRunSources sources;
  sources.Options = usm;
  sources.Environment = EnvironmentFields();
  // The pointer is set only when a file was named, which keeps "no file" apart from a file without
  // profiles. It points to a local, so sources must not be used beyond this function.
  if (!options.Credentials.empty()) sources.Profiles = &profiles;
  sources.CredentialsFile = options.Credentials;
  sources.Profile = options.Profile;
  // The outcome is kept instead of returned at once, so that the copies below are wiped after a
  // failure too. One key cache is made for the whole run. In front of :: only namespaces and types
  // are looked up, so the local variable usm does not hide the namespace.
  const bool attached = AttachCredentials(switches, sources, std::make_shared<usm::TKeyCache>(), error);
  // The records hold what they need; these copies go.
  WipePassphrases(sources.Options);
  WipePassphrases(sources.Environment);
  for (auto& [name, fields] : profiles) WipePassphrases(fields);
  return attached;
}

// Returns the exit code. The order matters: hosts, credentials and the descriptor limit are
// settled first, then the output is opened, then the switches are read, and the names are looked
// up last.
int RunWalk(const WalkCommandOptions& options, const MakeReportWriter& makeWriter, const WalkEngine& engine,
            const CommandConsole& console, std::ostream& err) {
  // Both kinds of failure end with the same exit code; usage only adds the hint about --help.
  const auto fail = [&](const std::string& message, bool usage) {
    err << "zanrip-fdb: " << message << "\n";
    if (usage) err << "Run with --help for more information.\n";
    err.flush();
    return kExitUsage;
  };

  SwitchSources sources;
  sources.Hosts = options.Hosts;
  if (options.CommunityGiven) sources.Community = options.Community;
  // A variable that is set but empty counts as not set.
  if (const char* env = std::getenv(console.Environment); env != nullptr && *env != '\0') sources.EnvCommunity = env;
  sources.Version = SnmpVersionFromName(options.Version).value_or(SnmpVersion::V2c);
  sources.ArpHosts = options.ArpHosts;
  sources.ArpAll = options.ArpAll;
  std::string error;
  if (!options.HostsFile.empty()) {
    bool badLine = false;
    if (!ReadHostsFile(options.HostsFile, sources.FileLines, error, badLine)) return fail(error, badLine);
    // An empty hosts file is an error even when switches are also named on the command line.
    if (sources.FileLines.empty()) return fail("the hosts file " + options.HostsFile + " lists no switch", true);
  }
  if (const std::string tooLong = CommunityTooLong(sources, options.HostsFile); !tooLong.empty())
    return fail(tooLong, true);
  std::vector<SwitchSpec> switches;
  std::vector<std::string> skipped;
  const bool resolved = ResolveSwitches(sources, switches, error, &skipped);
  // Printed before the result is looked at, so the skipped lines are also seen when resolving
  // fails.
  if (!options.Quiet) {
    for (const std::string& line : skipped) err << "zanrip-fdb: " << line << "\n";
    err.flush();
  }
  if (!resolved) return fail(error, true);
  if (!ResolveUsm(options, switches, error)) return fail(error, true);
  // Has to come before the check below, which accepts any mode but Off.
  if (options.OnlyArp) {
    for (SwitchSpec& switchSpec : switches) switchSpec.Arp = ArpMode::Only;
  }
  if (options.NeedsAddresses &&
      std::none_of(switches.begin(), switches.end(), [](const SwitchSpec& s) { return s.Arp != ArpMode::Off; }))
    return fail("an address query needs --arp, --arp-all or an arp line in the hosts file", true);
  const int jobs = JobsThatFit(options, switches.size(), error);
  if (jobs == 0) return fail(error, true);
  // From here on no usage error can follow; what can still fail is opening or writing the output,
  // or running out of resources.
  if (options.BeforeRead) options.BeforeRead();
  const OutputFormat format = FormatOption(options.Format);
  const MacFormat macFormat = MacFormatOption(options.MacFormatName);

  OutputTarget target;
  // Opened before any switch is read, so an output that cannot be opened is reported at once and
  // not after a long walk.
  if (!target.Open(options.Output, error)) return fail(error, false);

  std::string warning;
  const VendorRegistry vendors = VendorRegistry::Load(options.OuiDir, warning);
  if (!warning.empty() && !options.Quiet) err << "zanrip-fdb: warning: " << warning << "\n" << std::flush;

  WalkOptions settings;
  settings.TimeoutMs = options.Timeout;
  settings.Retries = options.Retries;
  settings.Rate = options.Rate;
  settings.MaxRepetitions = options.MaxRepetitions;
  settings.VlanCommunities = options.VlanCommunities;
  settings.Neighbours = !options.NoNeighbours;
  settings.NeighboursOnly = options.NeighboursOnly;
  settings.VlanContextPrefix = options.VlanContextPrefix;

  const std::unique_ptr<ReportWriter> writer = makeWriter(vendors, format, macFormat);
  AddressPlan plan;
  plan.Resolve = options.Resolve;
  plan.ResolveTimeoutMs = options.ResolveTimeout;
  // One flag for each switch, at the same index as in switches: true if its ARP tables are read.
  for (const SwitchSpec& switchSpec : switches) plan.Gives.push_back(switchSpec.Arp != ArpMode::Off);
  writer->UseAddresses(plan);
  std::vector<std::string> summaries(switches.size());  // empty for a switch not read
  // A single incomplete switch changes it, and nothing changes it back.
  int byOutcomes = kExitComplete;
  bool failed = false;
  {
    // Each filled by the thread that read the switch, before the switch is
    // handed over; taken here once it is.
    std::vector<ReadSwitch> read(switches.size());
    // Runs on the reading threads without a lock: each call touches only the element of its own
    // switch, and the vector keeps its size. The summary and the outcome are taken first, since
    // Prepare is given the result and the entries to move from.
    const LoopFinished finished = [&read, &writer](std::size_t index, SwitchResult& result, WalkEntries& entries) {
      ReadSwitch& one = read[index];
      one.Summary = SummaryLine(result, result.Entries.size() + entries.size());
      one.Complete = result.Result == Outcome::Complete;
      one.Part = writer->Prepare(index, std::move(result), std::move(entries));
      // Leaves the caller an empty set, whatever Prepare did with the old one.
      entries = WalkEntries();
    };
    ProgressBoard board(switches.size());
    std::unique_ptr<ProgressTicker> ticker;
    if (console.Terminal && !options.Quiet) ticker = std::make_unique<ProgressTicker>(board);
    // Declared after all that the reading threads use, so it is destroyed first: the walks end,
    // then the ticker, then the board, the callback and the slots go.
    std::unique_ptr<SwitchReads> reads;
    if (engine.Machines) {
      reads = std::make_unique<LoopReads>(switches, settings, jobs, engine.Machines, board, finished);
    } else {
      reads = std::make_unique<PoolReads>(switches, settings, jobs, engine.Walker, board, finished);
    }
    // With standard output as the target, the wait is cut short every 100 ms so that the loop can
    // notice a closed reader. An output file has no reader to lose.
    const int waitMs = options.Output.empty() ? kReaderCheckMs : -1;
    while (!reads->Done() && !failed && !target.ReaderGone()) {
      for (const SwitchRead& taken : reads->Take(waitMs)) {
        ReadSwitch& one = read[taken.Index];
        summaries[taken.Index] = std::move(one.Summary);
        if (!one.Complete) byOutcomes = kExitIncomplete;
        writer->AddPrepared(taken.Index, std::move(one.Part), [&](std::string_view bytes) {
          // After a failed write, later bytes are dropped and error keeps the first message. A
          // write that failed because the reader has gone, as with "| head", does not count as a
          // failure; it just ends the loop.
          if (!failed && !bytes.empty() && !target.Write(bytes, error)) failed = !target.ReaderGone();
        });
      }
    }
    // Leaving the block cancels the walks still under way (a closed reader,
    // a failed write) and waits for them, then erases the progress line.
  }
  if (failed) return fail(error, false);
  if (!options.Quiet) {
    // Printed in the order of the switches, not in that of their ending, and only now, when the
    // progress line is gone.
    for (const std::string& summary : summaries) {
      if (!summary.empty()) err << summary << "\n";
    }
    err.flush();
  }
  // After the rows are made: only then are the names looked up.
  std::string rest;
  // Skipped when nobody reads any more, which also saves the name lookups.
  if (!target.ReaderGone()) rest = writer->Finish();
  if (!options.Quiet) {
    for (const std::string& line : writer->SummaryLines()) err << "zanrip-fdb: " << line << "\n";
    err.flush();
  }
  if (!target.ReaderGone()) {
    // Commit is tried only after the last bytes have been written; a run that failed earlier has
    // returned before this.
    if (!target.Write(rest, error) || !target.Commit(error)) {
      if (!target.ReaderGone()) return fail(error, false);
    }
  }
  // The writer turns the outcome of the reads into the final exit code. Its notes are printed even
  // with --quiet, unlike the summary lines.
  const int code = writer->ExitCode(byOutcomes);
  const std::vector<std::string> notes = writer->Notes();
  for (const std::string& note : notes) err << "zanrip-fdb: " << note << "\n";
  err.flush();
  return code;
}

}  // namespace

// Gives an exit code for lack of memory and for system errors, such as a thread that cannot be
// started. Other exceptions pass through to the caller.
int RunWalkCommand(const WalkCommandOptions& options, const MakeReportWriter& makeWriter, const WalkEngine& engine,
                   const CommandConsole& console) {
  std::ostream& err = console.Err != nullptr ? *console.Err : std::cerr;
  // Whatever runs out ends the command here, with the -o temporary file
  // already removed by the unwinding.
  try {
    return RunWalk(options, makeWriter, engine, console, err);
  } catch (const std::bad_alloc&) {
    err << "zanrip-fdb: out of memory\n" << std::flush;
  } catch (const std::system_error& failure) {
    err << "zanrip-fdb: " << failure.code().message() << "\n" << std::flush;
  }
  return kExitUsage;
}

CLI::App* AddWalkCommand(CLI::App& app, int& exitCode) {
  CLI::App* walk = app.add_subcommand("walk", "Read the forwarding tables of switches, per VLAN, with interface names and vendors");
  // Shared because the bound options and the callback are used when the command line is parsed,
  // after this function has returned. The callback's copy keeps the object alive; exitCode is held
  // by reference and must live as long.
  auto options = std::make_shared<WalkCommandOptions>();
  walk->add_option("HOST", options->Hosts, "Switch: name or address, optionally host:port or [v6addr]:port")->type_name("");
  AddWalkOptions(*walk, *options);
  AddAddressOptions(*walk, *options);
  AddNoNeighboursOption(*walk, *options);
  walk->callback([options, &exitCode] {
    // This runs once parsing is done, so roles sees whether --no-neighbours was given. Passing
    // machines makes RunWalk read through LoopReads, not through the pool.
    exitCode = RunWalkCommand(
        *options,
        [roles = !options->NoNeighbours](const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat) {
          return std::make_unique<WalkReportWriter>(vendors, format, macFormat, roles);
        },
        EngineMachines(), StandardConsole());
  });
  return walk;
}

MachineFactory EngineMachines() {
  return [](const SwitchSpec& switchSpec, const WalkOptions& options, WalkTime now) {
    return MakeSwitchWalk(switchSpec, options, now);
  };
}

// Adapts WalkSwitch to the pool, which reads one switch per call and thread.
SwitchWalker EngineWalker() {
  return [](const SwitchSpec& switchSpec, const WalkOptions& settings, const std::atomic<bool>* cancel,
            const ProgressCallback& progress) {
    WalkControl control;
    control.Cancel = cancel;
    // The reference to progress is good for as long as control is used, since WalkSwitch gets it
    // below and returns before this function does. Without a callback, control.Progress is left as
    // it is.
    if (progress) control.Progress = [&progress](const WalkProgress& now) { progress(now.Requests, now.Entries); };
    return WalkSwitch(switchSpec, settings, control);
  };
}

// CLI11 reports requests for help or the version as parse errors too. These are told apart by
// name, printed by the library and count as success; real errors get this program's own wording
// and the usage code.
int ParseErrorExit(CLI::App& app, const CLI::ParseError& error) {
  const std::string name = error.get_name();
  if (name == "CallForHelp" || name == "CallForAllHelp" || name == "CallForVersion") {
    app.exit(error);
    return kExitComplete;
  }
  std::cerr << "zanrip-fdb: " << error.what() << "\nRun with --help for more information.\n";
  return kExitUsage;
}

}  // namespace zanrip::fdb
