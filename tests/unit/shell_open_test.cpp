// ShellOpen against fake xdg-open scripts put first on PATH, and the error
// a refused request raises.
#include "shell/shell_open.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zanrip {
namespace {

using testing::ReadFileBytes;
using testing::TTempDir;

using namespace std::chrono_literals;

// PATH begins with a folder for the fake opener, restored afterwards. An
// opener that writes its process id to "pid" is killed at the end.
class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("PATH");
    oldPath_ = old != nullptr ? old : "";
    setenv("PATH", (dir_.Path() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    const std::string pid = ReadFileBytes(PidFile());
    if (!pid.empty() && pid.back() == '\n') kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
  }

  // A fake opener: records its argument and where its standard streams
  // lead, then runs body.
  void WriteOpener(const std::string& body) {
    const std::string path = dir_.File("xdg-open");
    std::ofstream(path) << "#!/bin/sh\n"
                        << "printf '%s\\n' \"$1\" \"$(readlink /proc/$$/fd/0)\" \"$(readlink /proc/$$/fd/1)\" "
                        << "\"$(readlink /proc/$$/fd/2)\" > '" << dir_.File("seen") << "'\n"
                        << body << "\n";
    chmod(path.c_str(), 0755);
  }
  std::string Seen() const { return ReadFileBytes(dir_.File("seen")); }
  std::string PidFile() const { return dir_.File("pid"); }

  TTempDir dir_;
  std::string oldPath_;
};

// Under the default bound: a failure code can only come from the exit
// status, so each row also shows that a quick opener is not waited for up to
// the bound (which would read as accepted).
TEST_F(ShellOpenTest, ExitStatusGivesTheResultNumber) {
  struct Row {
    const char* name;
    const char* body;
    int want;
  };
  const std::vector<Row> rows = {
      {"accepted", "exit 0", kShellOpenAccepted},
      {"no program for the address", "exit 3", 3},
      {"failure code at the limit", "exit 32", 32},
      // Above 32 would read as accepted.
      {"high exit status stays a failure", "exit 40", 32},
      {"killed", "kill -9 $$", 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteOpener(row.body);
    EXPECT_EQ(ShellOpen("http://www.example.org/x"), row.want);
  }
}

TEST_F(ShellOpenTest, OpenerGetsTheAddressAndNoStreamsOfOurs) {
  WriteOpener("exit 0");
  ASSERT_EQ(ShellOpen("mailto:velmoor@tranesk.net"), kShellOpenAccepted);
  EXPECT_EQ(Seen(), "mailto:velmoor@tranesk.net\n/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(ShellOpenTest, MissingOpenerGivesZero) {
  setenv("PATH", dir_.Path().c_str(), 1);  // an installed xdg-open stays out of reach
  EXPECT_EQ(ShellOpen("http://www.example.org/"), 0);
}

TEST_F(ShellOpenTest, NonExecutableOpenerIsNotStarted) {
  const std::string path = dir_.File("xdg-open");
  std::ofstream(path) << "#!/bin/sh\nexit 0\n";
  chmod(path.c_str(), 0644);
  setenv("PATH", dir_.Path().c_str(), 1);
  EXPECT_EQ(ShellOpen("http://www.example.org/"), 0);
}

// One opener that fails after a while: given longer than it takes, its
// failure code comes back; with a bound it cannot meet, the bound ends the
// wait and the request counts as accepted.
TEST_F(ShellOpenTest, TheBoundEndsTheWait) {
  WriteOpener("sleep 0.3; exit 3");
  EXPECT_EQ(ShellOpen("http://www.example.org/", 30s), 3);
  EXPECT_EQ(ShellOpen("http://www.example.org/", 50ms), kShellOpenAccepted);
}

TEST_F(ShellOpenTest, OpenerStillRunningAtTheBoundCountsAsAcceptedAndLeavesNoChild) {
  WriteOpener("echo $$ > '" + PidFile() + "'; exec sleep 60");
  EXPECT_EQ(ShellOpen("http://www.example.org/", 100ms), kShellOpenAccepted);
  // The opener goes on without us: it is no child of ours, so it can never
  // become our zombie.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // Until the opener has said who it is, TearDown could not end it.
  for (int i = 0; i < 1000 && ReadFileBytes(PidFile()).find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(10ms);
}

TEST(ShellOpenOrRaiseTest, AFailureCodeRaisesTheShellExecuteError) {
  struct Row {
    int result;
    const char* error;  // nullptr: no error
  };
  const std::vector<Row> rows = {
      {0, "ShellExecute \"www.tranesk.net/zanrip\" Failed with Error: 0"},
      {3, "ShellExecute \"www.tranesk.net/zanrip\" Failed with Error: 3"},
      {32, "ShellExecute \"www.tranesk.net/zanrip\" Failed with Error: 32"},
      {33, nullptr},
      {kShellOpenAccepted, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.result);
    std::vector<std::string> asked;
    const auto opener = [&](const std::string& address) {
      asked.push_back(address);
      return row.result;
    };
    std::string error;
    try {
      ShellOpenOrRaise(opener, "http://www.tranesk.net/zanrip", "www.tranesk.net/zanrip");
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, row.error != nullptr ? row.error : "");
    EXPECT_EQ(asked, std::vector<std::string>{"http://www.tranesk.net/zanrip"});
  }
  EXPECT_THROW(ShellOpenOrRaise(nullptr, "http://x", "x"), std::runtime_error) << "no opener at all";
}

}  // namespace
}  // namespace zanrip
