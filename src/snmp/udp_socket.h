// TUDPSocket: a small UDP socket on the system's sockets: POSIX
// (udp_socket_posix.cpp) or Windows Sockets 2 (udp_socket_win.cpp), with what
// both do alike in udp_socket.cpp.
//
// Errors are never thrown: every operation records its outcome in LastError()
// (0 = success). Receive reports kErrTimedOut when nothing became readable in
// time and kErrConnReset at once when an ICMP or ICMPv6 port-unreachable comes
// back for a datagram sent to the current remote end (or when an empty
// datagram is read); other failures carry the system's error number.
//
// The system socket is opened lazily: by Bind with an address other than
// "0.0.0.0", or by Connect, in the family of the address resolved; once it
// exists, names resolve only to addresses of its family. It stays open (and so
// keeps its local port) until the object is destroyed. It asks the system for
// the ICMP errors its datagrams bring back (IP_RECVERR / IPV6_RECVERR), which
// an unconnected socket otherwise never hears of.
//
// The system's own types (addresses, descriptors) stay inside the socket's
// sources (socket_system.h), so no system header reaches the files that use
// the socket.
//
// SocketStartup() and SocketCleanup() frame the program's use of sockets.
// POSIX sockets need no start-up, so there both do nothing; on Windows they
// start and end Winsock (version 2.2), and SocketStartup throws ESocketError
// (code 0) when the library cannot be loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zanrip {

// A resolved datagram address as the system holds it (defined where the
// system's types are known); resolvers fill it in.
struct TSocketAddress;

class ESocketError : public std::runtime_error {
 public:
  ESocketError(int errorCode, const std::string& message)
      : std::runtime_error(message), ErrorCode(errorCode) {}
  int ErrorCode;
};

// Once at program start, before any window exists.
void SocketStartup();
void SocketCleanup();

class TUDPSocket {
 public:
  // Three outcomes carry Windows Sockets codes rather than an errno, as the
  // callers have always read them: a receive that timed out, a port
  // unreachable, a name without an address.
  static constexpr int kErrTimedOut = 10060;
  static constexpr int kErrConnReset = 10054;
  static constexpr int kErrHostNotFound = 11001;  // a name without an address
  // The system's own codes for a socket without a remote end: a receive on a
  // socket never opened (Connect opens it only for a resolved name), a send
  // with no remote end set.
  static const int kErrNotConnected;
  static const int kErrNoRemote;

  // Largest datagram taken whole; anything larger fails with EMSGSIZE. UDP
  // carries no more than 65,535 bytes in any case.
  static constexpr std::size_t kMaxDatagram = 65536;

  // Resolves host:port to one datagram address: with family 0 an IPv4 address
  // when the name has both kinds, otherwise the first one given; with a
  // non-zero family (the system's AF_ number) only addresses of that family.
  // Returns 0 or an error code (kErrHostNotFound when the name has no such
  // address).
  using TResolver =
      std::function<int(std::string_view host, std::string_view port, int family, TSocketAddress& address)>;
  // The system's resolver (getaddrinfo).
  static int SystemResolve(std::string_view host, std::string_view port, int family, TSocketAddress& address);

  TUDPSocket();
  ~TUDPSocket();
  TUDPSocket(const TUDPSocket&) = delete;
  TUDPSocket& operator=(const TUDPSocket&) = delete;

  // How Bind and Connect resolve; tests and benchmarks replace it (to count
  // resolutions, or to make them slow).
  TResolver Resolver = SystemResolve;

  // While no system socket exists and address is "0.0.0.0": nothing happens.
  // Otherwise resolves address, opens the socket if needed and binds it to
  // address:port (port "0": the system chooses). Binding a socket that is
  // already bound (by Bind, or by the system at its first send) fails without
  // effect (EINVAL), without resolving or asking the system again.
  void Bind(std::string_view address, std::string_view port);
  // Resolves host:port (IPv4 preferred; only the open socket's family once it
  // exists), opens the socket if needed, and sets the remote end. Sends
  // nothing. Resets LastError to 0 on success; on a failed resolution the
  // remote end is unset, so nothing is sent and no datagram matches it.
  void Connect(std::string_view host, std::string_view port);
  // Sends the bytes whole as one datagram to the remote end.
  void SendDatagram(std::string_view data);
  // Resets LastError, then returns one whole datagram: at once if one is
  // waiting, else after waiting up to timeoutMs (-1: no limit, 0: no wait).
  // No read blocks past that time. A port-unreachable for a datagram sent to
  // the current remote end ends the wait at once with kErrConnReset; ICMP
  // errors about other destinations (an earlier remote end) are dropped and
  // the wait goes on to the same deadline.
  std::string RecvDatagram(std::int32_t timeoutMs);
  int LastError() const { return lastError_; }
  // Numeric address text ("127.0.0.1", "::1") of the last datagram's sender.
  std::string RemoteAddressText() const;
  // True when the last datagram came from exactly the remote end (address
  // and port) set by Connect.
  bool ReceivedFromRemote() const;
  // Local port of the open socket, 0 when none is open.
  int LocalPort() const;
  // System calls made on this object's socket so far (for tests that keep an
  // exchange's calls few).
  std::uint64_t SystemCalls() const { return systemCalls_; }

 private:
  enum class TQueuedErrors { None, Dropped, RemotePortUnreachable };
  struct TState;  // the system socket and its addresses

  bool Open(int family);
  // Readies a receive: no datagram taken yet, the buffer there. False, with
  // the error set, for a socket never opened.
  bool BeginReceive();
  TQueuedErrors DrainErrorQueue();

  std::unique_ptr<TState> state_;
  int lastError_ = 0;
  mutable std::uint64_t systemCalls_ = 0;
};

}  // namespace zanrip
