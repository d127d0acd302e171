// A walk of N requests with the default pacing (Throttle 20) against an
// instant agent (replies made in memory through the Transport seam), on the
// real clock and sleep. Prints the wall time and the least time the pacing
// rule allows for N requests: every window of Throttle counted requests is
// followed by one that waits until a second has passed since the window's
// first, so request k * (Throttle + 1) comes at least k seconds after the
// first request.
//
//   pacing_run N
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/snmp_table_client.h"
#include "snmp/ber.h"

int main(int argc, char** argv) {
  const long n = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (n < 2 || n > 100'000) {
    std::fprintf(stderr, "usage: %s N (2 to 100000 requests)\n", argv[0]);
    return 2;
  }
  const std::string table = "1.3.6.1.2.1.17.4.3.1";
  zanrip::TSNMPTableClient client;
  long requests = 0;
  client.Transport = [&](zanrip::TSNMPSend& exchanger) {
    ++requests;
    zanrip::TSNMPRec& reply = exchanger.Reply;
    reply.Clear();
    reply.PduType = zanrip::TTag::GetResponse;
    reply.RequestId = exchanger.Query.RequestId;
    if (requests < n) {
      // Column 2 of instance 0.0.0.0.0.k: advancing, inside the table.
      reply.AddBinding(table + ".2.0.0.0.0.0." + std::to_string(requests), std::to_string(requests % 48 + 1),
                       zanrip::TTag::Integer);
    } else {
      reply.ErrorStatus = 2;
      reply.ErrorIndex = 1;
      reply.AddBinding(exchanger.Query.Bindings.front().Oid, "", zanrip::TTag::Null);
    }
    return true;
  };
  const auto start = std::chrono::steady_clock::now();
  const std::string result = client.GetTable(table, true);
  const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long bound = (requests / (client.Throttle + 1)) * 1000;
  std::printf("%s %ld %.3f %ld\n", result.c_str(), requests, wallMs, bound);
  return result == "Success" && requests == n ? 0 : 1;
}
