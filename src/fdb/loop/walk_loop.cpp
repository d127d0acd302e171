#include "fdb/loop/walk_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>
#include <optional>
#include <queue>
#include <string_view>
#include <system_error>
#include <utility>

#include "snmp/socket_address.h"

#ifdef _WIN32
#include <mswsock.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace zanrip::fdb {

namespace {

// The loop's own few socket calls that differ by system.
#ifdef _WIN32
using TFd = SOCKET;
const TFd kNoFd = INVALID_SOCKET;
int LastSocketError() { return WSAGetLastError(); }
void CloseSocket(TFd fd) { closesocket(fd); }
#else
using TFd = int;
constexpr TFd kNoFd = -1;
int LastSocketError() { return errno; }
void CloseSocket(TFd fd) { ::close(fd); }
#endif

constexpr std::size_t kDatagramBytes = TUDPSocket::kMaxDatagram;

bool WouldBlock(int error) {
#ifdef _WIN32
  return error == WSAEWOULDBLOCK;
#else
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
#endif
}

// The answer a connected socket gives once the switch's port is closed.
bool PortClosed(int error) {
#ifdef _WIN32
  return error == WSAECONNRESET || error == WSAECONNREFUSED;
#else
  return error == ECONNREFUSED;
#endif
}

// A numeric address, resolved without asking a name server; nothing for a
// name.
std::optional<TSocketAddress> NumericAddress(const std::string& host, const std::string& port) {
  if (host.empty()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return std::nullopt;
  TSocketAddress address;
  const int rc = socket_address::TakePreferred(list, address);
  freeaddrinfo(list);
  if (rc != 0) return std::nullopt;
  return address;
}

// A non-blocking socket connected to address; kNoFd with error set.
TFd OpenConnected(const TSocketAddress& address, int& error) {
  const int family = address.Storage.ss_family;
#ifdef _WIN32
  TFd fd = ::socket(family, SOCK_DGRAM, IPPROTO_UDP);
  if (fd == kNoFd) {
    error = LastSocketError();
    return kNoFd;
  }
  u_long on = 1;
  ioctlsocket(fd, FIONBIO, &on);
  // Connected, the socket hears the switch's port-unreachable as a reset of
  // the next receive; that is what SIO_UDP_CONNRESET leaves on.
  BOOL report = TRUE;
  DWORD bytes = 0;
  WSAIoctl(fd, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr, nullptr);
#else
  TFd fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd == kNoFd) {
    error = LastSocketError();
    return kNoFd;
  }
#endif
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.Storage), address.Length) != 0) {
    error = LastSocketError();
    CloseSocket(fd);
    return kNoFd;
  }
  return fd;
}

// Waits for the sockets of one loop, and can be woken from another thread.
class Poller {
 public:
  struct Event {
    std::uint32_t Id;
  };

