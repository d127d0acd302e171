// TSnmpdRunner: net-snmp's snmpd on a free loopback port serving the
// records of one .snmprec file under mib-2 (through pass_persist and
// tests/support/snmprec_pass.py) and nothing of the host, with the config
// lines given (createUser / rouser for SNMPv3 users; the community
// "public" is always there, for the readiness probe). Restart stops it and
// starts it again on the same port and persistent folder, so that its
// engine ID stays and its engineBoots grows by one. Ready() is false when
// it did not come up (not installed, no answer within 15 s); Log() says why.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace zanrip::testing {

class TSnmpdRunner {
 public:
  TSnmpdRunner(const std::string& snmprec, const std::vector<std::string>& configLines);
  ~TSnmpdRunner();
  TSnmpdRunner(const TSnmpdRunner&) = delete;
  TSnmpdRunner& operator=(const TSnmpdRunner&) = delete;

  bool Ready() const { return ready_; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Log() const;
  // Stops snmpd and starts it again; false when it does not answer again.
  bool Restart();

 private:
  void Start();
  void Stop();

  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace zanrip::testing
