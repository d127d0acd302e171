// A reader that closes zanrip-fdb's standard output (`| head`): the run
// stops at once, without an error message, with the summaries of the
// switches read so far and their exit code, and without waiting for a
// switch that would take 20 s. The switches: a closed port (unreachable at
// once), the fake agent, and a socket of the test's own that never answers.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakeagent/fake_agent.h"
#include "integration/fdb_cli_process.h"

extern char** environ;

namespace zanrip::testing {
namespace {

struct PipeRun {
  int Code = -1000;
  std::string Out;  // what the reader took
  std::string Err;
  double Seconds = 0;
};

// Runs zanrip-fdb into a pipe whose reader takes `lines` lines and then
// closes it (0: closed before the run reads any switch).
PipeRun RunIntoClosingPipe(const std::vector<std::string>& args, int lines) {
  PipeRun run;
  TTempDir io;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  std::vector<std::string> argText = {std::getenv("ZANRIP_FDB_EXE")};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, io.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (lines == 0) close(fds[0]);  // no reader from the start
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argText[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn failed: " << std::strerror(rc);
    if (lines > 0) close(fds[0]);
    return run;
  }
  if (lines > 0) {
    char buffer[512];
    int seen = 0;
    while (seen < lines) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n && seen < lines; ++i) {
        run.Out += buffer[i];
        if (buffer[i] == '\n') ++seen;
      }
    }
    close(fds[0]);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid)
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.Err = ReadFileBytes(io.File("err"));
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

TEST(FdbCliPipeTest, ClosedReaderStopsTheRunWithTheSwitchesReadSoFar) {
  TLoopbackSocket closed;
  closed.Close();
  TLoopbackSocket silent;
  fake::TQBridgeSwitch small;
  small.Entries = 300;  // fits in the pipe: the run learns of the reader while it waits
  fake::TFakeAgent smallAgent(fake::TableScript(fake::QBridgeRecords(small), "public"));
  fake::TQBridgeSwitch large;
  large.Entries = 5000;  // does not fit: the run learns of it from a write
  fake::TFakeAgent largeAgent(fake::TableScript(fake::QBridgeRecords(large), "public"));
  const std::string smallHost = "127.0.0.1:" + smallAgent.PortText();
  const std::string largeHost = "127.0.0.1:" + largeAgent.PortText();

  struct Row {
    const char* name;
    std::vector<std::string> args;  // after the common ones
    int lines;                      // the reader takes these, then closes
    std::string rowsOf;             // the switch whose rows it took
    int code;
    std::vector<std::string> err;  // the start of each line of standard error
  };
  // The closed port is first: a row of the agent after it means both are read.
  // Rows stream only while no roles are computed (--no-neighbours).
  const std::vector<Row> rows = {
      {"csv, the rows in the pipe",
       {"walk", "--no-neighbours", "--format", "csv", closed.Host(), smallHost, silent.Host()},
       2,
       smallHost,
       2,
       {closed.Host() + ": unreachable (", smallHost + ": complete, 300 entries"}},
      {"json, the rows beyond the pipe",
       {"walk", "--no-neighbours", "--format", "json", closed.Host(), largeHost, silent.Host()},
       3,
       largeHost,
       2,
       {closed.Host() + ": unreachable (", largeHost + ": complete, 5000 entries"}},
      {"complete switches only: 0", {"walk", "--no-neighbours", "--format", "csv", smallHost, silent.Host()}, 2, smallHost, 0,
       {smallHost + ": complete, 300 entries"}},
      {"table, no reader from the start: nothing read", {"walk", silent.Host()}, 0, "", 0, {}},
      {"find, nothing matched so far: 3",
       {"find", "--quiet", "02:00:00:00:00:99", smallHost, silent.Host()},
       0,
       "",
       3,
       {"zanrip-fdb: no row matches 02:00:00:00:00:99"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    args.insert(args.begin() + 1, {"-c", "public", "--timeout", "20000", "--retries", "0", "--rate", "0", "--oui",
                                   FdbDataDir() + "/registry"});
    const PipeRun run = RunIntoClosingPipe(args, row.lines);
    EXPECT_EQ(run.Code, row.code) << run.Err;
    EXPECT_LT(run.Seconds, 20.0) << "waited for the silent switch";
    const std::vector<std::string> lines = Lines(run.Err);
    ASSERT_EQ(lines.size(), row.err.size()) << run.Err;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(row.err[i], 0), 0u) << lines[i];
    if (row.lines > 0) {
      EXPECT_EQ(Lines(run.Out).size(), static_cast<std::size_t>(row.lines));
      EXPECT_NE(run.Out.find(row.rowsOf), std::string::npos) << run.Out;
    }
  }
}

}  // namespace
}  // namespace zanrip::testing