  Poller() {
#ifdef _WIN32
    // WSAPoll waits on sockets only: the wake-up is a datagram a loopback
    // socket sends itself.
    wake_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof self;
    if (wake_ == kNoFd || ::bind(wake_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(wake_, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
        ::connect(wake_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
      throw std::system_error(LastSocketError(), std::system_category());
    }
    u_long on = 1;
    ioctlsocket(wake_, FIONBIO, &on);
#else
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) throw std::system_error(errno, std::generic_category());
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
      const int code = errno;
      ::close(epoll_);
      throw std::system_error(code, std::generic_category());
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = kWakeId;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
#endif
  }
  ~Poller() {
    CloseSocket(wake_);
#ifndef _WIN32
    ::close(epoll_);
#endif
  }
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  void Add(TFd fd, std::uint32_t id) {
#ifdef _WIN32
    watched_.push_back({fd, id});
#else
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = id;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) throw std::system_error(errno, std::generic_category());
#endif
  }
  // Before the socket is closed.
  void Remove(TFd fd) {
#ifdef _WIN32
    const auto at = std::find_if(watched_.begin(), watched_.end(), [fd](const Watched& w) { return w.Fd == fd; });
    if (at != watched_.end()) {
      *at = watched_.back();
      watched_.pop_back();
    }
#else
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
#endif
  }
  void Wake() {
#ifdef _WIN32
    const char byte = 0;
    ::send(wake_, &byte, 1, 0);
#else
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
#endif
  }
  // The sockets that became readable (or hold an error) within wait
  // (nothing: no limit); woken tells a Wake.
  void Wait(std::optional<WalkClock::duration> wait, std::vector<Event>& events, bool& woken) {
    events.clear();
    woken = false;
    // WSAPoll and epoll_wait count in whole milliseconds, rounded up here so
    // that the loop never wakes before a timer is due.
    const int waitMs =
        !wait ? -1
              : static_cast<int>(std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(*wait).count(), INT_MAX));
#ifdef _WIN32
    pollfds_.resize(watched_.size() + 1);
    pollfds_[0] = {wake_, POLLRDNORM, 0};
    for (std::size_t i = 0; i < watched_.size(); ++i) pollfds_[i + 1] = {watched_[i].Fd, POLLRDNORM, 0};
    const int n = WSAPoll(pollfds_.data(), static_cast<ULONG>(pollfds_.size()), waitMs < 0 ? -1 : waitMs);
    if (n <= 0) return;
    if (pollfds_[0].revents != 0) {
      woken = true;
      char drain[16];
      while (::recv(wake_, drain, sizeof drain, 0) > 0) {
      }
    }
    for (std::size_t i = 1; i < pollfds_.size(); ++i) {
      if (pollfds_[i].revents != 0) events.push_back({watched_[i - 1].Id});
    }
#else
    ready_.resize(256);
    int n = -1;
    if (precise_ && wait) {
      // To the microsecond, where the kernel has it (5.11 and later): a wait
      // rounded up to the millisecond makes a paced send up to 1 ms late.
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*wait).count();
      const timespec until{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      n = epoll_pwait2(epoll_, ready_.data(), static_cast<int>(ready_.size()), &until, nullptr);
      // An older kernel, or a sandbox that does not let the call through.
      if (n < 0 && errno != EINTR) precise_ = false;
    }
    if (!precise_ || !wait) n = epoll_wait(epoll_, ready_.data(), static_cast<int>(ready_.size()), waitMs);
    for (int i = 0; i < n; ++i) {
      if (ready_[i].data.u32 == kWakeId) {
        woken = true;
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
      } else {
        events.push_back({ready_[i].data.u32});
      }
    }
#endif
  }

 private:
  static constexpr std::uint32_t kWakeId = UINT32_MAX;
  TFd wake_ = kNoFd;
#ifdef _WIN32
  struct Watched {
    TFd Fd;
    std::uint32_t Id;
  };
  std::vector<Watched> watched_;
  std::vector<WSAPOLLFD> pollfds_;
#else
  int epoll_ = -1;
  bool precise_ = true;
  std::vector<epoll_event> ready_;
#endif
};

}  // namespace

// The name lookups of every loop, on at most two threads of their own,
// started at the first name. The answer goes back to the loop that asked.
class WalkLoop::Resolvers {
 public:
  struct Answer {
    std::uint32_t Slot;
    std::uint64_t Serial;
    int Error;
    TSocketAddress Address;
  };
  using Reply = std::function<void(Answer)>;

  explicit Resolvers(TUDPSocket::TResolver resolve) : resolve_(std::move(resolve)) {}
  ~Resolvers() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    threads_.clear();
  }

  void Ask(std::string host, std::string port, std::uint32_t slot, std::uint64_t serial, Reply reply) {
    const std::lock_guard lock(mutex_);
    queue_.push_back({std::move(host), std::move(port), slot, serial, std::move(reply)});
    if (threads_.size() < kThreads && threads_.size() < queue_.size() + busy_) {
      threads_.emplace_back([this] { Run(); });
    }
    wake_.notify_one();
  }

 private:
  static constexpr std::size_t kThreads = 2;
  struct Question {
    std::string Host;
    std::string Port;
    std::uint32_t Slot;
    std::uint64_t Serial;
    Reply ReplyTo;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      Question question = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      Answer answer{question.Slot, question.Serial, 0, {}};
      answer.Error = resolve_(question.Host, question.Port, 0, answer.Address);
      question.ReplyTo(std::move(answer));
      lock.lock();
      --busy_;
    }
  }

  TUDPSocket::TResolver resolve_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Question> queue_;
  std::size_t busy_ = 0;
  bool stop_ = false;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// One thread's share of the switches: its machines, their sockets and their
// timeouts.
class WalkLoop::Loop {
 public:
  Loop(WalkLoop& owner, std::size_t quota) : owner_(owner), quota_(quota) {}

