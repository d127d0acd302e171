// The progress line: drawn on standard error only while it is a terminal
// (here a pseudo-terminal of the test's own), always redrawn in place, and
// erased before the summary lines, so the terminal ends with the summary and
// no stale progress text. With --quiet the terminal gets nothing.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakeagent/fake_agent.h"
#include "integration/fdb_cli_process.h"

namespace zanrip::testing {
namespace {

// Everything the child wrote to the terminal (after it ended).
std::string DrainTerminal(int master) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child's side is closed and all is read
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

struct TerminalRun {
  int Code = -1;
  std::string Terminal;
};

TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
  int master = -1;
  int slave = -1;
  TerminalRun run;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty failed";
    return run;
  }
  termios mode{};
  tcgetattr(slave, &mode);
  mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);  // the bytes as written, no CR added to LF
  tcsetattr(slave, TCSANOW, &mode);
  {
    TFdbProcess process(args, {}, "", slave);
    close(slave);
    // Read while it runs, so a full terminal buffer can never stall it.
    std::string text;
    fcntl(master, F_SETFL, O_NONBLOCK);
    FdbRun done;
    for (;;) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EAGAIN) {
        usleep(10000);
        continue;
      }
      break;  // EIO: the child's side is closed
    }
    done = process.Wait();
    fcntl(master, F_SETFL, 0);
    text += DrainTerminal(master);
    run.Code = done.Code;
    run.Terminal = text;
  }
  close(master);
  return run;
}

TEST(FdbCliProgressTest, ProgressLineOnATerminalOnly) {
  fake::TQBridgeSwitch sw;
  sw.Entries = 300;
  fake::TFakeAgent agent(fake::TableScript(fake::QBridgeRecords(sw), "public"));
  const std::string host = "127.0.0.1:" + agent.PortText();
  // At 20 requests a second the walk takes some tenths of a second, long
  // enough for the line to be drawn.
  const TerminalRun run = RunOnTerminal({"walk", "-c", "public", "--rate", "20", "--max-repetitions", "10", "--oui",
                                         FdbDataDir() + "/registry", "-o", "/dev/null", host});
  EXPECT_EQ(run.Code, 0) << run.Terminal;
  const std::string erase = "\r\033[K";
  const std::string& text = run.Terminal;
  EXPECT_EQ(text.rfind(erase + "0/1 switches, ", 0), 0u) << text;
  // Every line is drawn over the one before: no line feed until the summary.
  const std::size_t last = text.rfind(erase);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_EQ(text.substr(last + erase.size(), host.size() + 27), host + ": complete, 300 entries in ") << text;
  EXPECT_NE(text.find(" requests, 0 incomplete, "), std::string::npos) << text;

  const TerminalRun quiet = RunOnTerminal({"walk", "-c", "public", "--rate", "20", "--quiet", "--oui",
                                           FdbDataDir() + "/registry", "-o", "/dev/null", host});
  EXPECT_EQ(quiet.Code, 0);
  EXPECT_EQ(quiet.Terminal, "");
}

}  // namespace
}  // namespace zanrip::testing
