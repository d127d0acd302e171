// The Windows tests' main: Winsock is started for the whole run, as the
// programs' own mains do, so that no test depends on another's sockets to
// keep it started.
#include <gtest/gtest.h>

#include "snmp/udp_socket.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  zanrip::SocketStartup();
  const int rc = RUN_ALL_TESTS();
  zanrip::SocketCleanup();
  return rc;
}
