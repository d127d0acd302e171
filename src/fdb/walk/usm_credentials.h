// What a walk needs to read a switch over SNMPv3: the user, its security
// level and protocols, its passphrases and its context. Immutable once
// made; switches of one run share records (SwitchSpec::Usm) and one key
// cache, so that a passphrase is stretched into a key once per run, however
// many switches and threads use it. The passphrases are SecretBytes: wiped
// when the last switch holding the record lets it go.
#pragma once

#include <memory>
#include <string>

#include "usm/secret_bytes.h"
#include "usm/usm_keys.h"
#include "usm/usm_security.h"

namespace zanrip::fdb {

struct UsmCredentials {
  std::string User;
  usm::SecurityLevel Level = usm::SecurityLevel::NoAuthNoPriv;
  usm::AuthProtocol Auth = usm::AuthProtocol::None;  // None at noAuthNoPriv
  usm::PrivProtocol Priv = usm::PrivProtocol::None;  // None below authPriv
  usm::SecretBytes AuthPassphrase;
  usm::SecretBytes PrivPassphrase;
  std::string Context;  // the tables' context name (per-VLAN tables: the options' prefix and the VLAN)
  // The run's keys; a walk without one keeps a cache of its own.
  std::shared_ptr<usm::TKeyCache> Keys;
};

}  // namespace zanrip::fdb
