// One line per walked entry, so walker tests compare whole tables as text:
// "vlan mac fdbId port status ifIndex ifName [assumed]", "-" for what is unset.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "fdb/model.h"

namespace zanrip::fdb {

inline std::string EntryText(const FdbEntry& e) {
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", e.Mac[0], e.Mac[1], e.Mac[2], e.Mac[3], e.Mac[4],
                e.Mac[5]);
  auto opt = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
  return (e.Vlan.empty() ? "-" : e.Vlan) + " " + mac + " " + std::to_string(e.FdbId) + " " + opt(e.Port) + " " +
         opt(e.Status) + " " + opt(e.IfIndex) + " " + (e.IfName.empty() ? "-" : e.IfName) +
         (e.Assumed ? " assumed" : "");
}

}  // namespace zanrip::fdb