  void Wake() { poller_.Wake(); }

  // Sends that are due go before the replies waiting to be read, and again
  // after each reply read: a loop reading hundreds of replies in one go
  // would otherwise send late, and a late send shifts the rest of that
  // switch's paced walk. For the same reason switches are started a few at
  // a time between the rounds, not all at once before the first.
  void Run() {
    std::vector<Poller::Event> events;
    bool admitting = Admit();
    while (admitting || inFlight_ > 0) {
      if (owner_.cancel_) CancelAll();
      if (inFlight_ == 0 && !admitting) break;
      bool woken = false;
      poller_.Wait(admitting ? std::optional<WalkClock::duration>(WalkClock::duration::zero()) : WaitFor(), events,
                   woken);
      FireTimers(WalkClock::now());
      for (const Poller::Event& event : events) {
        Readable(event.Id, WalkClock::now());
        FireTimers(WalkClock::now());
      }
      if (woken) TakeAnswers();
      admitting = Admit();
    }
  }

  // Every socket closed, whatever became of the walks.
  ~Loop() {
    for (Slot& slot : slots_) {
      if (slot.Fd != kNoFd) CloseSocket(slot.Fd);
    }
  }

 private:
  struct Slot {
    std::size_t Index = 0;
    std::unique_ptr<WalkMachine> Machine;
    TFd Fd = kNoFd;
    std::uint64_t Serial = 0;  // tells a reused slot from the one a timer or an answer was for
    std::optional<WalkTime> Armed;  // the latest timer pushed for it
  };
  // Switches started between two rounds of the loop at most.
  static constexpr int kAdmitBatch = 16;
  struct Timer {
    WalkTime At;
    std::uint32_t Slot;
    std::uint64_t Serial;
    bool operator>(const Timer& other) const { return At > other.At; }
  };

  // Starts switches while there is room, at most kAdmitBatch; tells whether
  // it stopped at that bound with room left and switches still waiting.
  bool Admit() {
    for (int started = 0; inFlight_ < quota_ && !owner_.cancel_; ++started) {
      if (started == kAdmitBatch) return owner_.next_.load() < owner_.switches_.size();
      const std::size_t index = owner_.next_.fetch_add(1);
      if (index >= owner_.switches_.size()) return false;
      Start(index);
    }
    return false;
  }

