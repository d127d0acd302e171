/*
 * Turns IP addresses into host names and host names into addresses through the system resolver,
 * with a thread pool so that slow reverse lookups run side by side. Resolve queues new addresses
 * and then acts as the timekeeper: it starts threads, gives up lookups past their deadline and
 * sleeps until something changes. Work runs on the pool's detached threads, taking addresses from
 * the queue and settling what they find. Both sides meet in one State under one mutex, which is
 * let go during the lookup itself. NameOf reads the settled answers, so it is useful once Resolve
 * has returned.
 */
#include "fdb/report/resolver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace zanrip::fdb {

using Clock = std::chrono::steady_clock;

std::optional<std::string> SystemReverseName(const IpAddress& address) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  // A Family other than 4 is taken as IPv6, so 16 bytes are copied. The zeroed storage leaves the
  // port and the other fields at 0.
  if (address.Family == 4) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    std::memcpy(&v4->sin_addr, address.Bytes.data(), 4);
    length = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    std::memcpy(&v6->sin6_addr, address.Bytes.data(), 16);
    length = sizeof(sockaddr_in6);
  }
  char host[1025];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    return std::nullopt;
  return std::string(host);
}

std::vector<IpAddress> ForwardAddresses(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type is asked for because getaddrinfo may otherwise list the same address once per
  // type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  std::vector<IpAddress> addresses;
  if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    IpAddress address;
    if (at->ai_family == AF_INET) {
      std::memcpy(address.Bytes.data(), &reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr, 4);
    } else if (at->ai_family == AF_INET6) {
      address.Family = 6;
      std::memcpy(address.Bytes.data(), &reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  // Sorting must come first: unique drops equal neighbours, not equal elements further apart.
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

// Shared by the object and its detached threads through shared_ptr, so it outlives whichever goes
// first. Lookup, Timeout and MaxThreads are set before a thread exists and read freely; the rest
// needs Mutex. Changed serves both the waiting workers and Resolve, hence notify_all: notify_one
// could wake the wrong side.
struct ReverseNames::State {
  NameLookup Lookup;
  std::chrono::milliseconds Timeout;
  int MaxThreads;
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<IpAddress> Queue;
  // Every address asked: its answer once settled.
  std::map<IpAddress, std::optional<std::optional<std::string>>> Answers;
  std::map<IpAddress, Clock::time_point> Running;  // started, not settled
  int Threads = 0;
  int Busy = 0;  // threads inside a lookup, abandoned ones included
  int MostThreads = 0;
  std::int64_t Lookups = 0;
  std::int64_t Unresolved = 0;
  bool Closing = false;

  // Call with Mutex held and once per address, or Unresolved counts it twice.
  void Settle(const IpAddress& address, std::optional<std::string> name) {
    if (!name) ++Unresolved;
    // Settled, with or without a name (an empty outer optional is "not yet").
    Answers[address].emplace(std::move(name));
  }
};

ReverseNames::ReverseNames(int timeoutMs, NameLookup lookup, int maxThreads) : state_(std::make_shared<State>()) {
  state_->Lookup = std::move(lookup);
  state_->Timeout = std::chrono::milliseconds(timeoutMs);
  state_->MaxThreads = maxThreads < 1 ? 1 : maxThreads;
}

ReverseNames::~ReverseNames() {
  {
    // Closing and the emptied queue change under one lock, so a worker that wakes finds nothing to
    // take and leaves.
    const std::lock_guard lock(state_->Mutex);
    state_->Closing = true;
    state_->Queue.clear();
  }
  state_->Changed.notify_all();
}

void ReverseNames::Resolve(const std::vector<IpAddress>& addresses) {
  State& s = *state_;
  std::unique_lock lock(s.Mutex);
  std::vector<IpAddress> asked;
  for (const IpAddress& address : addresses) {
    // The new entry is an empty outer optional, "not yet". Addresses already in the map,
    // duplicates within the list included, are neither queued nor waited for.
    if (s.Answers.try_emplace(address).second) {
      s.Queue.push_back(address);
      asked.push_back(address);
    }
  }
  const auto startThreads = [&] {
    // Threads minus Busy is the number of idle threads. With 10 queued, 4 threads and 3 of them
    // busy, 1 is idle, so threads are added until 10 are idle or MaxThreads is reached.
    while (static_cast<int>(s.Queue.size()) > s.Threads - s.Busy && s.Threads < s.MaxThreads) {
      std::thread(Work, state_).detach();
      ++s.Threads;
      if (s.Threads > s.MostThreads) s.MostThreads = s.Threads;
    }
  };
  startThreads();
  s.Changed.notify_all();
  for (std::size_t settled = 0; settled < asked.size();) {
    if (s.Answers[asked[settled]].has_value()) {
      ++settled;
      continue;
    }
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    for (auto it = s.Running.begin(); it != s.Running.end();) {
      // The time runs from the start of the lookup, not from queueing: with a timeout of 2000 ms,
      // one started at 500 ms is given up at 2500 ms.
      const Clock::time_point deadline = it->second + s.Timeout;
      if (deadline <= now) {
        // Settle takes a reference to the key inside the node, so the erase has to follow it.
        s.Settle(it->first, std::nullopt);
        it = s.Running.erase(it);
        continue;
      }
      if (!next || deadline < *next) next = deadline;
      ++it;
    }
    if (s.Answers[asked[settled]].has_value()) continue;  // abandoned just now
    // Every thread of a full pool stuck past its deadline: nothing waiting
    // would start before those calls return.
    if (!s.Queue.empty() && s.Running.empty() && s.Busy == s.Threads && s.Threads == s.MaxThreads) {
      for (const IpAddress& address : s.Queue) s.Settle(address, std::nullopt);
      s.Queue.clear();
      continue;
    }
    startThreads();
    if (next) {
      // Wakes at the nearest deadline, or earlier when a worker starts or ends a lookup; the loop
      // then works everything out again, so a spurious wakeup does no harm.
      s.Changed.wait_until(lock, *next);
    } else {
      s.Changed.wait(lock);
    }
  }
}

const std::string* ReverseNames::NameOf(const IpAddress& address) const {
  const std::lock_guard lock(state_->Mutex);
  const auto found = state_->Answers.find(address);
  // Three cases give null: never asked, not settled yet, and settled without a name.
  if (found == state_->Answers.end() || !found->second || !*found->second) return nullptr;
  // Answers are never changed once settled, and the map's nodes stay put.
  return &**found->second;
}

std::int64_t ReverseNames::Lookups() const {
  const std::lock_guard lock(state_->Mutex);
  return state_->Lookups;
}

std::int64_t ReverseNames::Unresolved() const {
  const std::lock_guard lock(state_->Mutex);
  return state_->Unresolved;
}

int ReverseNames::Threads() const {
  const std::lock_guard lock(state_->Mutex);
  return state_->MostThreads;
}

void ReverseNames::Work(std::shared_ptr<State> state) {
  State& s = *state;
  std::unique_lock lock(s.Mutex);
  while (true) {
    s.Changed.wait(lock, [&] { return s.Closing || !s.Queue.empty(); });
    // Past the wait, an empty queue means Closing.
    if (s.Queue.empty()) break;
    const IpAddress address = s.Queue.front();
    s.Queue.pop_front();
    s.Running[address] = Clock::now();
    ++s.Busy;
    ++s.Lookups;
    // Resolve waits for the deadline of a lookup once it has started.
    s.Changed.notify_all();
    lock.unlock();
    std::optional<std::string> name;
    try {
      name = s.Lookup(address);
    } catch (...) {
      // No name; nothing may leave a detached thread.
    }
    lock.lock();
    --s.Busy;
    // Abandoned meanwhile: the answer came too late and is dropped.
    if (s.Running.erase(address) != 0) s.Settle(address, std::move(name));
    s.Changed.notify_all();
  }
  --s.Threads;
}

}  // namespace zanrip::fdb
