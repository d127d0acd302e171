// A slow name server for the benchmarks, preloaded into a client
// (LD_PRELOAD): every getaddrinfo of a name (not of a numeric address, which
// never reaches a name server) takes 250 ms longer, then resolves as usual.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <time.h>

namespace {
using TGetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  static const auto real = reinterpret_cast<TGetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  unsigned char address[16];
  if (node != nullptr && inet_pton(AF_INET, node, address) != 1 && inet_pton(AF_INET6, node, address) != 1) {
    const timespec delay{0, 250 * 1000 * 1000};
    nanosleep(&delay, nullptr);
  }
  return real(node, service, hints, res);
}