  void Start(std::size_t index) {
    std::uint32_t id = 0;
    if (!free_.empty()) {
      id = free_.back();
      free_.pop_back();
    } else {
      id = static_cast<std::uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    Slot& slot = slots_[id];
    slot.Index = index;
    slot.Serial = ++serials_;
    slot.Fd = kNoFd;
    slot.Armed.reset();
    ++inFlight_;
    const SwitchSpec& target = owner_.switches_[index];
    slot.Machine = owner_.factory_(target, owner_.options_, WalkClock::now());
    if (std::optional<TSocketAddress> address = NumericAddress(target.Host, target.Port)) {
      Open(id, *address);
      return;
    }
    // A name: the walk waits, with no timer, for the resolver's answer.
    const std::uint64_t serial = slot.Serial;
    owner_.resolvers_->Ask(target.Host, target.Port, id, serial, [this](Resolvers::Answer answer) {
      try {
        const std::lock_guard lock(answersMutex_);
        answers_.push_back(std::move(answer));
      } catch (...) {
        // An answer lost would leave its walk waiting for ever: the run ends.
        owner_.Fail(std::current_exception());
      }
      poller_.Wake();
    });
  }

  void Open(std::uint32_t id, const TSocketAddress& address) {
    Slot& slot = slots_[id];
    int error = 0;
    slot.Fd = OpenConnected(address, error);
    if (slot.Fd == kNoFd) {
      slot.Machine->HandleOpenFailed("cannot open a socket to " + owner_.switches_[slot.Index].Host + ": error " +
                                     std::to_string(error));
    } else {
      poller_.Add(slot.Fd, id);
    }
    Step(id, WalkClock::now());
  }

  void TakeAnswers() {
    std::vector<Resolvers::Answer> answers;
    {
      const std::lock_guard lock(answersMutex_);
      answers.swap(answers_);
    }
    for (const Resolvers::Answer& answer : answers) {
      if (answer.Slot >= slots_.size() || slots_[answer.Slot].Serial != answer.Serial ||
          !slots_[answer.Slot].Machine) {
        continue;  // the walk ended (cancelled) while its name was looked up
      }
      if (answer.Error == 0) {
        Open(answer.Slot, answer.Address);
      } else {
        Slot& slot = slots_[answer.Slot];
        slot.Machine->HandleOpenFailed("cannot resolve " + owner_.switches_[slot.Index].Host);
        Step(answer.Slot, WalkClock::now());
      }
    }
  }

  // After the machine has been told something: its datagrams go out, and
  // its next timeout is set, or the walk is handed over.
  void Step(std::uint32_t id, WalkTime now) {
    Slot& slot = slots_[id];
    WalkMachine& machine = *slot.Machine;
    while (!machine.Done()) {
      std::optional<std::string> datagram = machine.PollTransmit(now);
      if (!datagram) break;
      if (slot.Fd == kNoFd) continue;
      if (::send(slot.Fd, datagram->data(), static_cast<int>(datagram->size()), 0) < 0) {
        // A port-unreachable for an earlier datagram may come back on this
        // send; any other failure is a datagram lost, which the machine's
        // timeout covers.
        if (PortClosed(LastSocketError())) machine.HandleUnreachable(now);
      }
    }
    if (owner_.loopOptions_.Progress) owner_.loopOptions_.Progress(slot.Index, machine.Progress());
    if (machine.Done()) {
      Finish(id);
      return;
    }
    // A timer the machine moved stays in the heap and is skipped when it
    // comes up; an unchanged one is not pushed again.
    const std::optional<WalkTime> at = machine.PollTimeout();
    if (at && at != slot.Armed) {
      timers_.push({*at, id, slot.Serial});
      slot.Armed = at;
    }
  }

  void Readable(std::uint32_t id, WalkTime now) {
    if (id >= slots_.size() || !slots_[id].Machine) return;
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kDatagramBytes);
    Slot& slot = slots_[id];
    while (slot.Machine && !slot.Machine->Done()) {
      const auto n = ::recv(slot.Fd, buffer_.get(), static_cast<int>(kDatagramBytes), 0);
      if (n < 0) {
        const int error = LastSocketError();
        if (WouldBlock(error)) return;
        if (PortClosed(error)) {
          slot.Machine->HandleUnreachable(now);
          Step(id, now);
          return;
        }
        // Anything else (a datagram too large) drops that datagram.
        continue;
      }
      slot.Machine->HandleDatagram(std::string_view(buffer_.get(), static_cast<std::size_t>(n)), true, now);
      Step(id, now);
    }
  }

  void FireTimers(WalkTime now) {
    while (!timers_.empty() && timers_.top().At <= now) {
      const Timer timer = timers_.top();
      timers_.pop();
      Slot& slot = slots_[timer.Slot];
      if (slot.Serial != timer.Serial || !slot.Machine) continue;
      // Only the machine's latest timeout counts; one it moved is stale.
      const std::optional<WalkTime> due = slot.Machine->PollTimeout();
      if (!due || *due > now) continue;
      slot.Armed.reset();
      slot.Machine->HandleTimeout(now);
      Step(timer.Slot, now);
    }
  }

  // Until the next timer; nothing: no limit.
  std::optional<WalkClock::duration> WaitFor() {
    // Stale timers at the top would only wake the loop early: drop them.
    while (!timers_.empty()) {
      const Timer& top = timers_.top();
      const Slot& slot = slots_[top.Slot];
      if (slot.Serial == top.Serial && slot.Machine) break;
      timers_.pop();
    }
    if (timers_.empty()) return std::nullopt;
    return std::max(timers_.top().At - WalkClock::now(), WalkClock::duration::zero());
  }

  void CancelAll() {
    for (std::uint32_t id = 0; id < slots_.size(); ++id) {
      if (!slots_[id].Machine) continue;
      slots_[id].Machine->HandleCancel();
      Step(id, WalkClock::now());
    }
  }

  void Finish(std::uint32_t id) {
    Slot& slot = slots_[id];
    Read read;
    read.Index = slot.Index;
    if (owner_.loopOptions_.Finished) {
      WalkEntries entries;
      read.Result = slot.Machine->TakeLeanResult(entries);
      read.Result.Switch = owner_.switches_[slot.Index];
      owner_.loopOptions_.Finished(read.Index, read.Result, entries);
      // What the hook left goes on with the result.
      if (!entries.empty()) read.Result.Entries = entries.Expand();
    } else {
      read.Result = slot.Machine->TakeResult();
      read.Result.Switch = owner_.switches_[slot.Index];
    }
    if (slot.Fd != kNoFd) {
      poller_.Remove(slot.Fd);
      CloseSocket(slot.Fd);
      slot.Fd = kNoFd;
    }
    slot.Machine.reset();
    free_.push_back(id);
    --inFlight_;
    owner_.Hand(std::move(read));
  }

