// ShellOpen against fake xdg-open scripts put first on PATH.
#include "app/shell_open.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zanrip {
namespace {

using testing::ReadFileBytes;
using testing::TTempDir;

// PATH begins with a folder for the fake opener, restored afterwards.
class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("PATH");
    oldPath_ = old != nullptr ? old : "";
    setenv("PATH", (dir_.Path() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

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

  TTempDir dir_;
  std::string oldPath_;
};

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
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ShellOpen("http://www.example.org/x"), row.want);
    // A quick opener is not waited for up to the bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kShellOpenWaitMs - 1000));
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

TEST_F(ShellOpenTest, OpenerStillRunningAtTheBoundCountsAsAcceptedAndLeavesNoChild) {
  WriteOpener("sleep " + std::to_string(kShellOpenWaitMs / 1000 + 3));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ShellOpen("http://www.example.org/"), kShellOpenAccepted);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kShellOpenWaitMs));
  // The opener goes on without us: it is no child of ours, so it can never
  // become our zombie.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace zanrip
