/*
 * Runs snmpd as a child process around one temporary folder that holds its configuration,
 * persistent file and log. The constructor prepares that folder and picks the port, then Start
 * spawns the process and waits for an answer. Restart and the destructor both go through Stop,
 * which reaps the child before its port or folder is used again.
 */
#include "support/snmpd_runner.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include "support/snmpsim_runner.h"
#include "support/temp_dir.h"

namespace zanrip::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSnmpd = "/usr/sbin/snmpd";
constexpr const char* kPython = "/usr/bin/python3";

std::string PassScript() {
  const char* data = std::getenv("ZANRIP_TEST_DATA_DIR");
  if (data == nullptr) throw std::runtime_error("ZANRIP_TEST_DATA_DIR is not set");
  return (fs::path(data).parent_path() / "support" / "snmprec_pass.py").string();
}

}  // namespace

TSnmpdRunner::TSnmpdRunner(const std::string& snmprec, const std::vector<std::string>& configLines) {
  std::string pattern = (fs::temp_directory_path() / "zanrip-snmpd-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // The reason goes into the file that Log reads. pid_ stays -1, so the destructor has no process
  // to stop and just removes the folder.
  if (access(kSnmpd, X_OK) != 0 || access(kPython, X_OK) != 0) {
    std::ofstream(dir_ + "/snmpd.log") << kSnmpd << " or " << kPython << " is not installed (Debian packages snmpd, python3)\n";
    return;
  }
  fs::create_directory(dir_ + "/persist");
  // With -C snmpd reads only the files named with -c: its own persistent
  // file (engine ID and boots) must be among them to survive a restart.
  std::ofstream(dir_ + "/persist/snmpd.conf").close();
  port_ = FreeUdpPort();
  std::ofstream conf(dir_ + "/snmpd.conf");
  conf << "agentAddress udp:127.0.0.1:" << port_ << "\n"
       << "rocommunity public 127.0.0.1\n"
       << "pass_persist .1.3.6.1.2.1 " << kPython << " " << PassScript() << " " << snmprec << "\n";
  for (const std::string& line : configLines) conf << line << "\n";
  // Closing flushes the buffered lines, so snmpd finds the whole configuration when it starts.
  conf.close();
  Start();
}

TSnmpdRunner::~TSnmpdRunner() {
  Stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string TSnmpdRunner::Log() const { return ReadFileBytes(dir_ + "/snmpd.log"); }

void TSnmpdRunner::Start() {
  std::vector<std::string> args = {kSnmpd, "-C", "-c", dir_ + "/snmpd.conf," + dir_ + "/persist/snmpd.conf", "--persistentDir=" + dir_ + "/persist",
                                   "-f", "-Lf", dir_ + "/snmpd.log", "-I", "usmConf,vacm_conf,pass_persist"};
  // With -f snmpd does not fork into the background, so pid_ remains the process to signal and
  // wait for.
  pid_ = SpawnAgent(std::move(args), "");
  ready_ = WaitForAgent(pid_, std::to_string(port_), "public", "1.3.6.1.2.1");
}

void TSnmpdRunner::Stop() {
  // WaitForAgent sets pid_ to -1 once the child is reaped; negated, that would signal process 1.
  if (pid_ <= 0) return;
  // The group: pass_persist's helper goes with it.
  kill(-pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool TSnmpdRunner::Restart() {
  Stop();
  Start();
  return ready_;
}

}  // namespace zanrip::testing
