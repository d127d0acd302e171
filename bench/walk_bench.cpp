// The table walk's own bookkeeping (request building, row lookup, quoting,
// hex values) for a forwarding table of N instances, three columns each.
// Replies are fed through the client's Transport seam, so no network and no
// codec time is measured; the cost per instance should stay flat from
// 10,000 to 100,000 instances.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "client/snmp_table_client.h"

namespace zanrip {
namespace {

const std::string kFdb = "1.3.6.1.2.1.17.4.3.1";

// The forwarding table in GetNext order: column 1 (MAC), 2 (port), 3 (status).
std::vector<TSNMPMib> FdbBindings(int instances) {
  std::vector<TSNMPMib> bindings;
  bindings.reserve(static_cast<std::size_t>(instances) * 3);
  for (int column = 1; column <= 3; ++column) {
    for (int i = 0; i < instances; ++i) {
      std::string mac = {'\x00', '\x1b', '\x21', static_cast<char>((i >> 16) & 0xFF),
                         static_cast<char>((i >> 8) & 0xFF), static_cast<char>(i & 0xFF)};
      std::string oid = kFdb;
      for (int arc : {column, 0, 0x1b, 0x21, (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF}) {
        oid += '.';
        oid += std::to_string(arc);
      }
      switch (column) {
        case 1: bindings.push_back({oid, mac, TTag::OctetString}); break;
        case 2: bindings.push_back({oid, std::to_string(i % 48 + 1), TTag::Integer}); break;
        default: bindings.push_back({oid, "3", TTag::Integer}); break;
      }
    }
  }
  return bindings;
}

void BM_WalkBookkeeping(benchmark::State& state) {
  const int instances = static_cast<int>(state.range(0));
  const std::vector<TSNMPMib> table = FdbBindings(instances);
  TSNMPTableClient client;
  client.Throttle = 0;
  std::size_t next = 0;
  // An SNMPv1 agent in memory: the next record, then noSuchName.
  client.Transport = [&](TSNMPSend& exchanger) {
    TSNMPRec& reply = exchanger.Reply;
    reply.Clear();
    reply.PduType = TTag::GetResponse;
    reply.RequestId = exchanger.Query.RequestId;
    if (next < table.size()) {
      const TSNMPMib& record = table[next++];
      reply.AddBinding(record.Oid, record.Value, record.ValueType);
    } else {
      reply.ErrorStatus = 2;
      reply.ErrorIndex = 1;
      reply.AddBinding(exchanger.Query.Bindings.front().Oid, "", TTag::Null);
    }
    return true;
  };
  for (auto _ : state) {
    next = 0;
    const std::string result = client.GetTable(kFdb, true);
    if (result != "Success" || client.ResultRows.Count() != instances) {
      state.SkipWithError("walk did not read the whole table");
      break;
    }
    benchmark::DoNotOptimize(client.ResultRows.Items().data());
  }
  state.SetComplexityN(instances);
  state.SetItemsProcessed(state.iterations() * instances);
}

BENCHMARK(BM_WalkBookkeeping)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// One instance that keeps getting values (an agent advancing through ever
// new columns of one row): the row grows by one field per step, so the cost
// of appending a field decides whether the walk is linear in its values.
void BM_OneGrowingRow(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  const std::string table = "1.3.6.1.4.1.99.1";
  TSNMPTableClient client;
  client.Throttle = 0;
  int next = 0;
  client.Transport = [&](TSNMPSend& exchanger) {
    TSNMPRec& reply = exchanger.Reply;
    reply.Clear();
    reply.PduType = TTag::GetResponse;
    reply.RequestId = exchanger.Query.RequestId;
    if (next < values) {
      ++next;
      reply.AddBinding(table + "." + std::to_string(next) + ".7", "12", TTag::Integer);
    } else {
      reply.AddBinding("1.3.6.1.4.1.99.2", "0", TTag::Integer);
    }
    return true;
  };
  for (auto _ : state) {
    next = 0;
    const std::string result = client.GetTable(table, true);
    if (result != "Success" || client.ResultRows.Count() != 1) {
      state.SkipWithError("walk did not read the whole row");
      break;
    }
    benchmark::DoNotOptimize(client.ResultRows.Items().data());
  }
  state.SetItemsProcessed(state.iterations() * values);
}

BENCHMARK(BM_OneGrowingRow)->Arg(40'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zanrip

BENCHMARK_MAIN();
