// ReverseNames: the reverse (PTR) names of addresses, for the `names`
// column. Lookups run on a pool of at most maxThreads (64) threads of its
// own, beside the walker's; each address is looked up once per run (the
// answers are kept, a failed one too). A lookup still running timeoutMs
// after it started is abandoned: the address gets no name, and the thread
// stays with the pool's count until the system's call returns. When every
// thread of a full pool is stuck so, the addresses still waiting get no name
// at once, so Resolve always ends within a few timeouts.
//
// The default lookup is getnameinfo with NI_NAMEREQD (no numeric fallback);
// tests give their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fdb/model.h"

namespace zanrip::fdb {

// The name of an address, or none; may be called on any thread.
using NameLookup = std::function<std::optional<std::string>(const IpAddress& address)>;

// getnameinfo(NI_NAMEREQD).
std::optional<std::string> SystemReverseName(const IpAddress& address);

// Every address a host name resolves to (getaddrinfo, IPv4 and IPv6), each
// once, ascending; empty when it does not resolve.
std::vector<IpAddress> ForwardAddresses(const std::string& name);

inline constexpr int kMaxResolverThreads = 64;

class ReverseNames {
 public:
  explicit ReverseNames(int timeoutMs, NameLookup lookup = SystemReverseName, int maxThreads = kMaxResolverThreads);
  // Does not wait for abandoned lookups: their threads end on their own.
  ~ReverseNames();
  ReverseNames(const ReverseNames&) = delete;
  ReverseNames& operator=(const ReverseNames&) = delete;

  // Looks up the addresses not asked before, in parallel; returns once each
  // has its answer, failed or was abandoned.
  void Resolve(const std::vector<IpAddress>& addresses);
  // The name found; null when none (or not asked).
  const std::string* NameOf(const IpAddress& address) const;
  // Lookups started, and addresses that got no name.
  std::int64_t Lookups() const;
  std::int64_t Unresolved() const;
  // The most threads the pool had at once.
  int Threads() const;

 private:
  struct State;
  // A pool thread: takes addresses until the pool closes.
  static void Work(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace zanrip::fdb
