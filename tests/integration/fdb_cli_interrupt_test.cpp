// Ctrl-C during a walk: SIGINT or SIGTERM end zanrip-fdb at once with exit
// code 130, nothing printed and neither the -o file nor its temporary file
// left. The switch is a socket of the test's own that takes requests and
// never answers, so the walk is surely under way (a request arrived) when
// the signal goes.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/fdb_cli_process.h"

namespace zanrip::testing {
namespace {

namespace fs = std::filesystem;

class SilentSwitch {
 public:
  SilentSwitch() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(local);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) == 0)
      port_ = ntohs(local.sin_port);
  }
  ~SilentSwitch() {
    if (fd_ >= 0) close(fd_);
  }
  SilentSwitch(const SilentSwitch&) = delete;
  SilentSwitch& operator=(const SilentSwitch&) = delete;

  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  // Waits (up to 20 s) for a request to arrive.
  bool RequestArrived() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 20000) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(FdbCliInterruptTest, SignalEndsTheRunWithNothingLeft) {
  struct Row {
    const char* name;
    int signal;
    bool toFile;
  };
  const std::vector<Row> rows = {
      {"SIGINT, -o", SIGINT, true},
      {"SIGTERM, -o", SIGTERM, true},
      {"SIGINT, standard output", SIGINT, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SilentSwitch silent;
    TTempDir dir;
    std::vector<std::string> args = {"walk", "-c", "public", "--timeout", "60000", "--retries", "0",
                                     "--oui", FdbDataDir() + "/registry", "--format", "json"};
    if (row.toFile) args.insert(args.end(), {"-o", dir.File("out.json")});
    args.push_back(silent.Host());
    TFdbProcess process(args);
    ASSERT_TRUE(silent.RequestArrived());
    process.Signal(row.signal);
    const FdbRun run = process.Wait();
    EXPECT_EQ(run.Code, 130);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
}

}  // namespace
}  // namespace zanrip::testing