  WalkLoop& owner_;
  std::size_t quota_;
  Poller poller_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::size_t inFlight_ = 0;
  std::uint64_t serials_ = 0;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
  std::unique_ptr<char[]> buffer_;
  std::mutex answersMutex_;
  std::vector<Resolvers::Answer> answers_;
};

namespace {

// The cores this process may run on: under taskset, fewer than the
// machine's (which is all hardware_concurrency tells).
int UsableCores() {
#ifndef _WIN32
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return static_cast<int>(std::thread::hardware_concurrency());
}

// Grows the process's table of descriptors at once to hold `sockets` more:
// grown one socket at a time it doubles again and again, and in a process of
// several threads the kernel waits for every core to pass a quiescent point
// at each doubling (milliseconds each), while the loops are starting their
// switches. The table never shrinks; a descriptor taken at the top and
// closed again is enough.
void ReserveDescriptors(std::size_t sockets) {
#ifndef _WIN32
  const long top = static_cast<long>(std::min<std::size_t>(sockets, INT_MAX / 2)) + kReservedDescriptors;
  const int probe = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(top));
  if (probe >= 0) ::close(probe);
#else
  (void)sockets;
#endif
}

}  // namespace

int LoopThreads(const LoopOptions& options, std::size_t switches) {
  int threads = options.Threads;
  if (threads <= 0) threads = std::clamp(UsableCores(), 1, kMaxLoopThreads);
  threads = std::min(threads, std::max(options.Jobs, 1));
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), std::max<std::size_t>(switches, 1)));
}

WalkLoop::WalkLoop(const std::vector<SwitchSpec>& switches, const WalkOptions& options, const MachineFactory& factory,
                   LoopOptions loopOptions)
    : switches_(switches),
      options_(options),
      factory_(factory),
      loopOptions_(std::move(loopOptions)),
      resolvers_(std::make_unique<Resolvers>(loopOptions_.Resolve)) {
  if (switches_.empty()) return;
  const int count = LoopThreads(loopOptions_, switches_.size());
  const std::size_t jobs = static_cast<std::size_t>(std::max(loopOptions_.Jobs, 1));
  loops_.reserve(static_cast<std::size_t>(count));
  for (int t = 0; t < count; ++t) {
    // The jobs shared out: together exactly Jobs in flight at most.
    const std::size_t quota = jobs / count + (static_cast<std::size_t>(t) < jobs % count ? 1 : 0);
    loops_.push_back(std::make_unique<Loop>(*this, quota));
  }
  ReserveDescriptors(std::min(jobs, switches_.size()));
  reads_.Started(loops_.size());
  try {
    threads_.reserve(loops_.size());
    for (auto& loop : loops_) {
      threads_.emplace_back([this, raw = loop.get()] {
        try {
          raw->Run();
        } catch (...) {
          Fail(std::current_exception());
        }
        reads_.Ended();
      });
    }
  } catch (...) {
    reads_.Ended(loops_.size() - threads_.size());
    Cancel();
    throw;
  }
}

WalkLoop::~WalkLoop() {
  Cancel();
  threads_.clear();  // joins, while the loops they run are still here
  resolvers_.reset();  // a lookup under way still answers into its loop
  loops_.clear();
}

void WalkLoop::Cancel() {
  cancel_ = true;
  for (std::size_t t = 0; t < threads_.size(); ++t) loops_[t]->Wake();
}

void WalkLoop::Hand(Read read) { reads_.Hand(std::move(read)); }

void WalkLoop::Fail(std::exception_ptr failure) {
  reads_.Fail(std::move(failure));
  Cancel();
}

std::int64_t RaiseDescriptorLimit() {
#ifdef _WIN32
  return INT_MAX;  // sockets are not bounded by a descriptor limit there
#else
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return INT_MAX;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(INT64_MAX)) return INT64_MAX;
  return static_cast<std::int64_t>(limit.rlim_cur);
#endif
}

}  // namespace zanrip::fdb
