// zanrip-fakeagent: serves a .snmprec file (or a synthetic Q-BRIDGE switch)
// as an SNMPv1 and SNMPv2c agent until SIGINT or SIGTERM. Prints
// "listening on A:P" once it answers.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <pthread.h>

#include "common/int_from_text.h"
#include "fakeagent/fake_agent.h"

namespace {

constexpr const char* kUsage =
    "usage: zanrip-fakeagent (--data FILE.snmprec | --qbridge ENTRIES | --vlan-flood ENTRIES | --endless-names BYTES)\n"
    "                        [--address A | --addresses FILE] [--port P] [--community C]\n"
    "                        [--loss FRACTION] [--seed N] [--port-file PATH]\n"
    "                        [--v1-only] [--max-reply-size BYTES] [--too-big]\n"
    "  --qbridge N        a switch of N Q-BRIDGE entries, 4 VLANs, 48 ports, 52 interfaces\n"
    "  --vlan-flood N     N Q-BRIDGE entries on fdbId 1, named by VLAN ids 1 to 1,000,000\n"
    "  --endless-names B  an ifName column without end, each name B bytes\n"
    "  --v1-only          SNMPv2c requests get no answer\n"
    "  --max-reply-size   GetBulk replies over it are cut short (tooBig with --too-big)\n"
    "  --addresses FILE   one agent on each address of FILE (one a line), each on a\n"
    "                     free port, all serving the same data; the port file then\n"
    "                     lists A:P for each, in the file's order\n";

// Holds the defaults that ParseOptions overwrites option by option; a repeated option keeps its
// last value. QBridge, VlanFlood and EndlessNames start at -1 for "not given", which leaves 0
// usable as a real count.
struct TOptions {
  std::string Address = "127.0.0.1";
  std::string Addresses;
  int Port = 161;
  std::string Data;
  std::string Community = "mardex";
  double Loss = 0.0;
  unsigned Seed = 1;
  std::string PortFile;
  int QBridge = -1;
  int VlanFlood = -1;
  int EndlessNames = -1;
  zanrip::fake::TTableOptions Table;
};

// Exit status 2 marks a bad command line, while main returns 1 for errors raised once the options
// are accepted.
[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "zanrip-fakeagent: " << message << '\n' << kUsage;
  std::exit(2);
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    // Lists just the options that take a value. A new one needs an entry here and a branch below:
    // without the entry it is refused as unknown, without the branch its value is read and
    // dropped.
    static constexpr std::string_view kKnown[] = {"--address", "--addresses", "--port", "--data", "--community",
                                                  "--loss", "--seed", "--port-file",
                                                  "--qbridge", "--max-reply-size", "--vlan-flood",
                                                  "--endless-names"};
    if (arg == "--v1-only") {
      o.Table.AnswerV2c = false;
      continue;
    }
    if (arg == "--too-big") {
      o.Table.TooBigOverSize = true;
      continue;
    }
    if (std::find(std::begin(kKnown), std::end(kKnown), arg) == std::end(kKnown))
      Fail("unknown option " + std::string(arg));
    if (i + 1 >= argc) Fail("missing value for " + std::string(arg));
    // Takes the next argument whatever it looks like, so "--community --port" sets the community
    // to "--port". The extra step of i keeps the value from being parsed as an option.
    const std::string value = argv[++i];
    if (arg == "--address") {
      o.Address = value;
    } else if (arg == "--addresses") {
      o.Addresses = value;
    } else if (arg == "--port") {
      // The fallback -1 lies outside the accepted range, so the check below covers both unreadable
      // text and numbers out of range. Port 0 passes.
      o.Port = zanrip::IntFromText(value, -1);
      if (o.Port < 0 || o.Port > 65535) Fail("bad port " + value);
    } else if (arg == "--data") {
      o.Data = value;
    } else if (arg == "--community") {
      o.Community = value;
    } else if (arg == "--loss") {
      char* end = nullptr;
      o.Loss = std::strtod(value.c_str(), &end);
      // strtod leaves end at the start when it finds no number, and at the first unread character
      // otherwise: "0.5x" stops at the x and is refused.
      if (end == value.c_str() || *end != '\0' || o.Loss < 0.0 || o.Loss > 1.0)
        Fail("bad loss fraction " + value);
    } else if (arg == "--seed") {
      o.Seed = static_cast<unsigned>(zanrip::IntFromText(value, 1));
    } else if (arg == "--port-file") {
      o.PortFile = value;
    } else if (arg == "--qbridge") {
      o.QBridge = zanrip::IntFromText(value, -1);
      if (o.QBridge < 0) Fail("bad entry count " + value);
    } else if (arg == "--vlan-flood") {
      o.VlanFlood = zanrip::IntFromText(value, -1);
      if (o.VlanFlood < 0) Fail("bad entry count " + value);
    } else if (arg == "--endless-names") {
      o.EndlessNames = zanrip::IntFromText(value, -1);
      if (o.EndlessNames < 0 || o.EndlessNames > 60000) Fail("bad name size " + value);
    } else if (arg == "--max-reply-size") {
      const int size = zanrip::IntFromText(value, -1);
      if (size < 1) Fail("bad reply size " + value);
      o.Table.MaxReplySize = static_cast<std::size_t>(size);
    }
  }
  // Adds up truth values, so "--data f --qbridge 0" gives 2 and is refused, as is giving no source
  // at all. An empty --data value counts as not given.
  const int sources = !o.Data.empty() + (o.QBridge >= 0) + (o.VlanFlood >= 0) + (o.EndlessNames >= 0);
  if (sources != 1) Fail("one of --data, --qbridge, --vlan-flood and --endless-names is required");
  return o;
}

