// Whether the test runs under Wine, and why some cases skip there.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace zanrip::testing {

// Wine's sockets are the host's, but it does not turn an ICMP port
// unreachable into WSAECONNRESET (SIO_UDP_CONNRESET is a stub there).
inline constexpr const char* kWineHasNoPortUnreachable =
    "Wine does not report ICMP port unreachable as WSAECONNRESET (SIO_UDP_CONNRESET is a stub)";

inline bool UnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace zanrip::testing
