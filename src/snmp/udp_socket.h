// TUDPSocket: a small UDP socket on the system's sockets (POSIX here).
//
// Errors are never thrown: every operation records its outcome in LastError()
// (0 = success). Receive reports kErrTimedOut when nothing became readable in
// time and kErrConnReset when the socket was readable without data (as after a
// port-unreachable answer); other failures carry the system's error number.
//
// The system socket is opened lazily: by Bind with an address other than
// "0.0.0.0", or by Connect, in the family of the address resolved; once it
// exists, names resolve only to addresses of its family. It stays open (and so
// keeps its local port) until the object is destroyed.
//
// SocketStartup() is the platform seam for the socket library's start-up
// (Windows Sockets needs one; POSIX needs nothing). It throws ESocketError when
// the library cannot be loaded.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/socket.h>

namespace zanrip {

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
  static constexpr int kErrTimedOut = 10060;
  static constexpr int kErrConnReset = 10054;

  TUDPSocket() = default;
  ~TUDPSocket();
  TUDPSocket(const TUDPSocket&) = delete;
  TUDPSocket& operator=(const TUDPSocket&) = delete;

  // While no system socket exists and address is "0.0.0.0": nothing happens.
  // Otherwise resolves address, opens the socket if needed and binds it to
  // address:port (port "0": the system chooses). Binding twice fails.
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
  std::string RecvDatagram(std::int32_t timeoutMs);
  int LastError() const { return lastError_; }
  // Numeric address text ("127.0.0.1", "::1") of the last datagram's sender.
  std::string RemoteAddressText() const;
  // True when the last datagram came from exactly the remote end (address
  // and port) set by Connect.
  bool ReceivedFromRemote() const;
  // Local port of the open socket, 0 when none is open.
  int LocalPort() const;

 private:
  bool Open(int family);

  int fd_ = -1;
  int family_ = 0;
  int lastError_ = 0;
  bool haveRemote_ = false;
  sockaddr_storage remote_{};
  socklen_t remoteLen_ = 0;
  sockaddr_storage from_{};
  socklen_t fromLen_ = 0;
};

}  // namespace zanrip