// Drops each request with probability loss, before the table sees it.
zanrip::fake::TScript WithLoss(zanrip::fake::TScript inner, double loss, unsigned seed) {
  if (loss <= 0.0) return inner;
  // Held by pointer because the lambda's call operator is const and could not advance a generator
  // captured by value. Copies of the returned script therefore continue one common random
  // sequence.
  auto rng = std::make_shared<std::mt19937>(seed);
  return [inner = std::move(inner), rng, loss](const zanrip::fake::TRequest& request) {
    // The draw lies in [0, 1), so a loss of 1.0 drops every request. With 0.25, a draw of 0.1
    // returns an empty action list and a draw of 0.6 passes the request on.
    if (std::uniform_real_distribution<double>(0.0, 1.0)(*rng) < loss)
      return std::vector<zanrip::fake::TAction>{};
    return inner(request);
  };
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);

  // Blocked before the agent's thread starts, so that thread inherits the
  // mask and the signals are taken only by sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // From here on a SIGINT or SIGTERM stays pending, so one that arrives during loading takes
  // effect when main reaches sigwait.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    zanrip::fake::TScript table;
    // This source gets only the name size and the community; the settings in options.Table go to
    // TableScript in the other branch.
    if (options.EndlessNames >= 0) {
      table = zanrip::fake::EndlessNamesScript(static_cast<std::size_t>(options.EndlessNames), options.Community);
    } else {
      zanrip::fake::TQBridgeSwitch synthetic;
      synthetic.Entries = options.QBridge;
      // ParseOptions let exactly one source through, so when neither count is set here, Data holds
      // a file name.
      auto records = options.VlanFlood >= 0 ? zanrip::fake::VlanFloodRecords(options.VlanFlood, 1'000'000)
                     : options.QBridge >= 0 ? zanrip::fake::QBridgeRecords(synthetic)
                                            : zanrip::fake::LoadSnmprec(options.Data);
      table = zanrip::fake::TableScript(std::move(records), options.Community, options.Table);
    }
    std::vector<std::string> addresses{options.Address};
    int port = options.Port;
    if (!options.Addresses.empty()) {
      // Many agents in one process: far fewer processes for the system to
      // wake than one each, as a bench of a thousand switches needs.
      addresses.clear();
      std::ifstream list(options.Addresses);
      if (!list) throw std::runtime_error("cannot read " + options.Addresses);
      for (std::string line; std::getline(list, line);) {
        if (!line.empty()) addresses.push_back(line);
      }
      if (addresses.empty()) throw std::runtime_error(options.Addresses + " lists no address");
      // Overrides --port: each agent takes a free port, and the real number is read back through
      // Port() below.
      port = 0;
    }
    // Each agent its own copy of the script: the loss's generator is not
    // shared between their threads.
    std::vector<std::unique_ptr<zanrip::fake::TFakeAgent>> agents;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      // Adding the index gives each agent its own drop pattern, repeatable from run to run: seed 1
      // with three addresses uses 1, 2 and 3.
      agents.push_back(std::make_unique<zanrip::fake::TFakeAgent>(
          WithLoss(table, options.Loss, options.Seed + static_cast<unsigned>(i)), addresses[i], port));
      agents.back()->SetLogging(false);
    }
    if (!options.PortFile.empty()) {
      // Written under another name and renamed, so a reader never sees half.
      const std::string temp = options.PortFile + ".tmp";
      {
        // The enclosing block closes the stream, and so flushes it, before the rename below puts
        // the file in place.
        std::ofstream out(temp);
        // A single agent writes its bare port, a list writes A:P lines. The choice follows the
        // option, so a list of one address still gets the A:P form.
        if (options.Addresses.empty()) {
          out << agents.front()->Port() << '\n';
        } else {
          for (const auto& agent : agents) out << agent->Address() << ':' << agent->Port() << '\n';
        }
      }
      if (std::rename(temp.c_str(), options.PortFile.c_str()) != 0)
        throw std::runtime_error("cannot write " + options.PortFile);
    }
    // Printed after the port file is in place, so whoever waits for this line can then open that
    // file.
    for (const auto& agent : agents) std::cout << "listening on " << agent->Address() << ':' << agent->Port() << '\n';
    // Output to a pipe is buffered, and main is about to block; without the flush a waiting parent
    // process might not see the lines.
    std::cout << std::flush;
    int signal = 0;
    // Main sleeps here while the agents answer. Once a signal is taken, leaving the try block
    // destroys the agents before main returns 0.
    sigwait(&stopSignals, &signal);
  } catch (const std::exception& e) {
    std::cerr << "zanrip-fakeagent: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
