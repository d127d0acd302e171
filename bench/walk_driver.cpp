// One walk of the forwarding table by our client, as a process of its own so
// that its time and peak memory can be measured from outside, next to
// snmpwalk's. Pacing off, one retry, 2000 ms per reply.
//
//   walk_driver PORT [--check FILE.snmprec]
// Prints the number of rows. With --check (after the walk, so the measured
// peak is the walk's), the rows are compared with the agent's data entry for
// entry and "rows match: 1" or "rows match: 0" is printed.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/snmp_table_client.h"
#include "fakeagent/fake_agent.h"

namespace {

const std::string kFdb = "1.3.6.1.2.1.17.4.3.1";

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// The instanced raw rows of the agent's forwarding table, in the order of
// its first column: instance, MAC in hex, port, status.
std::vector<std::string> ExpectedRows(const std::string& file) {
  auto records = zanrip::fake::LoadSnmprec(file);
  zanrip::fake::SortByOid(records);
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> fields;  // instance -> MAC, port, status
  const std::string column = kFdb + ".";
  for (const auto& r : records) {
    if (r.Oid.compare(0, column.size(), column) != 0) continue;
    const std::string rest = r.Oid.substr(column.size());
    const std::size_t dot = rest.find('.');
    const std::string col = rest.substr(0, dot);
    const std::string instance = rest.substr(dot + 1);
    if (col == "1") {
      order.push_back(instance);
      fields[instance].push_back(Hex(r.Value));
    } else {
      fields[instance].push_back(r.Value);
    }
  }
  std::vector<std::string> rows;
  rows.reserve(order.size());
  for (const std::string& instance : order) {
    std::string row = "\"" + instance + "\"";
    for (const std::string& f : fields[instance]) row += ",\"" + f + "\"";
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string_view(argv[2]) == "--check")) {
    std::fprintf(stderr, "usage: %s PORT [--check FILE.snmprec]\n", argv[0]);
    return 2;
  }
  zanrip::TSNMPTableClient client;
  client.Throttle = 0;
  client.SetHost("127.0.0.1");
  client.Exchanger.TargetPort = argv[1];
  const std::string result = client.GetTable(kFdb, true);
  std::printf("%s, %d rows\n", result.c_str(), client.ResultRows.Count());
  if (argc == 4) {
    const std::vector<std::string> expected = ExpectedRows(argv[3]);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < expected.size() && i < client.ResultRows.Items().size(); ++i)
      if (client.ResultRows.Items()[i] != expected[i]) ++wrong;
    const bool match = result == "Success" && wrong == 0 && expected.size() == client.ResultRows.Items().size();
    std::printf("rows match: %d (%zu expected, %d read, %zu differ)\n", match ? 1 : 0, expected.size(),
                client.ResultRows.Count(), wrong);
    return match ? 0 : 1;
  }
  return result == "Success" ? 0 : 1;
}
