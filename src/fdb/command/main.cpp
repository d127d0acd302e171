// zanrip-fdb: the forwarding tables of many switches from the command line.
// Each command adds itself to the parser; the one chosen runs inside the
// parse and leaves its exit code.
#include <cstdio>
#include <new>
#include <system_error>

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "common/wide_text.h"
#endif

#include "fdb/command/arp_command.h"
#include "fdb/command/diff_command.h"
#include "fdb/report/exit_codes.h"
#include "fdb/command/find_command.h"
#include "fdb/command/neighbours_command.h"
#include "fdb/report/interrupt.h"
#include "fdb/walk_command.h"
#include "snmp/udp_socket.h"

namespace {

int Run(int argc, char** argv);

}  // namespace

// Memory that runs out, or a thread that cannot start, anywhere the commands
// do not catch it themselves, ends the run with one line and 1, never in
// std::terminate; the unwinding has removed any -o temporary file by then.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("zanrip-fdb: out of memory\n", stderr);
  } catch (const std::system_error& failure) {
    std::fprintf(stderr, "zanrip-fdb: %s\n", failure.code().message().c_str());
  }
  return zanrip::fdb::kExitUsage;
}

namespace {

int Run(int argc, char** argv) {
  // First, before any thread: the watcher takes SIGINT and SIGTERM.
  zanrip::fdb::StartInterruptWatch();

#ifdef _WIN32
  // The arguments as Windows has them (UTF-16), in UTF-8 like every text of
  // the program; the outputs in binary mode, so that they are byte for byte
  // those of the other systems (LF line ends).
  std::vector<std::string> arguments;
  int wideCount = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount)) {
    for (int i = 0; i < wideCount; ++i) arguments.push_back(zanrip::Utf8FromWide(wide[i]));
    LocalFree(wide);
  }
  std::vector<char*> utf8Argv;
  for (std::string& argument : arguments) utf8Argv.push_back(argument.data());
  utf8Argv.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  argv = utf8Argv.data();
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif

  // Winsock must be started before the first socket (nothing to do on POSIX).
  try {
    zanrip::SocketStartup();
  } catch (const zanrip::ESocketError& error) {
    std::fprintf(stderr, "zanrip-fdb: %s\n", error.what());
    return zanrip::fdb::kExitUsage;
  }
  struct TSocketsEnd {
    ~TSocketsEnd() { zanrip::SocketCleanup(); }
  } socketsEnd;

  CLI::App app{"zanrip-fdb: which MAC addresses switches have seen on which ports", "zanrip-fdb"};
  app.set_version_flag("--version", std::string("zanrip-fdb ") + ZANRIP_VERSION);
  app.require_subcommand(1);

  int exitCode = zanrip::fdb::kExitComplete;
  zanrip::fdb::AddWalkCommand(app, exitCode);
  zanrip::fdb::AddFindCommand(app, exitCode);
  zanrip::fdb::AddDiffCommand(app, exitCode);
  zanrip::fdb::AddNeighboursCommand(app, exitCode);
  zanrip::fdb::AddArpCommand(app, exitCode);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return zanrip::fdb::ParseErrorExit(app, error);
  }
  return exitCode;
}

}  // namespace
